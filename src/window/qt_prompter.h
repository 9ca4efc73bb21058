// SPDX-License-Identifier: MIT
// The handlers' questions as real dialogs, and the desktop's file manager.
// UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/prompter.h"

namespace skupix {

class QtPrompter final : public Prompter {
 public:
  // parent: the window the dialogs are modal to; may be null.
  explicit QtPrompter(QWidget* parent = nullptr);

  void inform(const Text& message, const Text& caption) override;
  bool confirm(const Text& message, const Text& caption) override;
  Text choose_folder(const Text& title, const Text& initial_folder) override;
  Text choose_file(const Text& title, const Text& initial) override;
  [[nodiscard]] bool open_folder(const Text& folder) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace skupix
