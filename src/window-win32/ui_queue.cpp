// SPDX-License-Identifier: MIT
#include "window-win32/ui_queue.h"

namespace skupix::win32 {

void UiQueue::attach(HWND window, UINT message) {
  std::lock_guard lock(mutex_);
  window_ = window;
  message_ = message;
}

void UiQueue::post(std::function<void()> f) {
  if (on_ui_thread()) {
    // What other threads queued so far goes first, so that every write
    // shows in the order it was made.
    run_pending();
    f();
    return;
  }
  enqueue(std::move(f));
}

void UiQueue::post_later(std::function<void()> f) { enqueue(std::move(f)); }

void UiQueue::enqueue(std::function<void()> f) {
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    if (queue_.empty()) window = window_;
    queue_.push_back(std::move(f));
  }
  // One wake message for a queue that was empty; a lost one is made up by
  // the window's timer.
  if (window != nullptr) PostMessageW(window, message_, 0, 0);
}

void UiQueue::run_pending() {
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      f = std::move(queue_.front());
      queue_.pop_front();
    }
    f();
  }
}

void UiQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    done_.notify_all();
  }
}

}  // namespace skupix::win32
