// SPDX-License-Identifier: MIT
// The tests' child processes: what goes in and out, the deadline, and that
// no child outlives the test program that started it.
#include "support/child_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace skupix::testing {
namespace {

std::string helper() {
#ifdef _WIN32
  std::wstring self(32768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const std::u8string path = (std::filesystem::path(self).parent_path() / "child_helper.exe").u8string();
  return std::string(path.begin(), path.end());
#else
  return SKUPIX_CHILD_HELPER;
#endif
}

// Whether the process has ended within limit (a zombie counts as ended).
bool ended_within(int pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return true;
    const DWORD left = static_cast<DWORD>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count()));
    const bool ended = WaitForSingleObject(process, left) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
#else
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
#endif
  }
}

TEST(ChildProcess, InputOutputEnvironmentAndExitStatus) {
  for (const int status : {0, 3}) {
    ChildProcess child(helper(), {"echo", std::to_string(status)},
                       {.env = {{"CHILD_HELPER", "set"}}, .input = "in put"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait(), status);
    EXPECT_EQ(child.out(), "in put");
    EXPECT_EQ(child.err(), "err set");
    EXPECT_FALSE(child.timed_out());
  }
  ChildProcess missing(helper() + "-missing", {});
  EXPECT_NE(missing.wait(), 0);
}

TEST(ChildProcess, APassedDeadlineKillsTheChildAndFailsWithItsOutput) {
  const auto started = std::chrono::steady_clock::now();
  ::testing::TestPartResultArray failures;
  int status = 0;
  int pid = -1;
  {
    const ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    ChildProcess child(helper(), {"sleep"}, {.deadline = std::chrono::milliseconds(1500)});
    pid = child.pid();
    // A wait longer than the deadline comes back when the child is killed.
    status = child.wait_for(30000);
    EXPECT_TRUE(child.timed_out());
  }
  EXPECT_EQ(status, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_TRUE(ended_within(pid, std::chrono::seconds(5)));
  ASSERT_EQ(failures.size(), 1);
  const std::string message = failures.GetTestPartResult(0).message();
  EXPECT_NE(message.find("ChildProcess.APassedDeadlineKillsTheChildAndFailsWithItsOutput"), std::string::npos)
      << message;
  EXPECT_NE(message.find("child_helper"), std::string::npos) << message;
  EXPECT_NE(message.find("deadline of 1.5 s"), std::string::npos) << message;
  EXPECT_NE(message.find("sleeping"), std::string::npos) << message;
}

// A test program killed in the middle (here one that ends without any
// clean-up) takes its children with it.
TEST(ChildProcess, NoChildOutlivesTheProgramThatStartedIt) {
  // The grandchild's files, which nothing removes, go to a folder of this
  // test's own.
  const TempDir temp;
  ChildProcess parent(helper(), {"spawn"},
                      {.env = {{"TMPDIR", temp.path()}, {"TMP", temp.path()}, {"TEMP", temp.path()}}});
  // Checked before the parent is waited for, whose clean-up would end
  // everything it left anyway.
  ASSERT_TRUE(ended_within(parent.pid(), std::chrono::seconds(20)));
  const int grandchild = std::atoi(parent.out().c_str());
  ASSERT_GT(grandchild, 0) << parent.out();
  EXPECT_TRUE(ended_within(grandchild, std::chrono::seconds(10))) << "process " << grandchild << " still runs";
  EXPECT_EQ(parent.wait(), 0) << parent.err();
}

}  // namespace
}  // namespace skupix::testing
