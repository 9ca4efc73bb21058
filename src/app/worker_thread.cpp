// SPDX-License-Identifier: MIT
#include "app/worker_thread.h"

#include <mutex>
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

WorkerThread::WorkerThread(RunHost& host, SiteSettings site, RunFolders folders) {
  try {
    thread_ = std::thread([this, &host, site = std::move(site), folders = std::move(folders)]() mutable {
      {
        std::unique_lock lock(go_mutex_);
        // The predicate is read under the mutex, so a release() that came before this wait is
        // still seen.
        go_.wait(lock, [this] { return released_; });
      }
      {
        // The client lives on the run's thread: its connections serve this
        // run only.
        HttpClient http;
        RunContext ctx(host, *control_, std::move(site), http, std::move(folders));
        download_worker(ctx);
      }
      returned_.store(true);
    });
  } catch (const std::system_error&) {
    // No thread will set this flag, so it is set here; otherwise returned() would stay false.
    returned_.store(true);
  }
}

WorkerThread::~WorkerThread() {
  // stop() also opens the gate; without that, join() would wait for ever on a thread never
  // released.
  stop();
  join();
}

void WorkerThread::release() {
  {
    const std::lock_guard lock(go_mutex_);
    if (released_) return;
    released_ = true;
  }
  go_.notify_one();
}

void WorkerThread::stop() {
  // Stop is set before the gate opens, so a held run finds it from the start.
  control_->stop();
  release();
}

void WorkerThread::join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace skupix
