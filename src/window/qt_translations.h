// SPDX-License-Identifier: MIT
// Qt's own texts (dialog buttons, the folder dialog) in the user's language.
#pragma once

class QCoreApplication;

namespace skupix {

// Loads Qt's translations for the system locale, else the Simplified
// Chinese ones, into app. False when neither is installed.
bool install_qt_translations(QCoreApplication& app);

}  // namespace skupix
