// SPDX-License-Identifier: MIT
#include "pipeline/run_scheduler.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "fs/atomic_file.h"
#include "fs/files.h"
#include "http/transfer_engine.h"
#include "pipeline/description_document.h"
#include "pipeline/image_storage.h"
#include "pipeline/login_page.h"
#include "pipeline/page_analysis.h"
#include "pipeline/product_sheet.h"
#include "pipeline/retry_policy.h"
#include "pipeline/run_record.h"
#include "text/gbk.h"

namespace skupix {

namespace {

// Streams a response body into an image's temporary file. A write that
// fails on a full or read-only disk stops the run there and then.
class FileSink final : public BodySink {
 public:
  FileSink(AtomicFile& file, RunContext& ctx) : file_(file), ctx_(ctx) {}
  void restart() override { file_.truncate(); }
  void write(std::string_view bytes) override {
    if (!file_.write(bytes) && storage_exhausted(file_.error())) ctx_.save_failed();
  }

 private:
  AtomicFile& file_;
  RunContext& ctx_;
};

using Clock = std::chrono::steady_clock;

// The size of the regular file at a GBK path; 0 for no such file.
std::uintmax_t bytes_on_disk(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path native = native_path(path);
  if (!std::filesystem::is_regular_file(native, ec)) return 0;
  const std::uintmax_t size = std::filesystem::file_size(native, ec);
  return ec ? 0 : size;
}

struct Image {
  ImageJob job;
  // Pausing: a failed transfer waits to be made again at retry_at.
  enum class State { Waiting, Running, Pausing, Done } state = State::Waiting;
  std::unique_ptr<AtomicFile> file;
  std::unique_ptr<FileSink> sink;
  int retries = 0;
  Clock::time_point retry_at{};
  ProgressEvent result;  // the finishing event, once done
};

enum class Stage { Waiting, Fetching, Analysed, Active, Finished };

struct Unit {
  enum class Kind { Line, Variant, Sheet };
  Kind kind = Kind::Line;
  std::size_t line = 0;
  // Where the unit stands in a one-at-a-time run: its product's place, and
  // 0 for the product itself or the variant's number.
  std::size_t product = 0;
  std::size_t variant = 0;
  Text text;     // logged before anything else of the unit
  Text address;  // the page to fetch; empty for none
  Text folder_title;
  Text document_headers;  // of the description document's request
  Text untitled;          // a variant's: its product's folder name when the title names none
  // Requests that page content directs reach as far as the page that
  // named them, or further: the variant's product page, or the unit's own
  // page.
  AddressReach named_by = AddressReach::Private;
  AddressReach page_reach = AddressReach::Private;
  bool want_description = true;
  bool want_attribute = true;

  Stage stage = Stage::Waiting;
  bool text_logged = false;
  Text sheet_text;
  ProductSheet sheet;
  Text folder;  // known once the unit's place on disk is decided
  StoragePlan plan;
  std::vector<Image> images;
  std::size_t next_step = 0;
  bool step_logged = false;
  int page_retries = 0;
  Clock::time_point retry_at{};  // a failed page waits to be fetched again

  bool has_page() const { return !address.empty(); }
  bool writing() const {
    return std::any_of(images.begin(), images.end(), [](const Image& i) { return i.state != Image::State::Done; });
  }
};

bool after(const Unit& a, std::size_t product, std::size_t variant) {
  return a.product > product || (a.product == product && a.variant > variant);
}

}  // namespace

struct RunScheduler::Impl {
  RunContext& ctx;
  Text patterns;
  std::size_t jobs;
  TransferEngine engine;
  std::vector<std::unique_ptr<Unit>> units;
  std::size_t cursor = 0;  // the first unit not finished in the log
  std::size_t next_product = 0;
  bool dumped = false;
  std::size_t dumped_product = 0, dumped_variant = 0;
  bool changed = false;
  // Read from the host when the run starts.
  int retries;
  bool skip_existing;
  bool metadata;
  Text report_file;
  std::string run_time = utc_time_text(std::chrono::system_clock::now());
  std::vector<ProductRecord> records;           // finished units, for the report
  std::optional<Clock::time_point> next_retry;  // the earliest retry waiting, as last scheduled
  std::mt19937 random{std::random_device{}()};

  Impl(RunContext& c, Text p, int n)
      : ctx(c),
        patterns(std::move(p)),
        jobs(static_cast<std::size_t>(std::clamp(n, 1, 16))),
        engine(static_cast<int>(jobs)),
        retries(std::clamp(c.host().retries(), 0, kMaxRetries)),
        skip_existing(c.host().skip_existing()),
        metadata(c.host().product_metadata()),
        report_file(c.host().report_file()) {}
  // The transfers go before the files their bodies stream into.
  ~Impl() { engine.abandon_all(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // How far ahead of the log work may go: enough to keep every transfer
  // busy across products with few images, and a bound on what is held.
  std::size_t window() const { return std::max<std::size_t>(8, 4 * jobs); }

  std::function<bool()> proceed() {
    return [this] { return ctx.checkpoint(); };
  }

  bool free_slot() const { return engine.active() < jobs; }

  std::size_t index_of(const Unit* u) const {
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i].get() == u) return i;
    }
    return units.size();
  }

  void report_product(ProgressEvent::Type type, const Unit& u) {
    ProgressEvent e;
    e.type = type;
    e.line = u.line;
    e.address = u.address;
    ctx.report(e);
  }

  // The dump ends up holding the last page of the run's order: a page is
  // written to it only when it comes after every page written so far.
  bool take_dump(const Unit& u) {
    if (dumped && !after(u, dumped_product, dumped_variant)) return false;
    dumped = true;
    dumped_product = u.product;
    dumped_variant = u.variant;
    return true;
  }

  // When the response is worth another try and retries are left: the
  // moment to make it again, announced as a progress event.
  std::optional<Clock::time_point> retry_time(int& made, const HttpResponse& response, ProgressEvent e) {
    if (made >= retries || !retryable(response) || ctx.stopped()) return std::nullopt;
    ++made;
    const RetryTiming& timing = ctx.retry_timing();
    const double jitter = timing.jitter ? timing.jitter() : std::uniform_real_distribution<double>(-1.0, 1.0)(random);
    const auto pause = retry_pause(made, response, jitter, timing.scale, std::chrono::system_clock::now());
    e.type = ProgressEvent::Type::Retrying;
    e.status = response.status;
    e.error = response.error;
    e.retries = made;
    ctx.report(e);
    return Clock::now() + pause;
  }

  // A page arrived. A failure worth another try waits for its retry; a
  // login or risk-control page skips the unit with one log line; a page
  // whose description images come from its description document waits for
  // that document; any other is analysed now.
  void on_page(Unit* u, const HttpResponse& response) {
    changed = true;
    u->page_reach = response.received() ? response.peer : AddressReach::Private;
    if (ctx.stopped()) return;
    ProgressEvent retry;
    retry.line = u->line;
    retry.address = u->address;
    if (const auto at = retry_time(u->page_retries, response, retry)) {
      u->stage = Stage::Waiting;
      u->retry_at = *at;
      return;
    }
    Text page = page_text_of(response);
    if (ctx.stopped()) return;
    ProgressEvent fetched = page_event(*u, response);
    if (is_login_page(u->address, response)) {
      fetched.login_page = true;
      ctx.report(fetched);
      if (!ctx.checkpoint()) return;
      if (take_dump(*u)) write_file(concat(ctx.folders().data, "\\lswb.txt"), to_bytes(page));
      u->plan.steps.push_back({login_page_skipped_line(response.final_url)});
      u->stage = Stage::Active;
      return;
    }
    if (wants_description_document(ctx, u->want_description)) {
      if (const std::optional<Text> document = description_document_address(page)) {
        HttpRequestArgs args = description_request_args(ctx, u->address, u->document_headers);
        // The page named the document: a page on a public address reaches
        // only public ones.
        args.named_by = std::max(u->named_by, u->page_reach);
        engine.start(*document, args, [this, u, page = std::move(page), fetched](HttpResponse r) {
          analyse(u, page, description_subject_of(r), fetched);
        });
        return;
      }
    }
    analyse(u, page, std::nullopt, fetched);
  }

  ProgressEvent page_event(const Unit& u, const HttpResponse& response) const {
    ProgressEvent e;
    e.type = ProgressEvent::Type::PageFetched;
    e.line = u.line;
    e.variant = u.variant;
    e.address = u.address;
    e.status = response.status;
    e.error = response.error;
    e.message = response.message;
    return e;
  }

  // The unit's sheet, and for a product its colour variants, each a unit
  // right behind it.
  void analyse(Unit* u, const Text& page, const std::optional<Text>& description, ProgressEvent fetched) {
    changed = true;
    if (ctx.stopped()) return;
    const bool dump = take_dump(*u);
    u->sheet_text =
        analyse_page_text(ctx, page, patterns, true, u->want_attribute, u->want_description, dump, description);
    if (ctx.stopped()) return;
    u->sheet = ProductSheet::read(u->sheet_text);
    u->stage = Stage::Analysed;
    fetched.title = u->sheet.title;
    ctx.report(fetched);
    if (u->kind == Unit::Kind::Line) add_variants(u);
  }

  void add_variants(Unit* product) {
    static const Text kSameKind = gbk("_的主图及描述图");
    static const Text kOtherKind = gbk("\\其他属性图：");
    if (!ctx.checkpoint()) return;
    if (!ctx.host().colour_variants() || !product->sheet.variants) return;
    const ProductSheet& sheet = product->sheet;
    const Text untitled = untitled_folder_name(sheet, product->line);
    const bool has_main_sku = !sheet.main_sku.empty() && sheet.main_sku != "-1";
    std::size_t at = index_of(product) + 1;
    std::size_t number = 0;
    for (const ProductSheet::Variant& v : *sheet.variants) {
      auto unit = std::make_unique<Unit>();
      unit->kind = Unit::Kind::Variant;
      unit->line = product->line;
      unit->product = product->product;
      unit->variant = ++number;
      unit->address = concat("https://", ctx.site().product_page_host, "/", v.sku, ".html");
      unit->want_attribute = false;
      unit->untitled = untitled;
      unit->named_by = product->page_reach;
      unit->want_description = !has_main_sku;
      unit->folder_title = has_main_sku ? concat(sheet.title, "\\", v.name, kSameKind)
                                        : concat(sheet.title, kOtherKind, v.name, kSameKind);
      unit->text_logged = true;
      units.insert(units.begin() + static_cast<std::ptrdiff_t>(at++), std::move(unit));
    }
  }

  void start_page(Unit* u) {
    changed = true;
    u->stage = Stage::Fetching;
    HttpRequestArgs args = page_request_args(ctx);
    args.named_by = u->named_by;
    engine.start(u->address, args, [this, u](HttpResponse r) { on_page(u, r); });
  }

  // Creates the unit's folders and plans its images. False when stopped.
  bool set_up(Unit* u) {
    changed = true;
    if (!ctx.checkpoint()) return false;
    if (!plan_product_images(ctx, u->sheet, u->folder_title, u->folder, u->plan)) return false;
    u->images.resize(u->plan.images.size());
    for (std::size_t i = 0; i < u->images.size(); ++i) u->images[i].job = u->plan.images[i];
    u->stage = Stage::Active;
    return true;
  }

  // An image whose file already holds bytes, when such images are skipped:
  // done without a request, its file as it is.
  bool skip_image(Unit* u, std::size_t index) {
    if (!skip_existing) return false;
    Image& image = u->images[index];
    const std::uintmax_t size = bytes_on_disk(image.job.path);
    if (size == 0) return false;
    changed = true;
    image.state = Image::State::Done;
    ProgressEvent e = image_event(*u, image.job, ProgressEvent::Type::ImageFinished);
    e.bytes = size;
    e.skipped = true;
    image.result = e;
    ctx.report(e);
    return true;
  }

  // False when the image's file cannot be made because the disk is full or
  // read-only: the run stops.
  bool start_image(Unit* u, std::size_t index) {
    changed = true;
    Image& image = u->images[index];
    image.state = Image::State::Running;
    remove_stale_temporaries_beside(image.job.path);  // left by a killed earlier run
    image.file = std::make_unique<AtomicFile>(image.job.path);
    // A file that cannot be made for another reason is not written; the
    // request is made all the same.
    if (!image.file->open() && storage_exhausted(image.file->error())) {
      ctx.save_failed();
      return false;
    }
    image.sink = std::make_unique<FileSink>(*image.file, ctx);
    ProgressEvent e = image_event(*u, image.job, ProgressEvent::Type::ImageStarted);
    ctx.report(e);
    send_image(u, index);
    return true;
  }

  // The image's request, the first or a retry.
  void send_image(Unit* u, std::size_t index) {
    changed = true;
    Image& image = u->images[index];
    image.state = Image::State::Running;
    HttpRequestArgs args = ctx.request_args(image.job.timeout_seconds);
    args.body_sink = image.sink.get();
    args.max_body_bytes = kImageBodyLimit;
    args.deadline_seconds = kImageDeadlineSeconds;
    args.decode_content = false;  // an image is stored as the bytes it is
    args.named_by = std::max(u->named_by, u->page_reach);
    args.allow_http2 = true;
    engine.start(image.job.address, args, [this, u, index](HttpResponse r) { on_image(u, index, r); });
  }

  ProgressEvent image_event(const Unit& u, const ImageJob& job, ProgressEvent::Type type) const {
    ProgressEvent e;
    e.type = type;
    e.line = u.line;
    e.variant = u.variant;
    e.kind = job.kind;
    e.number = job.number;
    e.count = job.count;
    e.address = job.address;
    return e;
  }

  // An image's transfer ended: its file takes the body, or nothing when no
  // response came. A failed request leaves a file that holds bytes as it is.
  void on_image(Unit* u, std::size_t index, const HttpResponse& response) {
    changed = true;
    if (!ctx.checkpoint()) return;
    Image& image = u->images[index];
    if (pause_image(*u, image, response)) return;
    const bool good = response.received() && response.status >= 200 && response.status <= 299;
    bool written = false;
    if (!good && bytes_on_disk(image.job.path) > 0) {
      image.file->abandon();
    } else {
      if (!response.received()) image.file->truncate();
      written = image.file->commit();  // an unwritable file is skipped
    }
    image.state = Image::State::Done;
    ProgressEvent e = image_event(*u, image.job, ProgressEvent::Type::ImageFinished);
    e.status = response.status;
    e.error = response.error;
    e.message = response.message;
    e.bytes = written ? image.file->size() : 0;
    e.saved = written && good;
    e.retries = image.retries;
    if (!written && image.file->failed()) e.write_error = image.file->error();
    image.result = e;
    image.file.reset();
    image.sink.reset();
    ctx.report(e);
    if (storage_exhausted(e.write_error)) ctx.save_failed();
  }

  // A failed transfer that is made again after a pause: what came of it is
  // dropped. False when it counts as the image's last response.
  bool pause_image(const Unit& u, Image& image, const HttpResponse& response) {
    const auto at = retry_time(image.retries, response, image_event(u, image.job, ProgressEvent::Type::Retrying));
    if (!at) return false;
    image.file->truncate();
    image.state = Image::State::Pausing;
    image.retry_at = *at;
    return true;
  }

  // Writes what is due in the log, in order. False when stopped.
  bool commit() {
    while (cursor < units.size()) {
      Unit& u = *units[cursor];
      if (!u.text_logged) {
        if (!u.text.empty() && !ctx.log(u.text)) return false;
        u.text_logged = true;
        changed = true;
        if (u.kind == Unit::Kind::Line && u.has_page()) report_product(ProgressEvent::Type::ProductStarted, u);
      }
      if (u.kind == Unit::Kind::Line && !u.has_page()) {
        finish(cursor);
        continue;
      }
      if (u.stage != Stage::Active) return true;
      while (u.next_step < u.plan.steps.size()) {
        const StorageStep& step = u.plan.steps[u.next_step];
        if (!u.step_logged) {
          if (!ctx.log(step.text)) return false;
          u.step_logged = true;
          changed = true;
        }
        if (step.image >= 0 && u.images[static_cast<std::size_t>(step.image)].state != Image::State::Done) return true;
        ++u.next_step;
        u.step_logged = false;
      }
      finish(cursor);
    }
    return true;
  }

  // What the unit did with its images, done ones only; into its folder's
  // information file when it is finished and the host asks for one.
  void record(const Unit& u, bool finished) {
    ProductRecord r;
    r.line = u.line;
    r.page = u.address;
    r.title = u.sheet.title;
    r.page_sku = u.sheet.page_sku;
    r.main_sku = u.sheet.main_sku;
    if (u.sheet.variants) {
      for (const ProductSheet::Variant& v : *u.sheet.variants) r.variants.push_back({v.sku, v.name});
    }
    r.folder = u.plan.folder;
    for (const Image& image : u.images) {
      if (image.state == Image::State::Done) r.images.push_back(image_record(image.result, r.folder, image.job.path));
    }
    if (finished && metadata) write_file(concat(r.folder, product_metadata_name()), product_metadata_json(r, run_time));
    if (!report_file.empty()) records.push_back(std::move(r));
  }

  // The report of every image done so far, also after a stop.
  void write_report() {
    if (report_file.empty()) return;
    for (std::size_t i = cursor; i < units.size(); ++i) {
      if (units[i]->stage == Stage::Active) record(*units[i], false);
    }
    write_file(report_file, run_report_csv(records));
  }

  void finish(std::size_t index) {
    Unit& u = *units[index];
    const bool set_up_done = u.stage == Stage::Active;
    u.stage = Stage::Finished;
    changed = true;
    const bool last_of_product = index + 1 >= units.size() || units[index + 1]->kind != Unit::Kind::Variant;
    if (u.kind != Unit::Kind::Sheet && u.has_page() && last_of_product) {
      const Unit* product = &u;
      for (std::size_t i = index + 1; i-- > 0;) {
        if (units[i]->kind != Unit::Kind::Variant) {
          product = units[i].get();
          break;
        }
      }
      report_product(ProgressEvent::Type::ProductFinished, *product);
    }
    if (set_up_done) record(u, true);
    // What the log no longer needs.
    u.plan = StoragePlan{};
    u.images.clear();
    u.sheet = ProductSheet{};
    u.sheet_text.clear();
    ++cursor;
  }

  // Starts what may start, earliest first. False when stopped.
  bool schedule() {
    const std::size_t end = std::min(units.size(), cursor + window());
    bool earlier_analysed = true;
    std::vector<const Text*> busy;  // folders that units before this one still write into
    const Clock::time_point now = Clock::now();
    next_retry.reset();
    const auto due = [&](Clock::time_point at) {
      if (at <= now) return true;
      if (!next_retry || at < *next_retry) next_retry = at;
      return false;
    };
    for (std::size_t i = cursor; i < end; ++i) {
      Unit* u = units[i].get();
      if (u->stage == Stage::Waiting && u->has_page() && due(u->retry_at)) {
        if (!free_slot()) return true;
        start_page(u);
      }
      if (u->stage == Stage::Waiting || u->stage == Stage::Fetching) {
        earlier_analysed = false;
        continue;
      }
      if (u->stage == Stage::Analysed) {
        if (!earlier_analysed) continue;
        if (!ctx.checkpoint()) return false;
        if (u->folder.empty()) {
          const Text untitled = u->kind == Unit::Kind::Variant ? u->untitled : untitled_folder_name(u->sheet, u->line);
          u->folder = product_folder(ctx, u->sheet, u->folder_title, untitled);
        }
        const bool shared = std::any_of(busy.begin(), busy.end(), [u](const Text* f) { return *f == u->folder; });
        if (shared) {
          busy.push_back(&u->folder);
          continue;
        }
        if (!set_up(u)) return false;
      }
      if (u->stage == Stage::Active) {
        for (std::size_t k = 0; k < u->images.size(); ++k) {
          const Image& image = u->images[k];
          if (image.state == Image::State::Pausing && due(image.retry_at)) {
            if (!free_slot()) return true;
            send_image(u, k);
            continue;
          }
          if (image.state != Image::State::Waiting || skip_image(u, k)) continue;
          if (!free_slot()) return true;
          if (!start_image(u, k)) return false;
        }
        if (u->writing()) busy.push_back(&u->folder);
      }
    }
    return true;
  }

  bool run() {
    for (;;) {
      changed = false;
      if (!commit() || ctx.stopped()) return false;
      if (cursor == units.size()) return true;
      if (!schedule() || ctx.stopped()) return false;
      // A retry's pause is a timer: the engine moves the other transfers
      // until it runs out; without any, a stop ends the wait at once and a
      // pause holds the run at the checkpoint after it.
      int wait_ms = 100;
      if (next_retry) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next_retry - Clock::now()).count();
        if (left > 0) {
          wait_ms = static_cast<int>(std::min<long long>(left, wait_ms));
        } else if (engine.active() == 0) {
          wait_ms = 0;
        }
      }
      if (engine.active() == 0) {
        if (next_retry) {
          if (!ctx.wait_for(wait_ms)) return false;
          continue;
        }
        if (!changed) return true;  // nothing left that could move
        continue;
      }
      if (!engine.run(proceed(), wait_ms)) return false;
      if (ctx.stopped()) return false;
    }
  }
};

RunScheduler::RunScheduler(RunContext& ctx, Text patterns, int jobs)
    : impl_(std::make_unique<Impl>(ctx, std::move(patterns), jobs)) {}

RunScheduler::~RunScheduler() = default;

void RunScheduler::add_line(std::size_t line, Text text, Text address) {
  auto unit = std::make_unique<Unit>();
  unit->kind = Unit::Kind::Line;
  unit->line = line;
  unit->product = impl_->next_product++;
  unit->text = std::move(text);
  unit->address = std::move(address);
  impl_->units.push_back(std::move(unit));
}

void RunScheduler::add_sheet(std::size_t line, Text sheet, Text folder_title) {
  auto unit = std::make_unique<Unit>();
  unit->kind = Unit::Kind::Sheet;
  unit->line = line;
  unit->product = impl_->next_product++;
  unit->text_logged = true;
  unit->sheet_text = std::move(sheet);
  unit->sheet = ProductSheet::read(unit->sheet_text);
  unit->folder_title = std::move(folder_title);
  unit->stage = Stage::Analysed;
  impl_->units.push_back(std::move(unit));
}

bool RunScheduler::run() {
  const bool finished = impl_->run();
  impl_->write_report();
  return finished;
}

}  // namespace skupix
