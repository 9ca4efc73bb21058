// SPDX-License-Identifier: MIT
#include "window/qt_control_state.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QThread>
#include <string>
#include <type_traits>
#include <utility>

#include "app/settings_schema.h"
#include "window/qt_text.h"

namespace skupix {

QtControlState::QtControlState(QWidget* root) : root_(root) {}

template <class F>
auto QtControlState::on_ui_thread(F f) -> decltype(f()) {
  using R = decltype(f());
  QWidget* root = root_.data();
  if (root == nullptr) return R();
  if (QThread::currentThread() == root->thread()) return f();
  // Worker thread: the UI thread runs f and this thread waits for it.
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(root, f, Qt::BlockingQueuedConnection);
  } else {
    R result{};
    QMetaObject::invokeMethod(
        root, [&result, &f] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}

template <class F>
void QtControlState::post_to_ui_thread(F f) {
  QWidget* root = root_.data();
  if (root == nullptr) return;
  if (QThread::currentThread() == root->thread()) {
    // The worker's writes queued so far go first, so that the window shows
    // every write in the order it was made (a log line of the run before
    // the line of a button pressed after it).
    QCoreApplication::sendPostedEvents(root, QEvent::MetaCall);
    f();
    return;
  }
  // Queued events of one sender thread reach the window in the order sent,
  // and pending ones are dropped with the window.
  QMetaObject::invokeMethod(root, std::move(f), Qt::QueuedConnection);
}

// UI thread only.
QWidget* QtControlState::find(std::string_view control) const {
  QWidget* root = root_.data();
  if (root == nullptr) return nullptr;
  const QString name = control_object_name(control);
  if (root->objectName() == name) return root;
  return root->findChild<QWidget*>(name);
}

Text QtControlState::get_text(std::string_view control) {
  return on_ui_thread([this, control]() -> Text {
    QWidget* w = find(control);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) return from_widget_lines(edit->toPlainText());
    if (auto* spin = qobject_cast<QSpinBox*>(w)) return to_text(spin->value());
    if (auto* line = qobject_cast<QLineEdit*>(w)) return from_qstring(line->text());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return from_qstring(button->text());
    if (auto* label = qobject_cast<QLabel*>(w)) return from_qstring(label->text());
    return {};
  });
}

void QtControlState::set_text(std::string_view control, std::string_view text) {
  post_to_ui_thread([this, control = std::string(control), text = Text(text)] {
    QWidget* w = find(control);
    if (auto* edit = qobject_cast<QPlainTextEdit*>(w)) {
      edit->setPlainText(to_widget_lines(text));
    } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
      const SettingRow* row = setting_of_control(control);
      if (row != nullptr) spin->setValue(number_from_text(*row, text));
    } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
      line->setText(to_qstring(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setText(to_qstring(text));
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(to_qstring(text));
    }
  });
}

bool QtControlState::get_checked(std::string_view check_box) {
  return on_ui_thread([this, check_box] {
    auto* box = qobject_cast<QAbstractButton*>(find(check_box));
    return box != nullptr && box->isChecked();
  });
}

void QtControlState::set_checked(std::string_view check_box, bool checked) {
  post_to_ui_thread([this, check_box = std::string(check_box), checked] {
    if (auto* box = qobject_cast<QAbstractButton*>(find(check_box))) box->setChecked(checked);
  });
}

void QtControlState::set_visible(std::string_view control, bool visible) {
  post_to_ui_thread([this, control = std::string(control), visible] {
    if (QWidget* w = find(control); w != nullptr && w != root_.data()) w->setVisible(visible);
  });
}

int QtControlState::get_page(std::string_view tab_control) {
  return on_ui_thread([this, tab_control] {
    auto* tabs = qobject_cast<QTabWidget*>(find(tab_control));
    return tabs != nullptr ? tabs->currentIndex() : 0;
  });
}

void QtControlState::set_page(std::string_view tab_control, int index) {
  post_to_ui_thread([this, tab_control = std::string(tab_control), index] {
    if (auto* tabs = qobject_cast<QTabWidget*>(find(tab_control))) tabs->setCurrentIndex(index);
  });
}

Size QtControlState::get_size(std::string_view control) {
  return on_ui_thread([this, control] {
    QWidget* w = find(control);
    return w != nullptr ? Size{w->width(), w->height()} : Size{};
  });
}

void QtControlState::set_size(std::string_view control, Size size) {
  post_to_ui_thread([this, control = std::string(control), size] {
    if (QWidget* w = find(control)) w->resize(size.width, size.height);
  });
}

void QtControlState::log_append(std::string_view text) {
  post_to_ui_thread([this, text = Text(text)] {
    auto* log = qobject_cast<QPlainTextEdit*>(find(controls::编辑框_操作记录));
    if (log == nullptr || text.empty()) return;
    // The text goes to the very end, past whatever the user has selected,
    // which stays selected for copying; the view follows the end unless the
    // user has scrolled away from it.
    QScrollBar* bar = log->verticalScrollBar();
    const bool at_end = bar == nullptr || bar->value() >= bar->maximum();
    QTextCursor end(log->document());
    end.movePosition(QTextCursor::End);
    end.insertText(to_widget_lines(text));
    if (at_end && bar != nullptr) bar->setValue(bar->maximum());
  });
}

}  // namespace skupix
