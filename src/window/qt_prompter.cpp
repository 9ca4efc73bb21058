// SPDX-License-Identifier: MIT
#include "window/qt_prompter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "fs/files.h"
#include "window/qt_text.h"

namespace skupix {

namespace {

QString native_qpath(const Text& path) { return QString::fromStdU16String(native_path(path).u16string()); }

// A box as narrow as a short message leaves the window manager no room for
// its title; the message's label keeps the box wide enough for it.
void leave_room_for_the_title(QMessageBox& box) {
  box.setStyleSheet(QStringLiteral("QMessageBox QLabel { min-width: 220px; }"));
}

}  // namespace

QtPrompter::QtPrompter(QWidget* parent) : parent_(parent) {}

void QtPrompter::inform(const Text& message, const Text& caption) {
  // No icon, one OK button.
  QMessageBox box(QMessageBox::NoIcon, to_qstring(caption), to_qstring(message), QMessageBox::Ok, parent_.data());
  leave_room_for_the_title(box);
  box.exec();
}

bool QtPrompter::confirm(const Text& message, const Text& caption) {
  QMessageBox box(QMessageBox::NoIcon, to_qstring(caption), to_qstring(message), QMessageBox::Ok | QMessageBox::Cancel,
                  parent_.data());
  box.setDefaultButton(QMessageBox::Ok);
  leave_room_for_the_title(box);
  return box.exec() == QMessageBox::Ok;
}

Text QtPrompter::choose_folder(const Text& title, const Text& initial_folder) {
  const QString chosen = QFileDialog::getExistingDirectory(parent_.data(), to_qstring(title),
                                                           native_qpath(initial_folder), QFileDialog::ShowDirsOnly);
  return chosen.isEmpty() ? Text() : from_qstring(QDir::toNativeSeparators(chosen));
}

Text QtPrompter::choose_file(const Text& title, const Text& initial) {
  const QString chosen = QFileDialog::getOpenFileName(parent_.data(), to_qstring(title), native_qpath(initial));
  return chosen.isEmpty() ? Text() : from_qstring(QDir::toNativeSeparators(chosen));
}

bool QtPrompter::open_folder(const Text& folder) {
  // The folder text goes to the desktop unchanged.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(native_qpath(folder)));
}

}  // namespace skupix
