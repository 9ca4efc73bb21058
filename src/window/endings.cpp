// SPDX-License-Identifier: MIT
#include "window/endings.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "ui/download_control.h"
#include "window/main_window.h"

namespace skupix {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The signal handler only writes the signal's number into this pipe; the UI
// thread reads it.
int signal_pipe[2] = {-1, -1};

void on_signal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

// The window whose run an exit in the middle of the event loop still stops.
std::atomic<MainWindow*> exiting_window{nullptr};

// Runs when the process exits without returning from main, as the toolkit
// makes it do when the display's connection is lost: the run is told to
// stop and its threads get a few seconds to remove their temporary files.
// The UI thread is inside exit(), so nothing waits for it.
void stop_run_at_exit() {
  MainWindow* window = exiting_window.exchange(nullptr);
  if (window == nullptr) return;
  DownloadControl& download = window->download_control();
  if (const auto control = download.worker_control()) control->stop();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!download.threads_returned() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

WindowEndings::WindowEndings(MainWindow& window) : QObject(&window), window_(window) {
  if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_pipe[0] = signal_pipe[1] = -1;
  if (signal_pipe[0] >= 0) {
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      unsigned char byte = 0;
      while (::read(signal_pipe[0], &byte, 1) == 1) {
        if (signal_ == 0) signal_ = byte;
      }
      end();
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals) ::sigaction(number, &action, nullptr);
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
  static const bool registered = std::atexit(stop_run_at_exit) == 0;
  (void)registered;
  exiting_window = &window;
}

WindowEndings::~WindowEndings() {
  MainWindow* expected = &window_;
  exiting_window.compare_exchange_strong(expected, nullptr);
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
  // Later signals end the process as they would without a window.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

bool WindowEndings::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t" || message == nullptr) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  // Only the window's own X window: its destruction from outside leaves a
  // process that nobody sees.
  if (!window_.testAttribute(Qt::WA_WState_Created) || destroyed->window != window_.winId()) return false;
  QTimer::singleShot(0, this, [this] { end(); });
  return false;
}

void WindowEndings::end() {
  if (ending_) return;
  ending_ = true;
  // As the close button: the run stops and its last calls are served; the
  // last window closed ends the event loop.
  window_.close();
  QCoreApplication::quit();
}

}  // namespace skupix
