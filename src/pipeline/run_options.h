// SPDX-License-Identifier: MIT
// What a download run is given when it starts. The front end builds the
// value once (the window from its widgets on the UI thread, the command line
// from its options and the settings file); the run never asks for any of it
// again, so nothing a user changes during a run reaches that run.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

// The most transfers a run makes at once.
inline constexpr int kMaxJobs = 16;

// The address lines of a run, read as the run goes: it asks for the next
// line only when it has room to look ahead, so a long list, or an endless
// stream, is never held whole. Asked on the run's thread only.
class AddressSource {
 public:
  virtual ~AddressSource() = default;
  enum class Read {
    Line,     // the next line is in line
    Waiting,  // none has come within the wait (a pipe): ask again
    End,      // there are no more lines
  };
  // The next line (GBK, blanks trimmed, empty for an empty line). wait_ms:
  // how long it may wait for one to come; 0 asks without waiting.
  virtual Read next(Text& line, int wait_ms) = 0;
  // Every line, when all of them are at hand before the run (a list);
  // null for a stream.
  virtual const TextArray* all_lines() const { return nullptr; }
};

// A list of lines known from the start: the window's address box.
class AddressList final : public AddressSource {
 public:
  explicit AddressList(TextArray lines) : lines_(std::move(lines)) {}
  Read next(Text& line, int wait_ms) override;
  const TextArray* all_lines() const override { return &lines_; }

 private:
  TextArray lines_;
  std::size_t next_ = 0;
};

std::shared_ptr<AddressSource> address_list(TextArray lines);

// Cuts a text that comes in pieces into address lines: a line ends at CR
// LF, at LF and at a lone CR; the text after the last line break is a line
// only when it holds more than blanks. The lines come as they are in the
// text (a caller may convert their encoding first); trim_address then
// drops the blanks at their ends, so that a line of blanks is an empty
// line. A line longer than kMaxLine keeps its first kMaxLine bytes, so a
// text without line breaks cannot fill the memory.
class AddressLineCutter {
 public:
  static constexpr std::size_t kMaxLine = std::size_t{1} << 20;
  // Appends bytes; each line they complete goes to lines.
  void feed(std::string_view bytes, std::deque<Text>& lines);
  // The end of the text: its last line, if it ends without a line break.
  std::optional<Text> finish();

 private:
  Text current_;
  bool after_cr_ = false;  // an LF right after a CR ends no second line
};

// An address line (GBK) without the blanks at its ends: spaces, tabs and
// the full-width space.
Text trim_address(std::string_view line);

// The program's own folders a run writes into.
struct RunFolders {
  Text data;          // the folder of the page dump file "lswb.txt"
  Text default_save;  // the save folder when the options name none
};

// The most browser pages loading at once.
inline constexpr int kMaxPageJobs = 4;

struct RunOptions {
  // The address lines in order (GBK), empty entries for empty lines. Each
  // non-empty line is a product page address or a bare SKU number. Null:
  // no line. Copies of the options share the source, which one run reads.
  std::shared_ptr<AddressSource> addresses;
  Text patterns;     // the pattern configuration; empty for the defaults
  Text save_folder;  // GBK path; empty for folders.default_save
  bool attribute_images = true;
  bool description_images = true;
  bool colour_variants = false;
  // The product's main video too, into a folder of its own.
  bool main_video = false;
  int jobs = 1;     // transfers at once (1..kMaxJobs); 1 makes every request in turn
  int retries = 0;  // how often a failed transfer is made again (0..10)
  // An image whose file holds a whole answer of an earlier run (as the
  // folder's record says) is left as it is.
  bool skip_existing = false;
  // Each product folder gets its information file.
  bool product_metadata = false;
  Text report_file;  // the file of a report of every image (GBK path); empty for none
  // Product pages from a browser, as its scripts render them, instead of
  // the transfer engine; images still come through the engine.
  bool use_browser = false;
  Text browser_path;      // the browser program (GBK path); empty: one found in its usual places
  bool headless = false;  // the browser without a window
  int page_jobs = 2;      // browser pages loading at once (1..kMaxPageJobs)
  int page_interval = 3;  // seconds from one page load's start to the next's, ±30 % (0 for none)
  // A check page waits for the user to pass it in the browser (the
  // window's runs, whose browser has a window); otherwise it ends its
  // product at once.
  bool verify_in_browser = false;
  SiteSettings site;
  RunFolders folders;
};

// The lines of an address box, cut as AddressLineCutter cuts them and
// trimmed. An empty box, or one of blanks only, has no lines.
TextArray address_box_lines(std::string_view box);

}  // namespace skupix
