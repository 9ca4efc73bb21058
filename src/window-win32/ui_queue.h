// SPDX-License-Identifier: MIT
// Calls from any thread run on the UI thread, in the order they were made.
//
// A call from the UI thread runs at once, after the calls queued before it.
// From another thread a posted call
// is queued and returns at once; a waited call is queued behind the posted
// ones before it and waits until the UI thread has run it. The UI thread
// runs the queue when the window gets the wake message, on its timer, and
// while it waits for a worker; so it must never block on a worker that may
// be inside a waited call.
#pragma once

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace skupix::win32 {

class UiQueue {
 public:
  // Made on the UI thread.
  UiQueue() : ui_thread_(GetCurrentThreadId()) {}
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // message is posted to window when the queue gets a call.
  void attach(HWND window, UINT message);
  bool on_ui_thread() const { return GetCurrentThreadId() == ui_thread_; }

  // Runs f on the UI thread: at once there (after what is queued), else
  // later without waiting.
  void post(std::function<void()> f);
  // Runs f on the UI thread later, also when called there.
  void post_later(std::function<void()> f);
  // Runs f on the UI thread and returns its result; a value-initialised
  // result once the queue is closed.
  template <class F>
  auto call(F f) -> decltype(f());

  // UI thread: runs the queued calls.
  void run_pending();
  // UI thread, the window going: queued calls are dropped, waiting callers
  // return, and later calls do nothing.
  void close();

 private:
  void enqueue(std::function<void()> f);

  const DWORD ui_thread_;
  HWND window_ = nullptr;
  UINT message_ = 0;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
};

template <class F>
auto UiQueue::call(F f) -> decltype(f()) {
  using R = decltype(f());
  if (on_ui_thread()) return f();
  bool finished = false;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  std::unique_lock lock(mutex_);
  if (closed_) return R();
  const bool wake = queue_.empty();
  queue_.push_back([this, &f, &finished, &result] {
    if constexpr (std::is_void_v<R>) {
      f();
    } else {
      R value = f();
      std::lock_guard value_lock(mutex_);
      result = std::move(value);
    }
    std::lock_guard finished_lock(mutex_);
    finished = true;
    done_.notify_all();
  });
  lock.unlock();
  if (wake && window_ != nullptr) PostMessageW(window_, message_, 0, 0);
  lock.lock();
  done_.wait(lock, [&] { return finished || closed_; });
  if constexpr (!std::is_void_v<R>) {
    if (finished && result) return std::move(*result);
    return R();
  }
}

}  // namespace skupix::win32
