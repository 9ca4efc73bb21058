// SPDX-License-Identifier: MIT
// skupix: the window. SKUPIX_HOME names another program directory (the
// folder of the settings and pattern files) than the executable's.
#include <QApplication>

#include "window/main_window.h"
#include "window/qt_translations.h"

int main(int argc, char* argv[]) {
  // The web view of the Forum page shares its graphics context with the
  // widgets; this must be set before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  skupix::install_qt_translations(app);
  skupix::MainWindow window;
  window.show();
  return app.exec();
}
