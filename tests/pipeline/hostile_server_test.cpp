// SPDX-License-Identifier: MIT
// Servers that answer without end or hardly at all: a page and an image
// have a size limit, and a transfer a floor on its speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs/files.h"
#include "pipeline/pipeline_fixture.h"
#include "support/pipeline_steps.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

class HostileServerTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    set_hosts(server_.host(), server_.host());
  }
  std::vector<ProgressEvent> finished_images() {
    std::vector<ProgressEvent> out;
    for (const ProgressEvent& e : host_.events())
      if (e.type == ProgressEvent::Type::ImageFinished) out.push_back(e);
    return out;
  }
  TestServer server_;
};

// An endless page is an empty page, and the dump holds it; an endless image
// is a failed image: its file is as for any failed request. Both stop at
// their limits and never hold the body in memory.
TEST_F(HostileServerTest, EndlessBodiesStopAtTheirLimits) {
  ASSERT_TRUE(write_file(concat(home_text(), "\\lswb.txt"), "old page"));
  EXPECT_EQ(sheet_of(ctx(), server_.url("/endless")), ProductSheet{});
  EXPECT_EQ(file_bytes(home_dir() / "lswb.txt"), "");

  fs::create_directories(save_dir() / "T" / u8"主图");
  std::ofstream(save_dir() / "T" / u8"主图" / u8"(2)主图.jpg") << "good image";
  ProductSheet sheet;
  sheet.title = "T";
  sheet.main_images = {server_.url("/endless"), server_.url("/endless")};
  download_product_images(ctx(), sheet);
  const auto images = finished_images();
  ASSERT_EQ(images.size(), 2u);
  for (const ProgressEvent& e : images) {
    EXPECT_EQ(e.error, HttpError::TooLarge);
    EXPECT_FALSE(e.saved);
  }
  EXPECT_EQ(file_bytes(save_dir() / "T" / u8"主图" / u8"(1)主图.jpg"), "");
  EXPECT_EQ(file_bytes(save_dir() / "T" / u8"主图" / u8"(2)主图.jpg"), "good image");
}

// An image in a content coding is a failed image, not compressed bytes
// saved under an image's name.
TEST_F(HostileServerTest, CompressedImagesFail) {
  const std::string png = http_fetch(server_.url("/image")).body;
  server_.clear_requests();
  for (const char* coding : {"gzip", "deflate"}) {
    server_.add_route(std::string("/") + coding + ".png",
                      Route{200, testing::gzip(png), "image/png", {{"Content-Encoding", coding}}});
  }
  ProductSheet sheet;
  sheet.title = "T";
  sheet.main_images = {server_.url("/gzip.png"), server_.url("/deflate.png"), server_.url("/image")};
  download_product_images(ctx(), sheet);
  const auto images = finished_images();
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0].error, HttpError::Encoded);
  EXPECT_EQ(images[1].error, HttpError::Encoded);
  EXPECT_EQ(images[2].error, HttpError::None);
  EXPECT_FALSE(images[0].saved || images[1].saved);
  EXPECT_TRUE(images[2].saved);
  EXPECT_EQ(file_bytes(save_dir() / "T" / u8"主图" / u8"(1)主图.jpg"), "");
  EXPECT_EQ(file_bytes(save_dir() / "T" / u8"主图" / u8"(3)主图.png"), png);
  const auto reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) EXPECT_EQ(r.header("Accept-Encoding"), "identity") << r.path;
}

}  // namespace
}  // namespace skupix::testing
