// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <atomic>
#include <cstdio>

#include "cli/console.h"

namespace skupix {

namespace {

std::atomic<bool> g_interrupted{false};
HANDLE g_interrupt_event = nullptr;  // lives until the process ends

// Runs on a thread of its own that the system starts for Ctrl-C; it only
// raises the flag, the stop runs in wait_for_interrupt.
BOOL WINAPI on_console_control(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  g_interrupted = true;
  if (g_interrupt_event != nullptr) SetEvent(g_interrupt_event);
  return TRUE;
}

std::string utf8_of(const wchar_t* s, int n) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, s, n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, s, n, out.data(), size, nullptr, nullptr);
  return out;
}

// Frees the argument array of CommandLineToArgvW.
struct ArgumentArray {
  LPWSTR* args = nullptr;
  ~ArgumentArray() {
    if (args != nullptr) LocalFree(args);
  }
};

}  // namespace

void block_interrupt() {
  if (g_interrupt_event == nullptr) g_interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_control, TRUE);
}

bool wait_for_interrupt(int ms) {
  if (g_interrupt_event != nullptr) WaitForSingleObject(g_interrupt_event, static_cast<DWORD>(ms));
  return g_interrupted.exchange(false);
}

// The log goes out as the same bytes as on Linux: no "\r" added.
std::vector<std::string> program_arguments(int, char**) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int count = 0;
  ArgumentArray wide;
  wide.args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 1; wide.args != nullptr && i < count; ++i) out.push_back(utf8_of(wide.args[i], -1).c_str());
  return out;
}

std::filesystem::path path_from_utf8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

bool stdout_is_terminal() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR; }
bool stderr_is_terminal() { return GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_CHAR; }

std::size_t terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<std::size_t>(columns);
  }
  return 80;
}

}  // namespace skupix
