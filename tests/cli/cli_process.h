// SPDX-License-Identifier: MIT
// The built skupix-cli as a test's child process.
#pragma once
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace skupix::testing {

#ifdef _WIN32
// skupix-cli.exe, found from this test program's own folder (UTF-8).
inline std::string cli_program() {
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::u8string path =
      (std::filesystem::path(self).parent_path() /
       std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(SKUPIX_CLI_FROM_TEST))))
          .lexically_normal()
          .u8string();
  return std::string(path.begin(), path.end());
}
#else
inline std::string cli_program() { return SKUPIX_CLI; }
#endif

// One run of the built skupix-cli with its own SKUPIX_HOME; standard input,
// output and error are files in a temporary folder (standard error may be
// a terminal on Linux). It has a deadline of its own, as every child of a
// test has (support/child_process.h).
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args, const std::string& home, std::string_view input = {},
             int err_fd = -1)
      : child_(cli_program(), args, {.env = {{"SKUPIX_HOME", home}}, .input = std::string(input), .err_fd = err_fd}) {}

  int pid() const { return child_.pid(); }
  // The exit status, or -1 when the process did not start or exit normally.
  int wait() { return child_.wait(); }
  // As wait, but -2 when the process is still running after limit_ms (it
  // is then killed when this object goes).
  int wait_for(int limit_ms) { return child_.wait_for(limit_ms); }
  std::string out() const { return child_.out(); }
  std::string err() const { return child_.err(); }

 private:
  ChildProcess child_;
};

}  // namespace skupix::testing
