// SPDX-License-Identifier: MIT
// The life of an atomic file, the same on every system; the system calls
// are in atomic_file-posix.cpp and atomic_file-win32.cpp.
#include "fs/atomic_file.h"

#include <cerrno>
#include <filesystem>

#include "fs/detail/atomic_file_native.h"
#include "fs/detail/fs_platform.h"
#include "fs/files.h"

namespace skupix {

namespace fs = std::filesystem;

AtomicFile::AtomicFile(std::string_view path) : target_(native_path(path)), native_(std::make_unique<Native>()) {}

AtomicFile::~AtomicFile() { abandon(); }

void AtomicFile::fail(int error) {
  if (!failed_ || error_ == 0) error_ = error != 0 ? error : EIO;
  failed_ = true;
}

bool AtomicFile::open() { return open_checked(true); }

bool AtomicFile::open_new() { return open_checked(false); }

bool AtomicFile::open_checked(bool check_target) {
  abandon();
  failed_ = true;
  error_ = 0;
  if (target_.empty() || !target_.has_filename()) {
    error_ = EINVAL;
    return false;
  }
  if (const int error = check_target ? native_->check_target(target_) : 0; error != 0) {
    error_ = error;
    return false;
  }
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
  for (int attempt = 0; attempt < 16 && !native_->is_open(); ++attempt) {
    const fs::path temporary = folder / temporary_name();
    const int error = native_->create(temporary);
    if (error == 0) {
      temporary_ = temporary;
    } else if (error != EEXIST) {
      error_ = error;
      return false;
    }
  }
  if (!native_->is_open()) error_ = EEXIST;
  failed_ = !native_->is_open();
  size_ = 0;
  return !failed_;
}

bool AtomicFile::write(std::string_view bytes) {
  if (failed_ || !native_->is_open()) return false;
  if (const int error = native_->write(bytes); error != 0) {
    fail(error);
    return false;
  }
  size_ += bytes.size();
  return true;
}

bool AtomicFile::truncate() {
  if (failed_ || !native_->is_open()) return false;
  // A file that nothing was written to is empty and written from its start.
  if (size_ == 0) return true;
  if (const int error = native_->truncate(); error != 0) {
    fail(error);
    return false;
  }
  size_ = 0;
  return true;
}

bool AtomicFile::retarget(std::string_view path) {
  const fs::path target = native_path(path);
  if (target == target_) return true;
  // The temporary file is renamed into place: it has to be in that folder.
  if (target.parent_path() != target_.parent_path() || !target.has_filename()) return false;
  if (native_->check_target(target) != 0) {
    (void)native_->check_target(target_);  // what the replacement keeps is the old name's again
    return false;
  }
  target_ = target;
  return true;
}

bool AtomicFile::commit() {
  if (!native_->is_open()) return false;
  // A deferred write error of some file systems only shows at the close.
  if (const int error = native_->close(!failed_); error != 0) fail(error);
  if (!failed_) {
    if (const int error = Native::replace(temporary_, target_); error != 0) fail(error);
  }
  if (failed_) Native::remove(temporary_);
  temporary_.clear();
  return !failed_;
}

void AtomicFile::abandon() {
  if (native_->is_open()) (void)native_->close(false);  // the file goes anyway
  if (!temporary_.empty()) Native::remove(temporary_);
  temporary_.clear();
}

}  // namespace skupix
