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
  double cpu_seconds = 0;  // user and system time of the program
  long peak_kib = 0;
  int status = -1;  // -1 when the program could not be started
};

// Forks the process that starts every program run_program runs, while this
// one is still small: a program's peak memory then counts its own pages
// alone (a process started straight from a large one carries that one's
// peak into its own). First thing in main, before any thread starts.
void start_spawner();

// Runs args (args[0] the program's path) with standard output and error
// discarded and env as its whole environment; timed, with its CPU time and
// peak memory.
CliRun run_program(const std::vector<std::string>& args, const std::vector<std::string>& env);

// Runs cli -i LIST -o save_dir --page-host page_host --image-domain
// image_domain --no-attribute --no-description, then extra, with a program
// folder of its own.
CliRun run_cli(const std::string& cli, const std::vector<std::string>& addresses, const std::string& page_host,
               const std::string& image_domain, const std::string& save_dir, const std::vector<std::string>& extra);
// The same with one host for pages and images.
CliRun run_cli(const std::string& cli, const std::vector<std::string>& addresses, const std::string& host,
               const std::string& save_dir, const std::vector<std::string>& extra);

}  // namespace skupix::bench
