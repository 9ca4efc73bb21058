// SPDX-License-Identifier: MIT
#include "support/h2_server.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "cli/self_signed_cert.h"
#include "support/test_server.h"

namespace skupix::testing {

#ifdef _WIN32

struct H2Server::Impl {
  std::string why = "HTTP/2 test server: Linux only";
};
H2Server::H2Server(const std::vector<std::pair<std::string, std::string>>&, int, int)
    : impl_(std::make_unique<Impl>()) {}
H2Server::~H2Server() = default;
bool H2Server::available() const { return false; }
const std::string& H2Server::why_not() const { return impl_->why; }
std::string H2Server::url(const std::string&) const { return {}; }
std::string H2Server::host() const { return {}; }
std::string H2Server::ca_file() const { return {}; }
std::size_t H2Server::connection_count() const { return 0; }

#else

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNghttpd = "/usr/sbin/nghttpd";

int listen_on_loopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 256) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

int connect_to_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool send_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

struct H2Server::Impl {
  TempDir dir;
  std::string why;
  std::string ca;
  pid_t pid = -1;
  int backend_port = 0;
  int listen_fd = -1;
  int port = 0;
  int request_delay_ms = 0;
  int connection_delay_ms = 0;
  std::thread accept_thread;
  mutable std::mutex mutex;
  std::condition_variable done;
  bool stopping = false;
  std::size_t connections = 0;
  int relays = 0;
  std::set<int> live;  // sockets of running relays, shut down on stop

  void accept_loop();
  void relay(int client);
  bool is_stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }
};

void H2Server::Impl::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex);
    if (stopping) {
      ::close(fd);
      return;
    }
    ++connections;
    ++relays;
    live.insert(fd);
    std::thread([this, fd] { relay(fd); }).detach();
  }
}

// Client to server: each piece is held for the delay (the first of the
// connection for longer), then passed on in order. Server to client: at once.
void H2Server::Impl::relay(int client) {
  const int server = connect_to_loopback(backend_port);
  {
    std::lock_guard lock(mutex);
    if (server >= 0) live.insert(server);
  }
  struct Piece {
    Clock::time_point due;
    std::string bytes;
  };
  std::deque<Piece> held;
  bool first = true;
  bool client_open = true;
  char buf[65536];
  while (server >= 0 && !is_stopping()) {
    int timeout = -1;
    const auto now = Clock::now();
    while (!held.empty() && held.front().due <= now) {
      if (!send_all(server, held.front().bytes.data(), held.front().bytes.size())) {
        client_open = false;
        held.clear();
        break;
      }
      held.pop_front();
    }
    if (!held.empty()) {
      timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(held.front().due - Clock::now()).count());
      timeout = std::max(timeout, 0);
    } else if (!client_open) {
      break;
    }
    pollfd fds[2] = {{client_open ? client : -1, POLLIN, 0}, {server, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        client_open = false;
      } else {
        const int delay = request_delay_ms + (first ? connection_delay_ms : 0);
        first = false;
        held.push_back(
            {Clock::now() + std::chrono::milliseconds(delay), std::string(buf, static_cast<std::size_t>(n))});
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::recv(server, buf, sizeof buf, 0);
      if (n <= 0 || !send_all(client, buf, static_cast<std::size_t>(n))) break;
    }
  }
  std::lock_guard lock(mutex);
  live.erase(client);
  ::close(client);
  if (server >= 0) {
    live.erase(server);
    ::close(server);
  }
  --relays;
  done.notify_all();
}

void H2Server::add_file(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  const std::filesystem::path file = impl_->dir.path() + "/htdocs" + path;
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary) << bytes;
}

H2Server::H2Server(const std::vector<std::pair<std::string, std::string>>& files, int request_delay_ms,
                   int connection_delay_ms)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.request_delay_ms = request_delay_ms;
  d.connection_delay_ms = connection_delay_ms;
  if (::access(kNghttpd, X_OK) != 0) {
    d.why = "nghttpd is missing (Debian package nghttp2-server)";
    return;
  }
  const std::string root = d.dir.path() + "/htdocs";
  std::error_code ec;
  for (const auto& [path, bytes] : files) {
    const std::filesystem::path file = root + path;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::filesystem::create_directories(root, ec);
  const SelfSignedCert cert = make_self_signed_cert();
  if (!cert.write_to(d.dir.path())) {
    d.why = "the test certificate could not be written";
    return;
  }
  d.ca = cert.cert_path;
  d.backend_port = closed_loopback_port();
  const std::string port_text = std::to_string(d.backend_port);
  std::vector<std::string> args = {kNghttpd, "-a", "127.0.0.1", "-d", root, port_text, cert.key_path, cert.cert_path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&d.pid, kNghttpd, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    d.pid = -1;
    d.why = "nghttpd could not be started";
    return;
  }
  const bool listening = wait_until([&d] {
    const int fd = connect_to_loopback(d.backend_port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  });
  if (!listening) {
    d.why = "nghttpd did not listen";
    return;
  }
  d.listen_fd = listen_on_loopback(d.port);
  if (d.listen_fd < 0) {
    d.why = "no port for the relay";
    return;
  }
  d.accept_thread = std::thread([&d] { d.accept_loop(); });
}

H2Server::~H2Server() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
    for (const int fd : d.live) ::shutdown(fd, SHUT_RDWR);
  }
  if (d.listen_fd >= 0) ::shutdown(d.listen_fd, SHUT_RDWR);
  if (d.accept_thread.joinable()) d.accept_thread.join();
  if (d.listen_fd >= 0) ::close(d.listen_fd);
  {
    std::unique_lock lock(d.mutex);
    d.done.wait(lock, [&d] { return d.relays == 0; });
  }
  if (d.pid > 0) {
    ::kill(d.pid, SIGTERM);
    int status = 0;
    ::waitpid(d.pid, &status, 0);
  }
}

bool H2Server::available() const { return impl_->accept_thread.joinable(); }
const std::string& H2Server::why_not() const { return impl_->why; }
std::string H2Server::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string H2Server::url(const std::string& path) const { return "https://" + host() + path; }
std::string H2Server::ca_file() const { return impl_->ca; }
std::size_t H2Server::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

#endif

}  // namespace skupix::testing
