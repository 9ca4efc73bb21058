// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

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

struct InputFile::Native {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool owned = false;  // standard input stays open
  DWORD type = FILE_TYPE_UNKNOWN;
  ~Native() {
    if (owned && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

InputFile::InputFile(std::unique_ptr<Native> native) : native_(std::move(native)) {}
InputFile::~InputFile() = default;

std::unique_ptr<InputFile> InputFile::open(const std::string& path) {
  auto native = std::make_unique<Native>();
  if (path == "-") {
    native->handle = GetStdHandle(STD_INPUT_HANDLE);
    if (native->handle == nullptr) native->handle = INVALID_HANDLE_VALUE;
  } else {
    native->handle =
        CreateFileW(path_from_utf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (native->handle == INVALID_HANDLE_VALUE) return nullptr;
    native->owned = true;
  }
  native->type = native->handle == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(native->handle);
  // A named file must be a file on a disk, not a pipe or a device.
  if (native->owned && native->type != FILE_TYPE_DISK) return nullptr;
  return std::unique_ptr<InputFile>(new InputFile(std::move(native)));
}

InputFile::Read InputFile::read(char* buffer, std::size_t size, std::size_t& got, int wait_ms) {
  got = 0;
  // No standard input at all reads as an empty one.
  if (native_->handle == INVALID_HANDLE_VALUE) return Read::End;
  DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
  if (native_->type == FILE_TYPE_PIPE) {
    // A pipe is asked what it holds, so a wait can end without bytes.
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(native_->handle, nullptr, 0, nullptr, &available, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return Read::End;
        error_ = EIO;
        return Read::Failed;
      }
      if (available > 0) {
        wanted = std::min(wanted, available);
        break;
      }
      const ULONGLONG waited = GetTickCount64() - start;
      if (wait_ms >= 0 && waited >= static_cast<ULONGLONG>(wait_ms)) return Read::Waiting;
      Sleep(static_cast<DWORD>(wait_ms < 0 ? 10 : std::min<ULONGLONG>(10, static_cast<ULONGLONG>(wait_ms) - waited)));
    }
  } else if (native_->type == FILE_TYPE_CHAR && wait_ms >= 0 &&
             WaitForSingleObject(native_->handle, static_cast<DWORD>(wait_ms)) != WAIT_OBJECT_0) {
    // A console: once it has input, the read waits for the end of a line
    // (Ctrl-C ends that wait too).
    return Read::Waiting;
  }
  DWORD n = 0;
  if (!ReadFile(native_->handle, buffer, wanted, &n, nullptr)) {
    const DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return Read::End;
    if (e == ERROR_OPERATION_ABORTED) return Read::Waiting;
    error_ = EIO;
    return Read::Failed;
  }
  if (n == 0) {
    if (native_->type == FILE_TYPE_CHAR && GetLastError() == ERROR_OPERATION_ABORTED) return Read::Waiting;
    return Read::End;
  }
  got = n;
  return Read::Data;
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
