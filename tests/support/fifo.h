// SPDX-License-Identifier: MIT
// Calls that must not wait on a FIFO, checked in bounded time.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace skupix::testing {

// Makes a FIFO at path; false when that fails (always on Windows, which
// has no FIFOs in its file system: the tests that need one skip there).
#ifdef _WIN32
inline bool make_fifo(const std::filesystem::path&) { return false; }
#else
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
#endif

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
#ifndef _WIN32
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
#else
    (void)fifo;
#endif
  }
  done.get();
  return false;
}

}  // namespace skupix::testing
