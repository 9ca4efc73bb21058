// SPDX-License-Identifier: MIT
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "browser/detail/process.h"

// Starts a program in a process group of its own, joined to this process by a socket pair, and
// follows it until it is gone. A reaper thread forks, learns through a pipe whether exec worked,
// publishes that in Impl and then waits for the exit; start() blocks until the first result is
// there. Impl's mutex guards the process state that the other calls read. Killing and the final
// wait address the whole group, so helper processes that stay in it are covered too.
extern char** environ;

namespace skupix::browser_detail {

namespace {

// One end of a socket pair; the program has the other as descriptors 3 and 4.
class SocketChannel : public Channel {
 public:
  // Takes over the descriptor, which stays open until the last holder of the channel lets go.
  explicit SocketChannel(int fd) : fd_(fd) {}
  ~SocketChannel() override { ::close(fd_); }
  long read(char* buffer, std::size_t size) override {
    for (;;) {
      if (shut_.load()) return 0;
      const ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      // Tested again after recv so that a read woken by shut() reports a plain end, whatever recv
      // returned.
      if (shut_.load()) return 0;
      return static_cast<long>(n);
    }
  }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (shut_.load()) return false;
      // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
      // this process. A partial send is continued with the remaining bytes.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void shut() override {
    // Set before the shutdown, so that a woken thread finds it. The descriptor is not closed here,
    // as its number could be reused while another thread is still in recv or send.
    shut_.store(true);
    ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  int fd_;
  std::atomic<bool> shut_{false};
};

// The members of process group pgid that still run (zombies do not count).
bool group_has_members(pid_t pgid) {
  DIR* proc = ::opendir("/proc");
  // Without /proc the signal 0 test stands in; it counts zombies as well.
  if (proc == nullptr) return ::kill(-pgid, 0) == 0;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // A process can end between the listing and this read; it is skipped.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid pgrp …; comm may hold spaces and parentheses.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace

struct ChildProcess::Impl {
  std::shared_ptr<SocketChannel> channel;
  std::thread reaper;
  mutable std::mutex m;
  std::condition_variable cv;
  bool forked = false;  // the reaper has forked (or failed to)
  bool exec_done = false;
  int exec_errno = 0;
  bool exited = false;
  int exit_code = -1;
  // Stays 0 until a fork succeeds and is kept after the exit, because it also names the group that
  // may have members left.
  pid_t pid = 0;
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  // Has to come before the join, since the reaper returns only when the program has ended.
  kill_all();
  if (impl_->reaper.joinable()) impl_->reaper.join();
}

bool ChildProcess::start(const ProgramLaunch& launch, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
  };
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail("socketpair");
  impl_->channel = std::make_shared<SocketChannel>(pair[0]);
  const int theirs = pair[1];
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int log_fd = null_fd;
  if (!launch.log_file.empty()) {
    log_fd = ::open(launch.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // A log that cannot be opened does not stop the start; the output goes to /dev/null.
    if (log_fd < 0) log_fd = null_fd;
  }
  // Both ends close on exec, so a successful exec shows up as the end of the pipe and a failed one
  // as an errno value written into it.
  int status_pipe[2];
  if (null_fd < 0 || ::pipe2(status_pipe, O_CLOEXEC) != 0) {
    ::close(theirs);
    if (log_fd != null_fd) ::close(log_fd);
    if (null_fd >= 0) ::close(null_fd);
    return fail("pipe");
  }

  // Everything the child needs is made here: after fork it may only make
  // async-signal-safe calls.
  const std::string program = launch.program.string();
  std::vector<std::string> args;
  args.push_back(program);
  args.insert(args.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change or move from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();

  Impl* impl = impl_.get();
  // The parent-death signal set below is tied to the thread that forks, so this thread stays until
  // the child has ended. argv and program are captured by reference, which holds because start()
  // does not return before forked is set and the thread does not use them after that.
  impl->reaper = std::thread([impl, &argv, &program, parent, theirs, null_fd, log_fd, status_pipe] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // If the parent ended before prctl took effect, no death signal would come, so the child
      // leaves by itself.
      if (::getppid() != parent) ::_exit(127);
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // Above every descriptor that is about to be set, then into place.
      const int t = ::fcntl(theirs, F_DUPFD, 10);
      // Were the pipe's end descriptor 3, for instance, placing the socket at 3 would destroy it
      // before it was copied to 5. The copies from 10 upwards avoid such clashes.
      const int n = ::fcntl(null_fd, F_DUPFD, 10);
      const int l = ::fcntl(log_fd, F_DUPFD, 10);
      const int s = ::fcntl(status_pipe[1], F_DUPFD, 10);
      if (t < 0 || n < 0 || l < 0 || s < 0) ::_exit(127);
      ::dup2(n, 0);
      ::dup2(l, 1);
      ::dup2(l, 2);
      ::dup2(t, 3);
      ::dup2(t, 4);
      ::dup2(s, 5);
      ::fcntl(5, F_SETFD, FD_CLOEXEC);
      // Also removes the temporary copies. Where the kernel lacks the call, the loop closes the
      // numbers below 1024 instead.
      if (::close_range(6, ~0U, 0) != 0) {
        for (int fd = 6; fd < 1024; ++fd) ::close(fd);
      }
      ::execve(program.c_str(), argv.data(), environ);
      const int e = errno;
      [[maybe_unused]] const ssize_t w = ::write(5, &e, sizeof e);
      ::_exit(127);
    }
    const int fork_errno = errno;
    if (pid > 0) ::setpgid(pid, pid);  // also here, so that a kill right after start reaches the group
    ::close(theirs);
    ::close(status_pipe[1]);
    if (log_fd != null_fd) ::close(log_fd);
    ::close(null_fd);
    int exec_errno = pid > 0 ? 0 : fork_errno;
    if (pid > 0) {
      int e = 0;
      ssize_t got;
      // Waits until the errno value arrives or the last write end closes. This process closed its
      // own write end above; otherwise the end would never be seen.
      do {
        got = ::read(status_pipe[0], &e, sizeof e);
      } while (got < 0 && errno == EINTR);
      if (got == static_cast<ssize_t>(sizeof e)) exec_errno = e;
    }
    ::close(status_pipe[0]);
    {
      std::lock_guard lock(impl->m);
      impl->pid = pid > 0 ? pid : 0;
      impl->forked = true;
      impl->exec_done = pid > 0 && exec_errno == 0;
      impl->exec_errno = exec_errno;
      if (pid <= 0) impl->exited = true;
    }
    impl->cv.notify_all();
    if (pid <= 0) return;
    int status = 0;
    // Only this thread reaps the child, and exited is set only afterwards, so the pid cannot be
    // reused for another process while exited is false and the child is still unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard lock(impl->m);
      impl->exited = true;
      impl->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    impl->cv.notify_all();
  });

  std::unique_lock lock(impl_->m);
  impl_->cv.wait(lock, [&] { return impl_->forked; });
  if (!impl_->exec_done) {
    // fail() builds its text from errno, which is set separately in each thread, so the reaper's
    // value is put back here.
    errno = impl_->exec_errno;
    lock.unlock();
    return fail("cannot start " + program);
  }
  return true;
}

std::shared_ptr<Channel> ChildProcess::channel() const { return impl_->channel; }

int ChildProcess::pid() const {
  std::lock_guard lock(impl_->m);
  return impl_->pid;
}

bool ChildProcess::wait_exit(int timeout_ms) {
  std::unique_lock lock(impl_->m);
  // Before start() exited is false, so this waits out the whole timeout; after a failed fork it
  // returns true at once.
  return impl_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return impl_->exited; });
}

bool ChildProcess::exited() const {
  std::lock_guard lock(impl_->m);
  return impl_->exited;
}

int ChildProcess::exit_code() const {
  std::lock_guard lock(impl_->m);
  return impl_->exit_code;
}

void ChildProcess::kill_all() {
  const pid_t pid = this->pid();
  // With 0 the call below would signal this process's own group.
  if (pid <= 0) return;
  ::kill(-pid, SIGKILL);
  // Reaches the child even if it is not in its group yet. After the exit its pid may belong to
  // another process, so this is left out.
  if (!exited()) ::kill(pid, SIGKILL);
}

bool ChildProcess::wait_all_gone(int timeout_ms) {
  const pid_t pid = this->pid();
  if (pid <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Tested before the deadline, so a timeout of 0 still gives one real answer.
    if (exited() && !group_has_members(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace skupix::browser_detail
