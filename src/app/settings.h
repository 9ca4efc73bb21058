// SPDX-License-Identifier: MIT
// Start-up loading and saving of the settings file "配置.ini" and the
// pattern file "正则文本.txt" in data_directory(), and the save-folder buttons.
// UI thread only.
#pragma once

#include <string_view>

#include "app/prompter.h"
#include "text/text.h"

namespace skupix {

// data_directory() + "\配置.ini", fixed by on_window_created (and before
// that computed on demand).
Text settings_file_path();
Text pattern_file_path();

// Applies the [站点] section (商品页主机, 图片域名, 证书文件) to the site
// settings; absent keys keep the defaults.
void load_site_settings();
// [站点] 论坛地址, or empty for the help page shipped with the program.
Text forum_address();

void on_window_created();
void on_option_clicked(std::string_view check_box, std::string_view key);
void on_pattern_save_clicked(Prompter& prompter);
void on_choose_folder_clicked(Prompter& prompter);
void on_open_folder_clicked(Prompter& prompter);

}  // namespace skupix
