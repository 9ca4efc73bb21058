// SPDX-License-Identifier: MIT
// An HTTP/2 server over TLS on 127.0.0.1 for the tests and benches:
// Debian's nghttpd serving a folder of files with the test certificate,
// behind a relay of our own that owns the public port. The relay counts
// the TCP connections and can hold every piece the client sends for a
// while, so each answer comes that much later, as over a slow network.
// Linux only; elsewhere, or without nghttpd, it is not available.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skupix::testing {

class H2Server {
 public:
  // files: path below the root ("/a/b.jpg") and bytes. request_delay_ms:
  // how long the relay holds what the client sends; connection_delay_ms:
  // how much longer it holds the first piece of each connection.
  explicit H2Server(const std::vector<std::pair<std::string, std::string>>& files, int request_delay_ms = 0,
                    int connection_delay_ms = 0);
  ~H2Server();
  H2Server(const H2Server&) = delete;
  H2Server& operator=(const H2Server&) = delete;

  // False when nghttpd is missing or did not start; the rest is then moot.
  bool available() const;
  // Why it is not available.
  const std::string& why_not() const;
  // "https://127.0.0.1:PORT" + path
  std::string url(const std::string& path) const;
  std::string host() const;  // "127.0.0.1:PORT"
  std::string ca_file() const;
  // TCP connections the relay accepted so far.
  std::size_t connection_count() const;
  // Serves bytes at path ("/a/b.html") from now on, for files that name
  // the server's own address.
  void add_file(const std::string& path, const std::string& bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skupix::testing
