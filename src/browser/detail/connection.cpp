// SPDX-License-Identifier: MIT
#include "browser/detail/connection.h"

#include <vector>

#include "browser/detail/budget.h"

namespace skupix::browser_detail {

using browser::BrowserError;

// Carries commands and events over one channel with two threads. Callers queue text under m_ and
// the write thread sends it; the read thread splits the byte stream at NUL bytes, parses each
// message, then hands a reply to the handler stored under its id or an event to the subscriptions
// of its session. Handlers run with m_ released, so they may call send, subscribe or unsubscribe.
// Until start() has run, send() answers Gone. When the channel ends, gone() fails whatever is
// still pending.
Connection::Connection(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

Connection::~Connection() { close(); }

void Connection::start() {
  {
    std::lock_guard lock(m_);
    // Set before the threads exist, because the write thread returns at once when it finds alive_
    // false.
    alive_ = true;
  }
  reader_ = std::thread([this] { read_loop(); });
  writer_ = std::thread([this] { write_loop(); });
}

void Connection::close() {
  {
    std::lock_guard lock(m_);
    // Changed under the lock so that the write thread cannot test its condition, miss the
    // notification and then sleep through the join.
    closing_ = true;
  }
  cv_.notify_all();
  // Makes a blocked channel read return; without it the join of the read thread could wait
  // forever.
  channel_->shut();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  gone();
}

bool Connection::alive() const {
  std::lock_guard lock(m_);
  return alive_;
}

bool Connection::wait_gone(int timeout_ms) {
  std::unique_lock lock(m_);
  // send() notifies the same condition variable, so the predicate filters out wake-ups for queued
  // commands. The result is true at once if the connection was never started.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !alive_; });
}

std::int64_t Connection::send(const std::string& method, Json params, const std::string& session,
                              ReplyHandler handler) {
  std::int64_t id = 0;
  bool refused = false;
  {
    std::lock_guard lock(m_);
    // A refused command uses up an id too, so no two calls return the same one.
    id = next_id_++;
    if (!alive_) {
      refused = true;
    } else {
      Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
      if (!session.empty()) message["sessionId"] = session;
      std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
      text.push_back('\0');
      queue_.push_back(std::move(text));
      // Stored under the same lock as the queued text, so the answer cannot arrive before its
      // handler is known. Without a handler there is no entry, and dispatch() drops the answer.
      if (handler) pending_.emplace(id, std::move(handler));
    }
  }
  if (refused) {
    // Runs on the calling thread, before send() returns.
    if (handler) handler(Reply{BrowserError::Gone, "the browser is gone", {}});
    return id;
  }
  cv_.notify_all();
  return id;
}

Reply Connection::call(const std::string& method, Json params, const std::string& session, int timeout_ms,
                       const browser::Proceed& proceed) {
  // Shared between call() and its reply handler, which may still run after call() has given up:
  // dispatch() can already have taken the handler out of pending_.
  struct Waiting {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Reply reply;
  };
  auto waiting = std::make_shared<Waiting>();
  const std::int64_t id = send(method, std::move(params), session, [waiting](Reply reply) {
    {
      std::lock_guard lock(waiting->m);
      waiting->reply = std::move(reply);
      waiting->done = true;
    }
    waiting->cv.notify_all();
  });
  Budget budget(timeout_ms, proceed);
  std::unique_lock lock(waiting->m);
  for (;;) {
    if (waiting->done) return std::move(waiting->reply);
    // Released so that the reply handler can store an answer during the check. That is why done is
    // tested again below: an answer that came meanwhile wins over a timeout or stop.
    lock.unlock();
    const BrowserError e = budget.check();
    lock.lock();
    if (waiting->done) return std::move(waiting->reply);
    if (e != BrowserError::None) {
      lock.unlock();
      {
        std::lock_guard connection_lock(m_);
        // An answer that comes later finds no entry and is ignored. waiting->m was released first,
        // so the two mutexes are never held together.
        pending_.erase(id);
      }
      return Reply{e, e == BrowserError::Stopped ? "stopped" : method + ": no answer in time", {}};
    }
    waiting->cv.wait_for(lock, budget.slice(), [&] { return waiting->done; });
  }
}

int Connection::subscribe(const std::string& session, EventHandler handler) {
  std::lock_guard lock(m_);
  const int token = next_token_++;
  subscriptions_.emplace(token, Subscription{session, std::make_shared<EventHandler>(std::move(handler))});
  return token;
}

void Connection::unsubscribe(int token) {
  std::lock_guard lock(m_);
  // Does not wait for a running handler. deliver() may have copied the pointer already, so the
  // handler can still be called once after this returns.
  subscriptions_.erase(token);
}

void Connection::read_loop() {
  std::string buffer;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const long n = channel_->read(chunk.data(), chunk.size());
    if (n <= 0) break;
    // The bytes kept from earlier reads hold no NUL, so the search begins at the new ones. With
    // "ab" kept and "c\0de" read, start is 2, the NUL is found at 3, "abc" is dispatched and "de"
    // stays for the next read.
    std::size_t start = buffer.size();
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (;;) {
      const std::size_t end = buffer.find('\0', start);
      if (end == std::string::npos) break;
      dispatch(buffer.substr(from, end - from));
      from = end + 1;
      start = from;
    }
    buffer.erase(0, from);
  }
  gone();
}

void Connection::write_loop() {
  for (;;) {
    std::string text;
    {
      std::unique_lock lock(m_);
      cv_.wait(lock, [&] { return closing_ || !alive_ || !queue_.empty(); });
      // Commands still queued at this point are dropped unsent.
      if (closing_ || !alive_) return;
      text = std::move(queue_.front());
      queue_.pop_front();
    }
    // Written without the lock, so a slow channel does not hold up send() or the read thread.
    if (!channel_->write(text)) {
      // The reading side sees the end too and fails every caller.
      channel_->shut();
      return;
    }
  }
}

void Connection::dispatch(const std::string& text) {
  // With exceptions turned off, malformed text gives a discarded value, which is not an object and
  // is left out by the next test.
  const Json message = Json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  try {
    if (const auto id = message.find("id"); id != message.end() && id->is_number_integer()) {
      ReplyHandler handler;
      {
        std::lock_guard lock(m_);
        const auto it = pending_.find(id->get<std::int64_t>());
        if (it == pending_.end()) return;  // a caller that gave up
        handler = std::move(it->second);
        pending_.erase(it);
      }
      Reply reply;
      if (const auto error = message.find("error"); error != message.end()) {
        reply.error = BrowserError::Protocol;
        reply.message = error->is_object() ? error->value("message", std::string("error")) : error->dump();
      } else {
        reply.result = message.value("result", Json::object());
      }
      handler(std::move(reply));
      return;
    }
    const std::string method = message.value("method", std::string());
    if (method.empty()) return;
    const std::string session = message.value("sessionId", std::string());
    const Json params = message.value("params", Json::object());
    deliver(session, method, params);
    // The detach event arrives without a session of its own, so it is delivered a second time to
    // the handlers of the session named in its parameters.
    if (session.empty() && method == "Target.detachedFromTarget") {
      deliver(params.value("sessionId", std::string()), method, params);
    }
  } catch (const Json::exception&) {
    // A message of an unexpected shape: left out.
  }
}

void Connection::deliver(const std::string& session, const std::string& method, const Json& params) {
  // Copies the pointers under the lock, so a handler may subscribe or unsubscribe while the calls
  // are made.
  std::vector<std::shared_ptr<EventHandler>> handlers;
  {
    std::lock_guard lock(m_);
    for (const auto& [token, s] : subscriptions_) {
      if (s.session == session) handlers.push_back(s.handler);
    }
  }
  for (const auto& h : handlers) {
    try {
      (*h)(method, params);
    } catch (const std::exception&) {
      // A handler's failure stays with that handler.
    }
  }
}

void Connection::gone() {
  std::map<std::int64_t, ReplyHandler> pending;
  std::vector<std::shared_ptr<EventHandler>> handlers;
  {
    std::lock_guard lock(m_);
    if (!alive_ && pending_.empty() && subscriptions_.empty()) return;
    // Only the call that ends a live connection notifies the subscribers; a later one, as from
    // close(), does not repeat the event.
    const bool was_alive = alive_;
    alive_ = false;
    // Emptying the map under the lock means that no reply handler can be called both here and by
    // dispatch().
    pending.swap(pending_);
    queue_.clear();
    if (was_alive) {
      for (const auto& [token, s] : subscriptions_) handlers.push_back(s.handler);
    }
  }
  cv_.notify_all();
  // The sessions hear of it first, so that a caller whose answer is Gone
  // finds its tab gone too.
  for (const auto& h : handlers) {
    try {
      (*h)(kGoneEvent, Json::object());
    } catch (const std::exception&) {
    }
  }
  for (auto& [id, handler] : pending) handler(Reply{BrowserError::Gone, "the browser is gone", {}});
}

}  // namespace skupix::browser_detail
