// SPDX-License-Identifier: MIT
// The run context's pause and stop.
#include "pipeline/run_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "pipeline/pipeline_fixture.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

// Drives a run context through its control from outside. A stop takes effect when a later step
// looks for it, and from then on logging and transfers are refused; a pause blocks the step itself
// until the control resumes.
class RunContextTest : public PipelineTest {};

TEST_F(RunContextTest, StopIsFinalAndSilencesTheLog) {
  RunContext& run = ctx();
  EXPECT_TRUE(run.log("a"));
  control_.stop();
  EXPECT_FALSE(run.stopped()) << "seen only at the next checkpoint";
  EXPECT_FALSE(run.log("b"));
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.checkpoint());
  EXPECT_EQ(host_.log_text(), "a");
  // The transfer callback sees the same stop.
  EXPECT_FALSE(run.request_args(5).proceed());
}

TEST_F(RunContextTest, PauseHoldsTheNextStepUntilResumed) {
  control_.suspend();
  std::atomic<bool> logged{false};
  std::thread worker([&logged, &run = ctx()] {
    run.log("after pause");
    logged = true;
  });
  // Gives the worker time to reach the pause; without it the checks below could pass before the
  // thread had even started.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(logged.load());
  EXPECT_EQ(host_.log_text(), "");
  control_.resume();
  // The log is read after the join, once the worker's line is surely written.
  worker.join();
  EXPECT_EQ(host_.log_text(), "after pause");
}

}  // namespace
}  // namespace skupix::testing
