// SPDX-License-Identifier: MIT
#include "window/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace skupix {

bool install_qt_translations(QCoreApplication& app) {
  // The translator lives as long as the application.
  auto* translator = new QTranslator(&app);
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // An English system gets Chinese too: the program's own texts are Chinese.
  const QLocale system = QLocale::system();
  const bool loaded = (system.language() != QLocale::English && system.language() != QLocale::C &&
                       translator->load(system, QStringLiteral("qt"), QStringLiteral("_"), folder)) ||
                      translator->load(QStringLiteral("qt_zh_CN"), folder);
  if (!loaded || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}

}  // namespace skupix
