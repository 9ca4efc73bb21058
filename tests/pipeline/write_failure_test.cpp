// SPDX-License-Identifier: MIT
// Writes that fail: a failed image with its reason, and a full or read-only
// disk that stops the run at the first such write. The disk is a small
// tmpfs mounted for the test, which needs root.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "support/pipeline_steps.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

// A tmpfs of a few pages at a folder of its own, unmounted at the end.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* options) : at_(at) {
    fs::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  void make_read_only() { ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr); }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

class WriteFailureTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    Route big;
    big.body = std::string(40 * 1024, 'x');
    big.content_type = "image/jpeg";
    for (const char* path : {"/m/1.jpg", "/m/2.jpg", "/m/3.jpg", "/m/4.jpg"}) server_.add_route(path, big);
    set_hosts(server_.host(), server_.host());
  }
  std::string at(const std::string& path) const { return server_.host() + path; }
  // A product page with four images of 40 KiB, in the address box.
  void serve_product() {
    ShopPage page;
    page.title = "商品";
    page.page_host = server_.host();
    page.page_sku = "1";
    for (const char* p : {"/m/1.jpg", "/m/2.jpg", "/m/3.jpg", "/m/4.jpg"}) page.thumbnails.push_back("//" + at(p));
    Route r;
    r.body = page.bytes();
    r.content_type = "text/html; charset=gbk";
    server_.add_route("/1.html", r);
    host_.set_addresses(server_.url("/1.html"));
  }
  std::vector<ProgressEvent> finished_images() {
    std::vector<ProgressEvent> out;
    for (const ProgressEvent& e : host_.events())
      if (e.type == ProgressEvent::Type::ImageFinished) out.push_back(e);
    return out;
  }
  std::size_t image_requests() {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path.starts_with("/m/");
    return n;
  }

  TestServer server_;
};

// An image that cannot be written for a reason of its own is a failed image
// with that reason; the run goes on.
TEST_F(WriteFailureTest, UnwritableImageIsAFailedImageWithItsReason) {
  std::ofstream(save_dir() / "T") << "a file in the way";
  ProductSheet sheet;
  sheet.title = "T";
  sheet.main_images = {"http://" + at("/m/1.jpg"), "http://" + at("/m/2.jpg")};
  download_product_images(ctx(), sheet);
  const auto images = finished_images();
  ASSERT_EQ(images.size(), 2u);
  for (const ProgressEvent& e : images) {
    EXPECT_EQ(e.status, 200);
    EXPECT_FALSE(e.saved);
    EXPECT_EQ(e.write_error, ENOTDIR) << std::strerror(e.write_error);
  }
  EXPECT_EQ(image_requests(), 2u);
}

// A full disk and a read-only one stop the run at the first failed write:
// the log says so instead of the completion line, nothing more is requested,
// and no partial or temporary file is left. Both ways of running.
TEST_F(WriteFailureTest, FullOrReadOnlyDiskStopsTheRun) {
  serve_product();
  struct Case {
    const char* name;
    const char* options;
    bool read_only;
  };
  const Case cases[] = {{"full", "size=64k", false}, {"read-only", "size=1m", true}};
  for (const Case& c : cases) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      const fs::path disk_dir = save_dir() / (std::string(c.name) + std::to_string(jobs));
      SmallDisk disk(disk_dir, c.options);
      if (!disk.mounted()) GTEST_SKIP() << "no tmpfs could be mounted (" << disk.why() << "); needs root";
      if (c.read_only) disk.make_read_only();
      const Text folder = utf8_to_gbk(disk_dir.string());
      FakeRunHost host;
      host.set_save_folder(folder);
      host.set_addresses(server_.url("/1.html"));
      host.set_jobs(jobs);
      server_.clear_requests();
      {
        WorkerRun run(host, site_, home_text());
        ASSERT_TRUE(run.wait());
      }
      const Text log = host.log_text();
      const Text line = concat("\r\n保存失败，磁盘已满或只读："_gbk, folder, "\r\n");
      EXPECT_TRUE(log.ends_with(line)) << u8(log);
      EXPECT_EQ(find_text(log, "商品下载完毕"_gbk), kNotFound);
      EXPECT_EQ(host.finished(), 0);
      if (c.read_only) {
        EXPECT_EQ(image_requests(), 0u);
      } else {
        if (jobs == 1) {
          EXPECT_LT(image_requests(), 4u) << "no request after the disk is full";
        }
        for (const auto& entry : fs::recursive_directory_iterator(disk_dir)) {
          if (!entry.is_regular_file()) continue;
          EXPECT_EQ(fs::file_size(entry.path()), 40u * 1024) << entry.path();
        }
      }
    }
  }
}

}  // namespace
}  // namespace skupix::testing
