// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "support/file_bytes.h"

#ifndef _WIN32
// Runs a program with its standard streams tied to files or a given descriptor, and makes sure
// that it ends. The constructor writes the input, prepares command line and environment, launches
// the child and then starts a watchdog thread. wait, wait_for and the destructor go through
// try_reap, which marks the child as exited under mutex_, collects its status and joins the
// watchdog. When the deadline comes first, the watchdog kills the child under that same mutex and
// only records the timeout; the thread that waits turns it into a test failure.
extern char** environ;
#endif

namespace skupix::testing {
namespace {

// At most the last limit bytes of a child's output, for a message.
std::string tail_of(const std::string& s, std::size_t limit = 4000) {
  if (s.size() <= limit) return s.empty() ? "(nothing)" : s;
  return "[...]" + s.substr(s.size() - limit);
}

std::string current_test_name() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info == nullptr ? std::string("(outside a test)") : std::string(info->test_suite_name()) + "." + info->name();
}

// Whether entry, a NAME=value string, sets one of the names in env. The '=' must follow right
// after the name's length, so PATHS=x does not count as PATH; the size check keeps that index in
// range.
bool replaced(std::string_view entry, const std::vector<std::pair<std::string, std::string>>& env) {
  for (const auto& [name, value] : env) {
    if (entry.size() > name.size() && entry[name.size()] == '=') {
#ifdef _WIN32
      if (_strnicmp(entry.data(), name.c_str(), name.size()) == 0) return true;
#else
      if (entry.starts_with(name)) return true;
#endif
    }
  }
  return false;
}

#ifdef _WIN32
// The first call only measures, the second one fills. The length is passed along, so no terminator
// is counted, and empty or failed input gives an empty string.
std::wstring wide_of(std::string_view utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string utf8_of(std::wstring_view wide) {
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// One argument of a command line as CommandLineToArgvW splits it again.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument needs the quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote: one backslash and a quote become three
    // backslashes and the quote, while those before another character stay as they are.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Backslashes at the end now stand before the closing quote, so they are doubled to keep it from
  // being escaped.
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// Both values mean "no handle": CreateFileW fails with INVALID_HANDLE_VALUE, CreateJobObjectW with
// null.
struct HandleClose {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Handle = std::unique_ptr<void, HandleClose>;
#else
// The file a name without a slash stands for, as execvp would find it.
std::string in_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty entry means the current directory: "/a::/b" tries /a, then ., then /b.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

// In the forked child, before exec: fd becomes target.
void move_fd(int fd, int target) {
  // Ends the child with the same status as a failed exec; returning would let a copy of the test
  // program run on.
  if (fd < 0) ::_exit(127);
  // open may have returned the target itself if that was closed in the parent; closing it then
  // would lose the stream.
  if (fd != target) {
    ::dup2(fd, target);
    ::close(fd);
  }
}
#endif

}  // namespace

#ifdef _WIN32
// A null job means that none could be set up; kill_all then ends the process alone.
struct ChildProcess::Os {
  Handle job;
  Handle process;
};
#else
struct ChildProcess::Os {};
#endif

// A failed start does not throw, it leaves started_ false. On Linux that takes a failed fork; a
// program that cannot be executed counts as started and ends with status 127.
ChildProcess::ChildProcess(std::string program, std::vector<std::string> args, ChildOptions options)
    : deadline_(options.deadline), os_(std::make_unique<Os>()) {
  argv_.push_back(std::move(program));
  argv_.insert(argv_.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  const std::string in = io_.path() + "/in", out = io_.path() + "/out", err = io_.path() + "/err";
  // The input must be complete before the launch, as the child reads it straight from the file.
  spit(in, options.input);
#ifdef _WIN32
  (void)options.err_fd;
  std::wstring env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a row of zero-terminated strings closed by an empty one, so each step skips a
    // string and its zero.
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      if (!replaced(utf8_of(e), options.env)) env.append(e).push_back(L'\0');
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : options.env) env.append(wide_of(name + "=" + value)).push_back(L'\0');
  env.push_back(L'\0');

  const std::wstring path = wide_of(argv_[0]);
  std::wstring command = quoted(path);
  for (std::size_t i = 1; i < argv_.size(); ++i) command += L" " + quoted(wide_of(argv_[i]));

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto open = [&](const std::string& file, DWORD access, DWORD disposition) {
    return Handle(CreateFileW(wide_of(file).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  const Handle in_handle = open(in, GENERIC_READ, OPEN_EXISTING);
  const Handle out_handle = open(out, GENERIC_WRITE, CREATE_ALWAYS);
  const Handle err_handle = open(err, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_handle.get();
  startup.hStdOutput = out_handle.get();
  startup.hStdError = err_handle.get();

  // The job ends the child once its last handle closes: when this object
  // goes, or when the test program ends in any way.
  os_->job.reset(CreateJobObjectW(nullptr, nullptr));
  if (os_->job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(os_->job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      // A job that would not kill on close is given up here, before the child could join it.
      os_->job.reset();
    }
  }
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so that nothing of it runs outside.
  if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, env.data(), nullptr, &startup, &info)) {
    return;
  }
  os_->process.reset(info.hProcess);
  pid_ = static_cast<int>(info.dwProcessId);
  if (os_->job && !AssignProcessToJobObject(os_->job.get(), info.hProcess)) os_->job.reset();
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
#else
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced(*e, options.env)) env_strings.emplace_back(*e);
  }
  for (const auto& [name, value] : options.env) env_strings.push_back(name + "=" + value);
  // The pointers lead into env_strings, which must not grow any more: moving its strings could
  // leave them dangling.
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& s : argv_) argv.push_back(s.data());
  argv.push_back(nullptr);
  // Searched before the fork, since the lookup allocates memory, which the child must not do.
  const std::string path = in_path(argv_[0]);
  const int err_fd = options.err_fd;

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls from here to the exec: the parent may have threads.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent went before prctl
    move_fd(::open(in.c_str(), O_RDONLY), 0);
    move_fd(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    if (err_fd >= 0) {
      ::dup2(err_fd, 2);
    } else {
      move_fd(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (pid < 0) return;
  // Also here: whichever of the two runs first makes the group.
  ::setpgid(pid, pid);
  pid_ = pid;
#endif
  started_ = true;
  // Comes last, as watch uses deadline_, pid_ and os_ from its own thread.
  watchdog_ = std::thread([this] { watch(); });
}

ChildProcess::~ChildProcess() {
  if (started_ && !reaped_) {
    {
      const std::lock_guard lock(mutex_);
      // Ended before its deadline, the child leaves timed_out_ false, so dropping a running child
      // does not fail the test.
      if (!exited_) kill_all();
    }
    try_reap(-1);
  }
  report_timeout();
  if (watchdog_.joinable()) watchdog_.join();
}

void ChildProcess::watch() {
  std::unique_lock lock(mutex_);
  // The predicate also covers an exit announced before this wait began. After a timeout the lock
  // stays held through kill_all, so try_reap cannot mark and reap the child in between.
  if (finished_cv_.wait_for(lock, deadline_, [this] { return exited_; })) return;
  timed_out_ = true;
  kill_all();
}

// With mutex_ held and the child not reaped, so that its process ID (and
// group) cannot belong to another process yet.
void ChildProcess::kill_all() {
#ifdef _WIN32
  if (os_->job) {
    TerminateJobObject(os_->job.get(), 1);
  } else if (os_->process) {
    TerminateProcess(os_->process.get(), 1);
  }
#else
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
#endif
}

// Waits up to limit_ms, without limit if negative, and checks just once for 0. False means not
// started or still running. The first success sets status_ and reaped_; later calls return at
// once.
bool ChildProcess::try_reap(int limit_ms) {
  if (!started_) return false;
  if (reaped_) return true;
#ifdef _WIN32
  if (WaitForSingleObject(os_->process.get(), limit_ms < 0 ? INFINITE : static_cast<DWORD>(limit_ms)) !=
      WAIT_OBJECT_0) {
    return false;
  }
  {
    const std::lock_guard lock(mutex_);
    exited_ = true;
    // Whatever the child started in its job goes with it.
    if (os_->job) TerminateJobObject(os_->job.get(), 1);
  }
  DWORD code = 0;
  GetExitCodeProcess(os_->process.get(), &code);
  status_ = static_cast<int>(code);
#else
  // Waited for without reaping: until the zombie is reaped its ID and its
  // group stay this child's, so the watchdog can never hit another process.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms < 0 ? 0 : limit_ms);
  bool lost = false;  // reaped elsewhere: no status to be had
  for (;;) {
    // Zeroed so that si_pid differs from pid_ when WNOHANG finds no ended child, for which waitid
    // also returns 0.
    siginfo_t info{};
    const int options = WEXITED | WNOWAIT | (limit_ms < 0 ? 0 : WNOHANG);
    const int r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, options);
    if (r == 0 && info.si_pid == pid_) break;
    if (r < 0 && errno != EINTR) {
      lost = true;
      break;
    }
    if (limit_ms >= 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  {
    const std::lock_guard lock(mutex_);
    // From here on the watchdog can no longer time out; if it held the mutex first, timed_out_ is
    // already set.
    exited_ = true;
  }
  // Whatever the child left in its group goes with it.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t r = -1;
  while (!lost && (r = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // exit(3) gives 3; death by a signal or a lost child, where r stays -1, gives -1.
  status_ = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  reaped_ = true;
  finished_cv_.notify_all();
  // Joined without mutex_, which the watchdog needs to wake up and return. After this timed_out_
  // no longer changes.
  if (watchdog_.joinable()) watchdog_.join();
  return true;
}

int ChildProcess::wait() {
  if (!try_reap(-1)) return -1;
  report_timeout();
  // The flag decides, not the status: a child ended by kill_all on Windows has the ordinary exit
  // code 1.
  return timed_out() ? -1 : status_;
}

int ChildProcess::wait_for(int limit_ms) {
  if (!started_) return -1;
  if (!try_reap(limit_ms)) return -2;
  report_timeout();
  return timed_out() ? -1 : status_;
}

bool ChildProcess::timed_out() const {
  // Takes mutex_ itself, so it must not be called with the lock held.
  const std::lock_guard lock(mutex_);
  return timed_out_;
}

void ChildProcess::report_timeout() {
  // At most one failure per child, however often it is waited for before the destructor asks
  // again.
  if (reported_ || !timed_out()) return;
  reported_ = true;
  ADD_FAILURE() << current_test_name() << ": " << command() << " still ran after its deadline of "
                << static_cast<double>(deadline_.count()) / 1000
                << " s and was killed.\n--- its standard output so far:\n"
                << tail_of(out()) << "\n--- its standard error so far:\n"
                << tail_of(err());
}

std::string ChildProcess::out() const { return slurp(io_.path() + "/out"); }
std::string ChildProcess::err() const { return slurp(io_.path() + "/err"); }

std::string ChildProcess::command() const {
  std::string command;
  for (const std::string& a : argv_) {
    if (!command.empty()) command += ' ';
    // Quotes only show where an argument begins and ends, as in echo '' 'a b'; quotes inside it
    // are not escaped.
    command += a.find(' ') == std::string::npos && !a.empty() ? a : "'" + a + "'";
  }
  return command;
}

}  // namespace skupix::testing
