// SPDX-License-Identifier: MIT
#include "cli/run_report.h"

#include <cstdio>

#include "text/gbk.h"
#include "text/text.h"

namespace skupix {

namespace {

// Turns the counters and failure records of a run into GBK text: one line cut to a column width
// for progress, and a report of several lines for the end. Both format their numbers into a fixed
// buffer and append titles, addresses and paths as strings afterwards, so the length of such a
// text never meets the buffer's limit. These texts pass through escape_controls first, so a line
// feed inside a title cannot split a line.
std::string megabytes(std::uint64_t bytes) {
  char out[32];
  // Decimal megabytes: 1234567 bytes give "1.2".
  std::snprintf(out, sizeof out, "%.1f", static_cast<double>(bytes) / 1e6);
  return out;
}

// The longest start of a GBK text that fits in columns, cut between
// characters.
std::string fit_columns(const std::string& text, std::size_t columns) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = char_width(text, end);
    // Bytes count as columns here. With 5 columns and three two-byte characters the cut falls at
    // 4, as the third would end at 6.
    if (end + width > columns) break;
    end += width;
  }
  return text.substr(0, end);
}

// "main images of ", for a failure that concerns one kind on a page.
std::string kind_words(ImageKind kind) {
  switch (kind) {
    case ImageKind::Main:
      return "main images of ";
    case ImageKind::Attribute:
      return "attribute images of ";
    case ImageKind::Description:
      return "description images of ";
    case ImageKind::Video:
      return "the video of ";
  }
  return {};
}

}  // namespace

std::string progress_line_text(const RunTotals& t, std::size_t columns) {
  char head[160];
  // Failed images count as settled: 8 saved and 2 failed of 34 show as 10/34.
  std::snprintf(head, sizeof head, "products %zu/%zu  images %zu/%zu  %s MB  %s MB/s", t.products_settled, t.products,
                t.images_saved + t.images_failed, t.images, megabytes(t.bytes).c_str(),
                megabytes(static_cast<std::uint64_t>(t.bytes_per_second)).c_str());
  std::string line = head;
  // The address stands in until the page gives the title.
  const Text& current = t.current_title.empty() ? t.current_address : t.current_title;
  if (!current.empty()) line += "  " + escape_controls(current);
  // Cut after escaping, because an escaped control character takes four columns.
  return fit_columns(line, columns);
}

std::string summary_text(const RunSummary& summary) {
  const RunTotals t = summary.totals();
  char head[256];
  std::snprintf(head, sizeof head,
                "skupix-cli: %zu line%s; products %zu done, %zu failed, %zu skipped; images %zu saved, %zu failed; "
                "%ju bytes; %.2f seconds\n",
                t.lines, t.lines == 1 ? "" : "s", t.products_done, t.products_failed, t.products_skipped,
                t.images_saved, t.images_failed, static_cast<std::uintmax_t>(t.bytes), t.seconds);
  std::string out = head;
  // A run with neither skipped images nor retries gets no second line.
  if (t.images_skipped > 0 || t.retries > 0) {
    // Images already there, and how often a failed transfer was made again.
    out += "skupix-cli: " + std::to_string(t.images_skipped) + " images already there; " + gbk("重试 ") +
           std::to_string(t.retries) + gbk(" 次") + "\n";
  }
  for (const FailedItem& f : summary.failures()) {
    out += "  line " + std::to_string(f.line) + (f.image ? " image " : " ");
    if (f.reason.pattern_gave_up) out += kind_words(f.kind);
    out += escape_controls(f.address) + ": " + reason_text(f.reason) + "\n";
  }
  // Failures beyond those kept in the list appear only as this number.
  if (const std::size_t more = summary.failures_not_kept(); more > 0) {
    out += "  and " + std::to_string(more) + " more failures\n";
  }
  for (const RecordFailure& f : summary.record_failures()) {
    out += "  " + escape_controls(f.path) + ": " +
           reason_text(FailureReason{.not_written = true, .write_error = f.write_error}) + "\n";
  }
  return out;
}

}  // namespace skupix
