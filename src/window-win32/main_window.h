// SPDX-License-Identifier: MIT
// The one window on the Windows API: the Home, Settings and Forum pages of
// the layout table (ui/window_layout.h), every control a child window
// whose ID is its control's (window-win32/control_ids.h), bound to the
// control state, the control handlers and the run view.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/settings.h"
#include "ui/control_handlers.h"
#include "ui/download_control.h"
#include "ui/window_layout.h"
#include "window-win32/ui_queue.h"
#include "window-win32/win32_control_state.h"
#include "window-win32/win32_prompter.h"

namespace skupix::win32 {

class Win32RunView;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using Font = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;
using Brush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, GdiObjectDeleter>;
struct ModuleDeleter {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
using Module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleDeleter>;

class MainWindow final : public ControlWindows {
 public:
  static constexpr const wchar_t* kClassName = L"SkupixMainWindow";

  explicit MainWindow(HINSTANCE instance);
  // Stops a running download first and serves its last calls until its
  // thread has returned.
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Makes the window and its controls, loads the settings and shows it;
  // false when Windows would not make the window.
  [[nodiscard]] bool create(int show_command);
  HWND window() const { return window_; }
  // The forum button: the configured forum in the browser, else the help
  // page beside the program.
  void open_forum();

  HWND control_window(std::string_view control) const override;
  HWND spin_arrows(std::string_view control) const override;
  void select_page(std::string_view tab_control, int index) override;
  void control_resized(std::string_view control) override;

 private:
  static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);

  void build_from_layout();
  HWND make_control(std::size_t index, HWND parent, int left, int top);
  // The page windows of a tab control, which hold its pages' controls.
  void make_pages(std::size_t tab);
  // The pages follow their tab control's size; a control that fills its
  // page follows the page's.
  void place_pages(std::size_t tab);
  void show_page(std::size_t tab, int page);
  void on_command(int id, int code);
  void on_notify(const NMHDR& header);
  void on_page_changed();
  void on_window_resized();
  void show_forum_page();
  void centre_on_screen();
  // Handles the window's waiting messages and queued calls.
  void pump_messages();
  // Stops the worker, if any, and keeps handling messages until every
  // worker thread has left its body. Never blocks on the worker.
  void stop_worker_and_drain();

  struct TabPages {
    std::vector<HWND> pages;
    POINT origin{};  // of the pages, in the tab control
  };

  HINSTANCE instance_;
  HWND window_ = nullptr;
  UiQueue queue_;
  Win32Prompter prompter_;
  ProgramFiles files_;
  Win32ControlState state_;
  std::unique_ptr<DownloadControl> download_;
  std::unique_ptr<WindowActions> actions_;
  std::unique_ptr<Win32RunView> run_view_;
  std::array<HWND, layout::kControlCount> controls_{};
  std::array<HWND, layout::kControlCount> spin_arrows_{};
  std::array<TabPages, layout::kControlCount> tab_pages_{};
  Font font_;
  Font tab_font_;
  Brush log_background_;
  Module rich_edit_;
  std::wstring pattern_placeholder_;
  std::wstring forum_target_;  // what the forum button opens; empty: nothing
  bool building_ = true;
  bool draining_ = false;  // inside stop_worker_and_drain
};

}  // namespace skupix::win32
