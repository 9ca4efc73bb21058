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

}  // namespace
}  // namespace skupix::testing
