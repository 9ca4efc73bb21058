// SPDX-License-Identifier: MIT
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <ctime>

#include "cli/console.h"

namespace skupix {

namespace {

// Ctrl-C, a closed terminal, Ctrl-\ and termination (by timeout, a service
// manager or the system's shutdown) all stop the run as the stop button
// does: its temporary files go and the summary is written.
sigset_t requests_to_end() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGINT, SIGHUP, SIGQUIT, SIGTERM}) sigaddset(&set, s);
  return set;
}

}  // namespace

// The signals are blocked in every thread (they inherit the mask), so they
// reach only wait_for_interrupt's sigtimedwait and the stop runs there,
// not in a signal handler.
void block_interrupt() {
  const sigset_t set = requests_to_end();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int wait_for_interrupt(int ms) {
  const sigset_t set = requests_to_end();
  const timespec tick{ms / 1000, (ms % 1000) * 1000L * 1000L};
  const int signal = sigtimedwait(&set, nullptr, &tick);
  return signal > 0 ? 128 + signal : 0;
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
