// SPDX-License-Identifier: MIT
// The protocol connection and the process launcher against a stand-in
// browser (fake_browser), so that they run without a real browser, on
// Linux and under wine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/detail/connection.h"
#include "browser/detail/process.h"
#include "browser/process_probe.h"

namespace skupix::browser_detail {
namespace {

using browser::BrowserError;
using Clock = std::chrono::steady_clock;

// Counts whole milliseconds on a steady clock. The cast truncates, so 199.9 ms gives 199 and a
// check for at least 200 needs the full time to have passed.
long long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class FakeBrowser : public ::testing::Test {
 protected:
  // Each test calls this itself, since the arguments differ: most pass none, the kill test passes
  // one. It returns void because ASSERT_TRUE needs that.
  void start(std::vector<std::string> args = {}) {
    std::string error;
    ASSERT_TRUE(process.start({testing::fake_browser_program(), std::move(args), {}}, &error)) << error;
    connection = std::make_shared<Connection>(process.channel());
    connection->start();
  }
  void TearDown() override {
    // The pointer is still null when the program could not be started.
    if (connection) connection->close();
  }
  // Declared before the connection, which uses this process's channel: members go in reverse
  // order, so the fixture lets go of the connection first.
  ChildProcess process;
  std::shared_ptr<Connection> connection;
};

TEST_F(FakeBrowser, AnswersReachTheirCallersAcrossThreadsWhateverTheirSize) {
  start();
  const Reply version = connection->call("Browser.getVersion");
  ASSERT_TRUE(version.ok()) << version.message;
  EXPECT_EQ(version.result.value("userAgent", ""), "FakeBrowser/1.0 (test)");

  // An answer far larger than one read, and UTF-8 both ways.
  const Reply big = connection->call("Test.big", {{"size", 3 << 20}});
  ASSERT_TRUE(big.ok()) << big.message;
  EXPECT_EQ(big.result.value("text", std::string()).size(), std::size_t{3 << 20});
  // The text mixes three-byte characters with one four-byte character, so a cut or re-encoding
  // inside a character would show.
  const Reply echo = connection->call("Test.echo", {{"text", "商品详情 \xF0\x9F\x98\x80"}});
  EXPECT_EQ(echo.result.value("text", ""), "商品详情 \xF0\x9F\x98\x80");

  // Concurrent callers each get their own answer.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Every call sends a number of its own: thread 2 sends 2000 to 2049, thread 3 sends 3000
        // to 3049. An answer handed to the wrong caller therefore counts as a mismatch, as does a
        // missing number, read as -1.
        const Reply r = connection->call("Test.echo", {{"n", t * 1000 + i}});
        if (!r.ok() || r.result.value("n", -1) != t * 1000 + i) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);

  const Reply unknown = connection->call("Nothing.here");
  EXPECT_EQ(unknown.error, BrowserError::Protocol);
  EXPECT_NE(unknown.message.find("wasn't found"), std::string::npos);
}

TEST_F(FakeBrowser, EventsGoToTheSessionTheyNameInOrder) {
  start();
  std::mutex m;
  std::vector<std::string> a, b, root;
  auto recorder = [&](std::vector<std::string>& into) {
    // Captures the vector itself, not the recorder's parameter, so the callback stays valid after
    // recorder returns. The mutex and vectors must outlive the subscriptions.
    return [&m, &into](const std::string& method, const Json&) {
      std::lock_guard lock(m);
      into.push_back(method);
    };
  };
  connection->subscribe("A", recorder(a));
  const int b_token = connection->subscribe("B", recorder(b));
  connection->subscribe("", recorder(root));
  const Json events = Json::array({
      {{"method", "Page.one"}, {"sessionId", "A"}},
      {{"method", "Browser.own"}},
      {{"method", "Page.two"}, {"sessionId", "B"}},
      {{"method", "Page.three"}, {"sessionId", "A"}},
      {{"method", "Page.other"}, {"sessionId", "C"}},
      {{"method", "Target.detachedFromTarget"}, {"params", {{"sessionId", "B"}}}},
  });
  // Nothing waits between this call and the checks: the events must have reached their subscribers
  // by the time the answer returns.
  ASSERT_TRUE(connection->call("Test.emit", {{"events", events}}).ok());
  {
    std::lock_guard lock(m);
    EXPECT_EQ(a, (std::vector<std::string>{"Page.one", "Page.three"}));
    // The detach event has no sessionId at its top level, only in its params. It must reach both
    // the root subscriber and session B, while Page.other, for the unsubscribed C, appears in no
    // list.
    EXPECT_EQ(b, (std::vector<std::string>{"Page.two", "Target.detachedFromTarget"}));
    EXPECT_EQ(root, (std::vector<std::string>{"Browser.own", "Target.detachedFromTarget"}));
  }
  connection->unsubscribe(b_token);
  ASSERT_TRUE(
      connection->call("Test.emit", {{"events", Json::array({{{"method", "Page.four"}, {"sessionId", "B"}}})}}).ok());
  connection->close();  // before the recorders' vectors go
  std::lock_guard lock(m);
  EXPECT_EQ(b.size(), 2u);
}

TEST_F(FakeBrowser, AnUnansweredCallTimesOutOrStopsAndTheConnectionGoesOn) {
  start();
  auto t = Clock::now();
  Reply r = connection->call("Test.silent", Json::object(), {}, 200);
  EXPECT_EQ(r.error, BrowserError::Timeout);
  EXPECT_GE(ms_since(t), 200);
  EXPECT_LT(ms_since(t), 3000);

  t = Clock::now();
  // The callback asks to stop after 100 ms. The 30000 ms bound lies far beyond the 3000 ms check,
  // so a pass cannot come from a timeout.
  r = connection->call("Test.silent", Json::object(), {}, 30000, [&] { return ms_since(t) < 100; });
  EXPECT_EQ(r.error, BrowserError::Stopped);
  EXPECT_LT(ms_since(t), 3000);

  // A pause inside the proceed callback does not use up the bound.
  bool paused = false;
  t = Clock::now();
  r = connection->call("Test.silent", Json::object(), {}, 200, [&] {
    if (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    paused = true;
    return true;
  });
  EXPECT_EQ(r.error, BrowserError::Timeout);
  // 400 ms of pause plus the 200 ms bound make 600. Were the pause counted, the call would end
  // after about 400.
  EXPECT_GE(ms_since(t), 600);

  EXPECT_TRUE(connection->call("Test.echo").ok());
}

TEST_F(FakeBrowser, EveryWaitingCallerFailsAtOnceWhenTheBrowserDies) {
  start();
  std::atomic<bool> told_gone{false};
  connection->subscribe("S", [&](const std::string& method, const Json&) {
    if (method == kGoneEvent) told_gone = true;
  });
  // Sized before the threads start, so their references stay valid. Each thread writes only its
  // own element, and the joins come before the reads.
  std::vector<Reply> replies(3);
  std::vector<std::thread> waiting;
  for (auto& reply : replies) {
    waiting.emplace_back([&] { reply = connection->call("Test.silent", Json::object(), {}, 60000); });
  }
  // Gives the three calls time to be sent and waiting before the program dies.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t = Clock::now();
  connection->send("Test.die");
  for (auto& th : waiting) th.join();
  // Far below the callers' own 60000 ms bound, so they were released by the loss of the browser.
  EXPECT_LT(ms_since(t), 5000);
  for (const auto& reply : replies) EXPECT_EQ(reply.error, BrowserError::Gone);
  // Session S was named by no event; its subscriber must still hear of the end, and before the
  // last waiting caller has returned.
  EXPECT_TRUE(told_gone.load());
  EXPECT_FALSE(connection->alive());
  EXPECT_EQ(connection->call("Test.echo").error, BrowserError::Gone);
  EXPECT_TRUE(process.wait_exit(5000));
  EXPECT_EQ(process.exit_code(), 3);
}

TEST_F(FakeBrowser, KillEndsTheProgramAndWhatItStarted) {
  start({"--spawn-child"});
  const Reply child = connection->call("Test.child");
  ASSERT_TRUE(child.ok()) << child.message;
  const int child_pid = child.result.value("pid", 0);
  // A missing pid reads as 0 and ends the test here, before it is used as a process number.
  ASSERT_GT(child_pid, 0);
  // Without this, a child that had never run would pass the later check that it is gone.
  ASSERT_TRUE(testing::process_alive(child_pid));
  process.kill_all();
  EXPECT_TRUE(process.wait_all_gone(5000));
  EXPECT_TRUE(testing::wait_process_gone(child_pid, 5000));
  EXPECT_TRUE(connection->wait_gone(5000));
}

TEST(ProcessLauncher, TheBrowserDoesNotOutliveAProgramThatIsKilled) {
  testing::Helper launcher(testing::fake_browser_program(), {"--launcher"});
  int pid = 0, child_pid = 0;
  // The launcher prints the browser's pid, then that of the browser's child; a result of 2 means
  // both were read.
  ASSERT_EQ(std::sscanf(launcher.read_line().c_str(), "%d %d", &pid, &child_pid), 2);
  ASSERT_TRUE(testing::process_alive(pid));
  // Only the launcher is killed here, so the browser has to end as a consequence of that.
  launcher.kill();
  EXPECT_TRUE(testing::wait_process_gone(pid, 5000));
#ifdef _WIN32
  // The job ends with its last handle, and with it every process in it.
  EXPECT_TRUE(testing::wait_process_gone(child_pid, 5000));
#else
  // The stand-in's own sleeper is no browser process of ours; end it here so
  // that the test leaves nothing running.
  ::kill(child_pid, SIGKILL);
#endif
}

TEST(ProcessLauncher, AProgramThatCannotStartIsReported) {
  ChildProcess process;
  std::string error;
  // The failure must come back from start itself, with the program's name in the message.
  EXPECT_FALSE(process.start({testing::test_program_folder() / "no-such-program", {}, {}}, &error));
  EXPECT_NE(error.find("no-such-program"), std::string::npos) << error;
}

}  // namespace
}  // namespace skupix::browser_detail
