// SPDX-License-Identifier: MIT
// Start, pause, resume and stop of download runs, the same for every front
// end: each run goes on a thread of its own with the options it was started
// with, reports to its host (pipeline/run_host.h), and is paused and stopped
// through its WorkerControl, never from outside its thread. The session
// writes the run log's lines of these steps itself, through the log sink it
// was made with, on the calling thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "pipeline/run_host.h"
#include "pipeline/run_options.h"
#include "pipeline/worker_control.h"

namespace skupix {

class RunSession {
 public:
  using LogSink = std::function<void(std::string_view)>;

  explicit RunSession(LogSink log);
  // Stops every run and waits for their threads.
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // Starts a run: the starting line, the run's thread (held at its start),
  // the started line, then before_release on this thread (a window's own
  // changes, which thus come before anything the run writes), then the run
  // begins. A run that has not returned yet is told to stop first: at most
  // one runs at a time. host outlives the run's thread. A thread that
  // cannot be made is not told apart: the lines are written and the
  // session reads as not running.
  void start(RunOptions options, std::shared_ptr<RunHost> host, const std::function<void()>& before_release = {});
  // Pauses and resumes the current run, each with its log line; without a
  // run only the line is written.
  void pause();
  void resume();
  // Holds the current run still at its next checkpoint and lets it go
  // again, without a log line (while a stop waits for the user's answer).
  void hold();
  void let_go();
  // Stops the current run without waiting for its thread, which may be
  // waiting for the calling thread; after_stop runs before the stop line.
  void stop(const std::function<void()>& after_stop = {});

  // True while the current run's thread has not returned.
  bool running() const;
  // True when no run's thread, current or stopped earlier, is still in its
  // body. A front end whose host needs its own thread to serve the run keeps
  // serving until this holds.
  bool threads_returned() const;
  // Waits for the current run's thread. Only for callers whose host does
  // not need the waiting thread to serve the run.
  void wait();
  // The control of the current (most recently started) run, or null.
  std::shared_ptr<WorkerControl> worker_control() const;

 private:
  struct Run;
  // Joins the stopped runs whose threads have returned.
  void reap_finished();

  LogSink log_;
  std::unique_ptr<Run> current_;
  std::vector<std::unique_ptr<Run>> finished_;  // stopped runs still unwinding
};

}  // namespace skupix
