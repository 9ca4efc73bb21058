// SPDX-License-Identifier: MIT
#include "cli_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "support/test_server.h"

namespace skupix::bench {

// Lets a bench serve a shop from its own process and measure programs run against it. run_cli()
// writes the address list and builds the command line; run_program() sends it through a pipe to
// the process forked by start_spawner(), which starts the program, waits for it and sends the
// CliRun back through a second pipe. Without that process the program is started directly. The
// pipes carry one request at a time with nothing to tell replies apart, so run_program() must not
// be called from two threads at once.
std::string product_page(const std::string& title, const std::string& host, const std::string& sku, int images) {
  std::string page = "<html><head><title>" + title + "</title></head><body><ul>\n";
  for (int i = 1; i <= images; ++i) {
    page +=
        "<li><img src='//" + host + "/n5/s54x54_jfs/t1/" + sku + "/" + std::to_string(i) + ".jpg' data-url='x'></li>\n";
  }
  page += "</ul></body></html>\n";
  return page;
}

int start_server(httplib::Server& server, std::thread& thread) {
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(1000);
  // Binding comes before the thread starts, so the port is known here.
  const int port = server.bind_to_any_port("127.0.0.1");
  // The thread holds a reference to server, so the caller must stop the server and join the thread
  // before server is destroyed.
  thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

namespace {

// Both stay -1 until pipes and fork have all succeeded; run_program() takes a negative value as
// "no spawner".
int to_spawner = -1;
int from_spawner = -1;

// A pipe may take only part of the data in one write, so the rest is offered again until all of it
// is through.
bool write_all(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// False also at end of file. That is how the spawner learns that the bench has gone, and the bench
// that the spawner has.
bool read_all(int fd, void* data, std::size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Sends a 32-bit count, then for each string a 32-bit length and its bytes without a terminator:
// {"-j", "8"} takes 4 + (4 + 2) + (4 + 1) = 15 bytes. Both ends are the same program, so the byte
// order needs no care.
bool write_strings(int fd, const std::vector<std::string>& v) {
  const std::uint32_t count = static_cast<std::uint32_t>(v.size());
  if (!write_all(fd, &count, sizeof count)) return false;
  for (const auto& s : v) {
    const std::uint32_t len = static_cast<std::uint32_t>(s.size());
    if (!write_all(fd, &len, sizeof len) || !write_all(fd, s.data(), len)) return false;
  }
  return true;
}

bool read_strings(int fd, std::vector<std::string>& v) {
  std::uint32_t count = 0;
  if (!read_all(fd, &count, sizeof count)) return false;
  // The spawner reuses its vectors, so this also drops the strings of the previous request.
  v.assign(count, {});
  for (auto& s : v) {
    std::uint32_t len = 0;
    if (!read_all(fd, &len, sizeof len)) return false;
    s.resize(len);
    if (!read_all(fd, s.data(), len)) return false;
  }
  return true;
}

CliRun spawn_and_wait(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The spawner has its own copy of this buffer from the fork. Text printed but not flushed before
  // start_spawner() would be written twice, one more reason to call that first.
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  CliRun r;
  // The default CliRun has status -1 and all times 0.
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  // Reports the usage of this one child, where getrusage() for children would mix in the earlier
  // runs.
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  // Linux gives ru_maxrss in kilobytes, so it needs no conversion.
  r.peak_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

void start_spawner() {
  int request[2], reply[2];
  // Close-on-exec keeps the pipe ends out of the programs started. One that inherited a write end
  // would keep the pipe open and hide the end of file.
  if (::pipe2(request, O_CLOEXEC) != 0) return;
  if (::pipe2(reply, O_CLOEXEC) != 0) {
    ::close(request[0]);
    ::close(request[1]);
    return;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(request[1]);
    ::close(reply[0]);
    // The spawner's loop. It has closed its copy of the request's write end, so the bench's exit
    // ends the reading. It leaves through _exit(), which runs none of the exit handlers copied
    // from the bench.
    std::vector<std::string> args, env;
    while (read_strings(request[0], args) && read_strings(request[0], env)) {
      const CliRun r = spawn_and_wait(args, env);
      // Sent as raw bytes, so CliRun must stay a plain struct without strings or pointers.
      if (!write_all(reply[1], &r, sizeof r)) break;
    }
    ::_exit(0);
  }
  ::close(request[0]);
  ::close(reply[1]);
  if (pid < 0) {
    ::close(request[1]);
    ::close(reply[0]);
    return;
  }
  to_spawner = request[1];
  from_spawner = reply[0];
}

CliRun run_program(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  if (to_spawner < 0) return spawn_and_wait(args, env);
  CliRun r;
  // The order must match the spawner's loop: args, env, then the reply. A pipe failure gives a
  // default CliRun with status -1.
  if (!write_strings(to_spawner, args) || !write_strings(to_spawner, env) || !read_all(from_spawner, &r, sizeof r))
    return {};
  return r;
}

CliRun run_cli(const std::string& cli, const std::vector<std::string>& addresses, const std::string& page_host,
               const std::string& image_domain, const std::string& save_dir, const std::vector<std::string>& extra) {
  // Holds the list and serves as the program folder, and lives until run_program() has returned,
  // which is after the program's exit.
  const testing::TempDir home;
  const std::string list = home.path() + "/list.txt";
  {
    // The block closes the stream, so the whole list is on disk before the program starts.
    std::ofstream out(list);
    for (const auto& a : addresses) out << a << '\n';
  }
  std::vector<std::string> args = {cli,
                                   "-i",
                                   list,
                                   "-o",
                                   save_dir,
                                   "--page-host",
                                   page_host,
                                   "--image-domain",
                                   image_domain,
                                   "--no-attribute",
                                   "--no-description"};
  args.insert(args.end(), extra.begin(), extra.end());
  return run_program(args, {"SKUPIX_HOME=" + home.path()});
}

CliRun run_cli(const std::string& cli, const std::vector<std::string>& addresses, const std::string& host,
               const std::string& save_dir, const std::vector<std::string>& extra) {
  return run_cli(cli, addresses, host, host, save_dir, extra);
}

}  // namespace skupix::bench
