// SPDX-License-Identifier: MIT
// Paths are GBK texts built with "\" as separator. native_path turns one
// into a path of this system; every file operation goes through it.
#pragma once

#include <filesystem>
#include <string_view>

#include "text/text.h"

namespace skupix {

// Decodes GBK to Unicode, then makes every "\" a "/". A trail byte 0x5C
// belongs to its character and is never a separator.
std::filesystem::path native_path(std::string_view gbk_path);

// The executable's folder without a trailing separator, as a GBK text, unless
// the environment variable SKUPIX_HOME names another folder.
Text program_directory();

// Creates the file or replaces an existing one with bytes (an empty file for
// no bytes). The bytes go to a temporary file in the same folder that is
// renamed into place, so the final name never holds a partial file.
// False when the file cannot be written.
[[nodiscard]] bool write_file(std::string_view path, std::string_view bytes);
// The same; when it fails, error holds why as an errno value (EIO when the
// system gave none).
[[nodiscard]] bool write_file(std::string_view path, std::string_view bytes, int& error);

// Removes the temporary files of atomic writes in a folder (GBK) that no
// running program writes any more: what a killed run left behind. A
// temporary file's name carries the id and start time of the process that
// writes it, so one of a process that has ended (or whose id now belongs to
// another process) is stale, whatever its file times say; the temporaries
// of earlier versions' form are always stale. What cannot be removed stays.
// Looks through the folder each time it is called.
void remove_stale_temporaries(std::string_view folder);
// The same for the folder of the file at path (GBK).
void remove_stale_temporaries_beside(std::string_view path);
// The whole content of a file; empty when it cannot be read or is not a
// regular file.
[[nodiscard]] Bytes read_file(std::string_view path);
// The whole content of the regular file (or link to one) at a native path.
// False for anything else: a folder, a FIFO, a socket or a device reads as
// missing, and no read waits for a writer or a device.
[[nodiscard]] bool read_regular_file(const std::filesystem::path& path, Bytes& content);

}  // namespace skupix
