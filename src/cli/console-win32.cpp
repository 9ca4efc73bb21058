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

// The exit status the last request to end asks for, 0 for none.
std::atomic<int> g_interrupted{0};
HANDLE g_interrupt_event = nullptr;  // lives until the process ends

// Runs on a thread of its own that the system starts for each event; it
// only records the request, the stop runs in wait_for_interrupt. Ctrl-C
// and Ctrl-Break are as SIGINT, a closed console as SIGHUP, the user's
// logoff and the system's shutdown as SIGTERM.
BOOL WINAPI on_console_control(DWORD type) {
  int status = 0;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      status = 130;
      break;
    case CTRL_CLOSE_EVENT:
      status = 129;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = 143;
      break;
    default:
      return FALSE;
  }
  g_interrupted = status;
  if (g_interrupt_event != nullptr) SetEvent(g_interrupt_event);
  if (status != 130) {
    // The system ends the process as soon as this returns (or after a few
    // seconds); waiting here gives the stop that time, and the program's
    // own exit ends this wait.
    Sleep(30000);
  }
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

int wait_for_interrupt(int ms) {
  if (g_interrupt_event != nullptr && WaitForSingleObject(g_interrupt_event, static_cast<DWORD>(ms)) == WAIT_OBJECT_0)
    ResetEvent(g_interrupt_event);
  return g_interrupted.exchange(0);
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
