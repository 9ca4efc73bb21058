// SPDX-License-Identifier: MIT
#include "app/run_summary.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include "text/gbk.h"

namespace skupix {

namespace {

// The speed counts the bytes of this many seconds.
constexpr double kSpeedWindow = 3.0;

bool is_success(int status) { return status >= 200 && status <= 299; }

double seconds_between(RunSummary::Clock::time_point from, RunSummary::Clock::time_point to) {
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
  }
  return {};
}

void RunSummary::reset() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  failures_.clear();
  record_failures_.clear();
  product_folders_.clear();
  bytes_ = 0;
  started_ = false;
  finished_ = false;
  stopped_ = false;
  current_ = 0;
  samples_.clear();
  ++version_;
}

RunSummary::Line* RunSummary::find(std::size_t line) {
  // Lines arrive in order, so the line number is the index in all but odd
  // event streams.
  if (line >= 1 && line <= lines_.size() && lines_[line - 1].result.line == line) return &lines_[line - 1];
  for (Line& l : lines_) {
    if (l.result.line == line) return &l;
  }
  return nullptr;
}

void RunSummary::settle(Line& l) {
  LineResult& r = l.result;
  if (l.login_page) {
    r.status = LineStatus::LoginRequired;
  } else if (!l.page_reached) {
    r.status = LineStatus::Failed;
  } else if (l.started == 0) {
    r.status = LineStatus::Failed;
    failures_.push_back({r.line, false, r.address, FailureReason{.nothing_found = true}});
  } else if (r.images_failed == 0 && !l.variant_failed) {
    r.status = LineStatus::Done;
  } else if (r.images_saved == 0) {
    r.status = LineStatus::Failed;
  } else {
    r.status = LineStatus::Partial;
  }
  // From now on the line counts the images it really handled.
  l.listed = l.finished;
  l.kinds_counted.clear();
}

void RunSummary::add(const ProgressEvent& e) {
  using Type = ProgressEvent::Type;
  std::lock_guard lock(mutex_);
  const Clock::time_point now = Clock::now();
  if (!started_) {
    started_ = true;
    start_ = now;
  }
  ++version_;
  if (e.type == Type::ProductQueued) {
    Line l;
    l.result.line = e.line;
    l.result.address = e.address;
    l.empty = e.address.empty();
    lines_.push_back(std::move(l));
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
    case Type::FolderChosen:
      // The product's own folder; a colour variant's lies inside it.
      if (e.variant == 0) {
        r.folder = e.folder;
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
      const bool first = !l->page_seen;
      l->page_seen = true;
      if (first) {
        l->page_reached = reached && !e.login_page;
        l->login_page = e.login_page;
        r.title = e.title;
      }
      if (!reached || e.login_page) {
        if (!first) l->variant_failed = true;
        failures_.push_back({e.line, false, e.address,
                             FailureReason{.status = e.status, .error = e.error, .login_page = e.login_page}});
      }
      break;
    }
    case Type::ImageStarted:
      ++l->started;
      if (l->kinds_counted.insert({e.variant, e.kind}).second) l->listed += e.count;
      break;
    case Type::ImageFinished:
      ++l->finished;
      l->bytes += e.bytes;
      bytes_ += e.bytes;
      samples_.emplace_back(now, bytes_);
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
        ++r.images_saved;
      } else {
        ++r.images_failed;
        FailureReason why;
        if (e.error != HttpError::None) {
          why.error = e.error;
        } else if (!is_success(e.status)) {
          why.status = e.status;
        } else {
          why.not_written = true;
        }
        failures_.push_back({e.line, true, e.address, why});
      }
      break;
    case Type::ProductFinished:
      settle(*l);
      break;
  }
}

void RunSummary::finish(bool stopped) {
  std::lock_guard lock(mutex_);
  if (finished_) return;
  finished_ = true;
  stopped_ = stopped;
  end_ = Clock::now();
  if (!started_) start_ = end_;
  for (Line& l : lines_) {
    if (l.empty) continue;
    LineStatus& s = l.result.status;
    if (s != LineStatus::Waiting && s != LineStatus::Running) continue;
    if (stopped) {
      s = LineStatus::Stopped;
      l.listed = l.finished;
    } else {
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

RunTotals RunSummary::totals_locked(Clock::time_point now) const {
  RunTotals t;
  t.finished = finished_;
  t.retries = retries_;
  t.stopped = stopped_;
  double current_fraction = 0;
  std::size_t settled = 0;
  for (const Line& l : lines_) {
    if (l.empty) {
      ++t.products_skipped;
      continue;
    }
    ++t.products;
    const LineResult& r = l.result;
    const std::size_t listed = std::max(l.listed, l.started);
    if (!l.repeat) {
      t.images_saved += r.images_saved;
      t.images_failed += r.images_failed;
      t.images_skipped += l.skipped;
      t.images += listed;
      t.bytes += l.bytes;
    }
    switch (r.status) {
      case LineStatus::Waiting:
        break;
      case LineStatus::Running:
        if (listed > 0) current_fraction = static_cast<double>(l.finished) / static_cast<double>(listed);
        break;
      case LineStatus::Done:
        ++t.products_done;
        ++settled;
        break;
      case LineStatus::Partial:
      case LineStatus::Failed:
      case LineStatus::LoginRequired:
        ++t.products_failed;
        ++settled;
        break;
      case LineStatus::Stopped:
        ++t.products_skipped;
        ++settled;
        break;
    }
    if (r.line == current_) {
      t.current_title = r.title;
      t.current_address = r.address;
    }
  }
  t.current_line = current_;
  t.products_settled = settled;

  const Clock::time_point end = finished_ ? end_ : now;
  t.seconds = started_ ? std::max(0.0, seconds_between(start_, end)) : 0.0;
  if (finished_ || t.products == 0) {
    t.fraction = finished_ ? 1.0 : 0.0;
  } else {
    t.fraction = std::min(1.0, (static_cast<double>(settled) + current_fraction) / static_cast<double>(t.products));
  }

  if (finished_) {
    t.bytes_per_second = t.seconds > 0 ? static_cast<double>(bytes_) / t.seconds : 0;
    t.seconds_left = 0;
  } else {
    // The bytes since the last sample before the window, over that time.
    std::pair<Clock::time_point, std::uint64_t> base{start_, 0};
    for (const auto& sample : samples_) {
      if (seconds_between(sample.first, now) <= kSpeedWindow) break;
      base = sample;
    }
    const double span = seconds_between(base.first, now);
    if (span > 0.1) t.bytes_per_second = static_cast<double>(bytes_ - base.second) / span;
    if (t.fraction > 0 && t.seconds > 0) t.seconds_left = t.seconds * (1 - t.fraction) / t.fraction;
  }
  return t;
}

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
    if (l.empty || l.result.status == LineStatus::Done) continue;
    if (!out.empty()) out += "\r\n";
    out += l.result.address;
  }
  return out;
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
  const RunTotals t = totals_locked(Clock::now());
  return t.finished && !t.stopped && t.products_failed == 0 && t.images_failed == 0 && record_failures_.empty();
}

}  // namespace skupix
