// SPDX-License-Identifier: MIT
// What a run did with each product and image, as the information file of a
// product folder (商品信息.json, UTF-8) and as the report of a whole run
// (CSV, UTF-8 with a byte-order mark, one row per image).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/atomic_file.h"
#include "pipeline/run_context.h"
#include "pipeline/run_host.h"
#include "text/text.h"

namespace skupix {

struct ImageRecord {
  enum class Outcome { Saved, Failed, Skipped };
  ImageKind kind = ImageKind::Main;
  std::size_t number = 0;
  Text address;  // as requested
  Text file;     // relative to the product folder, "\"-separated
  std::uint64_t bytes = 0;
  Outcome outcome = Outcome::Failed;
  std::string reason;  // why it failed; empty otherwise
  int retries = 0;
};

// One product folder: a product page, a colour variant's page or a sheet.
struct ProductRecord {
  std::size_t line = 0;  // the address line; 0 for none
  Text page;             // the page address; empty for a sheet
  Text title;
  std::optional<Text> page_sku;
  std::optional<Text> main_sku;
  struct Variant {
    Text sku;
    Text name;
  };
  std::vector<Variant> variants;
  Text folder;  // ends in "\"; empty for a page that stood in for the product
  std::vector<ImageRecord> images;
  // Anything but Product: the shop answered with that page instead, and
  // the product has no folder and no image.
  PageKind page_kind = PageKind::Product;
  std::vector<ImageKind> patterns_gave_up;  // kinds whose images may be incomplete
  // Not empty: the page was not reached, for this reason ("HTTP 404"); the
  // product has no folder and no image.
  std::string page_failure;
};

// The outcome of a finished image from its last progress event.
ImageRecord image_record(const ProgressEvent& finished, const Text& folder, const Text& path);
// Why a finished image failed, empty when it was saved.
std::string failure_reason(const ProgressEvent& finished);

// "2026-01-31T08:09:10Z"
std::string utc_time_text(std::chrono::system_clock::time_point time);

// The information file's text.
std::string product_metadata_json(const ProductRecord& product, const std::string& run_time);
// The report's text.
std::string run_report_csv(const std::vector<ProductRecord>& products);

// The file name of the information file in a product folder.
Text product_metadata_name();

// The records of one run, as its options ask for them: each finished
// unit's information file, and the report of the whole run. The report's
// rows go to a temporary file beside it as the units finish, so a run of
// any length holds none of them; at the end that file takes the report's
// name. A file that cannot be written is reported as RecordFailed.
class RunRecords {
 public:
  explicit RunRecords(RunContext& ctx);
  ~RunRecords();
  RunRecords(const RunRecords&) = delete;
  RunRecords& operator=(const RunRecords&) = delete;
  // False when the options ask for no record: finished need not be called.
  bool wanted() const { return metadata_ || !report_file_.empty(); }
  // Every image of a unit is done.
  void finished(ProductRecord product);
  // The report of every finished unit and of the images done of those
  // still in work (after a stop).
  void write_report(std::vector<ProductRecord> unfinished);

 private:
  // The report's temporary file made, once: at the first unit's rows.
  void start_report();
  void add_to_report(const ProductRecord& product);
  void flush_report();

  RunContext& ctx_;
  bool metadata_;
  Text report_file_;
  std::string run_time_;
  std::unique_ptr<AtomicFile> report_;  // the report's temporary file, once there are rows
  std::string pending_rows_;            // rows not yet handed to it
};

}  // namespace skupix
