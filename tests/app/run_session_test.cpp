// SPDX-License-Identifier: MIT
// Run sessions: the lines of start, pause, resume and stop in their places,
// and a stop that comes before the run has begun.
#include "app/run_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix {
namespace {

// The session's own lines and the run's, in one list as they came.
class Record {
 public:
  void add(std::string_view text) {
    std::lock_guard lock(mutex_);
    lines_.push_back(gbk_to_utf8(text));
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordHost final : public RunHost {
 public:
  explicit RecordHost(Record& record) : record_(record) {}
  void log(std::string_view text) override { record_.add(text); }
  void run_finished() override { record_.add("(finished)"); }

 private:
  Record& record_;
};

TEST(RunSession, LinesOfEveryStepInTheirPlaces) {
  Record record;
  RunSession session([&record](std::string_view text) { record.add(text); });
  EXPECT_EQ(session.worker_control(), nullptr);
  session.pause();
  session.resume();
  // An empty run: the front end's own step comes between the session's
  // lines and the run's.
  session.start(RunOptions{}, std::make_shared<RecordHost>(record), [&record] { record.add("(front end)"); });
  session.wait();
  EXPECT_FALSE(session.running());
  EXPECT_TRUE(session.threads_returned());
  session.stop([&record] { record.add("(stopped)"); });
  EXPECT_EQ(record.lines(),
            (std::vector<std::string>{"执行了暂停下载功能\r\n", "执行了继续下载功能\r\n",
                                      "正努力获，耐心等待哈！\r\n\r\n", "启动了下载\r\n", "(front end)",
                                      "\r\n商品下载完毕\r\n", "(finished)", "(stopped)", "执行了结束下载\r\n"}));
}

// A stop while the run is still held at its start (a window closing within
// the start): the run finds itself stopped and writes nothing.
TEST(RunSession, StopBeforeTheRunBeginsWritesNothingOfTheRun) {
  Record record;
  RunSession session([&record](std::string_view text) { record.add(text); });
  RunOptions options;
  options.addresses = address_list({"http://127.0.0.1:1/x.html"});
  session.start(options, std::make_shared<RecordHost>(record), [&session] { session.stop(); });
  EXPECT_TRUE(skupix::testing::wait_until([&] { return session.threads_returned(); }));
  EXPECT_TRUE(session.worker_control()->stop_requested());
  EXPECT_EQ(record.lines(),
            (std::vector<std::string>{"正努力获，耐心等待哈！\r\n\r\n", "启动了下载\r\n", "执行了结束下载\r\n"}));

  // A second start replaces the stopped run.
  const auto first = session.worker_control();
  session.start(RunOptions{}, std::make_shared<RecordHost>(record));
  session.wait();
  EXPECT_NE(session.worker_control(), first);
  EXPECT_EQ(record.lines().back(), "(finished)");
}

}  // namespace
}  // namespace skupix
