// SPDX-License-Identifier: MIT
// 图片使用HTTPS: image addresses found on a page are asked for over HTTPS,
// where the image host's HTTP/2 carries every transfer of a run on one
// connection and HTTP/1.1 stays within the run's jobs.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pipeline/download_worker.h"
#include "pipeline/pipeline_fixture.h"
#include "support/h2_server.h"
#include "support/test_server.h"
#include "support/utf8_path.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

constexpr int kImages = 24;

std::string jpeg(int i) { return "\xFF\xD8\xFF" + std::string(2000 + static_cast<std::size_t>(i), 'j'); }

class HttpsImagesTest : public PipelineTest {
 protected:
  // A product page whose thumbnails are on image_host, on the plain page
  // server.
  void serve_page(const std::string& image_host) {
    std::string page = "<title>" + gbk("图片") + "</title>";
    for (int i = 0; i < kImages; ++i) {
      page += "<li><img src='//" + image_host + "/n5/s54x54_jfs/t1/" + std::to_string(i) + ".jpg' data-url='x'>";
    }
    pages_.add_route("/p.html", Route{200, page, "text/html; charset=gbk", {}});
    host_.set_addresses(pages_.url("/p.html"));
    host_.set_jobs(8);
  }
  void check_images() {
    for (int i = 0; i < kImages; ++i) {
      std::string name(1, '(');
      name += std::to_string(i + 1);
      name += ")主图.jpg";
      const fs::path file = save_dir() / u8"图片" / u8"主图" / utf8_path(name);
      EXPECT_TRUE(file_bytes(file) == jpeg(i)) << i;
    }
  }

  TestServer pages_;
};

TEST_F(HttpsImagesTest, Http2CarriesTheRunsImagesOnOneConnection) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < kImages; ++i) files.emplace_back("/n12/jfs/t1/" + std::to_string(i) + ".jpg", jpeg(i));
  H2Server images(files, 20);
  if (!images.available()) GTEST_SKIP() << images.why_not();
  set_hosts(pages_.host(), images.host(), images.ca_file());
  site_.https_images = true;
  serve_page(images.host());
  download_worker(ctx());
  check_images();
  EXPECT_NE(host_.log_text().find(concat("\r\n\r\n主图下载（1/24)https://"_gbk, images.host(), "/n12/jfs/t1/0.jpg")),
            Text::npos)
      << u8(host_.log_text());
  EXPECT_EQ(images.connection_count(), 1u);
}

// A server that speaks HTTP/1.1 only: the same images, with no more
// connections than the run's jobs; the setting off keeps http://.
TEST_F(HttpsImagesTest, Http1ServerAndTheSettingOff) {
  TestServer images(TestServer::Scheme::Https);
  for (int i = 0; i < kImages; ++i) {
    images.add_route("/n12/jfs/t1/" + std::to_string(i) + ".jpg", Route{200, jpeg(i), "image/jpeg", {}});
  }
  set_hosts(pages_.host(), images.host(), images.ca_file());
  site_.https_images = true;
  serve_page(images.host());
  download_worker(ctx());
  check_images();
  EXPECT_EQ(images.requests().size(), static_cast<std::size_t>(kImages));
  EXPECT_LE(images.connection_count(), 8u);

  site_.https_images = false;
  host_.set_jobs(1);
  download_worker(ctx());
  EXPECT_NE(host_.log_text().find(concat("\r\n\r\n主图下载（1/24)http://"_gbk, images.host(), "/n12/jfs/t1/0.jpg")),
            Text::npos);
}

}  // namespace
}  // namespace skupix::testing
