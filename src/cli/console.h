// SPDX-License-Identifier: MIT
// What the command line needs from its system: Ctrl-C and the other
// requests to end, the arguments, the terminal and native paths as UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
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
// A UTF-8 path as a native path, and back.
std::filesystem::path path_from_utf8(const std::string& utf8);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace skupix
