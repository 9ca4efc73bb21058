// SPDX-License-Identifier: MIT
// The program gets its descriptors 3 and 4 the way the C runtime passes
// descriptors to a child: a block in STARTUPINFO.lpReserved2 of a count,
// one flag byte per descriptor and one handle per descriptor, which the
// child's runtime reads at its start.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "browser/detail/process.h"

namespace skupix::browser_detail {

namespace {

// Starts a program with two pipes inside a job object and follows it until the job is empty.
// Pipes, descriptor block, list of inherited handles and command line are prepared first; the
// process is then created suspended, put into the job and only then resumed, so that processes it
// starts fall into the job too. Killing and the final wait work on the job, while the exit calls
// look at the process handle alone.
std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. The length is passed explicitly, so no terminating zero is
  // counted; the empty text is handled before because a length of 0 is an error for this function.
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// One argument quoted so that the program's command-line parser gives it
// back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An empty argument must be written as a pair of quotes, or it would vanish from the command
  // line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote. There each is doubled and one more escapes
    // the quote, so one backslash and a quote become three backslashes and a quote; elsewhere they
    // are copied as they are.
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::string last_error_text(const char* what) {
  return std::string(what) + " failed (Windows error " + std::to_string(::GetLastError()) + ")";
}

class PipeChannel : public Channel {
 public:
  PipeChannel(HANDLE from_child, HANDLE to_child) : from_(from_child), to_(to_child) {}
  ~PipeChannel() override {
    ::CloseHandle(from_);
    ::CloseHandle(to_);
    if (reader_ != nullptr) ::CloseHandle(reader_);
  }
  long read(char* buffer, std::size_t size) override {
    {
      std::lock_guard lock(m_);
      // GetCurrentThread gives a pseudo handle that means whichever thread uses it, so shut()
      // needs a real duplicate. Only the first reading thread is recorded, so reads have to stay
      // on one thread.
      if (reader_ == nullptr) {
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &reader_, 0, FALSE,
                          DUPLICATE_SAME_ACCESS);
      }
    }
    // A shut() that came before the thread was recorded had nothing to cancel; the flag ends the
    // read here.
    if (shut_.load()) return 0;
    DWORD got = 0;
    const BOOL ok = ::ReadFile(from_, buffer, static_cast<DWORD>(size), &got, nullptr);
    if (shut_.load()) return 0;
    // A broken pipe means that the other side has closed its end, which counts as a normal end and
    // not as an error.
    if (!ok) return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(got);
  }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (shut_.load()) return false;
      DWORD put = 0;
      // A write of zero bytes counts as a failure, since the loop would otherwise make no
      // progress.
      if (!::WriteFile(to_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) || put == 0) return false;
      bytes.remove_prefix(put);
    }
    return true;
  }
  void shut() override {
    // Set before the cancel, so that the woken read reports an end instead of an error.
    shut_.store(true);
    std::lock_guard lock(m_);
    if (reader_ != nullptr) ::CancelSynchronousIo(reader_);
  }

 private:
  HANDLE from_;
  HANDLE to_;
  std::mutex m_;
  HANDLE reader_ = nullptr;  // the thread that reads, for shut()
  std::atomic<bool> shut_{false};
};

}  // namespace

struct ChildProcess::Impl {
  std::shared_ptr<PipeChannel> channel;
  HANDLE job = nullptr;
  HANDLE process = nullptr;
  DWORD pid = 0;
  // Tells an end forced by kill_all() from the program's own exit; exit_code() reports -1 for the
  // former.
  std::atomic<bool> killed{false};
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  kill_all();
  if (impl_->process != nullptr) {
    ::WaitForSingleObject(impl_->process, 5000);
    ::CloseHandle(impl_->process);
  }
  if (impl_->job != nullptr) ::CloseHandle(impl_->job);
}

bool ChildProcess::start(const ProgramLaunch& launch, std::string* error) {
  auto fail = [&](const char* what) {
    if (error) *error = last_error_text(what);
    return false;
  };
  // CreatePipe makes both ends of a pipe inheritable. The two ends kept here lose that below, so
  // that the program does not hold them open itself.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_in = nullptr, to_child = nullptr, from_child = nullptr, child_out = nullptr;
  if (!::CreatePipe(&child_in, &to_child, &inherit, 0)) return fail("CreatePipe");
  if (!::CreatePipe(&from_child, &child_out, &inherit, 0)) {
    ::CloseHandle(child_in);
    ::CloseHandle(to_child);
    return fail("CreatePipe");
  }
  ::SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  // The channel owns these two ends from here on, so the later error paths close only the child's
  // ends.
  impl_->channel = std::make_shared<PipeChannel>(from_child, to_child);

  HANDLE log = INVALID_HANDLE_VALUE;
  if (!launch.log_file.empty()) {
    // If the log cannot be opened the handle stays invalid and the program starts without one.
    log = ::CreateFileW(launch.log_file.wstring().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  auto close_child_ends = [&] {
    ::CloseHandle(child_in);
    ::CloseHandle(child_out);
    if (log != INVALID_HANDLE_VALUE) ::CloseHandle(log);
  };

  // count, then a flag byte per descriptor, then a handle per descriptor,
  // unaligned. Descriptors 0 to 2 stay the standard handles.
  constexpr int kCount = 5;
  constexpr unsigned char kOpen = 0x01, kPipe = 0x08;
  // With handles of 8 bytes this is 4 + 5 * 9 = 49 bytes: the count at 0, the flags at 4 to 8 and
  // the handles from 9. Only the flags at 7 and 8, for descriptors 3 and 4, are set.
  std::vector<unsigned char> block(sizeof(int) + kCount * (1 + sizeof(HANDLE)), 0);
  const int count = kCount;
  std::memcpy(block.data(), &count, sizeof count);
  HANDLE handles[kCount] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, child_in, child_out};
  block[sizeof(int) + 3] = kOpen | kPipe;
  block[sizeof(int) + 4] = kOpen | kPipe;
  std::memcpy(block.data() + sizeof(int) + kCount, handles, sizeof handles);

  // Limits inheritance to these handles, although CreateProcessW is told to inherit. The attribute
  // list keeps a pointer to this array, so the array must live until the process is created.
  HANDLE inherited[3] = {child_in, child_out, log};
  const DWORD inherited_count = log != INVALID_HANDLE_VALUE ? 3 : 2;
  // The first call is expected to fail; it only reports the size needed.
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_storage(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
    close_child_ends();
    return fail("InitializeProcThreadAttributeList");
  }
  ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, inherited_count * sizeof(HANDLE),
                              nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.cbReserved2 = static_cast<WORD>(block.size());
  startup.StartupInfo.lpReserved2 = block.data();
  startup.lpAttributeList = attrs;
  if (log != INVALID_HANDLE_VALUE) {
    startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = INVALID_HANDLE_VALUE;
    startup.StartupInfo.hStdOutput = log;
    startup.StartupInfo.hStdError = log;
  }

  std::wstring command;
  // The program comes first, as its own argument zero; the other arguments are converted from
  // UTF-8.
  append_quoted(command, launch.program.wstring());
  for (const auto& a : launch.arguments) append_quoted(command, wide(a));

  impl_->job = ::CreateJobObjectW(nullptr, nullptr);
  if (impl_->job == nullptr) {
    ::DeleteProcThreadAttributeList(attrs);
    close_child_ends();
    return fail("CreateJobObject");
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the last handle to the job ends every process still in it, so none is left if this
  // process dies.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(impl_->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  const BOOL created = ::CreateProcessW(launch.program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
  // Taken before the clean-up calls, which may change the last error.
  const std::string create_error = created ? std::string() : last_error_text("CreateProcess");
  ::DeleteProcThreadAttributeList(attrs);
  // As long as this process held the child's write end, a read would never report that the program
  // had closed the pipe.
  close_child_ends();
  if (!created) {
    if (error) *error = "cannot start " + launch.program.string() + ": " + create_error;
    return false;
  }
  if (!::AssignProcessToJobObject(impl_->job, info.hProcess)) {
    // Outside the job the process would escape kill_all(), so it is ended while still suspended
    // and the start fails.
    const std::string assign_error = last_error_text("AssignProcessToJobObject");
    ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    if (error) *error = assign_error;
    return false;
  }
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  impl_->process = info.hProcess;
  impl_->pid = info.dwProcessId;
  return true;
}

std::shared_ptr<Channel> ChildProcess::channel() const { return impl_->channel; }

int ChildProcess::pid() const { return static_cast<int>(impl_->pid); }

bool ChildProcess::wait_exit(int timeout_ms) {
  // Without a process there is nothing to wait for, so this counts as an exit, also before
  // start().
  if (impl_->process == nullptr) return true;
  return ::WaitForSingleObject(impl_->process, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

bool ChildProcess::exited() const {
  return impl_->process == nullptr || ::WaitForSingleObject(impl_->process, 0) == WAIT_OBJECT_0;
}

int ChildProcess::exit_code() const {
  DWORD code = 0;
  // A process that still runs also has an exit code by GetExitCodeProcess, so exited() is asked
  // first.
  if (impl_->process == nullptr || !exited() || !::GetExitCodeProcess(impl_->process, &code)) return -1;
  return impl_->killed.load() ? -1 : static_cast<int>(code);
}

void ChildProcess::kill_all() {
  if (impl_->job == nullptr) return;
  // Marked only while the program still runs, so that a later clean-up does not hide the exit code
  // of a program that ended by itself.
  if (!exited()) impl_->killed.store(true);
  ::TerminateJobObject(impl_->job, 1);
}

bool ChildProcess::wait_all_gone(int timeout_ms) {
  if (impl_->job == nullptr) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    const bool known = ::QueryInformationJobObject(impl_->job, JobObjectBasicAccountingInformation, &accounting,
                                                   sizeof accounting, nullptr) != 0;
    // If the job cannot be queried, the exit of the program itself decides.
    if (exited() && (!known || accounting.ActiveProcesses == 0)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace skupix::browser_detail
