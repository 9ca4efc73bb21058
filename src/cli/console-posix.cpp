// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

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

struct InputFile::Native {
  int fd = -1;
  bool owned = false;  // standard input stays open
  ~Native() {
    if (owned && fd >= 0) ::close(fd);
  }
};

InputFile::InputFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::open(const std::string& path) {
  auto native = std::make_unique<Native>();
  if (path == "-") {
    native->fd = STDIN_FILENO;
    return std::unique_ptr<InputFile>(new InputFile(std::move(native)));
  }
  // Opening a FIFO for reading waits for a writer and opening a device may
  // act on it, so only what stat calls a regular file is opened; O_NONBLOCK
  // keeps the open from waiting should the name be replaced in between, and
  // fstat then tells.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  native->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (native->fd < 0) return nullptr;
  native->owned = true;
  if (::fstat(native->fd, &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return std::unique_ptr<InputFile>(new InputFile(std::move(native)));
}

InputFile::Read InputFile::read(char* buffer, std::size_t size, std::size_t& got, int wait_ms) {
  got = 0;
  pollfd ready{native_->fd, POLLIN, 0};
  const int polled = ::poll(&ready, 1, wait_ms);
  if (polled == 0 || (polled < 0 && errno == EINTR)) return Read::Waiting;
  if (polled < 0) {
    error_ = errno;
    return Read::Failed;
  }
  const ssize_t n = ::read(native_->fd, buffer, size);
  if (n > 0) {
    got = static_cast<std::size_t>(n);
    return Read::Data;
  }
  if (n == 0) return Read::End;
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return Read::Waiting;
  error_ = errno;
  return Read::Failed;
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
