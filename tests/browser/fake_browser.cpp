// SPDX-License-Identifier: MIT
// A stand-in browser for the transport tests: it speaks the protocol's pipe
// framing (JSON texts ended by NUL, read on descriptor 3, written on 4) and
// answers a few commands of its own:
//   Browser.getVersion   a fixed product and User-Agent
//   Test.echo            its parameters as the result
//   Test.silent          no answer at all
//   Test.emit            sends params.events ({method, params, sessionId}) first, then answers
//   Test.big             a result whose "text" holds params.size bytes
//   Test.die             exits at once, without an answer
//   Test.child           {"pid": …} of the child started with --spawn-child
//   Browser.close        answers, then exits
// Other commands get a protocol error. Modes:
//   fake_browser [--spawn-child]   the protocol loop (with a sleeping child)
//   fake_browser --sleep           sleeps for a minute
//   fake_browser --launcher        starts "fake_browser --spawn-child" through the browser
//                                  room's process launcher, prints "<pid> <child pid>" and sleeps
//   fake_browser --launch PROGRAM ARGS…   starts PROGRAM so, waits for its first protocol
//                                  answer, prints "<pid>" and sleeps
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "browser/detail/connection.h"
#include "browser/detail/process.h"

namespace {

using Json = nlohmann::json;

std::filesystem::path self_path() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 2] = {};
  ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 2);
  return buffer;
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

#ifdef _WIN32
HANDLE in_handle() { return reinterpret_cast<HANDLE>(::_get_osfhandle(3)); }
HANDLE out_handle() { return reinterpret_cast<HANDLE>(::_get_osfhandle(4)); }
long read_in(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!::ReadFile(in_handle(), buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
  return static_cast<long>(got);
}
void write_out(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    DWORD put = 0;
    if (!::WriteFile(out_handle(), s.data() + done, static_cast<DWORD>(s.size() - done), &put, nullptr)) return;
    done += put;
  }
}
int spawn_sleeper() {
  const std::wstring program = self_path().wstring();
  std::wstring command = L"\"" + program + L"\" --sleep";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    return 0;
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return static_cast<int>(info.dwProcessId);
}
#else
long read_in(char* buffer, std::size_t size) { return static_cast<long>(::read(3, buffer, size)); }
void write_out(const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t put = ::write(4, s.data() + done, s.size() - done);
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}
int spawn_sleeper() {
  const std::string program = self_path().string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), program.c_str(), "--sleep", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid > 0 ? pid : 0;
}
#endif

void send(const Json& message) {
  std::string text = message.dump();
  text.push_back('\0');
  write_out(text);
}

int child_pid = 0;

void handle(const Json& message) {
  const auto id = message.value("id", 0LL);
  const std::string method = message.value("method", std::string());
  const Json params = message.value("params", Json::object());
  if (method == "Browser.getVersion") {
    send({{"id", id}, {"result", {{"product", "FakeBrowser/1.0"}, {"userAgent", "FakeBrowser/1.0 (test)"}}}});
  } else if (method == "Test.echo") {
    send({{"id", id}, {"result", params}});
  } else if (method == "Test.silent") {
  } else if (method == "Test.emit") {
    for (const auto& e : params.value("events", Json::array())) {
      Json event = {{"method", e.value("method", "")}, {"params", e.value("params", Json::object())}};
      if (e.contains("sessionId")) event["sessionId"] = e["sessionId"];
      send(event);
    }
    send({{"id", id}, {"result", Json::object()}});
  } else if (method == "Test.big") {
    send({{"id", id}, {"result", {{"text", std::string(params.value("size", std::size_t{0}), 'x')}}}});
  } else if (method == "Test.die") {
    std::_Exit(3);
  } else if (method == "Test.child") {
    send({{"id", id}, {"result", {{"pid", child_pid}}}});
  } else if (method == "Browser.close") {
    send({{"id", id}, {"result", Json::object()}});
    std::_Exit(0);
  } else {
    send({{"id", id}, {"error", {{"code", -32601}, {"message", "'" + method + "' wasn't found"}}}});
  }
}

int launcher(const std::filesystem::path& program, const std::vector<std::string>& args, bool fake) {
  skupix::browser_detail::ChildProcess child;
  std::string error;
  if (!child.start({program, args, {}}, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto connection = std::make_shared<skupix::browser_detail::Connection>(child.channel());
  connection->start();
  const auto reply = connection->call(fake ? "Test.child" : "Browser.getVersion", Json::object(), {}, 30000);
  if (fake) {
    std::printf("%d %d\n", child.pid(), reply.ok() ? reply.result.value("pid", 0) : 0);
  } else {
    std::printf("%d\n", reply.ok() ? child.pid() : 0);
  }
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--sleep") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (mode == "--launcher") return launcher(self_path(), {"--spawn-child"}, true);
  if (mode == "--launch" && argc > 2) return launcher(argv[2], std::vector<std::string>(argv + 3, argv + argc), false);
  if (mode == "--spawn-child") child_pid = spawn_sleeper();
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const long n = read_in(chunk, sizeof chunk);
    if (n <= 0) return 0;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = buffer.find('\0')) != std::string::npos) {
      const Json message = Json::parse(buffer.substr(0, end), nullptr, false);
      buffer.erase(0, end + 1);
      if (message.is_object()) handle(message);
    }
  }
}
