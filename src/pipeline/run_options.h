// SPDX-License-Identifier: MIT
// What a download run is given when it starts. The front end builds the
// value once (the window from its widgets on the UI thread, the command line
// from its options and the settings file); the run never asks for any of it
// again, so nothing a user changes during a run reaches that run.
#pragma once

#include <string_view>

#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

// The most transfers a run makes at once.
inline constexpr int kMaxJobs = 16;

// The program's own folders a run writes into.
struct RunFolders {
  Text data;          // the folder of the page dump file "lswb.txt"
  Text default_save;  // the save folder when the options name none
};

// The most browser pages loading at once.
inline constexpr int kMaxPageJobs = 4;

struct RunOptions {
  // The address lines in order (GBK), empty entries for empty lines. Each
  // non-empty line is a product page address or a bare SKU number.
  TextArray addresses;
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

// The lines of an address box: blanks around the whole text trimmed, then
// split at every CR LF. An empty box has no lines.
TextArray address_box_lines(std::string_view box);

}  // namespace skupix
