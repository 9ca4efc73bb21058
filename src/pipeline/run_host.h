// SPDX-License-Identifier: MIT
// What a download run reports, to the front end that started it: the run
// log, progress events and how the run ended. What the run works with comes
// in as a RunOptions value (pipeline/run_options.h) when it starts.
//
// Every method is called on the worker thread, one call at a time. No
// method may wait for a pause: the run passes its own checkpoint before it
// calls one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_request.h"
#include "site/site_profile.h"
#include "text/text.h"

namespace skupix {

// The kinds of file a product's page gives, each into a folder of its own:
// its images, and its main video.
enum class ImageKind { Main, Attribute, Description, Video };

// One step of a run, for progress displays. Texts are GBK.
struct ProgressEvent {
  enum class Type {
    ProductStarted,   // line, address
    ProductFinished,  // line, address
    ImageStarted,     // line, kind, number, count, address
    // As ImageStarted, plus bytes, saved, status, error, message, retries,
    // skipped, empty_answer.
    ImageFinished,
    // Once when the run has read the address text, one per line, before the
    // first ProductStarted: line, address (empty for an empty line).
    ProductQueued,
    // A product or colour-variant page has been requested: line, variant,
    // address, status, error, message, title, page_kind,
    // patterns_gave_up. A product's own page comes before its variants'
    // pages. A page that was not reached (no response, or a status outside
    // 2xx) has no title, and neither it nor its variants get a folder.
    PageFetched,
    // A failed transfer is made again after a pause: line, address, status,
    // error, retries (this retry's number); for an image also kind, number,
    // count (number 0 for a page).
    Retrying,
    // The folder of a product's or colour variant's images is decided: line,
    // variant, address (the page), folder. Before the unit's first image.
    FolderChosen,
    // A file the run writes besides the images (the page dump, a product's
    // information file, the report) could not be written: path, write_error.
    // The run goes on, and it counts as not wholly successful. The report's
    // comes last, also after a stop.
    RecordFailed,
    // The browser shows a check page and waits for the user to pass it
    // there: line, address, waiting (true when the wait begins, false when
    // it ends).
    Verification,
    // A long transfer's body is coming in (the main video's, a few times a
    // second): as ImageStarted, plus bytes (of the whole file so far, a
    // resumed part included) and total (its length, 0 while unknown).
    ImageProgress,
  };
  Type type = Type::ProductStarted;
  std::size_t line = 0;     // 1-based line of the address text
  std::size_t variant = 0;  // 0 for the product itself, else the colour variant's number
  Text address;             // the product page or the image address
  ImageKind kind = ImageKind::Main;
  std::size_t number = 0;   // 1-based number of the image within its kind
  std::size_t count = 0;    // images of that kind on the sheet
  std::uint64_t bytes = 0;  // bytes written to the image file
  std::uint64_t total = 0;  // ImageProgress: the file's whole length, 0 while unknown
  bool saved = false;       // a 2xx response whose body is in the file
  int status = 0;           // HTTP status, 0 without a response
  HttpError error = HttpError::None;
  std::string message{};  // the transfer's description of the error; empty for None
  Text title{};           // PageFetched: the page's sanitised title
  // PageFetched: what the answer was; anything but Product (the shop's
  // sign-in page, a check, its rate limit or block page, a script shell)
  // stood in for the product, and the unit was skipped.
  PageKind page_kind = PageKind::Product;
  // PageFetched: the image kinds whose pattern gave up on the page, so that
  // their images may be incomplete.
  std::vector<ImageKind> patterns_gave_up{};
  int retries = 0;       // retries made (Retrying: the one about to be made)
  bool skipped = false;  // the file was already there and was not requested
  // ImageFinished: a 2xx answer that brought no byte; it counts as failed
  // and no file is written for it.
  bool empty_answer = false;
  int write_error = 0;   // errno value of a failed write of the image file, 0 for none
  Text folder{};         // FolderChosen: the folder (GBK path ending in "\\")
  Text path{};           // RecordFailed: the file (GBK path)
  bool waiting = false;  // Verification: the wait begins (true) or ends
  // PageFetched: the browser gave no page (it did not start, went away,
  // or the page did not load); message says why.
  bool browser_failed = false;
};

class RunHost {
 public:
  virtual ~RunHost() = default;

  // Appends a text to the run log; the text carries its own line breaks.
  virtual void log(std::string_view text) = 0;
  // After the completion line of a run that was not stopped.
  virtual void run_finished() = 0;
  // The run stopped because the save folder's disk is full or read-only;
  // the log already says so. No completion line follows.
  virtual void save_failed(const Text& /*save_folder*/) {}
  virtual void progress(const ProgressEvent&) {}
};

}  // namespace skupix
