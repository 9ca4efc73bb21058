// SPDX-License-Identifier: MIT
#include "window/qt_prompter.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "fs/files.h"
#include "window/qt_text.h"

namespace skupix {

namespace {

QString native_qpath(const Text& path) { return QString::fromStdU16String(native_path(path).u16string()); }

// A box as narrow as a short message leaves the window manager no room for
// its title.
constexpr int kNarrowest = 240;

// A message box that shows its whole text, however long: the box takes the
// text's width up to two thirds of the screen, and a line longer than that
// (a path has no spaces to break at) breaks anywhere. The text can be
// selected and copied; OK is the default button, Escape cancels.
int show_message(QWidget* parent, const Text& caption, const Text& message, bool with_cancel) {
  QDialog box(parent);
  box.setObjectName(QStringLiteral("skupix_message"));
  box.setWindowTitle(to_qstring(caption));
  box.setWindowFlags(box.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(&box);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* text = new QTextEdit(&box);
  text->setObjectName(QStringLiteral("skupix_message_text"));
  text->setPlainText(to_widget_lines(message));
  text->setReadOnly(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setFrameShape(QFrame::NoFrame);
  text->setFocusPolicy(Qt::ClickFocus);
  text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette colours = text->palette();
  colours.setColor(QPalette::Base, box.palette().color(QPalette::Window));
  text->setPalette(colours);

  QTextDocument* document = text->document();
  document->setDocumentMargin(2);
  const QScreen* screen =
      parent != nullptr && parent->screen() != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect room = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // The widest line unbroken, with the document's margins and room for the
  // caret, up to the room there is; then as tall as the lines need at that
  // width, breaking anywhere.
  const QFontMetrics metrics(text->font());
  const int margins = static_cast<int>(std::ceil(2 * document->documentMargin())) + 8;
  int natural = 0;
  for (const QString& line : text->toPlainText().split(QChar('\n'))) {
    natural = std::max(natural, metrics.horizontalAdvance(line));
  }
  const int width = std::clamp(natural + margins, kNarrowest, std::max(kNarrowest, room.width() * 2 / 3));
  const QRect lines =
      metrics.boundingRect(QRect(0, 0, width - margins, 1 << 20), Qt::TextWrapAnywhere, text->toPlainText());
  const int height = lines.height() + margins;
  const int tallest = std::max(60, room.height() * 2 / 3);
  if (height > tallest) {
    // Only a text taller than most of the screen scrolls.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setFixedSize(width + text->verticalScrollBar()->sizeHint().width(), tallest);
  } else {
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setFixedSize(width, height);
  }
  layout->addWidget(text);

  auto* buttons =
      new QDialogButtonBox(with_cancel ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Ok, &box);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  ok->setFocus();
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(buttons);
  return box.exec();
}

}  // namespace

QtPrompter::QtPrompter(QWidget* parent) : parent_(parent) {}

void QtPrompter::inform(const Text& message, const Text& caption) {
  show_message(parent_.data(), caption, message, false);
}

bool QtPrompter::confirm(const Text& message, const Text& caption) {
  return show_message(parent_.data(), caption, message, true) == QDialog::Accepted;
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
