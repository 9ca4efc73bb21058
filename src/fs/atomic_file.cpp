// SPDX-License-Identifier: MIT
#include "fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>

#include "fs/files.h"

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

// A short random name, so that the temporary file fits in the folder even
// when the final name is as long as the file system allows.
std::string temporary_name() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".skupix-";
  std::uint64_t value = generator();
  for (int i = 0; i < 12; ++i) {
    name += kDigits[value & 0xF];
    value >>= 4;
  }
  name += ".tmp";
  return name;
}

}  // namespace

AtomicFile::AtomicFile(std::string_view path) : target_(native_path(path).string()) {}

AtomicFile::~AtomicFile() { abandon(); }

bool AtomicFile::open() {
  abandon();
  failed_ = true;
  const fs::path target(target_);
  if (target.empty() || !target.has_filename()) return false;

  // An existing file that may not be written stays as it is, as it would
  // when written in place; a directory of that name is never replaced.
  struct stat existing {};
  existed_ = ::stat(target.c_str(), &existing) == 0;
  if (existed_ && (!S_ISREG(existing.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;
  mode_ = existing.st_mode & 07777;

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    const fs::path temporary = folder / temporary_name();
    fd_ = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temporary_ = temporary.string();
    } else if (errno != EEXIST) {
      return false;
    }
  }
  failed_ = fd_ < 0;
  size_ = 0;
  return !failed_;
}

bool AtomicFile::write(std::string_view bytes) {
  if (failed_ || fd_ < 0) return false;
  if (!write_all(fd_, bytes)) {
    failed_ = true;
    return false;
  }
  size_ += bytes.size();
  return true;
}

bool AtomicFile::truncate() {
  if (failed_ || fd_ < 0) return false;
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  size_ = 0;
  return true;
}

bool AtomicFile::commit() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  // A replaced file keeps its permissions.
  if (ok && existed_) ok = ::fchmod(fd_, mode_) == 0;
  // A deferred write error of some file systems only shows at the close.
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = ::rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!ok) ::unlink(temporary_.c_str());
  temporary_.clear();
  failed_ = !ok;
  return ok;
}

void AtomicFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace skupix
