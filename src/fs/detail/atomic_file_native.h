// SPDX-License-Identifier: MIT
// The system calls behind AtomicFile, one implementation per system
// (atomic_file-posix.cpp, atomic_file-win32.cpp). Each returns 0 on success
// or why it failed as an errno value.
#pragma once

#include <filesystem>
#include <string_view>

#include "fs/atomic_file.h"

namespace skupix {

struct AtomicFile::Native {
  Native();
  Native(const Native&) = delete;
  Native& operator=(const Native&) = delete;

  // Whether the final file may be replaced: it is missing, or a regular
  // file that may be written (as it would have to be when written in
  // place). Remembers what the replacement has to keep of it.
  int check_target(const std::filesystem::path& target);
  // Creates the temporary file, exclusively: EEXIST when the name is taken.
  int create(const std::filesystem::path& temporary);
  bool is_open() const;
  int write(std::string_view bytes);
  // Back to an empty file, written from its start.
  int truncate();
  // Closes the file; keep_attributes: first gives it what the replaced file
  // had. Closed afterwards even when it fails.
  int close(bool keep_attributes);
  // Renames the temporary file over the final one.
  static int replace(const std::filesystem::path& temporary, const std::filesystem::path& target);
  static void remove(const std::filesystem::path& temporary);

#ifdef _WIN32
  void* file;  // the HANDLE, INVALID_HANDLE_VALUE when closed
#else
  int fd = -1;
  bool existed = false;  // the final file was there at check_target
  unsigned mode = 0;     // and had these permission bits
#endif
};

}  // namespace skupix
