// SPDX-License-Identifier: MIT
// Files on Windows: paths in UTF-16 through the wide-character API, "\" as
// separator.
#include <windows.h>

#include <array>
#include <cwchar>
#include <string>
#include <system_error>
#include <vector>

#include "fs/files.h"
#include "fs/fs_platform.h"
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

bool write_all(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::wstring wide(std::u16string_view s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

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

bool write_file(std::string_view path, std::string_view bytes) {
  const fs::path target = native_path(path);
  if (target.empty() || !target.has_filename()) return false;

  // An existing read-only file stays as it is, as it would when written in
  // place; a directory of that name is never replaced.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(L".");
  fs::path temporary;
  FileHandle file(INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = folder / temporary_name();
    const HANDLE h =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file.reset(h);
      break;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (!file.valid()) return false;

  bool ok = write_all(file.get(), bytes);
  ok = file.close() && ok;
  if (ok) ok = MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!ok) DeleteFileW(temporary.c_str());
  return ok;
}

Bytes read_file(std::string_view path) {
  const fs::path source = native_path(path);
  FileHandle file(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return {};
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) return {};

  Bytes content;
  content.reserve(static_cast<std::size_t>(size.QuadPart));
  std::array<char, 65536> buffer;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return {};
    if (n == 0) break;
    content.append(buffer.data(), n);
  }
  return content;
}

}  // namespace skupix
