// SPDX-License-Identifier: MIT
// A real HTTP/HTTPS server on 127.0.0.1 for the tests, on a free port, with
// routes for the failure modes and a record of every request.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace skupix::testing {

struct RecordedRequest {
  std::string method;
  std::string path;                                          // with the query string, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  int connection = 0;  // serial number of the TCP connection it came on
  // First header of that name (exact), or empty.
  std::string header(const std::string& name) const;
};

// A fixed answer for one path.
struct Route {
  int status = 200;
  std::string body;
  std::string content_type = "text/html";
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
};

class TestServer {
 public:
  enum class Scheme { Http, Https };
  explicit TestServer(Scheme scheme = Scheme::Http);
  // HTTPS whose certificate also names extra_dns_names ("*.example.com"
  // allowed), for clients that reach it under those names through a
  // connection redirection.
  TestServer(Scheme scheme, const std::vector<std::string>& extra_dns_names);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // "127.0.0.1:PORT"
  std::string host() const;
  // "http://127.0.0.1:PORT" + path (https for an HTTPS server)
  std::string url(const std::string& path) const;
  // The PEM file a client must trust for an HTTPS server (empty for HTTP).
  std::string ca_file() const;

  // Serves route for exactly this path (GET, POST and HEAD). Replaces an
  // earlier route for the same path.
  void add_route(const std::string& path, Route route);
  // Full control over the answer.
  void add_handler(const std::string& path, std::function<void(const httplib::Request&, httplib::Response&)> handler);

  std::vector<RecordedRequest> requests() const;
  void clear_requests();
  // Number of TCP connections accepted so far.
  std::size_t connection_count() const;

  // HTTPS: every new connection waits ms before its TLS handshake, so the
  // client's connect phase lasts that long.
  void set_handshake_delay_ms(int ms);

  // For handlers that stall: waits up to ms, returning false early when the
  // server is shutting down, so a destructor never waits for a stall.
  bool wait_unless_stopping(int ms) const;

  // Built-in routes, always present:
  //   /page           a small GBK HTML page
  //   /image          PNG bytes (content type image/png)
  //   /404            status 404 with body "not found"
  //   /redirect/N     N redirects in a row, then /page
  //   /to-http        (HTTPS server) a 302 to an http:// address
  //   /cookies        Set-Cookie headers in mixed letter case
  //   /stall-body     sends part of the body, then stalls for 30 s
  //   /endless        a chunked body of "x" that never ends
  //   /drip           1000 bytes announced, one sent every 100 ms
  // Any other path answers 404 "not found". Handlers run on the server's
  // threads; one connection is served by one thread at a time.
  // Request headers are recorded from the raw request head, in the order and
  // letter case sent, values trimmed of spaces and tabs.
 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Accepts connections on 127.0.0.1 and never answers.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Accepts connections on 127.0.0.1, sends a status line on each and then a
// header line every 100 ms, for ever: never idle, never done.
class HeaderDripServer {
 public:
  HeaderDripServer();
  ~HeaderDripServer();
  HeaderDripServer(const HeaderDripServer&) = delete;
  HeaderDripServer& operator=(const HeaderDripServer&) = delete;
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One body at every path, over HTTP/1.1 on 127.0.0.1, one request per
// connection and one connection at a time, for transfers that are cut
// short: the first `cuts` answers stop after `cut` bytes of their own body
// and close the connection. A request with "Range: bytes=N-" gets the rest
// from N as a 206 answer where ranges are served (and its If-Range, when
// it has one, names the body's ETag), else the whole body again. Every
// answer announces its whole length and the ETag; pieces of `chunk` bytes
// go out `chunk_delay_ms` apart. A server whose ranges are off by one
// answers a range from a byte before the one asked for.
class CutShortServer {
 public:
  struct Options {
    std::string body;
    std::size_t cut = 0;
    int cuts = 1;
    bool ranges = true;
    bool ranges_off_by_one = false;
    std::size_t chunk = 64 * 1024;
    int chunk_delay_ms = 0;
    std::string etag = "\"v1\"";
  };
  explicit CutShortServer(Options options);
  ~CutShortServer();
  CutShortServer(const CutShortServer&) = delete;
  CutShortServer& operator=(const CutShortServer&) = delete;

  int port() const;
  std::string url(const std::string& path) const;  // "http://127.0.0.1:PORT" + path
  // The Range and If-Range headers of every request so far, in order ("" for none).
  std::vector<std::pair<std::string, std::string>> ranges() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A temporary folder removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }  // native path, no trailing "/"

 private:
  std::string path_;
};

// A TCP port on 127.0.0.1 that nothing listens on (bound, then closed); 0
// when none could be had.
int closed_loopback_port();

// The bytes as one gzip member, for answers in a content coding.
std::string gzip(std::string_view bytes);

// Whether this Windows program runs under wine (false on Linux).
bool running_under_wine();

// Polls pred until it is true or timeout_ms passes; the result of the last poll.
bool wait_until(const std::function<bool()>& pred, int timeout_ms = 5000);

}  // namespace skupix::testing
