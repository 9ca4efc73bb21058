// SPDX-License-Identifier: MIT
// Files on Windows: paths in UTF-16 through the wide-character API, "\" as
// separator.
#include <windows.h>

#include <array>
#include <cstdint>
#include <cwchar>
#include <string>
#include <system_error>
#include <vector>

#include "fs/detail/fs_platform.h"
#include "fs/files.h"
#include "text/gbk.h"

namespace skupix {

namespace fs = std::filesystem;

namespace {

// Closes a file handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  ~FileHandle() {
    if (valid()) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  void reset(HANDLE h) {
    close();
    h_ = h;
  }
  bool close() {
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h == INVALID_HANDLE_VALUE || h == nullptr || CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

std::wstring wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

// A process's creation time in 100 ns units since 1601; 0 when unknown.
std::uint64_t creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

const ProcessStamp& own_process() {
  static const ProcessStamp stamp{GetCurrentProcessId(), creation_time(GetCurrentProcess())};
  return stamp;
}

bool process_running(const ProcessStamp& process) {
  if (process == own_process()) return true;
  const auto id = static_cast<DWORD>(process.id);
  if (id == 0 || id != process.id) return false;
  FileHandle h(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
  // No such process; any other refusal (another user's) cannot tell.
  if (!h.valid()) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  if (GetExitCodeProcess(h.get(), &code) && code != STILL_ACTIVE) return false;
  const std::uint64_t created = creation_time(h.get());
  return created == 0 || process.start == 0 || created == process.start;
}

fs::path native_path(std::string_view gbk_path) {
  // Decoded to UTF-16 a 0x5C unit is always the backslash itself; "/" is a
  // separator to Windows as well.
  return fs::path(wide(gbk_to_utf16(gbk_path)));
}

fs::path executable_folder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      std::error_code ec;
      return fs::current_path(ec);
    }
    if (n < buffer.size()) return fs::path(std::wstring(buffer.data(), n)).parent_path();
    buffer.resize(buffer.size() * 2);
  }
}

Text folder_text(const fs::path& folder) {
  std::wstring dir = folder.native();
  // "C:\" keeps its separator: without it the text names the current
  // folder of drive C.
  const std::size_t keep = dir.size() == 3 && dir[1] == L':' ? 3 : 1;
  while (dir.size() > keep && (dir.back() == L'/' || dir.back() == L'\\')) dir.pop_back();
  return utf16_to_gbk(std::u16string(dir.begin(), dir.end()));
}

fs::path environment_path(const char* name) {
  const std::wstring wname(name, name + std::char_traits<char>::length(name));
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n <= 1) return {};
  std::wstring value(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  if (got == 0 || got >= n) return {};
  value.resize(got);
  return fs::path(value);
}

bool folder_writable(const fs::path& folder) {
  // Windows tells write access only by trying: a file that deletes itself
  // when closed.
  const fs::path probe = folder / temporary_name();
  FileHandle h(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return h.valid();
}

bool read_regular_file(const fs::path& source, Bytes& content) {
  content.clear();
  if (source.empty()) return false;
  FileHandle file(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER size{};
  // A pipe or a device reads as missing.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) return false;
  if ((GetFileAttributesW(source.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;

  content.reserve(static_cast<std::size_t>(size.QuadPart));
  std::array<char, 65536> buffer;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
      content.clear();
      return false;
    }
    if (n == 0) break;
    content.append(buffer.data(), n);
  }
  return true;
}

}  // namespace skupix
