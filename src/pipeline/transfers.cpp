// SPDX-License-Identifier: MIT
#include "pipeline/transfers.h"

#include <utility>

#include "http/transfer_engine.h"

namespace skupix {

namespace {

// Forwards the scheduler's calls to a TransferEngine owned by each EngineTransfers, and its clock
// reads to the standard clocks.
class EngineTransfers final : public Transfers {
 public:
  explicit EngineTransfers(int connections_per_origin) : engine_(connections_per_origin) {}
  void start(std::string address, const HttpRequestArgs& args, Done done) override {
    engine_.start(std::move(address), args, std::move(done));
  }
  std::size_t active() const override { return engine_.active(); }
  std::size_t shared_room(std::string_view address, std::span<const std::string> connect_to) const override {
    // Room is asked for only when the engine multiplexes to this origin; otherwise the 0 keeps
    // room on new connections from being counted as shared.
    return engine_.multiplexes(address, connect_to) ? engine_.room(address, connect_to) : 0;
  }
  bool run(const std::function<bool()>& proceed, int wait_ms) override { return engine_.run(proceed, wait_ms); }
  void abandon_all() override { engine_.abandon_all(); }

 private:
  TransferEngine engine_;
};

class SystemRunClock final : public RunClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  std::chrono::system_clock::time_point calendar_now() override { return std::chrono::system_clock::now(); }
  // Sleeping on the control lets stop() end the wait early; a suspend or resume leaves its length
  // unchanged.
  void wait(WorkerControl& control, int ms) override { control.sleep(ms); }
};

}  // namespace

std::unique_ptr<Transfers> engine_transfers(int connections_per_origin) {
  return std::make_unique<EngineTransfers>(connections_per_origin);
}

RunClock& system_run_clock() {
  // Built on the first call, which C++ makes thread-safe, and then shared by all callers; it has
  // no state of its own.
  static SystemRunClock clock;
  return clock;
}

}  // namespace skupix
