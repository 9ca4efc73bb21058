// SPDX-License-Identifier: MIT
// The address lines of -i FILE or of standard input, read as the run asks
// for them, so that a long list or an endless stream is never held whole.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "cli/cli_options.h"
#include "cli/console.h"
#include "pipeline/run_options.h"
#include "text/text.h"

namespace skupix {

class AddressStream final : public AddressSource {
 public:
  // path as -i takes it ("-" for standard input); null when it cannot be
  // opened for reading.
  static std::unique_ptr<AddressStream> open(const std::string& path);

  // Reads until the first text or the input's end, however long that takes:
  // whether there is any text besides a BOM. False also when reading
  // failed (error() tells).
  bool has_text();
  Read next(Text& line, int wait_ms) override;
  // Why reading stopped before the input's end (an errno value), 0 when it
  // did not.
  int error() const { return error_; }

 private:
  explicit AddressStream(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
  // One read of the input into the reader. False when none came within the
  // wait or the input has ended.
  bool read_some(int wait_ms);

  std::unique_ptr<InputFile> file_;
  AddressLineReader reader_;
  bool ended_ = false;
  int error_ = 0;
  std::array<char, 65536> buffer_{};
};

}  // namespace skupix
