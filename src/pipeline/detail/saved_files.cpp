// SPDX-License-Identifier: MIT
#include "pipeline/detail/saved_files.h"

#include <charconv>
#include <string>

#include "fs/files.h"

namespace skupix {

namespace {

// The record's first line; then one line per whole file: its size in
// decimal, a space and its path below the folder.
constexpr std::string_view kHeader = "skupix saved files 1\n";

}  // namespace

Text SavedFiles::record_name() { return ".skupix.saved"; }

void SavedFiles::load(const Text& folder) {
  files_.clear();
  changed_ = false;
  const Bytes record = read_file(concat(folder, record_name()));
  if (!record.starts_with(kHeader)) return;
  std::string_view rest = std::string_view(record).substr(kHeader.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::size_t space = line.find(' ');
    std::uint64_t size = 0;
    if (space == std::string_view::npos || space + 1 == line.size()) continue;
    const auto [at, error] = std::from_chars(line.data(), line.data() + space, size);
    if (error != std::errc() || at != line.data() + space) continue;
    files_[Text(line.substr(space + 1))] = size;
  }
}

bool SavedFiles::whole(std::string_view file, std::uint64_t size) const {
  const auto found = files_.find(file);
  return found != files_.end() && found->second == size;
}

void SavedFiles::saved(std::string_view file, std::uint64_t size) {
  // A name that would break its line is not recorded: such a file is
  // fetched again.
  if (file.empty() || file.find('\n') != std::string_view::npos) return;
  const auto [at, added] = files_.try_emplace(Text(file), size);
  if (!added && at->second == size) return;
  at->second = size;
  changed_ = true;
}

void SavedFiles::replaced(std::string_view file) {
  const auto found = files_.find(file);
  if (found == files_.end()) return;
  files_.erase(found);
  changed_ = true;
}

void SavedFiles::store(const Text& folder) {
  if (!changed_) return;
  changed_ = false;
  std::string record(kHeader);
  for (const auto& [file, size] : files_) {
    record += std::to_string(size);
    record += ' ';
    record += file;
    record += '\n';
  }
  (void)write_file(concat(folder, record_name()), record);
}

}  // namespace skupix
