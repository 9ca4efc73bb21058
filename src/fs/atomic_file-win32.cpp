// SPDX-License-Identifier: MIT
// The temporary file is replaced into place with MoveFileExW, written
// through to the disk before it returns.
#include <windows.h>

#include <cerrno>

#include "fs/detail/atomic_file_native.h"

namespace skupix {

namespace fs = std::filesystem;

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
    case ERROR_FILE_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

}  // namespace

AtomicFile::Native::Native() : file(INVALID_HANDLE_VALUE) {}

int AtomicFile::Native::check_target(const fs::path& target) {
  // An existing read-only file stays as it is, as it would when written in
  // place; a directory of that name is never replaced.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  return 0;
}

int AtomicFile::Native::create(const fs::path& temporary) {
  file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return is_open() ? 0 : last_error();
}

bool AtomicFile::Native::is_open() const { return file != INVALID_HANDLE_VALUE; }

int AtomicFile::Native::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return 0;
}

int AtomicFile::Native::truncate() {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) return last_error();
  return 0;
}

int AtomicFile::Native::close(bool /*keep_attributes*/) {
  // MoveFileExW keeps nothing of the replaced file's attributes to restore.
  const HANDLE open_file = file;
  file = INVALID_HANDLE_VALUE;
  return CloseHandle(open_file) != 0 ? 0 : last_error();
}

int AtomicFile::Native::replace(const fs::path& temporary, const fs::path& target) {
  if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return 0;
  return last_error();
}

void AtomicFile::Native::remove(const fs::path& temporary) { DeleteFileW(temporary.c_str()); }

}  // namespace skupix
