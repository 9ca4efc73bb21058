// SPDX-License-Identifier: MIT
// The controls that show the settings (app/settings_schema.h): loading them
// at start-up, storing a changed one, the pattern save and the save-folder
// and cookie-file buttons. UI thread only.
#pragma once

#include "app/settings.h"
#include "ui/control_state.h"
#include "ui/prompter.h"

namespace skupix {

// The settings-file text of the value a row's control shows.
Text setting_from_control(ControlState& state, const SettingRow& row);

// Every control that shows a setting gets its value, and the pattern box the
// pattern file.
void on_window_created(ControlState& state, const ProgramFiles& files);
// The control of a setting was changed by the user: the value is stored at
// once; a settings file that cannot be written is named in a message.
void on_setting_changed(ControlState& state, const ProgramFiles& files, Prompter& prompter, Setting setting);

void on_pattern_save_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
void on_choose_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
void on_open_folder_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
// A file picker for the cookies file; the chosen path goes to the line and
// the settings file.
void on_choose_cookie_file_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
// The same for the browser program.
void on_choose_browser_clicked(ControlState& state, const ProgramFiles& files, Prompter& prompter);
// Opens the folder in the desktop's file manager; when the desktop cannot,
// a message names the folder.
void open_folder_or_tell(Prompter& prompter, const Text& folder);
// When a run starts: the save folder in the box is stored like a chosen one.
void on_run_starting(ControlState& state, const ProgramFiles& files, Prompter& prompter);

}  // namespace skupix
