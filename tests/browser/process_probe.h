// SPDX-License-Identifier: MIT
// For the browser tests: whether a process still runs, a helper program
// started with its standard output read back, and the members of a process
// group.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace skupix::testing {

inline std::filesystem::path test_program_folder() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 2] = {};
  ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  return std::filesystem::path(buffer).parent_path();
#else
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

inline std::filesystem::path fake_browser_program() {
#ifdef _WIN32
  return test_program_folder() / "fake_browser.exe";
#else
  return test_program_folder() / "fake_browser";
#endif
}

#ifndef _WIN32
// The text of a file under /proc, empty when it cannot be read. A process
// that ends while it is read makes read() fail, where a file stream would
// throw.
inline std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}
#endif

// Whether the process runs (a zombie does not).
inline bool process_alive(int pid) {
  if (pid <= 0) return false;
#ifdef _WIN32
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return false;
  const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return alive;
#else
  const std::string line = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
#endif
}

inline bool wait_process_gone(int pid, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

#ifndef _WIN32
// Running processes (not zombies) whose process group is pgid, or whose
// command line holds marker.
inline std::vector<int> processes_of(int pgid, const std::string& marker = {}) {
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    const std::string line = read_proc_file(dir + "/stat");
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (state == 'Z' || state == 'X') continue;
    bool match = pgid > 0 && pgrp == pgid;
    if (!match && !marker.empty()) {
      match = read_proc_file(dir + "/cmdline").find(marker) != std::string::npos;
    }
    if (match) found.push_back(std::atoi(e->d_name));
  }
  ::closedir(proc);
  return found;
}
#endif

// A program started with its standard output on a pipe, killed hard on
// request or at the end.
class Helper {
 public:
  Helper(const std::filesystem::path& program, const std::vector<std::string>& args) {
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    ::CreatePipe(&read_, &write_end, &inherit, 0);
    ::SetHandleInformation(read_, HANDLE_FLAG_INHERIT, 0);
    std::wstring command = L"\"" + program.wstring() + L"\"";
    for (const auto& a : args) command += L" \"" + std::filesystem::path(a).wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &info)) {
      ::CloseHandle(info.hThread);
      process_ = info.hProcess;
    }
    ::CloseHandle(write_end);
#else
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    read_ = fds[0];
#endif
  }
  ~Helper() {
    kill();
#ifdef _WIN32
    if (read_ != nullptr) ::CloseHandle(read_);
#else
    if (read_ >= 0) ::close(read_);
#endif
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The first line the program writes (without its line break).
  std::string read_line() {
    std::string line;
    char c = 0;
    for (;;) {
#ifdef _WIN32
      DWORD got = 0;
      if (!::ReadFile(read_, &c, 1, &got, nullptr) || got == 0) break;
#else
      if (::read(read_, &c, 1) != 1) break;
#endif
      if (c == '\n') break;
      if (c != '\r') line += c;
    }
    return line;
  }
  // Kills the program at once, as a crash would end it.
  void kill() {
#ifdef _WIN32
    if (process_ != nullptr) {
      ::TerminateProcess(process_, 9);
      ::WaitForSingleObject(process_, 5000);
      ::CloseHandle(process_);
      process_ = nullptr;
    }
#else
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
#endif
  }

 private:
#ifdef _WIN32
  HANDLE process_ = nullptr;
  HANDLE read_ = nullptr;
#else
  pid_t pid_ = -1;
  int read_ = -1;
#endif
};

}  // namespace skupix::testing
