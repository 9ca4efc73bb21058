// SPDX-License-Identifier: MIT
// skupix: the window. SKUPIX_HOME names another program directory (the
// folder of the settings and pattern files) than the executable's.
#include <QApplication>

#include "window/endings.h"
#include "window/main_window.h"
#include "window/qt_translations.h"

int main(int argc, char* argv[]) {
  // The web view of the Forum page shares its graphics context with the
  // widgets; this must be set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  skupix::install_qt_translations(app);
  skupix::MainWindow window;
  auto* endings = new skupix::WindowEndings(window);
  window.show();
  const int status = app.exec();
  // A signal's end is told as the shell tells a process that it ended.
  return endings->signal() != 0 ? 128 + endings->signal() : status;
}
