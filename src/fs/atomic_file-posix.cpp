// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/detail/atomic_file_native.h"

namespace skupix {

namespace fs = std::filesystem;

// Carries an atomic replacement through POSIX calls on one descriptor, from the check of the final
// name to the rename. What check_target stores in existed and mode is used later by close, which
// needs the descriptor still open to set permissions. The first failing call ends most steps with
// its errno, and removing the temporary file is left to the caller.
AtomicFile::Native::Native() = default;

int AtomicFile::Native::check_target(const fs::path& target) {
  struct stat existing {};
  existed = ::stat(target.c_str(), &existing) == 0;
  // A directory of that name is never replaced.
  if (existed && !S_ISREG(existing.st_mode)) return EISDIR;
  if (existed && ::access(target.c_str(), W_OK) != 0) return errno;
  // Drops the file type bits: 0100644 becomes 0644.
  mode = existing.st_mode & 07777u;
  return 0;
}

int AtomicFile::Native::create(const fs::path& temporary) {
  // O_EXCL refuses a taken name instead of opening that file.
  fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return fd >= 0 ? 0 : errno;
}

bool AtomicFile::Native::is_open() const { return fd >= 0; }

int AtomicFile::Native::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A short write is continued: 4096 of 10000 bytes leave 5904.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int AtomicFile::Native::truncate() {
  // ftruncate does not move the offset; without lseek the next write would leave a gap of zeros.
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return errno;
  return 0;
}

int AtomicFile::Native::close(bool keep_attributes) {
  int error = 0;
  // A replaced file keeps its permissions.
  if (keep_attributes && existed && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  // Closes even after a failed fchmod, whose error is kept.
  if (::close(fd) != 0 && error == 0) error = errno;
  fd = -1;
  return error;
}

int AtomicFile::Native::replace(const fs::path& temporary, const fs::path& target) {
  return ::rename(temporary.c_str(), target.c_str()) == 0 ? 0 : errno;
}

void AtomicFile::Native::remove(const fs::path& temporary) { ::unlink(temporary.c_str()); }

}  // namespace skupix
