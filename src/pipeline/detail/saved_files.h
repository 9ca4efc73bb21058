// SPDX-License-Identifier: MIT
// Which image files of a product folder hold a whole answer: the record a
// run keeps in each folder it saves images into, so that a later run that
// skips what is there skips only those, and fetches again a file that holds
// an error page, a cut body or nothing. A file counts as whole while its
// size is the one recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "text/text.h"

namespace skupix {

class SavedFiles {
 public:
  // The record's file name in a product folder.
  static Text record_name();

  // Reads the record of a folder (GBK, ending in "\"); a missing or
  // unreadable one records nothing.
  void load(const Text& folder);
  // file: relative to the folder ("\"-separated, GBK).
  bool whole(std::string_view file, std::uint64_t size) const;
  // The file now holds a whole answer of size bytes.
  void saved(std::string_view file, std::uint64_t size);
  // The file now holds something else (an error page, a cut body, nothing).
  void replaced(std::string_view file);
  // Writes the record into the folder when it changed since load. A record
  // that cannot be written only means that a later run fetches again.
  void store(const Text& folder);

 private:
  std::map<Text, std::uint64_t, std::less<>> files_;
  bool changed_ = false;
};

}  // namespace skupix
