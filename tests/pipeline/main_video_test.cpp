// SPDX-License-Identifier: MIT
// The product's main video: found on the page or through its lookup, saved
// into the product's folder 视频 after the images, its progress told as it
// comes, and a body cut short asked for again from where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/download_worker.h"
#include "pipeline/pipeline_fixture.h"
#include "support/fake_transfers.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

// The player of a rendered page, playing address.
std::string player(const std::string& address) {
  return "<div id=\"tx-video\" style=\"height: auto;\"><div class=\"player-video\"><video "
         "class=\"player-video-element\" poster=\"https://jvod.test/img3.jpg\" preload=\"auto\" src=\"" +
         address + "\"></video></div></div>";
}

std::string video_bytes() {
  std::string body;
  for (int i = 0; body.size() < 1500000; ++i) body += "frame " + std::to_string(i) + "\n";
  return body;
}

class MainVideoTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    set_hosts(shop_.host(), shop_.host());
    shop_.add_route("/m/1.jpg", Route{200, "\xFF\xD8\xFF main", "image/jpeg", {}});
    host_.set_video(true);
    host_.set_retries(2);
  }
  void page(const std::string& body) {
    shop_.add_route("/p.html",
                    Route{200,
                          gbk("<title>热水器</title><img src='//" + shop_.host() + "/m/1.jpg' data-url='x'>" + body),
                          "text/html; charset=gbk",
                          {}});
    host_.set_addresses(shop_.url("/p.html"));
  }
  void run() {
    WorkerRun worker(host_, site_, home_text(), std::make_shared<WorkerControl>(),
                     RetryTiming{.scale = 0.001, .jitter = {}});
    ASSERT_TRUE(worker.wait(30000));
  }
  std::vector<ProgressEvent> video_events(ProgressEvent::Type type) {
    std::vector<ProgressEvent> out;
    for (const ProgressEvent& e : host_.events()) {
      if (e.type == type && e.kind == ImageKind::Video) out.push_back(e);
    }
    return out;
  }
  fs::path video_file(const char8_t* name = u8"(1)视频.mp4") const { return save_dir() / u8"热水器" / u8"视频" / name; }
  void cut_short_twice(bool ranges);

  TestServer shop_;
};

// A body cut short twice: each retry asks for the rest, with the answer's
// validator, and the file is the whole body; the progress moves as it
// comes. Where the server serves no ranges each retry takes the whole body.
void MainVideoTest::cut_short_twice(bool ranges) {
  const std::string body = video_bytes();
  CutShortServer video({.body = body,
                        .cut = 500000,
                        .cuts = 2,
                        .ranges = ranges,
                        .chunk = 100000,
                        .chunk_delay_ms = 60,
                        .etag = "\"c81a\""});
  page(player(video.url("/vod/product/1/c81a.mp4")));
  run();

  EXPECT_TRUE(file_bytes(video_file()) == body) << file_bytes(video_file()).size();
  const auto asked = video.ranges();
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], std::make_pair(std::string(), std::string()));
  if (ranges) {
    EXPECT_EQ(asked[1], std::make_pair(std::string("bytes=500000-"), std::string("\"c81a\"")));
    EXPECT_EQ(asked[2], std::make_pair(std::string("bytes=1000000-"), std::string("\"c81a\"")));
  } else {
    // The rest is asked for each time; each answer brings the whole body
    // again, from its start.
    EXPECT_EQ(asked[1], std::make_pair(std::string("bytes=500000-"), std::string("\"c81a\"")));
    EXPECT_EQ(asked[2], std::make_pair(std::string("bytes=500000-"), std::string("\"c81a\"")));
  }
  EXPECT_EQ(video_events(ProgressEvent::Type::Retrying).size(), 2u);

  // Progress: bytes of the whole file, a resumed part counted, under the
  // length before the end.
  const auto progress = video_events(ProgressEvent::Type::ImageProgress);
  ASSERT_GE(progress.size(), 3u);
  std::size_t below = 0;
  for (const ProgressEvent& e : progress) {
    EXPECT_EQ(e.total, body.size());
    EXPECT_LE(e.bytes, body.size());
    below += e.bytes < body.size() ? 1 : 0;
  }
  EXPECT_GE(below, 2u);
  EXPECT_EQ(progress.back().bytes, body.size());
  if (ranges) {
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].bytes, progress[i - 1].bytes);
  }
  const auto finished = video_events(ProgressEvent::Type::ImageFinished);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].saved);
  EXPECT_EQ(finished[0].bytes, body.size());
  EXPECT_EQ(finished[0].retries, 2);

  // Its line comes after the images'.
  const Text log = host_.log_text();
  const std::size_t image_line = log.find(concat("主图下载（1/1)http://"_gbk, shop_.host(), "/m/1.jpg"));
  const std::size_t video_line =
      log.find(concat("\r\n\r\n主图视频下载（1/1)"_gbk, video.url("/vod/product/1/c81a.mp4")));
  EXPECT_NE(image_line, Text::npos) << u8(log);
  EXPECT_NE(video_line, Text::npos) << u8(log);
  EXPECT_LT(image_line, video_line);
}

TEST_F(MainVideoTest, CutShortBodyGoesOnWithARange) { cut_short_twice(true); }
TEST_F(MainVideoTest, CutShortBodyStartsOverWithoutRanges) { cut_short_twice(false); }

// Without the rendered player, the number a page names is looked up; the
// video keeps its own extension. The option off asks for nothing and makes
// no folder, and a colour variant leaves the video to its product.
TEST_F(MainVideoTest, LookedUpByItsNumberAndOnlyWhenAsked) {
  shop_.add_route("/vod/b.webm", Route{200, "webm video", "video/webm", {}});
  shop_.add_route(
      "/video_v3",
      Route{200, "{\"code\":0,\"playUrl\":\"http://" + shop_.host() + "/vod/b.webm?t=1\"}", "application/json", {}});
  site_.video_lookup = concat("http://", shop_.host(), "/video_v3?vid=");
  page(R"(<script>imageAndVideoJson: {"mainVideoId":"208690205"},</script>)");
  run();
  EXPECT_EQ(file_bytes(video_file(u8"(1)视频.webm")), "webm video");
  std::vector<std::string> asked;
  for (const auto& r : shop_.requests()) asked.push_back(r.path);
  EXPECT_EQ(asked, (std::vector<std::string>{"/p.html", "/video_v3?vid=208690205", "/m/1.jpg", "/vod/b.webm?t=1"}));

  fs::remove_all(save_dir() / u8"热水器");
  shop_.clear_requests();
  host_.set_video(false);
  run();
  EXPECT_FALSE(fs::exists(save_dir() / u8"热水器" / u8"视频"));
  asked.clear();
  for (const auto& r : shop_.requests()) asked.push_back(r.path);
  EXPECT_EQ(asked, (std::vector<std::string>{"/p.html", "/m/1.jpg"}));
}

// A video may bring 2 GiB and take as much longer; a variant of the product
// is not asked for it again.
TEST_F(MainVideoTest, LimitsOfAVideoAndItsVariants) {
  ManualClock clock;
  FakeShop fake(clock);
  const std::string v = "https://shop.test/2.html";
  fake.serve(
      "https://shop.test/1.html",
      FakeAnswer{.body = gbk("<title>A</title><div class=\"item\" data-sku=\"2\" data-value=\"红\">\n<b></b>\n"
                             "<a href=\"#none\" clstag=\"shangpin|x\">\n<img data-img=\"1\" src=\"//img.test/s.jpg\" "
                             "width=\"40\">") +
                         player("https://jvod.test/a.mp4")});
  fake.serve(v, FakeAnswer{.body = gbk("<title>B</title>") + player("https://jvod.test/a.mp4")});
  fake.otherwise(FakeAnswer{.body = "\xFF\xD8\xFF", .content_type = "image/jpeg"});
  site_.product_page_host = "shop.test";
  host_.set_variants(true);
  host_.set_addresses("https://shop.test/1.html");
  RunContext& c = ctx();
  fake.attach(c);
  download_worker(c);
  std::vector<FakeRequest> videos;
  for (const FakeRequest& r : fake.requests()) {
    if (r.address.ends_with(".mp4")) videos.push_back(r);
  }
  ASSERT_EQ(videos.size(), 1u);
  EXPECT_EQ(videos[0].address, "http://jvod.test/a.mp4");
  EXPECT_EQ(videos[0].max_body_bytes, std::uint64_t{2} << 30);
  EXPECT_EQ(videos[0].deadline_seconds, 8 * kImageDeadlineSeconds);
  EXPECT_TRUE(videos[0].keep_partial_body);
  const std::vector<std::string> addresses = fake.addresses();
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), v), addresses.end()) << "the variant's page was fetched";
}

}  // namespace
}  // namespace skupix::testing
