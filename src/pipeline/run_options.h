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

// The program's own folders a run writes into.
struct RunFolders {
  Text data;          // the folder of the page dump file "lswb.txt"
  Text default_save;  // the save folder when the options name none
};

struct RunOptions {
  // The address lines in order (GBK), empty entries for empty lines. Each
  // non-empty line is a product page address or a bare SKU number.
  TextArray addresses;
  Text patterns;     // the pattern configuration; empty for the defaults
  Text save_folder;  // GBK path; empty for folders.default_save
  bool attribute_images = true;
  bool description_images = true;
  bool colour_variants = false;
  int jobs = 1;     // transfers at once (1..16); 1 makes every request in turn
  int retries = 0;  // how often a failed transfer is made again (0..10)
  // An image whose file holds a whole answer of an earlier run (as the
  // folder's record says) is left as it is.
  bool skip_existing = false;
  // Each product folder gets its information file.
  bool product_metadata = false;
  Text report_file;  // the file of a report of every image (GBK path); empty for none
  SiteSettings site;
  RunFolders folders;
};

// The lines of an address box: blanks around the whole text trimmed, then
// split at every CR LF. An empty box has no lines.
TextArray address_box_lines(std::string_view box);

}  // namespace skupix
