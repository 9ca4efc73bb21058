// SPDX-License-Identifier: MIT
// The test server is two layers. A small relay of our own owns the public
// port: it accepts every connection (terminating TLS for an HTTPS server),
// records each request from the raw bytes, so header order and letter case
// are kept, and forwards the plain stream over one private connection per
// client connection to a cpp-httplib server that produces the answers.
#include "support/test_server.h"

// httplib.h brings winsock2.h on Windows, before anything includes windows.h.
#include <httplib.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "cli/self_signed_cert.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

// The few socket calls that differ between Winsock and POSIX.
#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
using IoSize = int;
void close_socket(Socket fd) { ::closesocket(fd); }
// Sockets are not inherited by the programs a test starts.
Socket new_socket() {
  // Winsock has to be started before the first socket call of the process. Every socket here is
  // made by new_socket or accepted on a listener made by it, so doing it once at this point is
  // enough.
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  });
  return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}
Socket accept_socket(Socket listen_fd) {
  const Socket fd = ::accept(listen_fd, nullptr, nullptr);
  // Inheritance is turned off after the accept, since accept takes no flag for it as WSASocketW
  // does.
  if (fd != kNoSocket) ::SetHandleInformation(reinterpret_cast<HANDLE>(fd), HANDLE_FLAG_INHERIT, 0);
  return fd;
}
bool interrupted() { return ::WSAGetLastError() == WSAEINTR; }
// A failed accept ends an accept loop: closing the listening socket, the
// only way to end a blocking accept, also fails it with WSAEINTR, and a
// retry could wait on a new socket that took the same handle value.
bool accept_failed_for_good() { return true; }
// Shutting a socket down does not always wake a poll on it, so a relay
// looks at the server's state this often.
constexpr int kRelayPollMs = 100;
int poll_sockets(pollfd* fds, unsigned long n, int timeout_ms) { return ::WSAPoll(fds, n, timeout_ms); }
IoSize send_some(Socket fd, const char* data, std::size_t n) { return ::send(fd, data, static_cast<int>(n), 0); }
// A blocking accept on Windows returns only once its socket is closed, not
// when it is shut down: the listening socket is closed here, and only here.
void stop_listening(Socket fd) { ::closesocket(fd); }
void close_listener(Socket) {}
void shut_down(Socket fd) { ::shutdown(fd, SD_BOTH); }
// Under wine a receive can wait for ever on a socket that a poll has just
// found ready, also once the socket is shut down: a relay's receives give
// up after 5 s, which ends that connection and lets the relay end.
void limit_receive_wait(Socket fd) {
  const DWORD ms = 5000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
using IoSize = ssize_t;
void close_socket(Socket fd) { ::close(fd); }
// The close-on-exec flag is set as the socket is made, so no program started from another thread
// in between can inherit it.
Socket new_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
// An accepted socket does not take the close-on-exec flag over from its listener, so it is asked
// for again.
Socket accept_socket(Socket listen_fd) { return ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC); }
bool interrupted() { return errno == EINTR; }
// A signal or a client that gave up while still queued is no reason to stop accepting. Any other
// error is, including the one that follows the shutdown of the listening socket.
bool accept_failed_for_good() { return errno != EINTR && errno != ECONNABORTED; }
// No timeout: shutting a socket down wakes a poll on it here, so a relay need not look at the
// server's state from time to time.
constexpr int kRelayPollMs = -1;
int poll_sockets(pollfd* fds, nfds_t n, int timeout_ms) { return ::poll(fds, n, timeout_ms); }
// Sending to a peer that has gone gives an error instead of a SIGPIPE that would end the test
// process.
IoSize send_some(Socket fd, const char* data, std::size_t n) { return ::send(fd, data, n, MSG_NOSIGNAL); }
// The shutdown wakes a blocked accept but keeps the descriptor number taken. The number is freed
// by close_listener, after the accept thread has been joined, so that thread cannot accept on an
// unrelated socket that got the same number.
void stop_listening(Socket fd) { ::shutdown(fd, SHUT_RDWR); }
void close_listener(Socket fd) { ::close(fd); }
void shut_down(Socket fd) { ::shutdown(fd, SHUT_RDWR); }
void limit_receive_wait(Socket) {}
#endif

// A 1x1 PNG image.
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                              0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                              0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                              0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                              0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The bytes are GBK, so whoever serves them has to name that charset in the content type, as the
// built-in routes do.
std::string page_html() {
  return gbk("<html><head><title>测试商品</title></head><body><p>商品编号：100001</p></body></html>");
}

// Cuts spaces and tabs from both ends and leaves those inside alone: " a b\t" becomes "a b". Text
// of blanks only gives an empty string.
std::string trim_blanks(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

// Compares without regard to letter case, for header names. The casts are needed because tolower
// is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Listening socket on 127.0.0.1 with a port chosen by the system; kNoSocket on failure.
Socket listen_loopback(int& port) {
  const Socket fd = new_socket();
  if (fd == kNoSocket) return kNoSocket;
#ifndef _WIN32
  // (On Windows the option would let another socket take the same port.)
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, and getsockname below reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  // Once listen has succeeded, clients can connect and wait in the queue even before an accept
  // thread runs.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close_socket(fd);
    return kNoSocket;
  }
  // The port is written on success only, so after a failure the caller's variable keeps its
  // earlier value.
  port = ntohs(addr.sin_port);
  return fd;
}

// Opens a relay's private connection to the backend. On failure the socket is closed again and
// kNoSocket returned, so the caller has nothing to clean up.
Socket connect_loopback(int port) {
  const Socket fd = new_socket();
  if (fd == kNoSocket) return kNoSocket;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(fd);
    return kNoSocket;
  }
  // Small pieces go out at once instead of waiting for earlier ones to be acknowledged, so the
  // relay adds little delay of its own.
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return fd;
}

// A send may take only part of the data, so the rest is sent again from where it stopped. An
// interrupted call is repeated; any other failure gives false, with some bytes possibly sent
// already.
bool send_all(Socket fd, const char* data, std::size_t n) {
  while (n > 0) {
    const IoSize w = send_some(fd, data, n);
    if (w < 0 && interrupted()) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Cuts complete requests off the front of a connection's byte stream.
class RequestParser {
 public:
  // The pieces may be cut anywhere: one can hold half a head or several whole requests. Call
  // next() until it returns false after each feed.
  void feed(const char* data, std::size_t n) { buffer_.append(data, n); }

  // The next complete request, or false when more bytes are needed.
  bool next(RecordedRequest& out) {
    // Without the blank line that ends the head nothing is parsed. The buffer stays as it is, and
    // the next call starts again from the front.
    const auto head_end = buffer_.find("\r\n\r\n");
    if (head_end == std::string::npos) return false;
    RecordedRequest req;
    // This is a view into buffer_, so the buffer must not change until the header lines have been
    // copied out.
    const std::string_view head(buffer_.data(), head_end);
    std::size_t pos = 0;
    bool first = true;
    std::size_t content_length = 0;
    bool chunked = false;
    // The last header line has no line end within head. For it eol becomes head.size() and pos
    // moves past that, which ends the loop.
    while (pos <= head.size()) {
      auto eol = head.find("\r\n", pos);
      if (eol == std::string_view::npos) eol = head.size();
      const auto line = head.substr(pos, eol - pos);
      pos = eol + 2;
      if (first) {
        first = false;
        const auto sp1 = line.find(' ');
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the two characters from
        // 4, "/a". A query string stays part of the path. With no second space the path runs to
        // the end of the line.
        const auto sp2 = line.find(' ', sp1 == std::string_view::npos ? line.size() : sp1 + 1);
        req.method = std::string(line.substr(0, sp1));
        if (sp1 != std::string_view::npos) req.path = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        continue;
      }
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      auto name = std::string(line.substr(0, colon));
      auto value = trim_blanks(line.substr(colon + 1));
      // The name is matched in any letter case, but the header is recorded just as the client
      // wrote it, so tests can check case and order.
      if (iequals(name, "Content-Length")) content_length = std::strtoul(value.c_str(), nullptr, 10);
      if (iequals(name, "Transfer-Encoding") && value.find("chunked") != std::string::npos) chunked = true;
      req.headers.emplace_back(std::move(name), std::move(value));
    }
    std::size_t consumed = head_end + 4;
    if (chunked) {
      // size CRLF data CRLF ... 0 CRLF CRLF (no trailers from our clients)
      for (;;) {
        // Walks the chunks by offset. For "5\r\nhello\r\n0\r\n\r\n" with consumed at its start,
        // the size line ends at 1, the data starts at 3 and the next size line at 10. That one is
        // the zero chunk, and consumed ends at 15, just behind the request.
        const auto eol = buffer_.find("\r\n", consumed);
        if (eol == std::string::npos) return false;
        // The size is hexadecimal. strtoul stops at the first character that is no hex digit, here
        // the carriage return.
        const auto size = std::strtoul(buffer_.c_str() + consumed, nullptr, 16);
        if (size == 0) {
          if (buffer_.size() < eol + 4) return false;
          consumed = eol + 4;
          break;
        }
        // The chunk or its closing line end is still on its way. The partly filled req is dropped
        // and built anew next time, as nothing has been cut from the buffer yet.
        if (buffer_.size() < eol + 2 + size + 2) return false;
        req.body.append(buffer_, eol + 2, size);
        consumed = eol + 2 + size + 2;
      }
    } else {
      // A request without a Content-Length has length 0 and is complete as soon as its head is.
      if (buffer_.size() < consumed + content_length) return false;
      req.body = buffer_.substr(consumed, content_length);
      consumed += content_length;
    }
    // Only a complete request is removed. What follows it is the start of the next one, which a
    // further call to next() can return at once.
    buffer_.erase(0, consumed);
    out = std::move(req);
    return true;
  }

 private:
  // Starts at the first byte of a request whenever no call is running.
  std::string buffer_;
};

// The running relays, counted apart from the server: a relay's thread still
// holds the count while it unlocks after its last decrement, which may be
// after the server is gone (winpthreads touches a mutex in its unlock after
// letting the next thread in).
struct RelayCount {
  std::mutex mutex;
  std::condition_variable done;
  // Raised by the accept loop before it starts the thread, so a relay about to run is already
  // counted when the destructor waits for zero.
  int active = 0;
};

struct SslCtxFree {
  void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
// SSL_free leaves the socket open, because SSL_set_fd does not hand over its ownership. The relay
// closes it separately.
struct SslFree {
  void operator()(SSL* p) const { SSL_free(p); }
};

}  // namespace

// The name must match in letter case too. The first of several equal names wins, and a missing
// header looks the same as an empty one.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

// State shared by the test's thread, the accept thread, the relay threads and the backend's
// threads. The mutex guards what changes while they run: the stop flag, records, connection count,
// live sockets, handshake delay, routes and handlers. The ports, the TLS context and the backend
// are set up by the constructor before the accept thread starts.
struct TestServer::Impl {
  Scheme scheme = Scheme::Http;
  // Holds the certificate and key files. It lives as long as the server, because clients read the
  // file named by ca_path.
  TempDir cert_dir;
  std::string ca_path;
  std::unique_ptr<SSL_CTX, SslCtxFree> ssl_ctx;

  httplib::Server backend;
  int backend_port = -1;
  std::thread backend_thread;

  Socket listen_fd = kNoSocket;
  int port = -1;
  std::thread accept_thread;

  mutable std::mutex mutex;
  // Notified when the server stops, which ends every wait in wait_unless_stopping_ms early.
  mutable std::condition_variable cv;
  bool stopping = false;
  // In the order the relays completed them. Requests of different connections can therefore be
  // interleaved.
  std::vector<RecordedRequest> records;
  std::size_t connections = 0;
  std::set<Socket> live_fds;  // sockets of running relays, shut down on stop
  std::shared_ptr<RelayCount> relays = std::make_shared<RelayCount>();
  int handshake_delay_ms = 0;
  // A path is in routes or in handlers but not in both: adding it to one removes it from the
  // other.
  std::map<std::string, Route> routes;
  std::map<std::string, std::function<void(const httplib::Request&, httplib::Response&)>> handlers;

  void answer(const httplib::Request& req, httplib::Response& res);
  void builtin(const httplib::Request& req, httplib::Response& res);
  void accept_loop();
  void relay(Socket client_fd, int serial);
  // True when the whole time passed, false as soon as the server stops.
  bool wait_unless_stopping_ms(int ms) const {
    // The wait gives up the mutex while it sleeps. With ms at 0 it only looks at the flag.
    std::unique_lock lock(mutex);
    return !cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }
  // Must come before the socket is closed. Otherwise the destructor could shut down a number that
  // the system has already given to another socket.
  void untrack(Socket fd) {
    std::lock_guard lock(mutex);
    live_fds.erase(fd);
  }
};

// Runs on a backend thread for every request. A handler goes first, then a fixed route, then the
// built-in answers; the choice depends on the path alone and not on the method or query.
void TestServer::Impl::answer(const httplib::Request& req, httplib::Response& res) {
  std::function<void(const httplib::Request&, httplib::Response&)> handler;
  std::optional<Route> route;
  {
    // The entry is copied out so that the handler runs without the lock. It may wait for the
    // server to stop or add a route, and both take this same mutex.
    std::lock_guard lock(mutex);
    if (auto it = handlers.find(req.path); it != handlers.end())
      handler = it->second;
    else if (auto rt = routes.find(req.path); rt != routes.end())
      route = rt->second;
  }
  if (handler) {
    handler(req, res);
  } else if (route) {
    res.status = route->status;
    for (const auto& [n, v] : route->headers) res.set_header(n, v);
    res.set_content(route->body, route->content_type.c_str());
  } else {
    builtin(req, res);
  }
}

void TestServer::Impl::builtin(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  if (path == "/page") {
    res.set_content(page_html(), "text/html; charset=gbk");
  } else if (path == "/image") {
    // The length is passed explicitly because the image holds zero bytes, at which a plain C
    // string would end.
    res.set_content(std::string(reinterpret_cast<const char*>(kPng), sizeof kPng), "image/png");
  } else if (path.rfind("/redirect/", 0) == 0) {
    // The number starts after the ten characters of "/redirect/". "/redirect/3" leads to 2, then
    // 1, then "/page", so it takes three redirects. Zero, or text that is no number, gives the
    // page directly.
    const int n = std::atoi(path.c_str() + 10);
    if (n <= 0) {
      res.set_content(page_html(), "text/html; charset=gbk");
      return;
    }
    res.status = 302;
    res.set_header("Location", n == 1 ? std::string("/page") : "/redirect/" + std::to_string(n - 1));
    res.set_content("moved", "text/plain");
  } else if (path == "/to-http") {
    // The private plain-HTTP port serves the same routes, so a client that
    // wrongly follows this redirect gets a page instead of the 302.
    res.status = 302;
    res.set_header("Location", "http://127.0.0.1:" + std::to_string(backend_port) + "/page");
    res.set_content("moved", "text/plain");
  } else if (path == "/cookies") {
    // Two cookies on two header lines whose names differ in letter case. set_header adds a line
    // here and does not replace the first.
    res.set_header("set-cookie", "a=1; path=/");
    res.set_header("Set-Cookie", "b=2");
    res.set_content("cookies", "text/plain");
  } else if (path == "/stall-body") {
    // Announces 1000 bytes but sends 100. The second call finds the offset at 100, waits up to 30
    // s and returns false, which ends the answer with 900 bytes missing.
    res.set_content_provider(1000, "text/plain", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset == 0) {
        const std::string part(100, 'x');
        sink.write(part.data(), part.size());
        return true;
      }
      wait_unless_stopping_ms(30000);
      return false;
    });
  } else if (path == "/endless") {
    // A chunked body that never ends, until the client goes away.
    res.set_chunked_content_provider("image/jpeg", [this](std::size_t, httplib::DataSink& sink) {
      static const std::string chunk(64 * 1024, 'x');
      // The wait of 0 ms costs no time and turns false once the server stops. Without it a client
      // that keeps reading would hold the backend thread for ever.
      return sink.write(chunk.data(), chunk.size()) && wait_unless_stopping_ms(0);
    });
  } else if (path == "/drip") {
    // 1000 bytes, one every 100 ms: never idle, but far below any speed.
    res.set_content_provider(1000, "image/jpeg", [this](std::size_t, std::size_t, httplib::DataSink& sink) {
      // The whole body would take 1000 times 100 ms, about 100 s. The wait also notices a stop, so
      // shutdown need not sit that out.
      if (!wait_unless_stopping_ms(100)) return false;
      return sink.write("x", 1);
    });
  } else {
    res.status = 404;
    res.set_content("not found", "text/plain");
  }
}

// Runs on its own thread and starts one detached relay per connection, so a slow or stalled client
// does not hold up the others.
void TestServer::Impl::accept_loop() {
  for (;;) {
    const Socket fd = accept_socket(listen_fd);
    if (fd == kNoSocket) {
      if (!accept_failed_for_good()) continue;
      return;  // the listening socket was shut down
    }
    int serial = 0;
    {
      std::lock_guard lock(mutex);
      // The destructor has already gone through live_fds by now and would not shut this connection
      // down, so it is closed here and no relay is started.
      if (stopping) {
        close_socket(fd);
        return;
      }
      // Numbers start at 1 and are what RecordedRequest::connection holds. Equal numbers mean that
      // two requests shared a connection.
      serial = static_cast<int>(++connections);
      // Done under the same lock as the check of stopping: either the destructor finds this socket
      // in the set, or this loop has seen the stop.
      live_fds.insert(fd);
      // The count's mutex is taken inside the server's mutex. No code takes the two in the
      // opposite order, so they cannot deadlock.
      std::lock_guard count_lock(relays->mutex);
      ++relays->active;
    }
    // The thread keeps its own reference to the count. After the decrement it may use only that,
    // since the server can be destroyed as soon as active reaches zero.
    std::thread([this, fd, serial, count = relays] {
      relay(fd, serial);
      std::lock_guard lock(count->mutex);
      --count->active;
      count->done.notify_all();
    }).detach();
  }
}

// Copies bytes both ways between one client and its own backend connection until either side ends.
// It owns client_fd and closes it on every path, including a failed handshake.
void TestServer::Impl::relay(Socket client_fd, int serial) {
  const int one = 1;
  ::setsockopt(client_fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  limit_receive_wait(client_fd);
  std::unique_ptr<SSL, SslFree> ssl;
  Socket backend_fd = kNoSocket;
  bool ok = true;
  if (scheme == Scheme::Https) {
    int delay_ms = 0;
    {
      std::lock_guard lock(mutex);
      // Copied out so that the wait below runs without holding the lock, which
      // wait_unless_stopping_ms takes itself.
      delay_ms = handshake_delay_ms;
    }
    // The result can be ignored: when the server stops, the client socket is shut down too, and
    // the handshake that follows fails.
    if (delay_ms > 0) wait_unless_stopping_ms(delay_ms);
    ssl.reset(SSL_new(ssl_ctx.get()));
    // OpenSSL takes a Winsock socket as an int too.
    ok = ssl && SSL_set_fd(ssl.get(), static_cast<int>(client_fd)) == 1 && SSL_accept(ssl.get()) == 1;
  }
  if (ok) {
    // One backend connection for each client connection keeps requests and answers in order
    // without matching them up.
    backend_fd = connect_loopback(backend_port);
    ok = backend_fd != kNoSocket;
    if (ok) limit_receive_wait(backend_fd);
    if (ok) {
      // The stop may have come while connecting. Then the socket is not registered, the loop is
      // skipped, and the cleanup below still closes it.
      std::lock_guard lock(mutex);
      if (stopping)
        ok = false;
      else
        live_fds.insert(backend_fd);
    }
  }
  RequestParser parser;
  char buf[16384];
  while (ok) {
    pollfd fds[2] = {{client_fd, POLLIN, 0}, {backend_fd, POLLIN, 0}};
    // TLS may have decrypted more than the last read took. Those bytes no longer show on the
    // socket, so a poll could wait for ever while they sit in the SSL object.
    const bool pending = ssl && SSL_pending(ssl.get()) > 0;
    // With bytes pending the poll is skipped. Both revents are still 0 then, so only the client
    // side is read in this round.
    const int ready = pending ? 1 : poll_sockets(fds, 2, kRelayPollMs);
    if (ready < 0) {
      if (interrupted()) continue;
      break;
    }
    // Reached only with a finite poll timeout, as on Windows. It is how a relay there learns of a
    // stop that did not wake its poll.
    if (ready == 0) {
      std::lock_guard lock(mutex);
      if (stopping) break;
      continue;
    }
    // A hang-up or an error also leads to a read, whose result of 0 or less ends the loop. Data
    // that came before the hang-up is still passed on.
    if (pending || (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      const IoSize n = ssl ? SSL_read(ssl.get(), buf, sizeof buf) : ::recv(client_fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      parser.feed(buf, static_cast<std::size_t>(n));
      RecordedRequest req;
      // Requests are recorded before the bytes that complete them are forwarded. A client that has
      // its answer can therefore rely on the request being in requests() already.
      while (parser.next(req)) {
        req.connection = serial;
        std::lock_guard lock(mutex);
        records.push_back(std::move(req));
      }
      if (!send_all(backend_fd, buf, static_cast<std::size_t>(n))) break;
    }
    // The other direction. When the backend closes its connection, the client's is closed as well.
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const IoSize n = ::recv(backend_fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      if (ssl) {
        if (SSL_write(ssl.get(), buf, static_cast<int>(n)) <= 0) break;
      } else if (!send_all(client_fd, buf, static_cast<std::size_t>(n))) {
        break;
      }
    }
  }
  // Tells the client that the TLS stream has ended properly. It has to be sent while the socket is
  // still open.
  if (ssl) SSL_shutdown(ssl.get());
  // Each socket leaves live_fds before it is closed, and the TLS object is freed before its socket
  // is.
  untrack(client_fd);
  if (backend_fd != kNoSocket) {
    untrack(backend_fd);
    close_socket(backend_fd);
  }
  ssl.reset();
  close_socket(client_fd);
}

TestServer::TestServer(Scheme scheme) : TestServer(scheme, {}) {}

TestServer::TestServer(Scheme scheme, const std::vector<std::string>& extra_dns_names)
    : impl_(std::make_unique<Impl>()) {
#ifndef _WIN32
  // A peer that hangs up must not kill the test process with SIGPIPE while
  // the TLS layer writes to it.
  static std::once_flag sigpipe_once;
  std::call_once(sigpipe_once, [] { std::signal(SIGPIPE, SIG_IGN); });
#endif
  Impl& d = *impl_;
  d.scheme = scheme;
  if (scheme == Scheme::Https) {
    // Any failure in here leaves ssl_ctx empty, and the accept thread is then not started.
    const SelfSignedCert cert = make_self_signed_cert(extra_dns_names);
    if (cert.write_to(d.cert_dir.path())) {
      d.ca_path = cert.cert_path;
      d.ssl_ctx.reset(SSL_CTX_new(TLS_server_method()));
      if (d.ssl_ctx && (SSL_CTX_use_certificate_file(d.ssl_ctx.get(), cert.cert_path.c_str(), SSL_FILETYPE_PEM) != 1 ||
                        SSL_CTX_use_PrivateKey_file(d.ssl_ctx.get(), cert.key_path.c_str(), SSL_FILETYPE_PEM) != 1))
        d.ssl_ctx.reset();
    }
  }
  // The same function serves every method registered below. It may keep a reference to Impl
  // because that lives on the heap and outlasts the backend's threads.
  const auto handler = [&d](const httplib::Request& req, httplib::Response& res) { d.answer(req, res); };
  d.backend.Get(".*", handler);
  d.backend.Post(".*", handler);
  d.backend.Put(".*", handler);
  d.backend.Delete(".*", handler);
  d.backend.Patch(".*", handler);
  d.backend.Options(".*", handler);
  // Count and idle time are set high so that the backend does not end a connection by itself. A
  // relay passes such an end on to the client, and connection counts would then reflect the
  // backend's limits.
  d.backend.set_keep_alive_max_count(100000);
  d.backend.set_keep_alive_timeout(60);
  d.backend.set_tcp_nodelay(true);
  // Binding comes before the listen thread starts, so the port is known when a relay or the
  // "/to-http" route needs it.
  d.backend_port = d.backend.bind_to_any_port("127.0.0.1");
  if (d.backend_port > 0) {
    d.backend_thread = std::thread([&d] { d.backend.listen_after_bind(); });
    // stop() does nothing until the listen loop runs, so a server destroyed
    // right after construction would otherwise wait forever in join().
    for (int i = 0; i < 5000 && !d.backend.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The public port opens only after the wait for the backend, so that early clients find it
  // ready.
  d.listen_fd = listen_loopback(d.port);
  if (d.listen_fd != kNoSocket && d.backend_port > 0 && (scheme == Scheme::Http || d.ssl_ctx))
    d.accept_thread = std::thread([&d] { d.accept_loop(); });
}

// Stops in a fixed order: wake all waits and relays, end the accept thread, wait for the relays,
// then stop the backend. Each step relies on the one before it.
TestServer::~TestServer() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
    d.cv.notify_all();
    // Only shut down, not closed, since the relays still use these sockets. Holding the lock keeps
    // a relay from removing and closing one during the loop.
    for (const Socket fd : d.live_fds) shut_down(fd);
  }
  if (d.listen_fd != kNoSocket) stop_listening(d.listen_fd);
  // After this join no new relay can start, so the count waited for below can only fall.
  if (d.accept_thread.joinable()) d.accept_thread.join();
  if (d.listen_fd != kNoSocket) close_listener(d.listen_fd);
  {
    std::unique_lock lock(d.relays->mutex);
    // The relays are detached and use this object, so it must not go away before the last has
    // finished with it.
    d.relays->done.wait(lock, [&d] { return d.relays->active == 0; });
  }
  // By now the relays have closed their private connections and waiting handlers have been woken,
  // so the backend's threads are free to end.
  d.backend.stop();
  if (d.backend_thread.joinable()) d.backend_thread.join();
}

int TestServer::port() const { return impl_->port; }
std::string TestServer::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::string TestServer::url(const std::string& path) const {
  return (impl_->scheme == Scheme::Https ? "https://" : "http://") + host() + path;
}
// The server's own certificate, which a client has to be told to trust. Empty for a plain HTTP
// server.
std::string TestServer::ca_file() const { return impl_->ca_path; }

// Replaces an earlier answer for the path, also a handler: left in place, a handler would win over
// the route.
void TestServer::add_route(const std::string& path, Route route) {
  std::lock_guard lock(impl_->mutex);
  impl_->handlers.erase(path);
  impl_->routes[path] = std::move(route);
}

void TestServer::add_handler(const std::string& path,
                             std::function<void(const httplib::Request&, httplib::Response&)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.erase(path);
  impl_->handlers[path] = std::move(handler);
}

// Returns a copy, so the caller can look through it while further requests come in.
std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

// The connection count is left alone, so the numbers in later records go on rising.
void TestServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->records.clear();
}

std::size_t TestServer::connection_count() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections;
}

// Affects connections whose relay has not read the value yet, and only HTTPS, where the delay
// comes before the handshake.
void TestServer::set_handshake_delay_ms(int ms) {
  std::lock_guard lock(impl_->mutex);
  impl_->handshake_delay_ms = ms;
}

// For handlers that delay their answer: on false they should return at once, since the destructor
// waits for them.
bool TestServer::wait_unless_stopping(int ms) const { return impl_->wait_unless_stopping_ms(ms); }

// ---------------------------------------------------------------------------

struct SilentServer::Impl {
  Socket listen_fd = kNoSocket;
  int port = -1;
  std::thread accept_thread;
  // Filled by the accept thread and read by the destructor after joining it, so no lock is needed.
  std::vector<Socket> accepted;  // held open, never read
};

// Accepts connections and then does nothing with them: the client's connect succeeds, but no
// answer comes. If the listening socket cannot be made, no thread starts and the port stays -1.
SilentServer::SilentServer() : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.listen_fd = listen_loopback(d.port);
  if (d.listen_fd == kNoSocket) return;
  d.accept_thread = std::thread([&d] {
    for (;;) {
      const Socket fd = accept_socket(d.listen_fd);
      if (fd != kNoSocket)
        d.accepted.push_back(fd);
      else if (accept_failed_for_good())
        return;
    }
  });
}

SilentServer::~SilentServer() {
  Impl& d = *impl_;
  if (d.listen_fd != kNoSocket) stop_listening(d.listen_fd);
  if (d.accept_thread.joinable()) d.accept_thread.join();
  if (d.listen_fd != kNoSocket) close_listener(d.listen_fd);
  // The clients' connections end only here, once no thread can add another.
  for (const Socket fd : d.accepted) close_socket(fd);
}

int SilentServer::port() const { return impl_->port; }

// One thread accepts and another sends. The mutex guards the list of sockets they share and the
// stop flag.
struct HeaderDripServer::Impl {
  Socket listen_fd = kNoSocket;
  int port = -1;
  std::thread accept_thread, drip_thread;
  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;
  std::vector<Socket> accepted;
};

HeaderDripServer::HeaderDripServer() : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.listen_fd = listen_loopback(d.port);
  if (d.listen_fd == kNoSocket) return;
  d.accept_thread = std::thread([&d] {
    for (;;) {
      const Socket fd = accept_socket(d.listen_fd);
      if (fd != kNoSocket) {
        // The status line goes out before the socket joins the list, so no header line can come
        // ahead of it. The length leaves out the literal's closing zero byte.
        static const char kStatus[] = "HTTP/1.1 200 OK\r\n";
        (void)!send_some(fd, kStatus, sizeof kStatus - 1);
        std::lock_guard lock(d.mutex);
        d.accepted.push_back(fd);
      } else if (accept_failed_for_good()) {
        return;
      }
    }
  });
  d.drip_thread = std::thread([&d] {
    std::unique_lock lock(d.mutex);
    // Each timeout of 100 ms sends one more header line to every client, and a stop ends the loop
    // at once. The blank line that would end the head is not sent, so a client stays busy
    // receiving without getting a complete head.
    while (!d.cv.wait_for(lock, std::chrono::milliseconds(100), [&d] { return d.stopping; })) {
      static const char kLine[] = "X-Drip: 1\r\n";
      for (const Socket fd : d.accepted) (void)!send_some(fd, kLine, sizeof kLine - 1);
    }
  });
}

HeaderDripServer::~HeaderDripServer() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  d.cv.notify_all();
  // Both threads are joined before the sockets are closed, as either could still be sending on
  // one.
  if (d.drip_thread.joinable()) d.drip_thread.join();
  if (d.listen_fd != kNoSocket) stop_listening(d.listen_fd);
  if (d.accept_thread.joinable()) d.accept_thread.join();
  if (d.listen_fd != kNoSocket) close_listener(d.listen_fd);
  for (const Socket fd : d.accepted) close_socket(fd);
}

int HeaderDripServer::port() const { return impl_->port; }

// ---------------------------------------------------------------------------

struct CutShortServer::Impl {
  Options options;
  Socket listen_fd = kNoSocket;
  int port = -1;
  std::thread thread;
  // Guards stopping, answered_cut and ranges. The options are set before the thread starts and
  // only read afterwards.
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;
  int answered_cut = 0;  // answers cut short so far
  // The Range and If-Range values of each request in order of arrival, empty where the header was
  // absent.
  std::vector<std::pair<std::string, std::string>> ranges;

  // The request head, or empty when the connection ends before it is whole.
  static std::string read_head(Socket fd) {
    std::string head;
    char buf[4096];
    // Reads until the blank line has come. The size limit keeps a client that sends no blank line
    // from filling memory.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
#ifdef _WIN32
      const int n = ::recv(fd, buf, static_cast<int>(sizeof buf), 0);
#else
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
#endif
      if (n <= 0) return {};
      head.append(buf, static_cast<std::size_t>(n));
    }
    return head;
  }
  static std::string header_of(const std::string& head, std::string_view name) {
    // The search starts with the first line end, which skips the request line. Each round moves at
    // to the start of the next header line.
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
      at += 2;
      const std::size_t colon = head.find(':', at);
      const std::size_t end = head.find("\r\n", at);
      // A colon behind the line's end belongs to a later line, so this one has no name and is
      // passed over.
      if (colon == std::string::npos || end == std::string::npos || colon > end) continue;
      if (iequals(head.substr(at, colon - at), name)) return trim_blanks(head.substr(colon + 1, end - colon - 1));
    }
    return {};
  }
  bool send_all(Socket fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const IoSize n = send_some(fd, bytes.data(), bytes.size());
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Waits ms, false when the server is stopping.
  bool pause(int ms) {
    // Returns early with false when the destructor sets the flag, so a slow answer does not hold
    // up the shutdown.
    std::unique_lock lock(mutex);
    return !cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // Serves one request and leaves closing the socket to the caller. Returning early simply ends
  // the connection.
  void answer(Socket fd) {
    const std::string head = read_head(fd);
    if (head.empty()) return;
    const std::string range = header_of(head, "Range");
    const std::string if_range = header_of(head, "If-Range");
    bool cut_this = false;
    {
      std::lock_guard lock(mutex);
      ranges.emplace_back(range, if_range);
      // The first options.cuts requests get a cut answer. With cuts at 2 the first and second are
      // cut, and the third and later ones are whole.
      cut_this = answered_cut < options.cuts;
      if (cut_this) ++answered_cut;
    }
    const std::string& body = options.body;
    std::size_t from = 0;
    // Only the open form "bytes=N-" is honoured, and an If-Range value has to equal the ETag. In
    // all other cases from stays 0 and the whole body is sent with status 200.
    if (options.ranges && range.starts_with("bytes=") && range.ends_with("-") &&
        (if_range.empty() || if_range == options.etag)) {
      // stoull stops at the dash, so "bytes=500-" gives 500. A start beyond the end is limited to
      // the body's size.
      from = std::min<std::size_t>(std::stoull(range.substr(6)), body.size());
      // The answer then starts one byte before the one asked for. Content-Range and Content-Length
      // are built from the changed value, so a client can tell by comparing the header with its
      // request.
      if (options.ranges_off_by_one && from > 0) --from;
    }
    std::string response = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    // The length announced is that of everything from the start position on, also for a cut
    // answer. The difference is how the client notices that bytes are missing.
    response += "Content-Type: video/mp4\r\nAccept-Ranges: " + std::string(options.ranges ? "bytes" : "none") +
                "\r\nETag: " + options.etag + "\r\nContent-Length: " + std::to_string(body.size() - from) + "\r\n";
    if (from > 0) {
      response += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                  std::to_string(body.size()) + "\r\n";
    }
    response += "Connection: close\r\n\r\n";
    if (!send_all(fd, response)) return;
    // With a body of 1000 bytes, from at 500 and a cut of 200, end is 700: the head announces 500
    // bytes and 200 are sent.
    const std::size_t end = cut_this ? std::min(body.size(), from + options.cut) : body.size();
    for (std::size_t at = from; at < end;) {
      // The chunk size must be above zero, or at would not advance.
      const std::size_t n = std::min(options.chunk, end - at);
      if (!send_all(fd, std::string_view(body).substr(at, n))) return;
      at += n;
      // The pause comes between chunks and not after the last one.
      if (at < end && options.chunk_delay_ms > 0 && !pause(options.chunk_delay_ms)) return;
    }
  }
};

CutShortServer::CutShortServer(Options options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.options = std::move(options);
  d.listen_fd = listen_loopback(d.port);
  if (d.listen_fd == kNoSocket) return;
  // A single thread answers one connection after another, so the cut answers are counted in the
  // order the connections are served.
  d.thread = std::thread([&d] {
    for (;;) {
      const Socket fd = accept_socket(d.listen_fd);
      if (fd == kNoSocket) {
        if (accept_failed_for_good()) return;
        continue;
      }
      d.answer(fd);
      // Closing straight after the answer keeps the promise of "Connection: close" and is also
      // what ends a cut body early.
      shut_down(fd);
      close_socket(fd);
    }
  });
}

CutShortServer::~CutShortServer() {
  Impl& d = *impl_;
  {
    std::lock_guard lock(d.mutex);
    d.stopping = true;
  }
  // Wakes an answer that is pausing between chunks, so that the thread can get back to accept,
  // notice the closed listener and be joined.
  d.cv.notify_all();
  if (d.listen_fd != kNoSocket) stop_listening(d.listen_fd);
  if (d.thread.joinable()) d.thread.join();
  if (d.listen_fd != kNoSocket) close_listener(d.listen_fd);
}

int CutShortServer::port() const { return impl_->port; }

std::string CutShortServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<std::pair<std::string, std::string>> CutShortServer::ranges() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ranges;
}

// ---------------------------------------------------------------------------

TempDir::TempDir() {
  std::error_code ec;
#ifdef _WIN32
  // No mkdtemp: a random name that create_directory made, not found there.
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // Without a base folder path_ stays empty, which also tells the destructor that there is nothing
  // to remove.
  if (ec) return;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "skupix-test-%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
    const std::filesystem::path candidate = base / name;
    // Gives false for a folder that already exists, so a name in use leads to another try and not
    // to a shared folder.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate.string();
      return;
    }
  }
#else
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "skupix-test-XXXXXX").string();
  if (ec) pattern = "/tmp/skupix-test-XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so pattern holds the real path
  // afterwards.
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // The form with an error code does not throw when a file cannot be removed, which matters in a
  // destructor.
  std::filesystem::remove_all(path_, ec);
}

// Binds a port chosen by the system without listening on it, then frees it. A connection to it is
// refused as long as no other program takes the number. Returns 0 when no port could be had.
int closed_loopback_port() {
  int port = 0;
  const Socket fd = new_socket();
  if (fd == kNoSocket) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close_socket(fd);
  return port;
}

std::string gzip(std::string_view bytes) {
  z_stream z{};
  // 15 + 16: a gzip header and trailer around the deflate stream.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out;
  char buffer[65536];
  // The cast is needed because zlib's field is not const by default; deflate only reads its input.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    // All input is given at once. Z_OK means that the buffer filled up and more is to come: 100000
    // bytes of output take two rounds, of 65536 and 34464. Z_STREAM_END marks the end.
    rc = deflate(&z, Z_FINISH);
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (rc == Z_OK);
  deflateEnd(&z);
  // Any other result gives an empty string instead of a truncated stream.
  return rc == Z_STREAM_END ? out : std::string();
}

bool running_under_wine() {
#ifdef _WIN32
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and the one of Windows does not.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// Asks at least once, even with a timeout of 0, and then about every 10 ms. At the deadline it
// asks a last time, so a condition that came true during the final sleep still counts.
bool wait_until(const std::function<bool()>& pred, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace skupix::testing
