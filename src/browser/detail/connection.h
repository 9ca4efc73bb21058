// SPDX-License-Identifier: MIT
// One DevTools protocol connection over a channel: JSON messages each ended
// by a NUL byte. Commands carry an id that their answer repeats; events
// carry the sessionId of the tab they belong to (none for the browser's
// own). A reading thread parses and hands out, a writing thread sends, so
// neither an event handler nor a caller ever waits on the channel.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "browser/browser.h"
#include "browser/detail/process.h"

namespace skupix::browser_detail {

using Json = nlohmann::json;

struct Reply {
  browser::BrowserError error = browser::BrowserError::None;
  std::string message;
  Json result;  // the answer's "result" object
  bool ok() const { return error == browser::BrowserError::None; }
};

// The method a session's handlers get, with empty parameters, once the
// connection is gone.
inline constexpr const char* kGoneEvent = "skupix.connectionGone";

using EventHandler = std::function<void(const std::string& method, const Json& params)>;
using ReplyHandler = std::function<void(Reply)>;

class Connection {
 public:
  explicit Connection(std::shared_ptr<Channel> channel);
  ~Connection();  // close()
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start();
  // Ends the connection: every waiting caller and reply handler gets Gone,
  // the channel is shut, both threads joined. Not from a handler.
  void close();
  bool alive() const;
  // Waits up to timeout_ms for the channel to end by itself.
  bool wait_gone(int timeout_ms);

  // Queues a command and returns its id. The handler (if any) runs on the
  // reading thread with the answer, or with Gone when none will come.
  std::int64_t send(const std::string& method, Json params = Json::object(), const std::string& session = {},
                    ReplyHandler handler = {});
  // Sends and waits for the answer: Timeout after timeout_ms, Stopped when
  // proceed says so, Gone when the browser goes away first.
  Reply call(const std::string& method, Json params = Json::object(), const std::string& session = {},
             int timeout_ms = 30000, const browser::Proceed& proceed = {});

  // Handlers of a session ("" for the browser's own events) run on the
  // reading thread, in the order the events came. A session's handlers also
  // get the browser's Target.detachedFromTarget for that session.
  int subscribe(const std::string& session, EventHandler handler);
  void unsubscribe(int token);

 private:
  void read_loop();
  void write_loop();
  void dispatch(const std::string& message);
  void deliver(const std::string& session, const std::string& method, const Json& params);
  void gone();

  std::shared_ptr<Channel> channel_;
  std::thread reader_;
  std::thread writer_;

  mutable std::mutex m_;
  std::condition_variable cv_;  // the writer's queue, and the end
  bool alive_ = false;
  bool closing_ = false;
  std::int64_t next_id_ = 1;
  std::map<std::int64_t, ReplyHandler> pending_;
  std::deque<std::string> queue_;
  int next_token_ = 1;
  struct Subscription {
    std::string session;
    std::shared_ptr<EventHandler> handler;
  };
  std::map<int, Subscription> subscriptions_;
};

}  // namespace skupix::browser_detail
