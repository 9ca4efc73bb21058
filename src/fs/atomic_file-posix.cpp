// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "fs/atomic_file.h"
#include "fs/files.h"
#include "fs/fs_platform.h"

namespace skupix {

namespace fs = std::filesystem;

namespace {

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

struct AtomicFile::Native {
  int fd = -1;
  bool existed = false;
  mode_t mode = 0;
};

AtomicFile::AtomicFile(std::string_view path) : target_(native_path(path)), native_(std::make_unique<Native>()) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::fail(int error) {
  if (!failed_ || error_ == 0) error_ = error != 0 ? error : EIO;
  failed_ = true;
}

bool AtomicFile::open() {
  abandon();
  failed_ = true;
  error_ = 0;
  const fs::path& target = target_;
  if (target.empty() || !target.has_filename()) {
    error_ = EINVAL;
    return false;
  }

  // An existing file that may not be written stays as it is, as it would
  // when written in place; a directory of that name is never replaced.
  struct stat existing {};
  native_->existed = ::stat(target.c_str(), &existing) == 0;
  if (native_->existed && !S_ISREG(existing.st_mode)) {
    error_ = EISDIR;
    return false;
  }
  if (native_->existed && ::access(target.c_str(), W_OK) != 0) {
    error_ = errno;
    return false;
  }
  native_->mode = existing.st_mode & 07777;

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  int& fd = native_->fd;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    const fs::path temporary = folder / temporary_name();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      temporary_ = temporary;
    } else if (errno != EEXIST) {
      error_ = errno;
      return false;
    }
  }
  if (fd < 0) error_ = EEXIST;
  failed_ = fd < 0;
  size_ = 0;
  return !failed_;
}

bool AtomicFile::write(std::string_view bytes) {
  if (failed_ || native_->fd < 0) return false;
  if (!write_all(native_->fd, bytes)) {
    fail(errno);
    return false;
  }
  size_ += bytes.size();
  return true;
}

bool AtomicFile::truncate() {
  if (failed_ || native_->fd < 0) return false;
  if (::ftruncate(native_->fd, 0) != 0 || ::lseek(native_->fd, 0, SEEK_SET) != 0) {
    fail(errno);
    return false;
  }
  size_ = 0;
  return true;
}

bool AtomicFile::commit() {
  int& fd = native_->fd;
  if (fd < 0) return false;
  if (!failed_ && native_->existed && ::fchmod(fd, native_->mode) != 0)
    fail(errno);  // a replaced file keeps its permissions
  // A deferred write error of some file systems only shows at the close.
  if (::close(fd) != 0) fail(errno);
  fd = -1;
  if (!failed_ && ::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  if (failed_) ::unlink(temporary_.c_str());
  temporary_.clear();
  return !failed_;
}

void AtomicFile::abandon() {
  if (native_->fd >= 0) ::close(native_->fd);
  native_->fd = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace skupix
