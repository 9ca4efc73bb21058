// SPDX-License-Identifier: MIT
// What skupix-cli writes about a run on standard error: the progress line
// while it runs and the summary at its end. Texts come out GBK, with the
// control characters of titles, addresses and paths written as "\xNN"; the
// caller converts them to the terminal's encoding.
#pragma once

#include <cstddef>
#include <string>

#include "app/run_summary.h"

namespace skupix {

// "products 2/4  images 10/34  1.2 MB  0.5 MB/s  title" (the address while
// the title is not known yet), cut to at most
// columns display columns (a GBK character of two bytes takes two columns).
std::string progress_line_text(const RunTotals& totals, std::size_t columns);

// The totals line (the address lines read, then the products, images,
// bytes and seconds), then one line per failed product or image with its
// address and the reason, then one per file besides the images that could
// not be written; every line ends in LF.
std::string summary_text(const RunSummary& summary);

}  // namespace skupix
