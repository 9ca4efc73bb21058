// SPDX-License-Identifier: MIT
#include "gui_fixture.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/ini_file.h"
#include "text/gbk.h"

namespace skupix::testing {

// Runs a real window in a test, with the user's dialogs and the program directory replaced. The
// prompter answers each dialog at once from values the test set beforehand and records what it was
// asked, so no dialog blocks the run. The fixture keeps its files in a temporary folder named by
// SKUPIX_HOME. Files a test wants loaded are written before open(); the widget, button, log and
// click helpers need the window that open() makes.
void FakePrompter::inform(const Text& message, const Text& caption) {
  informs.push_back({to_qstring(message), to_qstring(caption)});
}

bool FakePrompter::confirm(const Text& message, const Text& caption) {
  confirms.push_back({to_qstring(message), to_qstring(caption)});
  return confirm_answer;
}

Text FakePrompter::choose_folder(const Text& title, const Text& initial_folder) {
  folder_title = to_qstring(title);
  folder_initial = initial_folder;
  return folder_answer;
}

Text FakePrompter::choose_file(const Text& title, const Text& initial) {
  file_title = to_qstring(title);
  file_initial = initial;
  return file_answer;
}

bool FakePrompter::open_folder(const Text& folder) {
  opened.push_back(folder);
  return open_answer;
}

WindowFixture::WindowFixture() { ::setenv("SKUPIX_HOME", home_.path().c_str(), 1); }

WindowFixture::~WindowFixture() {
  // The window goes first, while the variable, the folder and the prompter it points to still
  // exist.
  window_.reset();
  ::unsetenv("SKUPIX_HOME");
}

MainWindow& WindowFixture::open() {
  // On a second call the new window is built before the old one is destroyed; references to the
  // old one then dangle.
  window_ = std::make_unique<MainWindow>(&prompter);
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get())) qWarning("window not exposed");
  return *window_;
}

Text WindowFixture::home_text() const { return utf8_to_gbk(home_.path()); }

std::string WindowFixture::home_file(std::string_view name) const { return home_.path() + "/" + std::string(name); }

void WindowFixture::write_home_file(std::string_view name, std::string_view bytes) const {
  std::ofstream out(home_file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string WindowFixture::read_home_file(std::string_view name) const {
  std::ifstream in(home_file(name), std::ios::binary);
  // A missing file reads as an empty string, just like an empty file.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Text WindowFixture::setting(std::string_view section, std::string_view key) const {
  // Reads the file on disk, not the window's controls, so a change shows only once it is saved.
  return ini_read(gbk(home_file("配置.ini")), gbk(section), gbk(key));
}

std::vector<bool> WindowFixture::buttons() const {
  // Running gives {false, true, false, true}. A button on a tab page that is not in front still
  // counts as shown.
  return {shown(controls::按钮_开始下载), shown(controls::按钮_暂停线程), shown(controls::按钮_继续下载),
          shown(controls::按钮_结束下载)};
}

QString WindowFixture::log() const { return widget<QPlainTextEdit>(controls::编辑框_操作记录)->toPlainText(); }

void WindowFixture::click(std::string_view control) const {
  auto* button = widget<QAbstractButton>(control);
  // A failure here returns from click() only; the calling test goes on.
  QVERIFY2(button != nullptr, control.data());
  // A real click where the button can be seen; hidden pages get the signal.
  if (button->isVisible()) {
    QTest::mouseClick(button, Qt::LeftButton);
  } else {
    button->click();
  }
}

int run_gui_tests(int argc, char** argv, QObject& tests) {
  // Tests run offscreen; the web view's sandbox refuses to start as root.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (::geteuid() == 0) ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  // Qt needs this set before the application object is constructed.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace skupix::testing
