// SPDX-License-Identifier: MIT
// The temporary file is replaced into place with MoveFileExW, written
// through to the disk before it returns.
#include <windows.h>

#include <cerrno>

#include "fs/atomic_file.h"
#include "fs/files.h"
#include "fs/fs_platform.h"

namespace skupix {

namespace fs = std::filesystem;

struct AtomicFile::Native {
  HANDLE file = INVALID_HANDLE_VALUE;
  bool open() const { return file != INVALID_HANDLE_VALUE; }
  bool close() {
    const HANDLE h = file;
    file = INVALID_HANDLE_VALUE;
    return h == INVALID_HANDLE_VALUE || CloseHandle(h) != 0;
  }
};

AtomicFile::AtomicFile(std::string_view path) : target_(native_path(path)), native_(std::make_unique<Native>()) {}

AtomicFile::~AtomicFile() { abandon(); }

namespace {

// The errno value of the thread's last system error.
int last_error() {
  switch (GetLastError()) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    default:
      return EIO;
  }
}

}  // namespace

void AtomicFile::fail(int error) {
  if (!failed_ || error_ == 0) error_ = error != 0 ? error : EIO;
  failed_ = true;
}

bool AtomicFile::open() {
  abandon();
  failed_ = true;
  error_ = 0;
  if (target_.empty() || !target_.has_filename()) {
    error_ = EINVAL;
    return false;
  }
  // An existing read-only file stays as it is, as it would when written in
  // place; a directory of that name is never replaced.
  const DWORD attributes = GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    error_ = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EACCES;
    return false;
  }
  const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(L".");
  for (int attempt = 0; attempt < 16 && !native_->open(); ++attempt) {
    const fs::path temporary = folder / temporary_name();
    native_->file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (native_->open()) {
      temporary_ = temporary;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      error_ = last_error();
      return false;
    }
  }
  if (!native_->open()) error_ = EEXIST;
  failed_ = !native_->open();
  size_ = 0;
  return !failed_;
}

bool AtomicFile::write(std::string_view bytes) {
  if (failed_ || !native_->open()) return false;
  const std::size_t total = bytes.size();
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(native_->file, bytes.data(), chunk, &written, nullptr)) {
      fail(last_error());
      return false;
    }
    bytes.remove_prefix(written);
  }
  size_ += total;
  return true;
}

bool AtomicFile::truncate() {
  if (failed_ || !native_->open()) return false;
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(native_->file, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(native_->file)) {
    fail(last_error());
    return false;
  }
  size_ = 0;
  return true;
}

bool AtomicFile::commit() {
  if (!native_->open()) return false;
  if (!native_->close()) fail(last_error());
  if (!failed_ &&
      MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
    fail(last_error());
  }
  if (failed_) DeleteFileW(temporary_.c_str());
  temporary_.clear();
  return !failed_;
}

void AtomicFile::abandon() {
  native_->close();
  if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
  temporary_.clear();
}

}  // namespace skupix
