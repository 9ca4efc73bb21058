// SPDX-License-Identifier: MIT
// Files on POSIX systems: paths in UTF-8, "/" as separator.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fs/detail/fs_platform.h"
#include "fs/files.h"
#include "text/gbk.h"

namespace skupix {

namespace fs = std::filesystem;

namespace {

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a deferred write
  // error of some file systems only shows here).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// What /proc tells of a process: whether it has ended but not yet been
// reaped, and its start in clock ticks after boot (the 22nd field of its
// stat line; the second, the command, is in parentheses and may hold
// anything, so the count begins after the last ")").
struct ProcStat {
  bool zombie = false;
  std::uint64_t start = 0;
};

// Empty when the file cannot be read; error then holds why.
std::optional<ProcStat> read_proc_stat(const std::string& file, int& error) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = errno;
    return std::nullopt;
  }
  std::array<char, 1024> buffer;
  ssize_t n = 0;
  do {
    n = ::read(fd.get(), buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    error = n < 0 ? errno : EIO;
    return std::nullopt;
  }
  std::string_view line(buffer.data(), static_cast<std::size_t>(n));
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) {
    error = EIO;
    return std::nullopt;
  }
  line.remove_prefix(close + 1);
  ProcStat stat;
  // Fields 3 (the state) to 22, each after one space.
  for (int field = 3; field <= 22; ++field) {
    if (line.empty() || line.front() != ' ') {
      error = EIO;
      return std::nullopt;
    }
    line.remove_prefix(1);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view value = line.substr(0, end);
    if (field == 3) stat.zombie = value == "Z" || value == "X";
    if (field == 22 && std::from_chars(value.data(), value.data() + value.size(), stat.start).ec != std::errc()) {
      error = EIO;
      return std::nullopt;
    }
    line.remove_prefix(end);
  }
  return stat;
}

}  // namespace

const ProcessStamp& own_process() {
  static const ProcessStamp stamp = [] {
    ProcessStamp s;
    s.id = static_cast<std::uint64_t>(::getpid());
    int error = 0;
    if (const auto stat = read_proc_stat("/proc/self/stat", error)) s.start = stat->start;
    return s;
  }();
  return stamp;
}

bool process_running(const ProcessStamp& process) {
  if (process == own_process()) return true;
  const auto pid = static_cast<pid_t>(process.id);
  if (pid <= 0 || static_cast<std::uint64_t>(pid) != process.id) return false;
  if (own_process().start != 0 && process.start != 0) {
    int error = 0;
    if (const auto stat = read_proc_stat("/proc/" + std::to_string(pid) + "/stat", error))
      return !stat->zombie && stat->start == process.start;
    return error != ENOENT && error != ESRCH;
  }
  // Without /proc only the id can be asked for.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

fs::path native_path(std::string_view gbk_path) {
  // In UTF-8 the byte 0x5C is always the backslash itself, so after decoding
  // every remaining one is a separator.
  std::string utf8 = gbk_to_utf8(gbk_path);
  for (char& c : utf8) {
    if (c == '\\') c = '/';
  }
  return fs::path(std::move(utf8));
}

fs::path executable_folder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

Text folder_text(const fs::path& folder) {
  std::string dir = folder.string();
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return utf8_to_gbk(dir);
}

fs::path environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return {};
  return value;
}

bool folder_writable(const fs::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

bool read_regular_file(const fs::path& path, Bytes& content) {
  content.clear();
  if (path.empty()) return false;
  // Opening a FIFO for reading waits for a writer and opening a device may
  // act on it, so only what stat calls a regular file is opened. O_NONBLOCK
  // keeps the open from waiting should the name be replaced by a FIFO in
  // between; fstat then tells. For a regular file the flag changes nothing.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return false;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

  content.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return false;
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace skupix
