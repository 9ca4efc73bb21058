// SPDX-License-Identifier: MIT
// A program that a test starts, which never outlives the test and never
// holds it for ever.
//
// Standard input comes from given bytes, standard output and error go to
// files (or standard error to a given descriptor, a terminal). Every child
// has a deadline of its own: once it passes, the child is killed and the
// test fails with its name, the command and the child's output so far.
// On Linux the child leads a process group of its own, which is killed as
// a whole, and it is killed when the thread that started it ends (so also
// when the test program is killed). On Windows it runs in a job object
// that kills it once the test program's handle to the job closes, also
// when the test program is killed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_server.h"

namespace skupix::testing {

struct ChildOptions {
  // Variables set for the child (NAME, value), replacing inherited ones.
  std::vector<std::pair<std::string, std::string>> env{};
  std::string input{};  // standard input
  // Linux: a descriptor that becomes standard error (such as a terminal's
  // slave side); -1 for a file. Windows takes only -1.
  int err_fd = -1;
  std::chrono::milliseconds deadline = std::chrono::seconds(120);
};

class ChildProcess {
 public:
  // program: a path (UTF-8), or on Linux a name looked up in PATH; args
  // follow it. The deadline runs from here.
  ChildProcess(std::string program, std::vector<std::string> args, ChildOptions options = {});
  // Kills the child if it still runs and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return started_; }
  // The child's process ID; -1 when it did not start.
  int pid() const { return pid_; }
  // The exit status; -1 when the child could not start, died of a signal or
  // was killed at its deadline (the test has failed then).
  int wait();
  // As wait, but -2 when the child still runs after limit_ms (it is then
  // killed when this object goes, or at its deadline).
  int wait_for(int limit_ms);
  // True once the deadline has passed with the child still running.
  bool timed_out() const;

  std::string out() const;
  std::string err() const;
  // The command line, for messages.
  std::string command() const;

 private:
  struct Os;
  bool try_reap(int limit_ms);
  void kill_all();
  void watch();
  void report_timeout();

  TempDir io_;
  std::vector<std::string> argv_;
  std::chrono::milliseconds deadline_;
  std::unique_ptr<Os> os_;
  bool started_ = false;
  bool reaped_ = false;
  int status_ = -1;
  int pid_ = -1;

  mutable std::mutex mutex_;
  std::condition_variable finished_cv_;
  bool exited_ = false;     // the child has ended (not reaped yet on Linux)
  bool timed_out_ = false;  // the watchdog killed it
  bool reported_ = false;
  std::thread watchdog_;
};

}  // namespace skupix::testing
