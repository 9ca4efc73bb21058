// SPDX-License-Identifier: MIT
#include "app/run_session.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "http/http_request.h"
#include "pipeline/download_worker.h"
#include "pipeline/run_context.h"
#include "text/gbk.h"

namespace skupix {

// One run on its thread. The thread waits at its start until released, so
// that whoever starts it writes its own lines first; the wait is a mutex and
// a condition variable, which never lose a wake-up.
struct RunSession::Run {
  Run(RunOptions options, std::shared_ptr<RunHost> run_host) : host(std::move(run_host)) {
    try {
      thread = std::thread([this, options = std::move(options)]() mutable {
        {
          std::unique_lock lock(mutex);
          go.wait(lock, [this] { return released; });
        }
        {
          // The client lives on the run's thread: its connections serve this
          // run only. A run stopped before it began finds itself stopped and
          // returns without writing anything.
          HttpClient http;
          RunContext ctx(std::move(options), *host, *control, http);
          download_worker(ctx);
        }
        returned.store(true);
      });
    } catch (const std::system_error&) {
      returned.store(true);
    }
  }
  ~Run() {
    stop();
    join();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void release() {
    std::lock_guard lock(mutex);
    released = true;
    go.notify_all();
  }
  void stop() {
    control->stop();
    release();
  }
  void join() {
    if (thread.joinable()) thread.join();
  }

  std::shared_ptr<RunHost> host;
  std::shared_ptr<WorkerControl> control = std::make_shared<WorkerControl>();
  std::mutex mutex;
  std::condition_variable go;
  bool released = false;
  std::atomic<bool> returned{false};
  std::thread thread;  // last: the thread reads the members above
};

RunSession::RunSession(LogSink log) : log_(std::move(log)) {}

RunSession::~RunSession() {
  if (current_) finished_.push_back(std::move(current_));
  for (const auto& run : finished_) run->stop();
  finished_.clear();  // joins each thread
}

void RunSession::reap_finished() {
  // A thread that has left its body is joined without a wait.
  std::erase_if(finished_, [](const std::unique_ptr<Run>& run) { return run->returned.load(); });
}

void RunSession::start(RunOptions options, std::shared_ptr<RunHost> host, const std::function<void()>& before_release) {
  log_(gbk("正努力获，耐心等待哈！\r\n\r\n"));
  reap_finished();
  if (current_) {
    // A run that has not returned yet (it may just be leaving after its last
    // button state) is told to stop.
    if (!current_->returned.load()) current_->stop();
    finished_.push_back(std::move(current_));
  }
  current_ = std::make_unique<Run>(std::move(options), std::move(host));
  log_(gbk("启动了下载\r\n"));
  if (before_release) before_release();
  current_->release();
}

void RunSession::pause() {
  hold();
  log_(gbk("执行了暂停下载功能\r\n"));
}

void RunSession::resume() {
  let_go();
  log_(gbk("执行了继续下载功能\r\n"));
}

void RunSession::hold() {
  if (current_) current_->control->suspend();
}

void RunSession::let_go() {
  if (current_) current_->control->resume();
}

void RunSession::stop(const std::function<void()>& after_stop) {
  // The run unwinds by itself; its thread is joined later, never here.
  if (current_) current_->stop();
  if (after_stop) after_stop();
  log_(gbk("执行了结束下载\r\n"));
}

bool RunSession::running() const { return current_ && !current_->returned.load(); }

bool RunSession::threads_returned() const {
  if (running()) return false;
  for (const auto& run : finished_) {
    if (!run->returned.load()) return false;
  }
  return true;
}

void RunSession::wait() {
  if (current_) current_->join();
}

std::shared_ptr<WorkerControl> RunSession::worker_control() const { return current_ ? current_->control : nullptr; }

}  // namespace skupix
