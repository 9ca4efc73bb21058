// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>

#include "cli/console.h"

namespace skupix {

// SIGINT is blocked in every thread (they inherit the mask), so Ctrl-C
// reaches only wait_for_interrupt's sigtimedwait and the stop runs there,
// not in a signal handler.
void block_interrupt() {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
}

bool wait_for_interrupt(int ms) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  const timespec tick{ms / 1000, (ms % 1000) * 1000L * 1000L};
  return sigtimedwait(&interrupt, nullptr, &tick) == SIGINT;
}

// Arguments and paths are UTF-8 bytes already.
std::vector<std::string> program_arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::filesystem::path path_from_utf8(const std::string& utf8) { return utf8; }

std::string path_to_utf8(const std::filesystem::path& path) { return path.string(); }

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t terminal_columns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace skupix
