// SPDX-License-Identifier: MIT
// An environment variable set (or with nullptr unset) for one scope and
// restored afterwards.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace skupix::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    put(name, value);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() { put(name_.c_str(), old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
#ifdef _WIN32
  static std::wstring wide(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
  }
#endif
  // Sets name to value, or with nullptr removes it.
  static void put(const char* name, const char* value) {
#ifdef _WIN32
    // Names and values are UTF-8. The C runtime's copies and the process
    // environment that GetEnvironmentVariableW reads all change; an empty
    // value removes the variable.
    ::_wputenv_s(wide(name).c_str(), wide(value ? value : "").c_str());
#else
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace skupix::testing
