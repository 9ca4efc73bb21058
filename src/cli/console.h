// SPDX-License-Identifier: MIT
// What the command line needs from its system: Ctrl-C, the arguments,
// the terminal and native paths as UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace skupix {

// Sets up Ctrl-C handling; call before the first thread starts.
void block_interrupt();
// Waits up to ms milliseconds for Ctrl-C; true when it came.
bool wait_for_interrupt(int ms);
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
