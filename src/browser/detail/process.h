// SPDX-License-Identifier: MIT
// A started browser program and the channel its protocol runs on: the
// program reads commands on its descriptor 3 and writes answers and events
// on its descriptor 4. Every process it starts ends with it: on Linux it
// leads a process group of its own, killed as a whole, and gets SIGKILL
// when the thread that started it ends (that thread lives until the
// program has exited); on Windows it runs in a job object that kills every
// process in it once the last handle to the job closes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skupix::browser_detail {

class Channel {
 public:
  virtual ~Channel() = default;
  // Blocks until bytes come: their count, 0 at the end (the program closed
  // its side, or shut() was called), below 0 on an error.
  virtual long read(char* buffer, std::size_t size) = 0;
  // All bytes, or false.
  virtual bool write(std::string_view bytes) = 0;
  // Ends a read that blocks and every read and write after it.
  virtual void shut() = 0;
};

struct ProgramLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // UTF-8, without the program itself
  std::filesystem::path log_file;      // standard output and error; empty: discarded
};

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();  // kill_all(), then waits for the main process
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] bool start(const ProgramLaunch& launch, std::string* error);
  std::shared_ptr<Channel> channel() const;
  int pid() const;
  // Whether the main process has ended; waits up to timeout_ms for it.
  bool wait_exit(int timeout_ms);
  bool exited() const;
  int exit_code() const;  // once exited; -1 before, or when it was killed
  // Kills the program and every process it started.
  void kill_all();
  // Waits up to timeout_ms until none of them is left; true when none is.
  bool wait_all_gone(int timeout_ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix::browser_detail
