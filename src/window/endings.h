// SPDX-License-Identifier: MIT
// The ways the window's process ends besides its close button, each ending
// a run as the close button does (the run stops, its temporary files are
// removed, the process exits): SIGTERM, SIGHUP and SIGINT; the window's X
// window destroyed from outside; the display's connection lost, after
// which the toolkit ends the process by itself.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

namespace skupix {

class MainWindow;

class WindowEndings final : public QObject, public QAbstractNativeEventFilter {
 public:
  // Installs the handlers for window, which it outlives as its child.
  // At most one at a time: a second one replaces the first.
  explicit WindowEndings(MainWindow& window);
  ~WindowEndings() override;
  WindowEndings(const WindowEndings&) = delete;
  WindowEndings& operator=(const WindowEndings&) = delete;

  // The signal that closed the window, or 0.
  int signal() const { return signal_; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  void end();

  MainWindow& window_;
  int signal_ = 0;
  bool ending_ = false;
};

}  // namespace skupix
