// SPDX-License-Identifier: MIT
// Not a test: the child that child_process_test starts.
//   child_helper echo STATUS   standard input to standard output, "err" and
//                              the variable CHILD_HELPER to standard error,
//                              then exits with STATUS
//   child_helper sleep         writes "sleeping", then sleeps for a minute
//   child_helper spawn         starts "child_helper sleep", writes its process
//                              ID once it runs and ends at once, without any
//                              clean-up
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>

#include "support/child_process.h"

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "echo" && argc > 2) {
    std::cout << std::string(std::istreambuf_iterator<char>(std::cin), {});
    const char* value = std::getenv("CHILD_HELPER");
    std::cerr << "err " << (value != nullptr ? value : "(unset)");
    return std::atoi(argv[2]);
  }
  if (mode == "sleep") {
    std::printf("sleeping\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(1));
    return 0;
  }
  if (mode == "spawn") {
    auto* child = new skupix::testing::ChildProcess(argv[0], {"sleep"});
    // Once it runs for sure.
    for (int i = 0; i < 1000 && child->out().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("%d\n", child->pid());
    std::fflush(stdout);
    // Gone as if killed: no destructor ends the child.
    std::_Exit(0);
  }
  return 2;
}
