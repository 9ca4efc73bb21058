// SPDX-License-Identifier: MIT
// A run's results from its progress events: statuses per address line,
// totals and failures, on made-up event streams and on a real run against a
// local server.
#include "app/run_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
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
  skipped.bytes = 0;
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
       {started(1),
        [] {
          ProgressEvent e = page(1, 200);
          e.login_page = true;
          return e;
        }(),
        finished(1)},
       LineStatus::LoginRequired,
       "sign-in page"},
      {"a colour variant's page not reached",
       {started(1), page(1, 200), image(1, true, 1), image(1, false, 1), page(1, 0, HttpError::Refused), finished(1)},
       LineStatus::Partial,
       "refused"},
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
  }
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
  EXPECT_EQ(t.images, 1u);            // what the stopped run really handled
  EXPECT_EQ(t.fraction, 1.0);
  for (const LineResult& r : s.lines()) EXPECT_EQ(r.status, LineStatus::Stopped);
  EXPECT_EQ(s.failed_addresses(), "http://a\r\nhttp://b\r\nhttp://c");
  EXPECT_FALSE(s.all_succeeded());

  const std::uint64_t before = s.version();
  s.reset();
  EXPECT_GT(s.version(), before);
  EXPECT_TRUE(s.lines().empty());
  EXPECT_EQ(s.totals().bytes, 0u);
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
}

}  // namespace
}  // namespace skupix::testing
