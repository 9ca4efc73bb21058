// SPDX-License-Identifier: MIT
#include "cli/address_input.h"

#include <string_view>
#include <utility>

namespace skupix {

std::unique_ptr<AddressStream> AddressStream::open(const std::string& path) {
  std::unique_ptr<InputFile> file = InputFile::open(path);
  if (!file) return nullptr;
  return std::unique_ptr<AddressStream>(new AddressStream(std::move(file)));
}

bool AddressStream::read_some(int wait_ms) {
  if (ended_) return false;
  std::size_t got = 0;
  switch (file_->read(buffer_.data(), buffer_.size(), got, wait_ms)) {
    case InputFile::Read::Data:
      reader_.feed(std::string_view(buffer_.data(), got));
      return true;
    case InputFile::Read::Waiting:
      return false;
    case InputFile::Read::Failed:
      error_ = file_->error();
      break;
    case InputFile::Read::End:
      break;
  }
  ended_ = true;
  reader_.finish();
  return false;
}

bool AddressStream::has_text() {
  while (!reader_.any_text() && !ended_) read_some(-1);
  return reader_.any_text() && error_ == 0;
}

AddressSource::Read AddressStream::next(Text& line, int wait_ms) {
  for (;;) {
    std::deque<Text>& ready = reader_.ready();
    if (!ready.empty()) {
      line = std::move(ready.front());
      ready.pop_front();
      return Read::Line;
    }
    if (ended_) return Read::End;
    // Only the first read waits; bytes that end no line yet are followed
    // by what is there already, and then the caller is told to ask again.
    if (!read_some(wait_ms) && !ended_) return Read::Waiting;
    wait_ms = 0;
  }
}

}  // namespace skupix
