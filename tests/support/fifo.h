// SPDX-License-Identifier: MIT
// Calls that must not wait on a FIFO, checked in bounded time.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace skupix::testing {

// Makes a FIFO at path; false when that fails.
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs call on another thread and tells whether it returned within limit.
// When it did not (it waits on the FIFO at fifo), the FIFO is opened and
// closed for writing until the call returns, so a failing test still ends.
template <typename Call>
bool returns_within(const std::filesystem::path& fifo, Call call,
                    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(limit) == std::future_status::ready) {
    done.get();
    return true;
  }
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  done.get();
  return false;
}

}  // namespace skupix::testing
