// SPDX-License-Identifier: MIT
// The shop's sign-in in the browser for a window: on a thread of its own,
// so that the window goes on while the user signs in, and ended when the
// window closes or a run wants the browser's profile.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "browser/browser.h"
#include "pipeline/run_options.h"

namespace skupix {

class SignInSession {
 public:
  // On the sign-in thread, once the sign-in has ended (see
  // pipeline/browser_source.h: None when signed in, Stopped after stop()).
  using Done = std::function<void(const browser::Status&)>;

  SignInSession() = default;
  // stop()
  ~SignInSession();
  SignInSession(const SignInSession&) = delete;
  SignInSession& operator=(const SignInSession&) = delete;

  // Opens the sign-in page in the browser of these options; false when a
  // sign-in is still open (or no thread could be made).
  bool start(RunOptions options, Done done);
  // True until the sign-in has ended.
  bool running() const;
  // Ends the sign-in (its browser is closed, so that it keeps what the
  // user did so far) and waits for its thread.
  void stop();

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::shared_ptr<std::atomic<bool>> ended_;
};

}  // namespace skupix
