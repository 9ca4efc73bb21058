// SPDX-License-Identifier: MIT
#include "app/run_summary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#include "text/gbk.h"

namespace skupix {

namespace {

// The speed counts the bytes of this many seconds.
constexpr double kSpeedWindow = 3.0;

// The range is closed at both ends: 200 and 299 succeed, while a redirect answer such as 304 does
// not.
bool is_success(int status) { return status >= 200 && status <= 299; }

// The result of a product whose page was another page of the shop.
LineStatus stand_in_status(PageKind kind) {
  // Product and SignInWall leave the switch and share the final return. Both callers ask only for
  // a kind other than Product, so in practice that return means a sign-in wall.
  switch (kind) {
    case PageKind::Product:
    case PageKind::SignInWall:
      break;
    case PageKind::Challenge:
      return LineStatus::NeedsVerification;
    case PageKind::RateLimited:
      return LineStatus::RateLimited;
    case PageKind::Blocked:
      return LineStatus::Blocked;
    case PageKind::ScriptShell:
      return LineStatus::NeedsBrowser;
  }
  return LineStatus::LoginRequired;
}

double seconds_between(RunSummary::Clock::time_point from, RunSummary::Clock::time_point to) {
  // Negative when to lies before from; totals_locked clamps the elapsed time for that reason.
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

Text line_status_text(LineStatus status) {
  switch (status) {
    case LineStatus::Waiting:
      return gbk("等待");
    case LineStatus::Running:
      return gbk("进行中");
    case LineStatus::Done:
      return gbk("完成");
    case LineStatus::Partial:
      return gbk("部分失败");
    case LineStatus::Failed:
      return gbk("失败");
    case LineStatus::LoginRequired:
      return gbk("需要登录");
    case LineStatus::Stopped:
      return gbk("已停止");
    case LineStatus::NeedsVerification:
      return gbk("需要验证");
    case LineStatus::RateLimited:
      return gbk("被限流");
    case LineStatus::Blocked:
      return gbk("被拦截");
    case LineStatus::NeedsBrowser:
      return gbk("需要浏览器");
  }
  // Reached only by a value outside the named enumerators, since every case above returns.
  return {};
}

namespace {

// The command line's reasons and their captions.
struct ReasonCaption {
  std::string_view reason;
  std::string_view caption;  // UTF-8
};
// Each reason must equal a whole result of reason_text, byte for byte. A wording changed there and
// not here falls through to the untranslated text.
constexpr ReasonCaption kReasonCaptions[] = {
    {"sign-in page", "需要登录"},
    {"not found on the page", "页面上没有找到图片"},
    {"pattern gave up", "正则匹配中途放弃，图片可能不全"},
    {"refused", "连接被拒绝"},
    {"time-out", "超时"},
    {"too many redirects", "重定向次数过多"},
    {"TLS error", "加密连接（TLS）失败"},
    {"protocol error", "协议错误"},
    {"stopped", "已停止"},
    {"too large", "文件过大"},
    {"too slow", "速度过慢"},
    {"blocked: private address", "已拦截：内网地址"},
    {"bad address", "网址无效"},
    {"compressed answer", "应答经过压缩编码"},
    {"empty answer", "应答没有内容"},
    {"verification page", "需要验证"},
    {"rate-limited", "被限流"},
    {"blocked by the shop", "被商店拦截"},
    {"needs the browser page source", "需要浏览器：请把页面获取方式改为浏览器"},
    {"file not written", "文件未能写入"},
};

struct ErrorCaption {
  int error;
  std::string_view caption;  // UTF-8
};
// Matched against errno values. EDQUOT is not defined on every platform, hence the guard around
// its row.
const ErrorCaption kErrorCaptions[] = {
    {ENOSPC, "磁盘已满"},
    {EROFS, "磁盘只读"},
    {EACCES, "没有权限"},
    {EPERM, "没有权限"},
    {EEXIST, "已有同名的文件，不是文件夹"},
    {ENOTDIR, "路径中有一级是文件，不是文件夹"},
    {ENAMETOOLONG, "名称太长"},
    {EIO, "读写出错"},
#ifdef EDQUOT
    {EDQUOT, "超出磁盘配额"},
#endif
};

}  // namespace

Text reason_caption(const FailureReason& reason) {
  const std::string text = reason_text(reason);
  // Comes before the table because a known write error gets a caption of its own; a reason without
  // one can still match the plain "file not written" row.
  if (reason.not_written && reason.write_error != 0 && text.starts_with("file not written")) {
    return concat(gbk("文件未能写入："), error_caption(reason.write_error));
  }
  for (const ReasonCaption& c : kReasonCaptions) {
    if (c.reason == text) return gbk(c.caption);
  }
  // The browser's own description of what went wrong follows.
  if (!reason.browser.empty() && text.starts_with("browser: ")) {
    // The 9 bytes cut off are the prefix "browser: ", its trailing space included.
    return concat(gbk("浏览器："), utf8_to_gbk(text.substr(9)));
  }
  return text;
}

Text error_caption(int error) {
  for (const ErrorCaption& c : kErrorCaptions) {
    if (c.error == error) return gbk(c.caption);
  }
  // An error without a row falls back on the C library's own message.
  return std::strerror(error);
}

// Makes the summary ready for another run. version_ is raised and not zeroed, so a reader that
// compares versions sees the reset as a change. With started_ false, the next event sets the start
// time anew.
void RunSummary::reset() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  folded_ = {};
  failures_.clear();
  failures_not_kept_ = 0;
  record_failures_.clear();
  product_folders_.clear();
  bytes_ = 0;
  fetched_ = 0;
  in_flight_bytes_ = 0;
  retries_ = 0;
  started_ = false;
  finished_ = false;
  stopped_ = false;
  save_failed_ = false;
  current_ = 0;
  verifying_ = 0;
  samples_.clear();
  ++version_;
}

RunSummary::Line* RunSummary::find(std::size_t line) {
  // Lines arrive in order, so the line number gives the index in all but
  // odd event streams.
  if (!lines_.empty() && line >= lines_.front().result.line) {
    const std::size_t at = line - lines_.front().result.line;
    if (at < lines_.size() && lines_[at].result.line == line) return &lines_[at];
  }
  for (Line& l : lines_) {
    if (l.result.line == line) return &l;
  }
  // Also the answer for a line already folded away; add() then ignores the event.
  return nullptr;
}

// Decides the final status of a line, the strongest cause first: another page in place of the
// product's, a page not reached, no image started, then the image counts. With 3 images saved and
// 1 failed the line is Partial; with none saved and 1 failed it is Failed. The caller holds the
// lock.
void RunSummary::settle(Line& l) {
  LineResult& r = l.result;
  if (l.page_kind != PageKind::Product) {
    r.status = stand_in_status(l.page_kind);
  } else if (!l.page_reached) {
    r.status = LineStatus::Failed;
  } else if (l.started == 0) {
    r.status = LineStatus::Failed;
    // A pattern that gave up is named as the reason already.
    if (!l.pattern_gave_up) add_failure(l, {r.line, false, r.address, FailureReason{.nothing_found = true}});
  } else if (r.images_failed == 0 && !l.variant_failed && !l.pattern_gave_up) {
    // A failed variant page or a pattern that gave up rules out Done even when every image that
    // was started got saved.
    r.status = LineStatus::Done;
  } else if (r.images_saved == 0) {
    r.status = LineStatus::Failed;
  } else {
    r.status = LineStatus::Partial;
  }
  // From now on the line counts the images it really handled.
  l.listed = l.finished;
  // The set only keeps listed from counting a kind twice while images are still being started.
  l.kinds_counted.clear();
}

void RunSummary::add_failure(Line& l, FailedItem item) {
  // The first failure names the line's reason. This comes before the limit check, so a line has
  // its reason even when its item is not kept.
  if (!l.result.reason) l.result.reason = item.reason;
  if (!keep_settled_ && failures_.size() >= kKeptFailures) {
    ++failures_not_kept_;
    return;
  }
  failures_.push_back(std::move(item));
}

// Adds one line to the totals and tells whether it is settled. Folding and totals_locked both
// count through here, so a line weighs the same before and after it is folded. An empty line adds
// to neither products nor the settled count, which keeps their ratio right.
bool RunSummary::count_line(const Line& l, RunTotals& t) {
  if (l.empty) {
    ++t.products_skipped;
    return false;
  }
  ++t.products;
  // A product listed again counts its images with its first line.
  if (!l.repeat) {
    // started can exceed listed, since settling lowers listed to the finished images; the larger
    // of the two is taken.
    t.images += std::max(l.listed, l.started);
    t.images_saved += l.result.images_saved;
    t.images_failed += l.result.images_failed;
    t.images_skipped += l.skipped;
    t.bytes += l.bytes;
  }
  switch (l.result.status) {
    case LineStatus::Waiting:
    case LineStatus::Running:
      return false;
    case LineStatus::Done:
      ++t.products_done;
      break;
    case LineStatus::Partial:
      // A partial product counts twice on purpose of the fall-through: as partial and as failed.
      // all_succeeded therefore needs to look at products_failed only.
      ++t.products_partial;
      [[fallthrough]];
    case LineStatus::Failed:
    case LineStatus::LoginRequired:
    case LineStatus::NeedsVerification:
    case LineStatus::RateLimited:
    case LineStatus::Blocked:
    case LineStatus::NeedsBrowser:
      ++t.products_failed;
      break;
    case LineStatus::Stopped:
      // A stopped product is also a skipped one, and it counts as settled; the fraction of a
      // stopped run subtracts it again.
      ++t.products_skipped;
      ++t.products_stopped;
      break;
  }
  return true;
}

void RunSummary::fold_settled() {
  if (keep_settled_) return;
  while (!lines_.empty()) {
    const Line& l = lines_.front();
    const LineStatus s = l.result.status;
    // An empty line never leaves Waiting, so it must be let through here or it would hold back all
    // lines behind it.
    if (!l.empty && (s == LineStatus::Waiting || s == LineStatus::Running)) return;
    ++folded_.lines;
    if (count_line(l, folded_)) ++folded_.products_settled;
    lines_.pop_front();
  }
}

void RunSummary::add(const ProgressEvent& e) {
  using Type = ProgressEvent::Type;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  // The first event of any type starts the clock of the run.
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  ++version_;
  // Handled before the lookup below, because this event is what creates the line.
  if (e.type == Type::ProductQueued) {
    Line l;
    l.result.line = e.line;
    l.result.address = e.address;
    l.empty = e.address.empty();
    lines_.push_back(std::move(l));
    fold_settled();
    return;
  }
  if (e.type == Type::RecordFailed) {
    // The page dump and the report belong to no line.
    record_failures_.push_back({e.path, e.write_error});
    return;
  }
  Line* l = find(e.line);
  if (l == nullptr) return;
  LineResult& r = l->result;
  switch (e.type) {
    case Type::ProductQueued:
    case Type::RecordFailed:
      break;
    case Type::Verification:
      // A count and not a flag: several verifications may wait at once, and the state ends with
      // the last of them. Each waiting event needs its closing one.
      verifying_ += e.waiting ? 1 : -1;
      break;
    case Type::FolderChosen:
      // The product's own folder; a colour variant's lies inside it. A page
      // that was not reached has no folder of its own.
      if (e.variant == 0 && (l->page_reached || !l->page_seen)) {
        r.folder = e.folder;
        // insert() reports false for a folder already seen, which marks this line as a repeat
        // whose images are left out of the totals.
        l->repeat = !product_folders_.insert(std::hash<std::string_view>{}(e.folder)).second;
      }
      break;
    case Type::Retrying:
      ++retries_;
      break;
    case Type::ProductStarted:
      r.status = LineStatus::Running;
      current_ = e.line;
      break;
    case Type::PageFetched: {
      const bool reached = e.error == HttpError::None && is_success(e.status);
      // The first page event of a line is the product's own page; later ones are taken as variants
      // and cannot change page_reached, page_kind or the title.
      const bool first = !l->page_seen;
      l->page_seen = true;
      const bool stand_in = e.page_kind != PageKind::Product;
      if (first) {
        l->page_reached = reached && !stand_in;
        l->page_kind = e.page_kind;
        // An error page's title is not the product's.
        if (reached) r.title = e.title;
      }
      if (!reached || stand_in) {
        // A failed first page decides the status through page_reached or page_kind, so only later
        // pages are counted here.
        if (!first) {
          l->variant_failed = true;
          ++r.pages_failed;
        }
        add_failure(*l,
                    {e.line, false, e.address,
                     FailureReason{.status = e.status,
                                   .error = e.error,
                                   .page_kind = e.page_kind,
                                   .browser = e.browser_failed ? (e.message.empty() ? "no page" : e.message) : ""}});
      }
      for (const ImageKind kind : e.patterns_gave_up) {
        // Keeps the line from being Done, and keeps settle() from adding a second failure for
        // finding nothing.
        l->pattern_gave_up = true;
        add_failure(*l, {e.line, false, e.address, FailureReason{.pattern_gave_up = true}, kind});
      }
      break;
    }
    case Type::ImageStarted:
      ++l->started;
      // count is the size of the whole group, repeated in each of its events. Three starts of one
      // variant and kind with count 3 add 3, not 9.
      if (l->kinds_counted.insert({e.variant, e.kind}).second) l->listed += e.count;
      break;
    case Type::ImageProgress: {
      // The entry is created with zeros at the first progress event. bytes is a running total, so
      // the old value is replaced: 1000 in flight with got 100 and a new 250 gives 1150.
      auto& [got, total] = l->in_flight[{e.variant, e.kind, e.number}];
      in_flight_bytes_ = in_flight_bytes_ - got + e.bytes;
      got = e.bytes;
      total = e.total;
      samples_.emplace_back(now, fetched_ + in_flight_bytes_);
      break;
    }
    case Type::ImageFinished:
      ++l->finished;
      l->bytes += e.bytes;
      // The partial bytes leave before the final size is added, or they would count twice. With
      // 800 in flight and 1000 at the end, the fetched total grows by 200.
      if (const auto flight = l->in_flight.find({e.variant, e.kind, e.number}); flight != l->in_flight.end()) {
        in_flight_bytes_ -= flight->second.first;
        l->in_flight.erase(flight);
      }
      bytes_ += e.bytes;
      // A file already there was not fetched: the speed leaves it out.
      if (!e.skipped) fetched_ += e.bytes;
      samples_.emplace_back(now, fetched_ + in_flight_bytes_);
      // Samples are kept for 6 seconds, twice the window, because the speed needs one from before
      // the window as its base.
      while (!samples_.empty() && seconds_between(samples_.front().first, now) > 2 * kSpeedWindow) {
        samples_.pop_front();
      }
      if (e.skipped) {
        // A file already there has no start of its own.
        ++l->skipped;
        ++l->started;
        if (l->kinds_counted.insert({e.variant, e.kind}).second) l->listed += e.count;
      }
      if (e.saved || e.skipped) {
        // A skipped file is on disk, so it counts as saved as well as skipped.
        ++r.images_saved;
      } else {
        ++r.images_failed;
        FailureReason why;
        // One cause is named, the earliest that applies: an empty body with status 404 is reported
        // as the status. A file not written is what remains.
        if (e.error != HttpError::None) {
          why.error = e.error;
        } else if (!is_success(e.status)) {
          why.status = e.status;
        } else if (e.empty_answer) {
          why.empty_answer = true;
        } else {
          why.not_written = true;
        }
        add_failure(*l, {e.line, true, e.address, why});
      }
      break;
    case Type::ProductFinished:
      settle(*l);
      // May remove the line from lines_, so l and r must not be used after this call.
      fold_settled();
      break;
  }
}

void RunSummary::note_save_failed() {
  std::lock_guard lock(mutex_);
  save_failed_ = true;
  ++version_;
}

void RunSummary::finish(bool stopped) {
  std::lock_guard lock(mutex_);
  // Only the first call counts; a later one changes neither the end time nor the outcome.
  if (finished_) return;
  // A failed save makes the run a stopped one even when the caller passes false.
  stopped = stopped || save_failed_;
  finished_ = true;
  stopped_ = stopped;
  end_ = Clock::now();
  if (!started_) start_ = end_;
  for (Line& l : lines_) {
    if (l.empty) continue;
    LineStatus& s = l.result.status;
    if (s != LineStatus::Waiting && s != LineStatus::Running) continue;
    if (stopped) {
      // Only what is on disk counts: a line the stop cut short is stopped,
      // unless what it did before already failed.
      if (l.page_kind != PageKind::Product) {
        s = stand_in_status(l.page_kind);
      } else if (l.page_seen && !l.page_reached) {
        s = LineStatus::Failed;
      } else if (l.result.failed() > 0) {
        s = l.result.images_saved > 0 ? LineStatus::Partial : LineStatus::Failed;
      } else {
        s = LineStatus::Stopped;
      }
      l.listed = l.finished;
    } else {
      // No folding follows, since the loop is walking lines_; the lines held at the end stay
      // readable.
      settle(l);
    }
  }
  current_ = 0;
  ++version_;
}

RunTotals RunSummary::totals(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return totals_locked(now);
}

// Takes no lock itself: the caller must hold it, as totals() and all_succeeded() do.
RunTotals RunSummary::totals_locked(Clock::time_point now) const {
  // The lines folded away, then those held.
  RunTotals t = folded_;
  t.lines = folded_.lines + lines_.size();
  t.finished = finished_;
  t.retries = retries_;
  t.stopped = stopped_;
  // The lines add the bytes of their images, each folder once.
  t.bytes += in_flight_bytes_;
  t.bytes_fetched = fetched_ + in_flight_bytes_;
  double current_fraction = 0;
  std::size_t settled = folded_.products_settled;
  for (const Line& l : lines_) {
    if (count_line(l, t)) ++settled;
    if (l.empty) continue;
    const LineResult& r = l.result;
    const std::size_t listed = std::max(l.listed, l.started);
    if (r.status == LineStatus::Running && listed > 0) {
      // A long transfer counts with the part of it that has come.
      double done = static_cast<double>(l.finished);
      for (const auto& [key, flight] : l.in_flight) {
        // A transfer of unknown size adds nothing until it finishes. With 4 listed, 1 finished and
        // one at 50 of 100 bytes, the line stands at 1.5 / 4 = 0.375.
        if (flight.second > 0)
          done += std::min(1.0, static_cast<double>(flight.first) / static_cast<double>(flight.second));
      }
      current_fraction = std::min(1.0, done / static_cast<double>(listed));
    }
    if (r.line == current_) {
      t.current_title = r.title;
      t.current_address = r.address;
    }
  }
  t.current_line = current_;
  t.awaiting_verification = verifying_ > 0 && !finished_;
  t.products_settled = settled;

  const Clock::time_point end = finished_ ? end_ : now;
  t.seconds = started_ ? std::max(0.0, seconds_between(start_, end)) : 0.0;
  if (finished_ && stopped_ && t.products > 0) {
    // What was done before the stop, never the whole.
    t.fraction = static_cast<double>(settled - t.products_stopped) / static_cast<double>(t.products);
  } else if (finished_ || t.products == 0) {
    t.fraction = finished_ ? 1.0 : 0.0;
  } else {
    // With 10 products, 3 settled and a running one at 0.375, the fraction is 0.3375.
    t.fraction = std::min(1.0, (static_cast<double>(settled) + current_fraction) / static_cast<double>(t.products));
  }

  if (finished_) {
    t.bytes_per_second = t.seconds > 0 ? static_cast<double>(t.bytes_fetched) / t.seconds : 0;
    t.seconds_left = 0;
  } else {
    // The bytes since the last sample before the window, over that time.
    std::pair<Clock::time_point, std::uint64_t> base{start_, 0};
    for (const auto& sample : samples_) {
      // Samples are in time order, so the loop ends at the first one inside the window and base is
      // the last before it. If that was 4 seconds ago at 1 MB and 5 MB are there now, the speed is
      // 1 MB per second.
      if (seconds_between(sample.first, now) <= kSpeedWindow) break;
      base = sample;
    }
    const double span = seconds_between(base.first, now);
    // A very short span would give a wild speed. The second test guards the unsigned subtraction,
    // as the total can drop when a transfer ends with fewer bytes than it had reported.
    if (span > 0.1 && t.bytes_fetched >= base.second) {
      t.bytes_per_second = static_cast<double>(t.bytes_fetched - base.second) / span;
    }
    // Assumes the rest goes at the pace so far: 30 seconds at a fraction of 0.25 leave 90.
    if (t.fraction > 0 && t.seconds > 0) t.seconds_left = t.seconds * (1 - t.fraction) / t.fraction;
  }
  return t;
}

// Covers the lines still held; those folded away live on only in the totals.
std::vector<LineResult> RunSummary::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<LineResult> out;
  for (const Line& l : lines_) {
    if (!l.empty) out.push_back(l.result);
  }
  return out;
}

std::vector<FailedItem> RunSummary::failures() const {
  std::vector<FailedItem> out;
  {
    std::lock_guard lock(mutex_);
    out = failures_;
  }
  // Transfers at once end in any order: the list follows the address lines,
  // and within a line the order the failures came in.
  std::stable_sort(out.begin(), out.end(), [](const FailedItem& a, const FailedItem& b) { return a.line < b.line; });
  return out;
}

Text RunSummary::failed_addresses() const {
  std::lock_guard lock(mutex_);
  Text out;
  for (const Line& l : lines_) {
    // Every held line that is not Done is listed, waiting and stopped ones included.
    if (l.empty || l.result.status == LineStatus::Done) continue;
    if (!out.empty()) out += "\r\n";
    out += l.result.address;
  }
  return out;
}

std::size_t RunSummary::failures_not_kept() const {
  std::lock_guard lock(mutex_);
  return failures_not_kept_;
}

std::vector<RecordFailure> RunSummary::record_failures() const {
  std::lock_guard lock(mutex_);
  return record_failures_;
}

std::uint64_t RunSummary::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}

bool RunSummary::all_succeeded() const {
  std::lock_guard lock(mutex_);
  // One lock spans the totals and the record failures, so both describe the same moment.
  const RunTotals t = totals_locked(Clock::now());
  return t.finished && !t.stopped && t.products_failed == 0 && t.images_failed == 0 && record_failures_.empty();
}

}  // namespace skupix
