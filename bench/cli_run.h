// SPDX-License-Identifier: MIT
// The benches' common pieces: a cpp-httplib server started on 127.0.0.1,
// the product page its shops serve, and one skupix-cli run over a list of
// addresses with its output discarded, timed, with its peak memory.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>
#include <vector>

namespace skupix::bench {

// Starts server on a free port of 127.0.0.1 in thread (answers without
// Nagle's delay, keeping connections for many requests); the port.
int start_server(httplib::Server& server, std::thread& thread);

// A product page titled title with images thumbnails on host, each
// /n5/s54x54_jfs/t1/SKU/N.jpg, which the main pattern turns into
// /n12/jfs/t1/SKU/N.jpg.
std::string product_page(const std::string& title, const std::string& host, const std::string& sku, int images);

struct CliRun {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;  // -1 when the program could not be started
};

// Runs cli -i LIST -o save_dir --page-host host --image-domain host
// --no-attribute --no-description, then extra, with a program folder of its
// own. posix_spawn, so that the peak memory is the child's own and not the
// pages of this process.
CliRun run_cli(const std::string& cli, const std::vector<std::string>& addresses, const std::string& host,
               const std::string& save_dir, const std::vector<std::string>& extra);

}  // namespace skupix::bench
