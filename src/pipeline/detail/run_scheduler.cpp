// SPDX-License-Identifier: MIT
#include "pipeline/detail/run_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pipeline/detail/browser_pages.h"
#include "pipeline/detail/file_name.h"
#include "pipeline/detail/image_file.h"
#include "pipeline/detail/image_type.h"
#include "pipeline/detail/page_step.h"
#include "pipeline/detail/product_storage.h"
#include "pipeline/detail/run_log.h"
#include "pipeline/detail/run_records.h"
#include "pipeline/detail/saved_files.h"
#include "pipeline/failure_reason.h"
#include "pipeline/retry_policy.h"
#include "pipeline/transfers.h"
#include "text/gbk.h"

namespace skupix {

namespace {

using Clock = std::chrono::steady_clock;

struct Image {
  ImageJob job;
  // Pausing: a failed transfer waits to be made again at retry_at.
  enum class State { Waiting, Running, Pausing, Done } state = State::Waiting;
  std::unique_ptr<ImageFile> file;
  int retries = 0;
  Clock::time_point retry_at{};
  ProgressEvent result;                    // the finishing event, once done
  Text saved_path;                         // the file it ended in, once done
  ImageType retyped = ImageType::Unknown;  // the type whose extension the file took instead of its own
  // A video cut short: the bytes its file holds, and the validator of the
  // answer they came with, for a request of the rest.
  std::uint64_t kept = 0;
  std::string validator;
  std::chrono::steady_clock::time_point progress_told{};  // when its body's progress was last reported
};

// How often a long transfer's progress is reported.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);

// Waiting: for its page (or a side request its page needs) to be
// requested, maybe after a retry's pause.
enum class Stage { Waiting, Fetching, Analysed, Active, Finished };

struct Unit {
  enum class Kind { Line, Variant, Sheet };
  Kind kind = Kind::Line;
  std::size_t line = 0;
  RunOrder order;
  std::optional<LogLine> heading;  // logged before anything else of the unit
  Text address;                    // the page to fetch; empty for none
  Text product_address;            // the address line's page, for a variant its product's
  const SiteProfile* site = nullptr;
  Text folder_title;
  // A variant's: how much of folder_title is its product's title, and once
  // the product's folder is decided, that folder, which holds the variant's.
  std::size_t product_title_size = 0;
  Text product_folder;
  // Requests that page content directs reach as far as the page that
  // named them, or further: the variant's product page, or the unit's own
  // page.
  AddressReach named_by = AddressReach::Private;
  AddressReach page_reach = AddressReach::Private;
  bool want_description = true;
  bool want_attribute = true;
  PageKind page_kind = PageKind::Product;  // what the page's answer was
  std::string page_failure;                // not empty: the page was not reached, for this reason
  bool want_video = false;

  Stage stage = Stage::Waiting;
  int page_retries = 0;
  Clock::time_point retry_at{};  // a failed page or side request waits to be made again
  // Once the page needs side requests (its description document, the
  // stylesheet that names, its video's lookup): what the page gave, kept
  // until the last side request's answer, and the request in work.
  std::optional<PageArrival> arrival;
  std::optional<SideRequest> side;
  Text side_headers;  // of the side request
  int side_retries = 0;
  ProgressEvent fetched;

  ProductSheet sheet;
  Text folder;  // known once the unit's place on disk is decided
  StoragePlan plan;
  SavedFiles saved;  // which files of the folder hold a whole answer
  std::vector<Image> images;
  std::size_t next_step = 0;
  bool step_logged = false;
  bool note_logged = false;  // the step's image's line after it

  bool has_page() const { return !address.empty(); }
  // A file of the unit's images, below the unit's folder.
  std::string_view file_in_folder(std::string_view path) const {
    return path.substr(std::min(plan.folder.size(), path.size()));
  }
  bool writing() const {
    return std::any_of(images.begin(), images.end(), [](const Image& i) { return i.state != Image::State::Done; });
  }
};

ProgressEvent image_event(const Unit& u, const ImageJob& job, ProgressEvent::Type type) {
  ProgressEvent e;
  e.type = type;
  e.line = u.line;
  e.variant = u.order.variant;
  e.kind = job.kind;
  e.number = job.number;
  e.count = job.count;
  e.address = job.address;
  return e;
}

bool reached(const HttpResponse& response) {
  return response.received() && response.status >= 200 && response.status <= 299;
}

// Folders are told apart as the file system tells their names apart.
std::uint64_t folder_key(std::string_view folder) {
#ifdef _WIN32
  std::string folded(folder);
  for (std::size_t i = 0; i < folded.size(); i += char_width(folded, i)) {
    if (folded[i] >= 'A' && folded[i] <= 'Z') folded[i] = static_cast<char>(folded[i] - 'A' + 'a');
  }
  return std::hash<std::string_view>{}(folded);
#else
  return std::hash<std::string_view>{}(folder);
#endif
}

}  // namespace

struct RunScheduler::Impl {
  RunContext& ctx;
  std::size_t jobs;
  std::unique_ptr<Transfers> transfers;
  PageStep pages;
  RunRecords records;
  // The units not yet let go, in the run's order: the first one is the one
  // the log is at.
  std::deque<std::unique_ptr<Unit>> units;
  std::size_t next_product = 0;
  bool changed = false;
  int retries;
  bool skip_existing;
  std::optional<Clock::time_point> next_retry;  // the earliest retry waiting, as last scheduled
  std::mt19937 random{std::random_device{}()};
  RunScheduler::LineFeed feed;
  bool feed_ended = false;
  // The product folders decided so far, by folder_key, with a key of the
  // product in each (its page SKU, or without one its address): a product
  // listed again keeps its folder, another one whose folder title is taken
  // gets one of its own.
  std::unordered_map<std::uint64_t, std::uint64_t> folder_owners;
  // Transfers beyond the jobs that share an HTTP/2 connection, and how many
  // of those may run at once: as many as one such connection carries.
  std::size_t shared_running = 0;
  std::size_t max_shared;
  // Product pages from the browser instead of the transfers, when the
  // options ask for it.
  std::unique_ptr<BrowserPages> browser;

  Impl(RunContext& c, Text patterns, int n)
      : ctx(c),
        jobs(static_cast<std::size_t>(std::clamp(n, 1, kMaxJobs))),
        transfers(c.make_transfers(static_cast<int>(jobs))),
        pages(c, std::move(patterns)),
        records(c),
        retries(std::clamp(c.options().retries, 0, kMaxRetries)),
        skip_existing(c.options().skip_existing),
        max_shared(jobs > 1 ? std::min<std::size_t>(4 * jobs, 64) : 0),
        browser(c.options().use_browser ? std::make_unique<BrowserPages>(c) : nullptr) {}
  // The transfers go before the files their bodies stream into.
  ~Impl() { transfers->abandon_all(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // How far ahead of the log work may go: enough to keep every transfer
  // busy across products with few images, and a bound on what is held.
  std::size_t window() const { return std::max<std::size_t>(8, 4 * jobs); }

  // Whether a transfer to address may start now, and whether it runs as a
  // further stream on an HTTP/2 connection that has one free: those do not
  // count against the jobs, which limit the connections. One job runs one
  // request after another.
  enum class Admission { Wait, Counted, Shared };
  Admission admit(std::string_view address) const {
    if (shared_running < max_shared && transfers->shared_room(address, ctx.site().connect_to) > 0)
      return Admission::Shared;
    const std::size_t active = transfers->active();
    const std::size_t counted = active > shared_running ? active - shared_running : 0;
    return counted < jobs ? Admission::Counted : Admission::Wait;
  }

  // Starts a transfer admitted as it was.
  void start_transfer(const std::string& address, const HttpRequestArgs& args, Admission admission,
                      std::function<void(const HttpResponse&)> done) {
    const bool shared = admission == Admission::Shared;
    if (shared) ++shared_running;
    transfers->start(address, args, [this, shared, done = std::move(done)](HttpResponse r) {
      if (shared) --shared_running;
      done(r);
    });
  }

  bool lines_to_come() const { return feed && !feed_ended; }
  bool room() const { return units.size() < window(); }

  // Takes lines from the feed while the look-ahead has room, waiting up to
  // wait_ms for the first.
  void top_up(int wait_ms) {
    while (lines_to_come() && room()) {
      const AddressSource::Read read = feed(wait_ms);
      if (read == AddressSource::Read::End) feed_ended = true;
      if (read != AddressSource::Read::Line) return;
      changed = true;
      wait_ms = 0;
    }
  }

  // Nothing moves until the next line comes: waits for it a while. False
  // when stopped.
  bool wait_for_line() {
    top_up(100);
    return ctx.checkpoint();
  }

  Clock::time_point now() const { return ctx.clock().now(); }

  void report_product(ProgressEvent::Type type, std::size_t line, const Text& address) {
    ProgressEvent e;
    e.type = type;
    e.line = line;
    e.address = address;
    ctx.report(e);
  }

  // When the response is worth another try and retries are left: the
  // moment to make it again, announced as a progress event.
  std::optional<Clock::time_point> retry_time(int& made, const HttpResponse& response, ProgressEvent e) {
    if (made >= retries || !retryable(response) || ctx.stopped()) return std::nullopt;
    ++made;
    const RetryTiming& timing = ctx.retry_timing();
    const double jitter = timing.jitter ? timing.jitter() : std::uniform_real_distribution<double>(-1.0, 1.0)(random);
    const auto pause = retry_pause(made, response, jitter, timing.scale, ctx.clock().calendar_now());
    e.type = ProgressEvent::Type::Retrying;
    e.status = response.status;
    e.error = response.error;
    e.retries = made;
    ctx.report(e);
    return now() + pause;
  }

  void start_page(Unit* u, Admission admission) {
    changed = true;
    u->stage = Stage::Fetching;
    if (browser) {
      browser->start(u->address, *u->site, u->named_by, u->line, [this, u](BrowserPage p) { on_browser_page(u, p); });
      return;
    }
    HttpRequestArgs args = pages.page_request();
    args.named_by = u->named_by;
    start_transfer(u->address, args, admission, [this, u](const HttpResponse& r) { on_page(u, r); });
  }

  SheetWants wants(const Unit& u) const { return {true, u.want_attribute, u.want_description, u.want_video}; }

  // A page arrived. A failure worth another try waits for its retry; any
  // other answer is read.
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
    PageArrival arrival = pages.arrive(*u->site, u->address, response, wants(*u));
    if (ctx.stopped()) return;
    arrived(u, response, std::move(arrival), page_event(*u, response));
  }

  // A page the browser gave, as on_page takes a fetched one.
  void on_browser_page(Unit* u, BrowserPage& p) {
    changed = true;
    u->page_reach = p.response.received() ? p.response.peer : AddressReach::Private;
    if (ctx.stopped()) return;
    ProgressEvent retry;
    retry.line = u->line;
    retry.address = u->address;
    if (const auto at = retry_time(u->page_retries, p.response, retry)) {
      u->stage = Stage::Waiting;
      u->retry_at = *at;
      return;
    }
    PageArrival arrival = pages.read(*u->site, std::move(p.page), p.kind, wants(*u));
    ProgressEvent fetched = page_event(*u, p.response);
    fetched.browser_failed = p.browser_failed;
    arrived(u, p.response, std::move(arrival), std::move(fetched));
  }

  // What the page's answer was: a page that stands in for the product
  // skips the unit with one log line, and so does a page that was not
  // reached (no answer, or a status outside 2xx); a page that needs side requests (its
  // description document, and what that names, its video's lookup) waits
  // for them; any other is analysed now.
  void arrived(Unit* u, const HttpResponse& response, PageArrival arrival, ProgressEvent fetched) {
    if (arrival.skipped()) {
      fetched.page_kind = arrival.kind;
      ctx.report(fetched);
      if (!ctx.checkpoint()) return;
      pages.dump(u->order, arrival.page);
      u->page_kind = arrival.kind;
      u->plan.steps.push_back({{.what = LogLine::Kind::PageSkipped, .text = response.final_url, .page = arrival.kind}});
      u->stage = Stage::Active;
      return;
    }
    if (fetched.browser_failed || !reached(response)) {
      // No title and no folder from an error page; the dump keeps it. A
      // page that a stop broke off is no result.
      if (!ctx.checkpoint()) return;
      ctx.report(fetched);
      pages.dump(u->order, arrival.page);
      FailureReason why{.status = response.status, .error = response.error};
      if (fetched.browser_failed) why.browser = response.message.empty() ? "no page" : response.message;
      u->page_failure = reason_text(why);
      u->plan.steps.push_back({{.what = LogLine::Kind::PageFailed, .text = utf8_to_gbk(u->page_failure)}});
      u->stage = Stage::Active;
      return;
    }
    u->arrival = std::move(arrival);
    u->fetched = std::move(fetched);
    next_side(u);
  }

  // The arrival's next side request, or, with none left, the analysis.
  void next_side(Unit* u) {
    u->side = u->arrival->next();
    u->side_retries = 0;
    if (u->side) {
      start_side(u);
      return;
    }
    const PageArrival arrival = std::move(*u->arrival);
    u->arrival.reset();
    analyse(u, arrival, std::move(u->fetched));
  }

  // With pages from the browser, the requests the pages direct go with the
  // browser's cookies and User-Agent.
  void with_browser_session(HttpRequestArgs& args) const {
    if (!browser) return;
    args.cookie_file = browser->cookie_file();
    if (!browser->user_agent().empty()) args.user_agent = browser->user_agent();
  }

  // The side request, the first or a retry.
  void start_side(Unit* u, Admission admission = Admission::Counted) {
    changed = true;
    u->stage = Stage::Fetching;
    HttpRequestArgs args = pages.document_request(*u->site, u->address, u->side_headers);
    with_browser_session(args);
    // The page named it: a page on a public address reaches only public
    // ones.
    args.named_by = std::max(u->named_by, u->page_reach);
    start_transfer(u->side->address, args, admission, [this, u](const HttpResponse& r) { on_side(u, r); });
  }

  // A failed side request worth another try waits for its retry, as a page
  // does; whatever else comes goes into the arrival, and the next one is
  // made.
  void on_side(Unit* u, const HttpResponse& response) {
    changed = true;
    if (ctx.stopped()) return;
    ProgressEvent retry;
    retry.line = u->line;
    retry.address = u->side->address;
    if (const auto at = retry_time(u->side_retries, response, retry)) {
      u->stage = Stage::Waiting;
      u->retry_at = *at;
      return;
    }
    pages.take(*u->site, *u->arrival, *u->side, response);
    next_side(u);
  }

  ProgressEvent page_event(const Unit& u, const HttpResponse& response) const {
    ProgressEvent e;
    e.type = ProgressEvent::Type::PageFetched;
    e.line = u.line;
    e.variant = u.order.variant;
    e.address = u.address;
    e.status = response.status;
    e.error = response.error;
    e.message = response.message;
    return e;
  }

  // The unit's sheet, and for a product its colour variants, each a unit
  // right behind it.
  void analyse(Unit* u, const PageArrival& arrival, ProgressEvent fetched) {
    changed = true;
    if (ctx.stopped()) return;
    std::optional<ProductSheet> sheet = pages.analyse(u->order, *u->site, arrival, wants(*u));
    if (!sheet || ctx.stopped()) return;
    u->sheet = std::move(*sheet);
    u->stage = Stage::Analysed;
    fetched.title = u->sheet.title;
    fetched.patterns_gave_up = u->sheet.patterns_gave_up;
    ctx.report(fetched);
    if (u->kind == Unit::Kind::Line) add_variants(u);
  }

  void add_variants(Unit* product) {
    if (!ctx.checkpoint()) return;
    if (!ctx.options().colour_variants) return;
    const ProductSheet& sheet = product->sheet;
    auto at = std::find_if(units.begin(), units.end(), [product](const auto& u) { return u.get() == product; });
    std::size_t number = 0;
    for (const ProductSheet::Variant& v : sheet.variants) {
      const VariantPage page = product->site->variant(sheet.title, sheet.main_sku.has_value(), v.sku, v.name);
      auto unit = std::make_unique<Unit>();
      unit->kind = Unit::Kind::Variant;
      unit->line = product->line;
      unit->order = {product->order.product, ++number};
      unit->address = page.address;
      unit->product_address = product->address;
      unit->site = product->site;
      unit->want_attribute = false;
      unit->product_title_size = sheet.title.size();
      unit->named_by = product->page_reach;
      unit->want_description = page.description;
      unit->folder_title = page.folder_title;
      at = units.insert(at + 1, std::move(unit));
    }
  }

  // Creates the unit's folders and plans its images. False when stopped.
  bool set_up(Unit* u) {
    changed = true;
    if (!ctx.checkpoint()) return false;
    if (!plan_product_images(ctx, u->sheet, u->folder_title, u->folder, u->plan)) return false;
    u->images.resize(u->plan.images.size());
    for (std::size_t i = 0; i < u->images.size(); ++i) u->images[i].job = u->plan.images[i];
    if (!u->plan.fresh) u->saved.load(u->plan.folder);
    u->stage = Stage::Active;
    return true;
  }

  // The folder of the unit's images, and for a product whose folder title
  // another product of the run took, one of its own; a product's variants
  // go inside its folder.
  void decide_folder(std::size_t index) {
    Unit* u = units[index].get();
    if (u->kind == Unit::Kind::Variant) {
      u->folder = variant_folder(u->product_folder, std::string_view(u->folder_title).substr(u->product_title_size));
    } else {
      u->folder = product_folder(ctx, u->sheet, u->folder_title, untitled_folder_name(u->sheet, u->line));
    }
    if (u->kind == Unit::Kind::Line) {
      const std::optional<Text>& sku = u->sheet.page_sku;
      const std::uint64_t owner = std::hash<std::string_view>{}(sku ? std::string_view(*sku) : u->address);
      const auto [taken, fresh] = folder_owners.try_emplace(folder_key(u->folder), owner);
      Text title;
      if (!fresh && taken->second != owner) {
        static const Text kLine = gbk("第"), kLineEnd = gbk("行");
        const Text suffix = concat("_", sku ? *sku : concat(kLine, to_text(u->line), kLineEnd));
        title = concat(u->folder_title.empty() ? sanitise_file_name(u->sheet.title) : u->folder_title, suffix);
        u->folder = product_folder_with(u->folder, suffix);
        u->folder_title = title;  // the title line names the folder
        folder_owners.try_emplace(folder_key(u->folder), owner);
      }
      for (std::size_t k = index + 1; k < units.size() && units[k]->kind == Unit::Kind::Variant; ++k) {
        Unit& v = *units[k];
        if (!title.empty()) {
          v.folder_title = concat(title, std::string_view(v.folder_title).substr(v.product_title_size));
          v.product_title_size = title.size();
        }
        v.product_folder = u->folder;
      }
    }
    ProgressEvent e;
    e.type = ProgressEvent::Type::FolderChosen;
    e.line = u->line;
    e.variant = u->order.variant;
    e.address = u->address;
    e.folder = u->folder;
    ctx.report(e);
  }

  // An image whose file holds a whole answer of an earlier run, when such
  // images are skipped: done without a request, its file as it is.
  bool skip_image(Unit* u, std::size_t index) {
    if (!skip_existing || u->plan.fresh) return false;
    Image& image = u->images[index];
    const Text saved = ImageFile::saved_as(image.job.path);
    if (saved.empty()) return false;
    const std::uintmax_t size = ImageFile::bytes_on_disk(saved);
    if (!u->saved.whole(u->file_in_folder(saved), size)) return false;
    changed = true;
    image.saved_path = saved;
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
  bool start_image(Unit* u, std::size_t index, Admission admission) {
    changed = true;
    Image& image = u->images[index];
    image.state = Image::State::Running;
    image.file = std::make_unique<ImageFile>(ctx, image.job.path, image.job.kind != ImageKind::Video);
    if (!image.file->open(u->plan.fresh)) return false;
    ctx.report(image_event(*u, image.job, ProgressEvent::Type::ImageStarted));
    send_image(u, index, admission);
    return true;
  }

  // The image's request, the first or a retry.
  void send_image(Unit* u, std::size_t index, Admission admission) {
    changed = true;
    Image& image = u->images[index];
    image.state = Image::State::Running;
    HttpRequestArgs args = ctx.request_args(image.job.timeout_seconds);
    args.body_sink = image.file.get();
    args.max_body_bytes = kImageBodyLimit;
    args.deadline_seconds = kImageDeadlineSeconds;
    args.decode_content = false;  // an image is stored as the bytes it is
    args.named_by = std::max(u->named_by, u->page_reach);
    args.allow_http2 = true;
    with_browser_session(args);
    if (image.job.kind == ImageKind::Video) {
      // A video is long: it may be larger, its progress is told as it
      // comes, and a body cut short is kept for a request of the rest.
      args.max_body_bytes = kVideoBodyLimit;
      args.deadline_seconds = kVideoDeadlineSeconds;
      args.keep_partial_body = true;
      args.resume_from = image.kept;
      args.resume_validator = image.validator;
      args.body_progress = [this, u, index](std::uint64_t got, std::uint64_t total) {
        body_progress(*u, u->images[index], got, total);
      };
    }
    start_transfer(image.job.address, args, admission,
                   [this, u, index](const HttpResponse& r) { on_image(u, index, r); });
  }

  void body_progress(const Unit& u, Image& image, std::uint64_t got, std::uint64_t total) {
    // The display's own clock: this paces what a person watches.
    const auto at = std::chrono::steady_clock::now();
    if (at - image.progress_told < kProgressInterval && got != total) return;
    image.progress_told = at;
    ProgressEvent e = image_event(u, image.job, ProgressEvent::Type::ImageProgress);
    e.bytes = got;
    e.total = total;
    ctx.report(e);
  }

  void on_image(Unit* u, std::size_t index, const HttpResponse& response) {
    changed = true;
    if (!ctx.checkpoint()) return;
    Image& image = u->images[index];
    if (pause_image(*u, image, response)) return;
    const ImageFile::Outcome outcome = image.file->finish(response);
    image.state = Image::State::Done;
    ProgressEvent e = image_event(*u, image.job, ProgressEvent::Type::ImageFinished);
    e.status = response.status;
    e.error = response.error;
    e.message = response.message;
    e.bytes = outcome.bytes;
    e.saved = outcome.saved;
    e.retries = image.retries;
    e.write_error = outcome.write_error;
    e.empty_answer = outcome.empty;
    image.result = e;
    image.saved_path = outcome.path;
    image.retyped = outcome.type;
    image.file.reset();
    if (outcome.saved) {
      // An image saved under its type's name no longer has the plain one.
      if (outcome.path != image.job.path) u->saved.replaced(u->file_in_folder(image.job.path));
      u->saved.saved(u->file_in_folder(outcome.path), outcome.bytes);
    } else if (outcome.written) {
      u->saved.replaced(u->file_in_folder(outcome.path));
    }
    if (!u->writing()) u->saved.store(u->plan.folder);
    ctx.report(e);
    if (storage_exhausted(e.write_error)) ctx.save_failed();
  }

  // A failed transfer that is made again after a pause: what came of it is
  // dropped. False when it counts as the image's last response.
  bool pause_image(const Unit& u, Image& image, const HttpResponse& response) {
    const auto at = retry_time(image.retries, response, image_event(u, image.job, ProgressEvent::Type::Retrying));
    if (!at) return false;
    // A video's part that came is kept for a request of the rest, unless
    // the file holds another count of bytes than the answer brought.
    if (response.kept_bytes > 0 && response.kept_bytes == image.file->bytes()) {
      image.kept = response.kept_bytes;
      image.validator = response.kept_validator;
    } else {
      image.kept = 0;
      image.validator.clear();
      image.file->drop_attempt();
    }
    image.state = Image::State::Pausing;
    image.retry_at = *at;
    return true;
  }

  // Writes what is due in the log, in order, letting go of each unit whose
  // lines are all written. False when stopped.
  bool commit() {
    while (!units.empty()) {
      Unit& u = *units.front();
      if (u.heading) {
        if (!ctx.log(log_text(*u.heading))) return false;
        u.heading.reset();
        changed = true;
        if (u.kind == Unit::Kind::Line && u.has_page())
          report_product(ProgressEvent::Type::ProductStarted, u.line, u.address);
      }
      if (u.kind == Unit::Kind::Line && !u.has_page()) {
        finish();
        continue;
      }
      if (u.stage != Stage::Active) return true;
      while (u.next_step < u.plan.steps.size()) {
        const StorageStep& step = u.plan.steps[u.next_step];
        if (!u.step_logged) {
          if (!ctx.log(log_text(step.line))) return false;
          u.step_logged = true;
          changed = true;
        }
        if (step.image >= 0) {
          const Image& image = u.images[static_cast<std::size_t>(step.image)];
          if (image.state != Image::State::Done) return true;
          if (image.retyped != ImageType::Unknown && !u.note_logged) {
            const Text& path = image.saved_path;
            const LogLine note{.what = LogLine::Kind::ImageRetyped,
                               .text = Text(image_type_name(image.retyped)),
                               .name = path.substr(path.find_last_of('\\') + 1)};
            if (!ctx.log(log_text(note))) return false;
            u.note_logged = true;
            changed = true;
          }
        }
        ++u.next_step;
        u.step_logged = false;
        u.note_logged = false;
      }
      finish();
    }
    return true;
  }

  // What the unit did with its images, done ones only.
  ProductRecord record(const Unit& u) const {
    ProductRecord r;
    r.line = u.line;
    r.page = u.address;
    r.title = u.sheet.title;
    r.page_sku = u.sheet.page_sku;
    r.main_sku = u.sheet.main_sku;
    for (const ProductSheet::Variant& v : u.sheet.variants) r.variants.push_back({v.sku, v.name});
    r.folder = u.plan.folder;
    r.patterns_gave_up = u.sheet.patterns_gave_up;
    r.page_kind = u.page_kind;
    r.page_failure = u.page_failure;
    for (const Image& image : u.images) {
      if (image.state == Image::State::Done) r.images.push_back(image_record(image.result, r.folder, image.saved_path));
    }
    return r;
  }

  // The report of every image done so far, also after a stop, and the
  // record of whole files of the units still in work.
  void write_report() {
    std::vector<ProductRecord> unfinished;
    for (const auto& u : units) {
      if (u->stage != Stage::Active) continue;
      unfinished.push_back(record(*u));
      if (!u->plan.folder.empty()) u->saved.store(u->plan.folder);
    }
    records.write_report(std::move(unfinished));
  }

  // The first unit's lines are all written: its records, and it is let go.
  void finish() {
    std::unique_ptr<Unit> done = std::move(units.front());
    units.pop_front();
    changed = true;
    const Unit& u = *done;
    const bool last_of_product = units.empty() || units.front()->kind != Unit::Kind::Variant;
    if (u.kind != Unit::Kind::Sheet && u.has_page() && last_of_product) {
      report_product(ProgressEvent::Type::ProductFinished, u.line, u.product_address);
    }
    if (u.stage == Stage::Active && records.wanted()) records.finished(record(u));
  }

  // Starts what may start, earliest first. False when stopped.
  bool schedule() {
    const std::size_t end = std::min(units.size(), window());
    bool earlier_analysed = true;
    std::vector<const Text*> busy;  // folders that units before this one still write into
    const Clock::time_point at = now();
    next_retry.reset();
    const auto due = [&](Clock::time_point when) {
      if (when <= at) return true;
      if (!next_retry || when < *next_retry) next_retry = when;
      return false;
    };
    for (std::size_t i = 0; i < end; ++i) {
      Unit* u = units[i].get();
      if (u->stage == Stage::Waiting && u->has_page() && due(u->retry_at)) {
        if (browser && !u->side) {
          // The browser's pages wait for a page job of their own, and the
          // transfers go on meanwhile.
          if (browser->can_start()) start_page(u, Admission::Counted);
        } else {
          const Admission admission = admit(u->side ? u->side->address : u->address);
          if (admission == Admission::Wait) return true;
          if (u->side) {
            start_side(u, admission);
          } else {
            start_page(u, admission);
          }
        }
      }
      if (u->stage == Stage::Waiting || u->stage == Stage::Fetching) {
        earlier_analysed = false;
        continue;
      }
      if (u->stage == Stage::Analysed) {
        if (!earlier_analysed) continue;
        if (!ctx.checkpoint()) return false;
        if (u->folder.empty()) decide_folder(i);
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
            const Admission admission = admit(image.job.address);
            if (admission == Admission::Wait) return true;
            send_image(u, k, admission);
            continue;
          }
          if (image.state != Image::State::Waiting || skip_image(u, k)) continue;
          const Admission admission = admit(image.job.address);
          if (admission == Admission::Wait) return true;
          if (!start_image(u, k, admission)) return false;
        }
        if (u->writing()) busy.push_back(&u->folder);
      }
    }
    return true;
  }

  void add_line(std::size_t line, Text address) {
    auto unit = std::make_unique<Unit>();
    unit->kind = Unit::Kind::Line;
    unit->line = line;
    unit->order = {next_product++, 0};
    unit->heading = address.empty() ? LogLine{.what = LogLine::Kind::EmptyLine, .line = line}
                                    : LogLine{.what = LogLine::Kind::Product, .text = address};
    unit->site = &ctx.sites().for_address(address);
    unit->product_address = address;
    unit->address = std::move(address);
    // The main video is the product's: its colour variants show the same.
    unit->want_video = true;
    units.push_back(std::move(unit));
  }

  bool run() {
    for (;;) {
      changed = false;
      if (browser && browser->deliver()) changed = true;
      top_up(0);
      if (!commit() || ctx.stopped()) return false;
      // The look-ahead is as full as when every line was there from the
      // start: the units let go make room for the next lines.
      top_up(0);
      if (units.empty()) {
        if (!lines_to_come()) return true;
        if (!wait_for_line()) return false;
        continue;
      }
      if (!schedule() || ctx.stopped()) return false;
      // A retry's pause is a timer: the transfers move the others on until
      // it runs out; without any, a stop ends the wait at once and a pause
      // holds the run at the checkpoint after it.
      int wait_ms = 100;
      if (next_retry) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next_retry - now()).count();
        if (left > 0) {
          wait_ms = static_cast<int>(std::min<long long>(left, wait_ms));
        } else if (transfers->active() == 0) {
          wait_ms = 0;
        }
      }
      const bool pages_away = browser && browser->active() > 0;
      if (transfers->active() == 0) {
        if (pages_away) {
          if (!browser->wait(wait_ms)) return false;
          continue;
        }
        if (next_retry) {
          if (!ctx.wait_for(wait_ms)) return false;
          continue;
        }
        if (changed) continue;
        if (lines_to_come() && room()) {
          if (!wait_for_line()) return false;
          continue;
        }
        return true;  // nothing left that could move
      }
      // Pages from the browser come back beside the transfers: they are
      // looked for often.
      if (!transfers->run([this] { return ctx.checkpoint(); }, pages_away ? std::min(wait_ms, 20) : wait_ms)) {
        return false;
      }
      if (ctx.stopped()) return false;
    }
  }
};

RunScheduler::RunScheduler(RunContext& ctx, Text patterns, int jobs)
    : impl_(std::make_unique<Impl>(ctx, std::move(patterns), jobs)) {}

RunScheduler::~RunScheduler() = default;

void RunScheduler::add_line(std::size_t line, Text address) { impl_->add_line(line, std::move(address)); }

void RunScheduler::add_sheet(std::size_t line, ProductSheet sheet, Text folder_title) {
  auto unit = std::make_unique<Unit>();
  unit->kind = Unit::Kind::Sheet;
  unit->line = line;
  unit->order = {impl_->next_product++, 0};
  unit->site = &impl_->ctx.sites().first();
  unit->sheet = std::move(sheet);
  unit->folder_title = std::move(folder_title);
  unit->stage = Stage::Analysed;
  impl_->units.push_back(std::move(unit));
}

void RunScheduler::set_line_feed(LineFeed feed) { impl_->feed = std::move(feed); }

bool RunScheduler::run() {
  const bool finished = impl_->run();
  impl_->write_report();
  return finished;
}

std::size_t RunScheduler::units_held() const { return impl_->units.size(); }

}  // namespace skupix
