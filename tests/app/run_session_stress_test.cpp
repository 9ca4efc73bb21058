// SPDX-License-Identifier: MIT
// A run's thread through thousands of start, release and stop cycles with
// no addresses, so the run ends as soon as it begins. Each cycle must end
// within a few seconds; a thread that stays held at its start (a lost
// wake-up) fails the test with what the run had written, instead of
// hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "app/run_session.h"
#include "text/gbk.h"

namespace skupix {
namespace {

// A released run with no addresses logs its completion line and reports
// its end.
class InstantHost final : public RunHost {
 public:
  void log(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    log_.append(text);
  }
  void run_finished() override {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  std::string written() const {
    const std::lock_guard lock(mutex_);
    return log_.empty() ? std::string("(nothing)") : gbk_to_utf8(log_);
  }
  bool finished() const {
    const std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  mutable std::mutex mutex_;
  std::string log_;
  bool finished_ = false;
};

// Waits for every thread of the session to leave its run, at most limit.
bool returned_within(const RunSession& session, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!session.threads_returned()) {
    if (std::chrono::steady_clock::now() >= deadline) return session.threads_returned();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

enum class Cycle {
  Release,            // released, runs to its end
  StopBeforeRelease,  // stopped while held: writes nothing
  ReleaseThenStop,    // a stop right after the release: may or may not write
  StartFromAnother,   // started and released by another thread than the one that waits
};

constexpr auto kBound = std::chrono::seconds(5);

// One start, release or stop and end of a run's thread; empty when all
// went well, else what went wrong.
std::string one_cycle(int i) {
  static const std::string done = gbk_to_utf8(gbk("商品下载完毕"));
  const auto cycle = static_cast<Cycle>(i % 4);
  // Every other round of four lets the thread reach its wait first;
  // otherwise the release usually comes before it gets there.
  const bool let_it_wait = (i / 4) % 2 == 1;
  auto host = std::make_shared<InstantHost>();
  auto session = std::make_unique<RunSession>([](std::string_view) {});
  RunSession& s = *session;
  const auto before_release = [&] {
    if (let_it_wait) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (cycle == Cycle::StopBeforeRelease) s.stop();
  };
  switch (cycle) {
    case Cycle::Release:
    case Cycle::StopBeforeRelease:
      s.start(RunOptions{}, host, before_release);
      break;
    case Cycle::ReleaseThenStop:
      s.start(RunOptions{}, host, before_release);
      s.stop();
      break;
    case Cycle::StartFromAnother: {
      std::thread starter([&] { s.start(RunOptions{}, host, before_release); });
      starter.join();
      break;
    }
  }
  const std::string name = "cycle " + std::to_string(i) + " (kind " + std::to_string(static_cast<int>(cycle)) + ")";
  if (!returned_within(s, kBound)) {
    const std::string failure =
        name + ": the run's thread had not returned after 5 s; the run had written: " + host->written();
    // Its destructor would wait for the held thread for ever: the session
    // is let go, and the process ends with the test.
    static_cast<void>(session.release());
    return failure;
  }
  const std::string written = host->written();
  if ((cycle == Cycle::Release || cycle == Cycle::StartFromAnother) &&
      !(host->finished() && written.find(done) != std::string::npos)) {
    return name + ": the run returned without its end; it wrote: " + written;
  }
  if (cycle == Cycle::StopBeforeRelease && written != "(nothing)") {
    return name + ": a run stopped before its release wrote " + written;
  }
  return {};
}

TEST(RunSessionStress, EveryCycleStartsRunsAndStopsPromptly) {
  constexpr int kCycles = 2000;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kCycles; ++i) {
    const std::string failure = one_cycle(i);
    ASSERT_EQ(failure, "") << "after " << i << " good cycles of " << kCycles;
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("run session: %d start-release-stop cycles in %lld ms\n", kCycles, static_cast<long long>(ms));
}

}  // namespace
}  // namespace skupix
