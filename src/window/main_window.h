// SPDX-License-Identifier: MIT
// The one window: the Home page (addresses, save folder, download buttons,
// usage notice and run log), the Settings page (options and the pattern
// configuration) and the Forum page (a web page). Every widget's object name
// is its control name, so QtControlState reaches it by that name.
#pragma once

#include <QWidget>
#include <memory>

#include "app/settings.h"
#include "ui/control_handlers.h"
#include "ui/download_control.h"
#include "ui/prompter.h"
#include "ui/window_layout.h"
#include "window/qt_control_state.h"

namespace skupix {

class QtPrompter;
class RunView;

// The property of a widget that only draws over a control (a frame drawn
// again on top), with that control's place and a pixel more around it.
inline constexpr const char* kDecoration = "skupix_decoration";

class MainWindow final : public QWidget {
  Q_OBJECT

 public:
  // Size of the window in its normal state.
  static constexpr int kWidth = layout::kWindowWidth;
  static constexpr int kHeight = layout::kWindowHeight;

  // Builds the layout and loads the settings. prompter answers the
  // handlers' questions; null gives real dialogs.
  explicit MainWindow(Prompter* prompter = nullptr);
  // Stops a running download first and serves its last control-state calls
  // until its thread has returned.
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  DownloadControl& download_control() { return *download_; }
  RunView& run_view() { return *run_view_; }
  ControlState& control_state() { return state_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Every control of the layout table, on its page or in its group box.
  void build_from_layout();
  QWidget* make_control(const layout::Control& control, QWidget* parent);
  void wire_events();
  void show_forum_page();
  void centre_on_screen();

  void on_window_resized();
  void on_page_changed();
  // Fixed size in the normal state; no size limits while maximised.
  void apply_size_limits();
  // Stops the worker, if any, and runs the event loop until every worker
  // thread has left its body. Never blocks the UI thread on the worker.
  void stop_worker_and_drain();

  std::unique_ptr<QtPrompter> own_prompter_;
  Prompter* prompter_;
  ProgramFiles files_;
  QtControlState state_;
  std::unique_ptr<DownloadControl> download_;
  std::unique_ptr<WindowActions> actions_;
  RunView* run_view_ = nullptr;      // a child object
  QObject* enter_clicks_ = nullptr;  // a child object: Enter presses a focused button
  bool building_ = true;
};

}  // namespace skupix
