// SPDX-License-Identifier: MIT
#include "app/sign_in_session.h"

#include <system_error>
#include <utility>

#include "pipeline/browser_source.h"

namespace skupix {

SignInSession::~SignInSession() { stop(); }

bool SignInSession::start(RunOptions options, Done done) {
  if (running()) return false;
  // A sign-in that has ended leaves its thread joinable, and assigning to a joinable std::thread
  // would terminate the program.
  if (thread_.joinable()) thread_.join();
  stop_.store(false);
  // Each start has a flag of its own. ended_ takes it only once the thread exists, so a failed
  // start leaves running() false.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    thread_ = std::thread([this, ended, options = std::move(options), done = std::move(done)] {
      const browser::Status st = sign_in_to_shop(options, [this] { return !stop_.load(); });
      if (done) done(st);
      ended->store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  ended_ = std::move(ended);
  return true;
}

bool SignInSession::running() const { return ended_ && !ended_->load(); }

void SignInSession::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

}  // namespace skupix
