// SPDX-License-Identifier: MIT
#include "app/worker_thread.h"

#include <system_error>
#include <utility>

#include "http/http_request.h"
#include "pipeline/download_worker.h"
#include "pipeline/run_context.h"
#include "text/gbk.h"

namespace skupix {

Text run_starting_text() { return gbk("正努力获，耐心等待哈！\r\n\r\n"); }
Text run_started_text() { return gbk("启动了下载\r\n"); }
Text run_stopped_text() { return gbk("执行了结束下载\r\n"); }

WorkerThread::WorkerThread(RunHost& host, RunOptions options) {
  try {
    thread_ = std::thread([this, &host, options = std::move(options)]() mutable {
      go_.wait();
      {
        // The client lives on the run's thread: its connections serve this
        // run only.
        HttpClient http;
        RunContext ctx(std::move(options), host, *control_, http);
        download_worker(ctx);
      }
      returned_.store(true);
    });
  } catch (const std::system_error&) {
    returned_.store(true);
  }
}

WorkerThread::~WorkerThread() {
  stop();
  join();
}

void WorkerThread::release() {
  if (!released_.exchange(true)) go_.count_down();
}

void WorkerThread::stop() {
  control_->stop();
  release();
}

void WorkerThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace skupix
