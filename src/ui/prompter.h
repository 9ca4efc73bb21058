// SPDX-License-Identifier: MIT
// The questions the handlers ask the user, and the desktop services they use.
// The window answers with real dialogs; tests and the command line inject
// their own answers.
#pragma once

#include "text/text.h"

namespace skupix {

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A message with an OK button.
  virtual void inform(const Text& message, const Text& caption) = 0;
  // A question with OK and Cancel; true for OK.
  virtual bool confirm(const Text& message, const Text& caption) = 0;
  // A folder picker opened at initial_folder; empty when cancelled.
  virtual Text choose_folder(const Text& title, const Text& initial_folder) = 0;
  // A file picker opened at initial (a file or folder); empty when
  // cancelled. Front ends without one answer empty.
  virtual Text choose_file(const Text& title, const Text& initial) {
    (void)title;
    (void)initial;
    return {};
  }
  // Shows the folder in the desktop's file manager; false when the desktop
  // could not open it.
  [[nodiscard]] virtual bool open_folder(const Text& folder) = 0;
};

}  // namespace skupix
