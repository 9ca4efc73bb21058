// SPDX-License-Identifier: MIT
// Files on POSIX systems: paths in UTF-8, "/" as separator.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "fs/files.h"
#include "fs/fs_platform.h"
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

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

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

bool write_file(std::string_view path, std::string_view bytes) {
  const fs::path target = native_path(path);
  if (target.empty() || !target.has_filename()) return false;

  // An existing file that may not be written stays as it is, as it would
  // when written in place; a directory of that name is never replaced.
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = folder / temporary_name();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  FileDescriptor file(fd);

  bool ok = write_all(file.get(), bytes);
  // A replaced file keeps its permissions.
  if (ok && exists) ok = ::fchmod(file.get(), existing.st_mode & 07777) == 0;
  ok = file.close() && ok;
  if (ok) ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

Bytes read_file(std::string_view path) {
  const fs::path source = native_path(path);
  FileDescriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return {};
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};

  Bytes content;
  content.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    if (n == 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace skupix
