// SPDX-License-Identifier: MIT
// A run's results from its progress events: statuses per address line,
// totals and failures, on made-up event streams and on a real run against a
// local server.
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/download_worker.h"
#include "pipeline/pipeline_fixture.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using Type = ProgressEvent::Type;

ProgressEvent queued(std::size_t line, std::string address) {
  return {.type = Type::ProductQueued, .line = line, .address = std::move(address)};
}
ProgressEvent started(std::size_t line) { return {.type = Type::ProductStarted, .line = line, .address = {}}; }
ProgressEvent finished(std::size_t line) { return {.type = Type::ProductFinished, .line = line, .address = {}}; }
ProgressEvent page(std::size_t line, int status, HttpError error = HttpError::None) {
  return {.type = Type::PageFetched, .line = line, .address = "p", .status = status, .error = error, .title = "t"};
}
ProgressEvent gave_up(std::size_t line, std::vector<ImageKind> kinds) {
  ProgressEvent e = page(line, 200);
  e.patterns_gave_up = std::move(kinds);
  return e;
}
// The page of line 1 was another page of the shop.
ProgressEvent stand_in(PageKind kind) {
  ProgressEvent e = page(1, 200);
  e.page_kind = kind;
  return e;
}
ProgressEvent image(std::size_t line, bool begin, std::size_t count, bool saved = true, int status = 200,
                    HttpError error = HttpError::None) {
  ProgressEvent e{.type = begin ? Type::ImageStarted : Type::ImageFinished, .line = line, .address = "i"};
  e.count = count;
  e.saved = saved;
  e.status = status;
  e.error = error;
  e.bytes = saved ? 10 : 0;
  return e;
}

// One product's events after its queueing, and what the line ends as.
struct Case {
  const char* name;
  std::vector<ProgressEvent> events;
  LineStatus status;
  std::string reason;  // of the first failure; empty for none
};

// Images already on disk count as saved without a start of their own;
// retries are counted, whatever order the transfers of a product and of
// its colour variant end in.
TEST(RunSummary, SkippedImagesRetriesAndVariantsInAnyOrder) {
  RunSummary s;
  s.add(queued(1, "a"));
  ProgressEvent skipped = image(1, false, 2);
  skipped.skipped = true;
  skipped.bytes = 1000;
  ProgressEvent retrying{.type = Type::Retrying, .line = 1, .address = "i"};
  ProgressEvent variant_page = page(1, 200);
  variant_page.variant = 1;
  ProgressEvent variant_start = image(1, true, 1);
  variant_start.variant = 1;
  ProgressEvent variant_done = image(1, false, 1);
  variant_done.variant = 1;
  for (const ProgressEvent& e : {started(1), page(1, 200), variant_page, variant_start, skipped, retrying,
                                 image(1, true, 2), variant_done, image(1, false, 2), finished(1)}) {
    s.add(e);
  }
  s.finish(false);
  const RunTotals t = s.totals();
  EXPECT_EQ(s.lines().at(0).status, LineStatus::Done);
  EXPECT_EQ(t.images, 3u);
  EXPECT_EQ(t.images_saved, 3u);
  EXPECT_EQ(t.images_skipped, 1u);
  EXPECT_EQ(t.retries, 1u);
  // The file already there is on disk, but was not fetched: the speed
  // counts the two fetched images only.
  EXPECT_EQ(t.bytes, 1020u);
  EXPECT_EQ(t.bytes_fetched, 20u);
  if (t.seconds > 0) {
    EXPECT_NEAR(t.bytes_per_second, 20 / t.seconds, 1e-6);
  }
}

TEST(RunSummary, StatusOfAProductFromItsEvents) {
  const std::vector<Case> cases = {
      {"every image saved",
       {started(1), page(1, 200), image(1, true, 2), image(1, false, 2), image(1, true, 2), image(1, false, 2),
        finished(1)},
       LineStatus::Done,
       ""},
      {"one image of two failed",
       {started(1), page(1, 200), image(1, true, 2), image(1, false, 2), image(1, true, 2),
        image(1, false, 2, false, 404), finished(1)},
       LineStatus::Partial,
       "HTTP 404"},
      {"every image failed",
       {started(1), page(1, 200), image(1, true, 1), image(1, false, 1, false, 0, HttpError::Timeout), finished(1)},
       LineStatus::Failed,
       "time-out"},
      {"page 404", {started(1), page(1, 404), finished(1)}, LineStatus::Failed, "HTTP 404"},
      {"refused", {started(1), page(1, 0, HttpError::Refused), finished(1)}, LineStatus::Failed, "refused"},
      {"TLS", {started(1), page(1, 0, HttpError::Tls), finished(1)}, LineStatus::Failed, "TLS error"},
      {"nothing on the page", {started(1), page(1, 200), finished(1)}, LineStatus::Failed, "not found on the page"},
      {"image arrived, file not written",
       {started(1), page(1, 200), image(1, true, 1), image(1, false, 1, false, 200), finished(1)},
       LineStatus::Failed,
       "file not written"},
      {"the shop's sign-in page",
       {started(1), stand_in(PageKind::SignInWall), finished(1)},
       LineStatus::LoginRequired,
       "sign-in page"},
      {"its check",
       {started(1), stand_in(PageKind::Challenge), finished(1)},
       LineStatus::NeedsVerification,
       "verification page"},
      {"its rate limit",
       {started(1), stand_in(PageKind::RateLimited), finished(1)},
       LineStatus::RateLimited,
       "rate-limited"},
      {"its block page",
       {started(1), stand_in(PageKind::Blocked), finished(1)},
       LineStatus::Blocked,
       "blocked by the shop"},
      {"a script shell",
       {started(1), stand_in(PageKind::ScriptShell), finished(1)},
       LineStatus::NeedsBrowser,
       "needs the browser page source"},
      {"a colour variant's page not reached",
       {started(1), page(1, 200), image(1, true, 1), image(1, false, 1), page(1, 0, HttpError::Refused), finished(1)},
       LineStatus::Partial,
       "refused"},
      {"a pattern gave up after what it found was saved",
       {started(1), gave_up(1, {ImageKind::Description}), image(1, true, 1), image(1, false, 1), finished(1)},
       LineStatus::Partial,
       "pattern gave up"},
      {"a pattern gave up before it found anything",
       {started(1), gave_up(1, {ImageKind::Main}), finished(1)},
       LineStatus::Failed,
       "pattern gave up"},
      {"a colour variant's pattern gave up",
       {started(1), page(1, 200), image(1, true, 1), image(1, false, 1), gave_up(1, {ImageKind::Main}), finished(1)},
       LineStatus::Partial,
       "pattern gave up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSummary s;
    s.add(queued(1, "http://a"));
    for (const ProgressEvent& e : c.events) s.add(e);
    s.finish(false);
    ASSERT_EQ(s.lines().size(), 1u);
    EXPECT_EQ(s.lines()[0].status, c.status);
    const auto failures = s.failures();
    EXPECT_EQ(failures.empty() ? std::string() : reason_text(failures[0].reason), c.reason);
    EXPECT_EQ(s.all_succeeded(), c.status == LineStatus::Done);
    EXPECT_EQ(s.failed_addresses(), c.status == LineStatus::Done ? "" : "http://a");
    // The row names its first failure.
    const LineResult row = s.lines()[0];
    EXPECT_EQ(row.reason ? reason_text(*row.reason) : std::string(), c.reason);
  }
}

// A colour variant whose page fails is a failure of its product's row,
// counted with the row's failed images; an error page gives the row neither
// its title nor its folder.
TEST(RunSummary, VariantPagesAndErrorPagesInTheRow) {
  RunSummary s;
  s.add(queued(1, "http://a"));
  s.add(queued(2, "http://missing"));
  ProgressEvent variant_page = page(1, 404);
  variant_page.variant = 1;
  ProgressEvent error_page = page(2, 404);
  error_page.title = "404";
  ProgressEvent error_folder{.type = Type::FolderChosen, .line = 2, .address = "http://missing"};
  error_folder.folder = "/s\\404\\";
  for (const ProgressEvent& e :
       {started(1), page(1, 200), image(1, true, 2), image(1, false, 2), image(1, true, 2), image(1, false, 2),
        variant_page, finished(1), started(2), error_page, error_folder, finished(2)}) {
    s.add(e);
  }
  s.finish(false);
  const std::vector<LineResult> rows = s.lines();
  EXPECT_EQ(rows[0].status, LineStatus::Partial);
  EXPECT_EQ(rows[0].images_saved, 2u);
  EXPECT_EQ(rows[0].failed(), 1u);
  EXPECT_EQ(rows[0].title, "t");
  EXPECT_EQ(rows[1].status, LineStatus::Failed);
  EXPECT_EQ(rows[1].title, "");
  EXPECT_EQ(rows[1].folder, "");
  EXPECT_EQ(reason_text(*rows[1].reason), "HTTP 404");
  const RunTotals t = s.totals();
  EXPECT_EQ(t.products_partial, 1u);
  EXPECT_EQ(t.products_failed, 2u);
  // What the command line counts stays images.
  EXPECT_EQ(t.images_failed, 0u);
  ASSERT_EQ(s.failures().size(), 2u);
  EXPECT_EQ(s.failures()[0].line, 1u);
  EXPECT_FALSE(s.failures()[0].image);
}

// A stop, or a full disk, leaves each line as what is on disk: a line cut
// short is stopped unless something of it had failed already; lines done
// before stay done, and the progress shows them, never the whole run.
TEST(RunSummary, StoppedLinesShowWhatIsOnDisk) {
  const auto run = [](RunSummary& s) {
    for (ProgressEvent e : {queued(1, "http://done"), queued(2, "http://cut"), queued(3, "http://failing"),
                            queued(4, "http://missing"), queued(5, "http://waiting")}) {
      s.add(e);
    }
    for (const ProgressEvent& e :
         {started(1), page(1, 200), image(1, true, 1), image(1, false, 1), finished(1),
          // one image of eleven on disk
          started(2), page(2, 200), image(2, true, 11), image(2, false, 11), image(2, true, 11),
          // work ahead of the log: a failed image before the line started
          page(3, 200), image(3, true, 2), image(3, false, 2), image(3, true, 2), image(3, false, 2, false, 404),
          page(4, 404)}) {
      s.add(e);
    }
  };
  for (const bool disk_full : {false, true}) {
    SCOPED_TRACE(disk_full ? "disk full" : "stopped");
    RunSummary s;
    run(s);
    if (disk_full) {
      s.note_save_failed();
      s.finish(false);
    } else {
      s.finish(true);
    }
    std::vector<LineStatus> statuses;
    for (const LineResult& r : s.lines()) statuses.push_back(r.status);
    EXPECT_EQ(statuses, (std::vector<LineStatus>{LineStatus::Done, LineStatus::Stopped, LineStatus::Partial,
                                                 LineStatus::Failed, LineStatus::Stopped}));
    const RunTotals t = s.totals();
    EXPECT_TRUE(t.stopped);
    EXPECT_EQ(t.products_done, 1u);
    EXPECT_EQ(t.products_failed, 2u);
    EXPECT_EQ(t.products_stopped, 2u);
    EXPECT_EQ(t.images_saved, 3u);
    EXPECT_EQ(t.images_failed, 1u);
    EXPECT_DOUBLE_EQ(t.fraction, 3.0 / 5);
    EXPECT_EQ(s.failed_addresses(), "http://cut\r\nhttp://failing\r\nhttp://missing\r\nhttp://waiting");
  }
}

// Every reason the command line gives has a Chinese caption; an HTTP
// status is shown as it is, a write error by its cause.
TEST(RunSummary, EveryReasonHasItsCaption) {
  std::vector<FailureReason> reasons = {{.nothing_found = true}, {.not_written = true}, {.pattern_gave_up = true}};
  for (PageKind k :
       {PageKind::SignInWall, PageKind::Challenge, PageKind::RateLimited, PageKind::Blocked, PageKind::ScriptShell}) {
    reasons.push_back({.page_kind = k});
  }
  reasons.push_back({.browser = "no page"});
  for (HttpError e : {HttpError::Refused, HttpError::Timeout, HttpError::TooManyRedirects, HttpError::Tls,
                      HttpError::Protocol, HttpError::Cancelled, HttpError::TooLarge, HttpError::TooSlow,
                      HttpError::Blocked, HttpError::BadAddress, HttpError::Encoded}) {
    reasons.push_back({.error = e});
  }
  std::vector<Text> captions;
  for (const FailureReason& r : reasons) {
    const Text caption = reason_caption(r);
    EXPECT_NE(caption, reason_text(r)) << reason_text(r);
    EXPECT_TRUE(static_cast<unsigned char>(caption[0]) >= 0x80) << reason_text(r);
    EXPECT_EQ(std::count(captions.begin(), captions.end(), caption), 0) << reason_text(r);
    captions.push_back(caption);
  }
  EXPECT_EQ(reason_caption({.status = 404}), "HTTP 404");
  EXPECT_EQ(u8(reason_caption({.not_written = true, .write_error = ENOSPC})), "文件未能写入：磁盘已满");
  EXPECT_EQ(u8(error_caption(ENOTDIR)), "路径中有一级是文件，不是文件夹");
  EXPECT_EQ(error_caption(EBADF), std::strerror(EBADF));
}

// A check page that waits for the user shows in the totals from its start
// to its end, and not after the run.
TEST(RunSummary, AwaitingVerification) {
  RunSummary s;
  s.add(queued(1, "http://a"));
  s.add(started(1));
  ProgressEvent wait{.type = Type::Verification, .line = 1, .address = "http://a"};
  wait.waiting = true;
  s.add(wait);
  EXPECT_TRUE(s.totals().awaiting_verification);
  wait.waiting = false;
  s.add(wait);
  EXPECT_FALSE(s.totals().awaiting_verification);
  wait.waiting = true;
  s.add(wait);
  s.finish(true);
  EXPECT_FALSE(s.totals().awaiting_verification);
}

TEST(RunSummary, StopEmptyLinesAndTotals) {
  RunSummary s;
  for (ProgressEvent e : {queued(1, "http://a"), queued(2, ""), queued(3, "http://b"), queued(4, "http://c")}) s.add(e);
  EXPECT_EQ(s.lines().size(), 3u);  // the empty line has no row
  EXPECT_EQ(s.lines()[0].status, LineStatus::Waiting);
  s.add(started(1));
  s.add(page(1, 200));
  s.add(image(1, true, 3));
  s.add(image(1, false, 3));
  RunTotals t = s.totals();
  EXPECT_EQ(t.images, 3u);
  EXPECT_EQ(t.images_saved, 1u);
  EXPECT_EQ(t.bytes, 10u);
  EXPECT_EQ(t.current_line, 1u);
  EXPECT_EQ(t.current_title, "t");
  EXPECT_NEAR(t.fraction, 1.0 / 9, 1e-9);  // a third of the first of three products
  EXPECT_EQ(s.lines()[0].status, LineStatus::Running);

  s.finish(true);
  t = s.totals();
  EXPECT_TRUE(t.stopped);
  EXPECT_EQ(t.products, 3u);
  EXPECT_EQ(t.products_done, 0u);
  EXPECT_EQ(t.products_skipped, 4u);  // the empty line and the three stopped ones
  EXPECT_EQ(t.products_stopped, 3u);
  EXPECT_EQ(t.images, 1u);     // what the stopped run really handled
  EXPECT_EQ(t.fraction, 0.0);  // no product was settled before the stop
  for (const LineResult& r : s.lines()) EXPECT_EQ(r.status, LineStatus::Stopped);
  EXPECT_EQ(s.failed_addresses(), "http://a\r\nhttp://b\r\nhttp://c");
  EXPECT_FALSE(s.all_succeeded());

  const std::uint64_t before = s.version();
  s.reset();
  EXPECT_GT(s.version(), before);
  EXPECT_TRUE(s.lines().empty());
  EXPECT_EQ(s.totals().bytes, 0u);
}

// A summary that folds settled lines away keeps only the lines in work,
// with the same totals and failures as one that keeps every line.
TEST(RunSummary, FoldedLinesGiveTheSameTotals) {
  RunSummary kept;
  RunSummary folded(false);
  std::size_t most_held = 0;
  for (std::size_t line = 1; line <= 3000; ++line) {
    std::vector<ProgressEvent> events{queued(line, line % 7 == 0 ? "" : "http://a")};
    if (line % 7 != 0) {
      events.insert(events.end(), {started(line), page(line, line % 5 == 0 ? 404 : 200)});
      if (line % 5 != 0) events.insert(events.end(), {image(line, true, 2), image(line, false, 2, line % 3 != 0, 404)});
      // A second image saved: with a failed first one the line is partial.
      if (line % 5 != 0 && line % 11 == 0) events.insert(events.end(), {image(line, true, 2), image(line, false, 2)});
      events.push_back(finished(line));
    }
    for (const ProgressEvent& e : events) {
      kept.add(e);
      folded.add(e);
    }
    most_held = std::max(most_held, folded.lines().size());
  }
  // A line left in work when the run stops.
  for (RunSummary* s : {&kept, &folded}) {
    s->add(queued(3001, "http://b"));
    s->add(started(3001));
    s->finish(true);
  }
  EXPECT_LE(most_held, 1u);
  const RunTotals a = kept.totals();
  const RunTotals b = folded.totals();
  EXPECT_EQ(b.lines, 3001u);
  EXPECT_GT(b.products_partial, 0u);
  for (const auto& [x, y] : {std::pair{a.lines, b.lines},
                             {a.products, b.products},
                             {a.products_done, b.products_done},
                             {a.products_failed, b.products_failed},
                             {a.products_partial, b.products_partial},
                             {a.products_skipped, b.products_skipped},
                             {a.products_stopped, b.products_stopped},
                             {a.products_settled, b.products_settled},
                             {a.images, b.images},
                             {a.images_saved, b.images_saved},
                             {a.images_failed, b.images_failed}}) {
    EXPECT_EQ(x, y);
  }
  EXPECT_EQ(kept.failures().size(), folded.failures().size());
  EXPECT_EQ(kept.all_succeeded(), folded.all_succeeded());

  // Past its first failures a folding summary only counts them.
  RunSummary many(false);
  const std::size_t lines = RunSummary::kKeptFailures + 5;
  for (std::size_t line = 1; line <= lines; ++line) {
    for (const ProgressEvent& e : {queued(line, "http://a"), started(line), page(line, 404), finished(line)})
      many.add(e);
  }
  EXPECT_EQ(many.failures().size(), RunSummary::kKeptFailures);
  EXPECT_EQ(many.failures_not_kept(), 5u);
  EXPECT_EQ(many.totals().products_failed, lines);
  EXPECT_EQ(kept.failures_not_kept(), 0u);
}

// A long transfer moves the bytes and the bar while it comes, by the part
// of its length that has come; a restart takes its bytes back; its end
// counts its file once.
TEST(RunSummary, LongTransferMovesBytesAndBarAsItComes) {
  RunSummary s;
  s.add(queued(1, "http://a"));
  s.add(queued(2, "http://b"));
  s.add(started(1));
  s.add(page(1, 200));
  ProgressEvent video = image(1, true, 1);
  video.kind = ImageKind::Video;
  video.number = 1;
  s.add(video);
  const auto progress = [&](std::uint64_t bytes, std::uint64_t total) {
    ProgressEvent e = video;
    e.type = Type::ImageProgress;
    e.bytes = bytes;
    e.total = total;
    s.add(e);
    return s.totals();
  };
  RunTotals t = progress(250, 1000);
  EXPECT_EQ(t.bytes, 250u);
  EXPECT_NEAR(t.fraction, 0.25 / 2, 1e-9);
  t = progress(750, 1000);
  EXPECT_EQ(t.bytes, 750u);
  EXPECT_NEAR(t.fraction, 0.75 / 2, 1e-9);
  t = progress(100, 1000);  // started over
  EXPECT_EQ(t.bytes, 100u);
  t = progress(400, 0);  // no length known: bytes only
  EXPECT_EQ(t.bytes, 400u);
  EXPECT_NEAR(t.fraction, 0.0, 1e-9);
  ProgressEvent done = video;
  done.type = Type::ImageFinished;
  done.saved = true;
  done.bytes = 1000;
  s.add(done);
  t = s.totals();
  EXPECT_EQ(t.bytes, 1000u);
  EXPECT_EQ(t.images_saved, 1u);
  EXPECT_NEAR(t.fraction, 0.5, 1e-9);
}

TEST(RunSummary, EventsFromAnotherThreadWhileReading) {
  RunSummary s;
  constexpr std::size_t kLines = 200;
  std::thread worker([&] {
    for (std::size_t i = 1; i <= kLines; ++i) s.add(queued(i, "http://x/" + std::to_string(i)));
    for (std::size_t i = 1; i <= kLines; ++i) {
      for (const ProgressEvent& e : {started(i), page(i, 200), image(i, true, 1), image(i, false, 1), finished(i)}) {
        s.add(e);
      }
    }
    s.finish(false);
  });
  while (!s.totals().finished) {
    const RunTotals t = s.totals();
    EXPECT_LE(t.images_saved, t.images);
    EXPECT_LE(t.fraction, 1.0);
  }
  worker.join();
  EXPECT_EQ(s.totals().products_done, kLines);
  EXPECT_TRUE(s.all_succeeded());
}

// The folder a line's images went to is the one the run told, the
// product's own rather than a colour variant's; a file besides the images
// that could not be written makes the run not wholly successful.
TEST(RunSummary, FoldersAndUnwrittenFilesAsTheRunTells) {
  RunSummary s;
  s.add(queued(1, "a"));
  ProgressEvent folder{.type = Type::FolderChosen, .line = 1, .address = "a"};
  folder.folder = gbk("/存\\无标题商品_100\\");
  ProgressEvent variant_folder = folder;
  variant_folder.variant = 1;
  variant_folder.folder = gbk("/存\\无标题商品_100\\蓝\\");
  for (const ProgressEvent& e :
       {started(1), page(1, 200), folder, variant_folder, image(1, true, 1), image(1, false, 1), finished(1)}) {
    s.add(e);
  }
  EXPECT_EQ(s.lines().at(0).folder, gbk("/存\\无标题商品_100\\"));
  ProgressEvent unwritten{.type = Type::RecordFailed, .line = 0, .address = {}};
  unwritten.path = gbk("/存/lswb.txt");
  unwritten.write_error = 28;
  s.add(unwritten);
  s.finish(false);
  EXPECT_EQ(s.lines().at(0).status, LineStatus::Done);
  ASSERT_EQ(s.record_failures().size(), 1u);
  EXPECT_EQ(s.record_failures()[0].path, gbk("/存/lswb.txt"));
  EXPECT_EQ(s.record_failures()[0].write_error, 28);
  EXPECT_FALSE(s.all_succeeded());
  s.reset();
  EXPECT_TRUE(s.record_failures().empty());
}

// A real run: a good product with a missing image, a 404 page and an
// address nobody answers. The totals match what is on the disk.
class RunSummaryRunTest : public PipelineTest {};

TEST_F(RunSummaryRunTest, TotalsAddUpToWhatTheRunSaved) {
  TestServer server;
  set_hosts(server.host(), server.host());
  for (const char* path : {"/m/1.jpg", "/m/2.jpg"}) {
    Route r;
    r.body = std::string("image bytes of ") + path;
    server.add_route(path, r);
  }
  ShopPage good;
  good.title = "好";
  good.thumbnails = {"//" + server.host() + "/m/1.jpg", "//" + server.host() + "/m/2.jpg",
                     "//" + server.host() + "/m/missing.jpg"};
  Route r;
  r.body = good.bytes();
  server.add_route("/good.html", r);
  const std::string good_url = server.url("/good.html"), missing_url = server.url("/404"),
                    refused_url = "http://127.0.0.1:1/x.html";
  host_.set_addresses(good_url + "\r\n\r\n" + missing_url + "\r\n" + refused_url);

  download_worker(ctx());
  RunSummary s;
  const std::vector<ProgressEvent> events = host_.events();
  ASSERT_FALSE(events.empty());
  for (const ProgressEvent& e : events) s.add(e);
  EXPECT_EQ(events.back().type, Type::ProductFinished);
  // Complete with the last event, before the front end calls finish().
  RunTotals t = s.totals();
  EXPECT_EQ(t.fraction, 1.0);
  s.finish(false);
  t = s.totals();

  std::uint64_t bytes_on_disk = 0;
  std::size_t files_with_bytes = 0;
  for (const auto& [path, bytes] : folder_tree(save_dir())) {
    bytes_on_disk += bytes.size();
    if (!bytes.empty()) ++files_with_bytes;
  }
  EXPECT_EQ(t.bytes, bytes_on_disk);  // the 404 image's body is written as before
  EXPECT_EQ(t.images_saved, 2u);
  EXPECT_EQ(files_with_bytes, 3u);
  EXPECT_EQ(t.images_failed, 1u);
  EXPECT_EQ(t.images, 3u);
  EXPECT_EQ(t.products, 3u);
  EXPECT_EQ(t.products_done, 0u);
  EXPECT_EQ(t.products_failed, 3u);
  EXPECT_EQ(t.products_skipped, 1u);

  const std::vector<LineResult> lines = s.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].line, 1u);
  EXPECT_EQ(u8(lines[0].title), "好");
  EXPECT_EQ(lines[0].status, LineStatus::Partial);
  EXPECT_EQ(lines[1].line, 3u);
  EXPECT_EQ(lines[1].status, LineStatus::Failed);
  EXPECT_EQ(lines[2].line, 4u);
  EXPECT_EQ(lines[2].status, LineStatus::Failed);

  std::vector<std::string> reasons;
  for (const FailedItem& f : s.failures()) reasons.push_back(f.address + " " + reason_text(f.reason));
  EXPECT_EQ(reasons, (std::vector<std::string>{"http://" + server.host() + "/m/missing.jpg HTTP 404",
                                               missing_url + " HTTP 404", refused_url + " refused"}));
  EXPECT_EQ(s.failed_addresses(), good_url + "\r\n" + missing_url + "\r\n" + refused_url);
}

// Two products with one title, one of them listed twice (once by its bare
// SKU's address, once by a second address), and a product whose colour
// variant's page is missing: the totals are what is on the disk, and the
// missing variant page is a failure of its product.
TEST_F(RunSummaryRunTest, TotalsCountEachFolderOnce) {
  TestServer server;
  TestServer pages{TestServer::Scheme::Https};
  set_hosts(pages.host(), server.host(), pages.ca_file());
  const auto page = [&](const std::string& sku, const std::string& images) {
    ShopPage p;
    p.title = "同名";
    p.main_sku = sku;
    p.page_host = pages.host();
    p.page_sku = sku;
    for (const char c : images) {
      const std::string path = "/m/" + sku + "-" + c + ".jpg";
      Route r;
      r.body = "image bytes of " + path;
      server.add_route(path, r);
      p.thumbnails.push_back("//" + server.host() + path);
    }
    return p;
  };
  ShopPage a = page("1", "ab");
  a.swatches = {{"1", "蓝", server.host() + "/m/1-a.jpg"}, {"9", "红", server.host() + "/m/1-a.jpg"}};
  Route r;
  r.body = a.bytes();
  pages.add_route("/1.html", r);
  pages.add_route("/again.html", r);
  r.body = page("2", "abc").bytes();
  pages.add_route("/2.html", r);
  host_.set_variants(true);
  host_.set_addresses(pages.url("/1.html") + "\r\n" + pages.url("/2.html") + "\r\n" + pages.url("/again.html"));

  download_worker(ctx());
  RunSummary s;
  for (const ProgressEvent& e : host_.events()) s.add(e);
  s.finish(false);
  const RunTotals t = s.totals();

  std::uint64_t bytes_on_disk = 0;
  std::size_t images_on_disk = 0;
  for (const auto& [path, bytes] : folder_tree(save_dir())) {
    if (!path.ends_with(".jpg")) continue;
    bytes_on_disk += bytes.size();
    ++images_on_disk;
  }
  EXPECT_EQ(images_on_disk, 2u + 2u + 3u) << "main and attribute images of the first, the second's";
  EXPECT_EQ(t.images_saved, images_on_disk);
  EXPECT_EQ(t.images, images_on_disk);
  EXPECT_EQ(t.bytes, bytes_on_disk);
  const std::vector<LineResult> lines = s.lines();
  ASSERT_EQ(lines.size(), 3u);
  // Each line still tells what it did, and the missing variant page makes
  // the first product's lines partly failed.
  EXPECT_EQ(lines[0].images_saved, 4u);
  EXPECT_EQ(lines[0].status, LineStatus::Partial);
  EXPECT_EQ(lines[1].images_saved, 3u);
  EXPECT_EQ(lines[1].status, LineStatus::Done);
  EXPECT_EQ(lines[2].images_saved, 4u);
  EXPECT_EQ(lines[2].status, LineStatus::Partial);
  EXPECT_NE(lines[0].folder, lines[1].folder);
  EXPECT_EQ(lines[0].folder, lines[2].folder);
  std::vector<std::string> reasons;
  for (const FailedItem& f : s.failures()) reasons.push_back(f.address + " " + reason_text(f.reason));
  const std::string variant = pages.url("/9.html") + " HTTP 404";
  EXPECT_EQ(reasons, (std::vector<std::string>{variant, variant}));

  // A summary that folds its settled lines away, as the command line's
  // does, gives the same totals.
  RunSummary folding(false);
  for (const ProgressEvent& e : host_.events()) folding.add(e);
  folding.finish(false);
  const RunTotals f = folding.totals();
  EXPECT_EQ(f.images_saved, t.images_saved);
  EXPECT_EQ(f.images, t.images);
  EXPECT_EQ(f.bytes, t.bytes);
  EXPECT_EQ(f.products, 3u);
}

}  // namespace
}  // namespace skupix::testing
