// SPDX-License-Identifier: MIT
#include "pipeline/detail/run_records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/atomic_file.h"
#include "fs/files.h"
#include "pipeline/failure_reason.h"
#include "text/gbk.h"

namespace skupix {

namespace {

bool is_success_status(int status) { return status >= 200 && status <= 299; }

const char* kind_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::Main:
      return "main";
    case ImageKind::Attribute:
      return "attribute";
    case ImageKind::Description:
      return "description";
    case ImageKind::Video:
      return "video";
  }
  return "main";
}

const char* outcome_name(ImageRecord::Outcome outcome) {
  switch (outcome) {
    case ImageRecord::Outcome::Saved:
      return "saved";
    case ImageRecord::Outcome::Skipped:
      return "skipped";
    case ImageRecord::Outcome::Failed:
      return "failed";
  }
  return "failed";
}

std::string u8(const Text& t) { return gbk_to_utf8(t); }

// A path below a product folder, "/"-separated.
std::string relative_file(const Text& file) {
  std::string out = u8(file);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// A whole path in this system's form.
std::string native_file(const Text& path) {
  const std::u8string s = native_path(path).u8string();
  return {s.begin(), s.end()};
}

// A CSV field (UTF-8). A spreadsheet may take a cell that starts with "=",
// "+", "-", "@", a tab or a CR for a formula, so such a cell gets a "'" in
// front; control characters are written as "\xNN"; a field holding a
// separator or a quote is quoted.
std::string csv_field(const std::string& s) {
  std::string out;
  if (!s.empty() && std::string_view("=+-@\t\r").find(s.front()) != std::string_view::npos) out = "'";
  out += escape_utf8_controls(s);
  if (out.find_first_of(",\"") == std::string::npos) return out;
  std::string quoted = "\"";
  for (const char c : out) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string gave_up_reason() { return reason_text(FailureReason{.pattern_gave_up = true}); }

}  // namespace

std::string failure_reason(const ProgressEvent& e) {
  FailureReason reason{.status = e.status, .error = e.error};
  if (e.error == HttpError::None) {
    if (e.empty_answer) {
      reason.empty_answer = true;
    } else if (e.write_error != 0 || (is_success_status(e.status) && !e.saved)) {
      reason.not_written = true;
      reason.write_error = e.write_error;
    } else if (is_success_status(e.status)) {
      return {};
    }
  }
  return reason_text(reason);
}

ImageRecord image_record(const ProgressEvent& e, const Text& folder, const Text& path) {
  ImageRecord r;
  r.kind = e.kind;
  r.number = e.number;
  r.address = e.address;
  r.file = path.starts_with(folder) ? path.substr(folder.size()) : path;
  r.bytes = e.bytes;
  r.retries = e.retries;
  if (e.skipped) {
    r.outcome = ImageRecord::Outcome::Skipped;
  } else if (e.saved) {
    r.outcome = ImageRecord::Outcome::Saved;
  } else {
    r.outcome = ImageRecord::Outcome::Failed;
    r.reason = failure_reason(e);
  }
  return r;
}

std::string utc_time_text(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto day = floor<days>(seconds);
  const year_month_day date{day};
  const hh_mm_ss clock{seconds - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::string product_metadata_json(const ProductRecord& p, const std::string& run_time) {
  using nlohmann::ordered_json;
  ordered_json j;
  j["page"] = u8(p.page);
  j["title"] = u8(p.title);
  // A SKU the page does not carry reads "-1".
  j["sku"] = u8(p.page_sku.value_or("-1"));
  j["main_sku"] = u8(p.main_sku.value_or("-1"));
  j["variants"] = ordered_json::array();
  for (const ProductRecord::Variant& v : p.variants) {
    j["variants"].push_back({{"sku", u8(v.sku)}, {"name", u8(v.name)}});
  }
  j["images"] = ordered_json::array();
  for (const ImageRecord& r : p.images) {
    ordered_json image = {{"kind", kind_name(r.kind)},     {"number", r.number}, {"address", u8(r.address)},
                          {"file", relative_file(r.file)}, {"bytes", r.bytes},   {"outcome", outcome_name(r.outcome)},
                          {"retries", r.retries}};
    if (r.outcome == ImageRecord::Outcome::Failed) image["reason"] = r.reason;
    j["images"].push_back(std::move(image));
  }
  if (!p.patterns_gave_up.empty()) {
    j["kinds_failed"] = ordered_json::array();
    for (const ImageKind kind : p.patterns_gave_up) {
      j["kinds_failed"].push_back({{"kind", kind_name(kind)}, {"reason", gave_up_reason()}});
    }
  }
  j["run_time"] = run_time;
  // Bytes that are no UTF-8 are replaced rather than thrown at.
  return j.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

namespace {

constexpr std::string_view kReportHead =
    "\xEF\xBB\xBF"
    "line,address,title,kind,number,image_address,file,bytes,outcome\r\n";

// The report's rows of one unit, appended to out.
void append_report_rows(const ProductRecord& p, std::string& out) {
  const auto row = [&out](std::span<const std::string> fields) {
    bool first = true;
    for (const std::string& f : fields) {
      if (!first) out += ',';
      first = false;
      out += csv_field(f);
    }
    out += "\r\n";
  };
  if (p.page_kind != PageKind::Product || !p.page_failure.empty()) {
    // A page that stood in for the product, or none: a row of its own.
    const std::string fields[] = {
        std::to_string(p.line),
        u8(p.page),
        "",
        "page",
        "0",
        "",
        "",
        "0",
        "failed: " + (p.page_failure.empty() ? reason_text(FailureReason{.page_kind = p.page_kind}) : p.page_failure)};
    row(fields);
    return;
  }
  for (const ImageRecord& r : p.images) {
    std::string outcome = outcome_name(r.outcome);
    if (!r.reason.empty()) outcome += ": " + r.reason;
    const std::string fields[] = {std::to_string(p.line),
                                  u8(p.page),
                                  u8(p.title),
                                  kind_name(r.kind),
                                  std::to_string(r.number),
                                  u8(r.address),
                                  native_file(concat(p.folder, r.file)),
                                  std::to_string(r.bytes),
                                  outcome};
    row(fields);
  }
  // A kind whose pattern gave up: a row of its own, without an image.
  for (const ImageKind kind : p.patterns_gave_up) {
    const std::string fields[] = {
        std::to_string(p.line),       u8(p.page), u8(p.title), kind_name(kind), "", "", "", "",
        "failed: " + gave_up_reason()};
    row(fields);
  }
}

// Rows are handed to the report's file in pieces of about this size.
constexpr std::size_t kReportPiece = 64 * 1024;

}  // namespace

std::string run_report_csv(const std::vector<ProductRecord>& products) {
  std::string out(kReportHead);
  for (const ProductRecord& p : products) append_report_rows(p, out);
  return out;
}

Text product_metadata_name() { return gbk("商品信息.json"); }

RunRecords::RunRecords(RunContext& ctx)
    : ctx_(ctx),
      metadata_(ctx.options().product_metadata),
      report_file_(ctx.options().report_file),
      run_time_(utc_time_text(ctx.clock().calendar_now())) {}

RunRecords::~RunRecords() = default;

void RunRecords::finished(ProductRecord product) {
  if (metadata_ && product.page_kind == PageKind::Product && product.page_failure.empty())
    ctx_.write_record(concat(product.folder, product_metadata_name()), product_metadata_json(product, run_time_));
  if (!report_file_.empty()) add_to_report(product);
}

void RunRecords::start_report() {
  if (report_) return;
  // A failure to make the file shows when it is committed.
  report_ = std::make_unique<AtomicFile>(report_file_);
  static_cast<void>(report_->open());
  pending_rows_ = kReportHead;
}

void RunRecords::add_to_report(const ProductRecord& product) {
  start_report();
  append_report_rows(product, pending_rows_);
  if (pending_rows_.size() >= kReportPiece) flush_report();
}

void RunRecords::flush_report() {
  // A failed write shows when the file is committed.
  static_cast<void>(report_->write(pending_rows_));
  pending_rows_.clear();
}

void RunRecords::write_report(std::vector<ProductRecord> unfinished) {
  if (report_file_.empty()) return;
  for (const ProductRecord& p : unfinished) add_to_report(p);
  start_report();  // without any unit, the report has its head only
  flush_report();
  const bool written = report_->commit();
  const int error = report_->error();
  report_.reset();
  if (!written) ctx_.record_failed(report_file_, error != 0 ? error : EIO);
}

}  // namespace skupix
