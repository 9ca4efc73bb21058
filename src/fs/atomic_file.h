// SPDX-License-Identifier: MIT
// A file written in pieces under a temporary name in its own folder and
// renamed into place only when complete, so the final name never holds a
// partial file. What a failed or abandoned write leaves is removed.
#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "text/text.h"

namespace skupix {

class AtomicFile {
 public:
  // path: the final file (GBK). Nothing is touched until open().
  explicit AtomicFile(std::string_view path);
  // Removes the temporary file unless committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file. False when the final file may not be
  // replaced (it is not a regular file, or not writable, as it would be when
  // written in place) or the folder takes no new file; writes then fail.
  [[nodiscard]] bool open();
  // The same for a final file that cannot be there yet, as in a folder made
  // just now: nothing is asked of the final name.
  [[nodiscard]] bool open_new();
  // Appends bytes. False once any write has failed; the file then cannot be
  // committed.
  [[nodiscard]] bool write(std::string_view bytes);
  // Drops everything written so far.
  [[nodiscard]] bool truncate();
  // The final file becomes path (GBK), in the same folder, when that name
  // may be replaced; false leaves the final file as it was.
  [[nodiscard]] bool retarget(std::string_view path);
  // Renames the temporary file into place; a replaced file keeps its
  // permissions. False when anything failed: the final name is then as it
  // was and the temporary file is gone.
  [[nodiscard]] bool commit();
  // Removes the temporary file; the final name stays as it was.
  void abandon();

  std::uint64_t size() const { return size_; }
  bool failed() const { return failed_; }
  // Why the first failure happened, as an errno value (ENOSPC, EROFS,
  // EACCES, ...); 0 while nothing failed, EIO when the system gave no
  // reason that has one.
  int error() const { return error_; }

 private:
  struct Native;                     // the open file of this system (fs/detail/atomic_file_native.h)
  std::filesystem::path target_;     // the final file
  std::filesystem::path temporary_;  // the temporary file, empty when none
  std::unique_ptr<Native> native_;
  bool failed_ = false;
  int error_ = 0;
  std::uint64_t size_ = 0;
  void fail(int error);  // failed from now on; the first reason is kept
  bool open_checked(bool check_target);
};

// True for the reasons after which no file on the same file system can be
// written: the disk or the user's quota is full, or it is mounted read-only.
inline bool storage_exhausted(int error) {
#ifdef EDQUOT
  if (error == EDQUOT) return true;
#endif
  return error == ENOSPC || error == EROFS;
}

}  // namespace skupix
