// SPDX-License-Identifier: MIT
#include "support/fake_transfers.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace skupix::testing {

namespace {

// A fixed start, so that dates a test names are reached the same way each run.
const std::chrono::steady_clock::time_point kSteadyStart{std::chrono::hours(1000)};
const std::chrono::system_clock::time_point kCalendarStart = std::chrono::sys_days{std::chrono::year{2026} / 1 / 31};

}  // namespace

// Both clocks add the same elapsed time to their own start, so they move in step.
std::chrono::steady_clock::time_point ManualClock::now() { return kSteadyStart + elapsed(); }

std::chrono::system_clock::time_point ManualClock::calendar_now() { return kCalendarStart + elapsed(); }

void ManualClock::wait(WorkerControl& control, int ms) {
  if (!control.stop_requested()) advance(std::chrono::milliseconds(ms));
}

void ManualClock::advance(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  elapsed_ += by;
}

std::chrono::milliseconds ManualClock::elapsed() const {
  std::lock_guard lock(mutex_);
  return elapsed_;
}

// Works without threads: transfers wait in pending_ until run moves the clock to their due time.
// pending_ has no lock, so one object belongs to one thread at a time; the shop's shared state has
// its own mutex.
class FakeTransfers final : public Transfers {
 public:
  explicit FakeTransfers(FakeShop& shop) : shop_(shop) {}

  void start(std::string address, const HttpRequestArgs& args, Done done) override {
    // The answer is picked at the start, so with several answers for an address the order of
    // starts decides, not the order of ends.
    FakeAnswer a = shop_.answer(address, args);
    const auto due = shop_.clock_.elapsed() + std::chrono::milliseconds(a.delay_ms);
    pending_.push_back({std::move(address), args.body_sink, std::move(a), due, next_++, std::move(done)});
  }
  std::size_t active() const override { return pending_.size(); }
  std::size_t shared_room(std::string_view address, std::span<const std::string>) const override {
    std::vector<std::string_view> in_flight;
    for (const Pending& p : pending_) in_flight.push_back(p.address);
    return shop_.shared_room(address, in_flight);
  }

  // Delivers at most one transfer per call, the earliest due. False means that proceed refused,
  // and the pending transfers were dropped without their done being called.
  bool run(const std::function<bool()>& proceed, int wait_ms) override {
    if (!proceed()) {
      abandon_all();
      return false;
    }
    const auto now = shop_.clock_.elapsed();
    const auto first = std::min_element(pending_.begin(), pending_.end(), [](const Pending& a, const Pending& b) {
      // The serial breaks ties, so transfers due at the same moment end in the order they started.
      return a.due < b.due || (a.due == b.due && a.serial < b.serial);
    });
    // At 100 ms with wait_ms 50, a transfer due at 160 only moves the clock to 150; one due at 130
    // moves it to 130 and is delivered.
    if (first == pending_.end() || first->due > now + std::chrono::milliseconds(wait_ms)) {
      shop_.clock_.advance(std::chrono::milliseconds(wait_ms));
      return true;
    }
    if (first->due > now) shop_.clock_.advance(first->due - now);
    // Taken out before done runs, as done may start another transfer and so change pending_. ended
    // comes first too, or that new transfer would count on top of this one in the peak.
    Pending p = std::move(*first);
    pending_.erase(first);
    shop_.ended();
    p.done(respond(p));
    return true;
  }

  void abandon_all() override {
    // Each start counted one transfer in flight, so each dropped one must be taken off again.
    for (std::size_t i = 0; i < pending_.size(); ++i) shop_.ended();
    pending_.clear();
  }

 private:
  struct Pending {
    std::string address;
    BodySink* sink;
    FakeAnswer answer;
    std::chrono::milliseconds due;
    std::size_t serial;
    Done done;
  };

  static HttpResponse respond(const Pending& p) {
    HttpResponse r;
    r.error = p.answer.error;
    r.final_url = p.answer.final_url.empty() ? p.address : p.answer.final_url;
    if (r.error != HttpError::None) {
      r.message = "fake transfer error";
      if (p.sink != nullptr) p.sink->restart();
      return r;
    }
    r.status = p.answer.status;
    // The last CR LF is the empty line that ends the header block.
    r.headers = "Content-Type: " + p.answer.content_type + "\r\n" + p.answer.extra_headers + "\r\n";
    r.body_bytes = p.answer.body.size();
    if (p.sink != nullptr) {
      p.sink->restart();
      p.sink->write(p.answer.body);
    } else {
      r.body = p.answer.body;
    }
    return r;
  }

  FakeShop& shop_;
  std::vector<Pending> pending_;
  std::size_t next_ = 0;
};

void FakeShop::serve(const std::string& address, std::vector<FakeAnswer> answers) {
  std::lock_guard lock(mutex_);
  table_[address] = std::move(answers);
  // Starts the count afresh, so a new list begins with its first answer even if the address was
  // asked before.
  asked_[address] = 0;
}

void FakeShop::otherwise(FakeAnswer answer) {
  std::lock_guard lock(mutex_);
  otherwise_ = std::move(answer);
}

void FakeShop::multiplex(const std::string& prefix, std::size_t streams) {
  std::lock_guard lock(mutex_);
  multiplexed_ = prefix;
  streams_ = streams;
}

std::size_t FakeShop::shared_room(std::string_view address, const std::vector<std::string_view>& in_flight) const {
  std::lock_guard lock(mutex_);
  if (multiplexed_.empty() || !address.starts_with(multiplexed_)) return 0;
  const auto there = static_cast<std::size_t>(std::count_if(
      in_flight.begin(), in_flight.end(), [this](std::string_view a) { return a.starts_with(multiplexed_); }));
  // With 100 streams and 3 transfers under the prefix, 97 are left. The comparison keeps the
  // unsigned difference from wrapping.
  return streams_ > there ? streams_ - there : 0;
}

void FakeShop::attach(RunContext& ctx) {
  ctx.set_clock(clock_);
  // The factory keeps a pointer to this shop, which must outlive the run's use of it.
  ctx.set_transfers([this](int) { return std::make_unique<FakeTransfers>(*this); });
}

FakeAnswer FakeShop::answer(const std::string& address, const HttpRequestArgs& args) {
  std::lock_guard lock(mutex_);
  // The clock's mutex is taken inside the shop's; the clock never calls the shop, so the order
  // cannot be reversed.
  requests_.push_back({address, clock_.elapsed(), args.headers != nullptr ? *args.headers : std::string(),
                       args.max_body_bytes, args.deadline_seconds, args.keep_partial_body});
  peak_ = std::max(peak_, ++in_flight_);
  const auto found = table_.find(address);
  if (found == table_.end() || found->second.empty()) return otherwise_;
  const std::size_t n = asked_[address]++;
  // With two answers the requests get the first, the second, and then the second again.
  return found->second[std::min(n, found->second.size() - 1)];
}

void FakeShop::ended() {
  std::lock_guard lock(mutex_);
  --in_flight_;
}

std::vector<FakeRequest> FakeShop::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeShop::addresses() const {
  std::vector<std::string> out;
  // requests locks and returns a copy; locking mutex_ here as well would deadlock.
  for (const FakeRequest& r : requests()) out.push_back(r.address);
  return out;
}

std::size_t FakeShop::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace skupix::testing
