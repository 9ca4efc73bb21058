// SPDX-License-Identifier: MIT
// A window on a fresh program directory, with a prompter whose answers the
// test sets beforehand.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_server.h"
#include "ui/control_state.h"
#include "ui/prompter.h"
#include "window/main_window.h"
#include "window/qt_text.h"

namespace skupix::testing {

class FakePrompter final : public Prompter {
 public:
  struct Message {
    QString text;
    QString caption;
  };
  void inform(const Text& message, const Text& caption) override;
  bool confirm(const Text& message, const Text& caption) override;
  Text choose_folder(const Text& title, const Text& initial_folder) override;
  Text choose_file(const Text& title, const Text& initial) override;
  bool open_folder(const Text& folder) override;

  std::vector<Message> informs;
  std::vector<Message> confirms;
  bool confirm_answer = true;
  Text folder_answer;  // empty: the dialog is cancelled
  QString folder_title;
  Text folder_initial;
  Text file_answer;  // empty: the dialog is cancelled
  QString file_title;
  Text file_initial;
  std::vector<Text> opened;
  bool open_answer = true;  // false: the desktop cannot open folders
};

class WindowFixture {
 public:
  // Points SKUPIX_HOME at a new temporary folder; no window yet.
  WindowFixture();
  ~WindowFixture();

  // Creates the window (loading whatever files the test wrote) and shows it.
  MainWindow& open();
  MainWindow& window() { return *window_; }

  // The program directory as the program sees it (GBK), and as a native path.
  Text home_text() const;
  const std::string& home() const { return home_.path(); }
  // A file beside the program; name in UTF-8, e.g. "配置.ini".
  std::string home_file(std::string_view name) const;
  void write_home_file(std::string_view name, std::string_view bytes) const;
  std::string read_home_file(std::string_view name) const;
  // A value of the settings file.
  Text setting(std::string_view section, std::string_view key) const;

  template <class W = QWidget>
  W* widget(std::string_view control) const {
    return window_->findChild<W*>(control_object_name(control));
  }
  bool shown(std::string_view control) const { return !widget(control)->isHidden(); }
  // (start, pause, resume, stop) shown.
  std::vector<bool> buttons() const;
  QString log() const;
  void click(std::string_view control) const;

  FakePrompter prompter;

 private:
  TempDir home_;
  std::unique_ptr<MainWindow> window_;
};

// The main() of a window test binary.
int run_gui_tests(int argc, char** argv, QObject& tests);

}  // namespace skupix::testing

#define SKUPIX_GUI_TEST_MAIN(TestClass)                       \
  int main(int argc, char** argv) {                           \
    TestClass tests;                                          \
    return skupix::testing::run_gui_tests(argc, argv, tests); \
  }
