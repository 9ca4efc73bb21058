// SPDX-License-Identifier: MIT
// The handlers' questions as Windows message boxes and file dialogs, and
// the shell for folders. UI thread only; COM is initialised by the caller.
#pragma once

#include <windows.h>

#include <string>

#include "ui/prompter.h"

namespace skupix::win32 {

class Win32Prompter final : public Prompter {
 public:
  // owner: the window the dialogs are modal to; may be null.
  explicit Win32Prompter(HWND owner = nullptr) : owner_(owner) {}
  void set_owner(HWND owner) { owner_ = owner; }

  void inform(const Text& message, const Text& caption) override;
  bool confirm(const Text& message, const Text& caption) override;
  Text choose_folder(const Text& title, const Text& initial_folder) override;
  Text choose_file(const Text& title, const Text& initial) override;
  [[nodiscard]] bool open_folder(const Text& folder) override;

 private:
  Text choose(const Text& title, const Text& initial, bool folders);

  HWND owner_;
};

// Opens a file, folder or web address with the program the desktop has for
// it; false when the shell could not.
[[nodiscard]] bool shell_open(const std::wstring& target);

}  // namespace skupix::win32
