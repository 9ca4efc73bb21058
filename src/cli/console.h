// SPDX-License-Identifier: MIT
// What the command line needs from its system: Ctrl-C and the other
// requests to end, the arguments, the terminal and native paths as UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace skupix {

// Sets up the handling of Ctrl-C and of the other requests to end the
// program (the terminal closed, termination by another program or the
// system); call before the first thread starts.
void block_interrupt();
// Waits up to ms milliseconds for such a request. Returns the exit status
// the program ends with after it (128 + the signal's number: 130 for
// Ctrl-C, 129 for a hang-up or a closed console, 131 for a quit, 143 for
// termination or the system's shutdown), or 0 when none came.
int wait_for_interrupt(int ms);
// The program's arguments (without its name) as UTF-8; standard output
// and error pass bytes through unchanged.
std::vector<std::string> program_arguments(int argc, char** argv);
// Whether standard output / standard error is a terminal.
bool stdout_is_terminal();
bool stderr_is_terminal();
// The width of the terminal on standard error, 80 when it does not say.
std::size_t terminal_columns();
// A file or standard input, read as its bytes come.
class InputFile {
 public:
  enum class Read {
    Data,     // got bytes are in the buffer
    Waiting,  // none came within the wait
    End,      // the input has ended
    Failed,   // reading failed; error() tells why
  };
  // path "-" is standard input; any other path must name a regular file (a
  // FIFO or a device would hold the reading for ever). Null when it cannot
  // be opened.
  static std::unique_ptr<InputFile> open(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Up to size bytes into buffer, waiting up to wait_ms for the first (-1:
  // until some come or the input ends).
  Read read(char* buffer, std::size_t size, std::size_t& got, int wait_ms);
  // The errno value of a failed read.
  int error() const { return error_; }

 private:
  struct Native;
  explicit InputFile(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
  int error_ = 0;
};

// A UTF-8 path as a native path, and back.
std::filesystem::path path_from_utf8(const std::string& utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace skupix
