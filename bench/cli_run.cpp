// SPDX-License-Identifier: MIT
#include "cli_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "support/test_server.h"

namespace skupix::bench {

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
  const int port = server.bind_to_any_port("127.0.0.1");
  thread = std::thread([&server] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return port;
}

CliRun run_cli(const std::string& cli, const std::vector<std::string>& addresses, const std::string& host,
               const std::string& save_dir, const std::vector<std::string>& extra) {
  const testing::TempDir home;
  const std::string list = home.path() + "/list.txt";
  {
    std::ofstream out(list);
    for (const auto& a : addresses) out << a << '\n';
  }
  std::vector<std::string> args = {cli,
                                   "-i",
                                   list,
                                   "-o",
                                   save_dir,
                                   "--page-host",
                                   host,
                                   "--image-domain",
                                   host,
                                   "--no-attribute",
                                   "--no-description"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string home_env = "SKUPIX_HOME=" + home.path();
  char* envp[] = {const_cast<char*>(home_env.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  CliRun r;
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace skupix::bench
