// SPDX-License-Identifier: MIT
// The browser as a run's page source, as front ends see it: how a run
// starts its browser from its options, whether it could, and the shop's
// sign-in in that browser. The page loads themselves are the run's own.
#pragma once

#include "browser/browser.h"
#include "pipeline/run_options.h"

namespace skupix {

// The browser a run with these options starts: its program (found in the
// usual places when the options name none), skupix's own profile folder,
// with a window unless headless.
browser::LaunchOptions browser_launch_options(const RunOptions& options);

// Whether that browser could start (NotFound, NeedsNoSandbox), without
// starting it.
[[nodiscard]] browser::Status check_browser(const RunOptions& options);

// Opens the shop's sign-in page in that browser (a cookies file of the
// options loaded into it first) and waits until the user has signed in,
// that is has left the sign-in hosts for the shop (None), or closed the
// tab or the browser (Closed, Gone), or proceed says stop (Stopped). The
// browser is closed before it returns, so that it keeps the session in its
// profile. NotFound when the shop has no known sign-in page.
[[nodiscard]] browser::Status sign_in_to_shop(const RunOptions& options, const browser::Proceed& proceed = {});

}  // namespace skupix
