// SPDX-License-Identifier: MIT
#include "pipeline/detail/product_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fs/name_fit.h"
#include "pipeline/detail/image_type.h"
#include "pipeline/pipeline_fixture.h"
#include "support/file_bytes.h"
#include "support/pipeline_steps.h"
#include "support/temporaries.h"
#include "support/test_server.h"
#include "support/utf8_path.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;
using Tree = std::map<std::string, std::string>;
using Attributes = std::vector<ProductSheet::AttributeImage>;

ProductSheet sheet_with(Text title, TextArray main, Attributes attribute = {}, TextArray description = {}) {
  ProductSheet sheet;
  sheet.title = std::move(title);
  sheet.main_images = std::move(main);
  sheet.attribute_images = std::move(attribute);
  sheet.description_images = std::move(description);
  return sheet;
}

class ProductStorageTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    for (const char* path : {"/m/1.jpg", "/m/2.jpg", "/m/3.jpg", "/a/red.jpg", "/d/1.jpg"}) {
      Route r;
      r.body = std::string("bytes of ") + path;
      r.content_type = "image/jpeg";
      server_.add_route(path, r);
    }
    set_hosts(server_.host(), server_.host());
  }
  // An image on the test server, as requested.
  std::string at(const std::string& path) const { return "http://" + server_.host() + path; }
  std::string bytes_of(const std::string& path) const { return "bytes of " + path; }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.path);
    return out;
  }
  Text log() { return host_.log_text(); }

  TestServer server_;
};

// Every kind of entry, with the folder tree and the log it leaves.
TEST_F(ProductStorageTest, SheetToFilesAndLog) {
  const std::string h = server_.host();
  const ProductSheet sheet = sheet_with("商品：A（1）"_gbk, {at("/m/1.jpg"), "", at("/m/3.jpg")},
                                        {
                                            {"x", at("/a/red.jpg"), "红色"_gbk},  // 1
                                            {"x", "", "空"_gbk},                  // 2: no address
                                            {"x", at("/a/red.jpg"), "红色"_gbk},  // 3: same name again
                                            {"x", at("/404"), "白：色"_gbk},      // 4: error page, name made safe
                                            {"x", at("/a/red.jpg"), "：。"_gbk},  // 5: name deletes to nothing
                                        },
                                        {at("/image"), "", "http://127.0.0.1:1/refused.jpg"});
  download_product_images(ctx(), sheet);

  Tree tree = folder_tree(save_dir());
  const std::string image = tree["商品A1/描述图/(1)描述图.png"];
  EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n") << "a PNG is saved byte for byte, with its own extension";
  const Tree expected = {
      {"商品A1/", ""},
      {"商品A1/主图/", ""},
      {"商品A1/主图/(1)主图.jpg", bytes_of("/m/1.jpg")},
      {"商品A1/主图/(3)主图.jpg", bytes_of("/m/3.jpg")},
      {"商品A1/属性图/", ""},
      {"商品A1/属性图/(1)红色.jpg", bytes_of("/a/red.jpg")},
      {"商品A1/属性图/(3)红色.jpg", bytes_of("/a/red.jpg")},
      {"商品A1/属性图/(4)白色.jpg", "not found"},
      {"商品A1/属性图/(5).jpg", bytes_of("/a/red.jpg")},
      {"商品A1/描述图/", ""},
      {"商品A1/描述图/(1)描述图.png", image},
      {"商品A1/描述图/(3)描述图.jpg", ""},
  };
  EXPECT_EQ(tree, expected);

  const Text expected_log = concat("\r\n获取标题：商品A1"_gbk,                              //
                                   "\r\n\r\n主图下载（1/3)http://"_gbk, h, "/m/1.jpg",      //
                                   "\r\n\r\n空行--可以无视----（2/3)"_gbk,                  //
                                   "\r\n\r\n主图下载（3/3)http://"_gbk, h, "/m/3.jpg",      //
                                   "\r\n\r\n属性图下载（1/5)http://"_gbk, h, "/a/red.jpg",  //
                                   "\r\n\r\n过滤空行"_gbk,                                  //
                                   "\r\n\r\n属性图下载（3/5)http://"_gbk, h, "/a/red.jpg",  //
                                   "\r\n\r\n属性图下载（4/5)http://"_gbk, h, "/404",        //
                                   "\r\n\r\n属性图下载（5/5)http://"_gbk, h, "/a/red.jpg",  //
                                   "\r\n\r\n描述图下载（1/3)http://"_gbk, h, "/image",      //
                                   "\r\n文件内容为PNG图片，已改存为：(1)描述图.png"_gbk,    //
                                   "\r\n\r\n过滤空行"_gbk,                                  //
                                   "\r\n\r\n描述图下载（3/3)http://127.0.0.1:1/refused.jpg"_gbk);
  EXPECT_EQ(u8(log()), u8(expected_log));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/1.jpg", "/m/3.jpg", "/a/red.jpg", "/a/red.jpg", "/404", "/a/red.jpg",
                                               "/image"}));
  // The folder first, then one started and one finished event per request,
  // failed ones included.
  const std::vector<ProgressEvent> events = host_.events();
  ASSERT_EQ(events.size(), 17u);
  EXPECT_EQ(events[0].type, ProgressEvent::Type::FolderChosen);
  EXPECT_EQ(u8(events[0].folder), u8(concat(save_text(), "\\商品A1\\"_gbk)));
  std::vector<std::tuple<ImageKind, std::size_t, std::uint64_t, bool, int, HttpError>> finished;
  for (std::size_t i = 1; i < events.size(); i += 2) {
    EXPECT_EQ(events[i].type, ProgressEvent::Type::ImageStarted);
    EXPECT_EQ(events[i + 1].type, ProgressEvent::Type::ImageFinished);
    EXPECT_EQ(events[i].address, events[i + 1].address);
    const ProgressEvent& e = events[i + 1];
    finished.emplace_back(e.kind, e.number, e.bytes, e.saved, e.status, e.error);
  }
  const std::uint64_t m = bytes_of("/m/1.jpg").size(), red = bytes_of("/a/red.jpg").size();
  EXPECT_EQ(finished, (decltype(finished){
                          {ImageKind::Main, 1, m, true, 200, HttpError::None},
                          {ImageKind::Main, 3, m, true, 200, HttpError::None},
                          {ImageKind::Attribute, 1, red, true, 200, HttpError::None},
                          {ImageKind::Attribute, 3, red, true, 200, HttpError::None},
                          {ImageKind::Attribute, 4, 9, false, 404, HttpError::None},
                          {ImageKind::Attribute, 5, red, true, 200, HttpError::None},
                          {ImageKind::Description, 1, image.size(), true, 200, HttpError::None},
                          {ImageKind::Description, 3, 0, false, 0, HttpError::Refused},
                      }));
}

TEST_F(ProductStorageTest, BoxesOffRemoveTheirFolders) {
  host_.set_attribute(false);
  host_.set_description(false);
  download_product_images(ctx(),
                          sheet_with("T", {at("/m/1.jpg")}, {{"x", at("/a/red.jpg"), "红"_gbk}}, {at("/d/1.jpg")}));
  EXPECT_EQ(folder_tree(save_dir()), (Tree{{"T/", ""}, {"T/主图/", ""}, {"T/主图/(1)主图.jpg", bytes_of("/m/1.jpg")}}));
  EXPECT_EQ(paths(), std::vector<std::string>{"/m/1.jpg"});
  EXPECT_EQ(u8(log()), u8(concat("\r\n获取标题：T\r\n\r\n主图下载（1/1)"_gbk, at("/m/1.jpg"),
                                 "\r\n\r\n设置里，属性图下载功能未启用\r\n\r\n设置里，描述图下载功能未启用"_gbk)));
}

TEST_F(ProductStorageTest, KindsWithoutEntries) {
  // No attribute or description entry: their folders go again, nothing is
  // logged for them; attribute entries without an address still count as
  // entries and leave their folder.
  download_product_images(ctx(), sheet_with("T", {}));
  EXPECT_EQ(folder_tree(save_dir()), (Tree{{"T/", ""}, {"T/主图/", ""}}));
  EXPECT_EQ(log(), "\r\n获取标题：T"_gbk);

  download_product_images(ctx(), sheet_with("U", {}, {{"a", "", "b"}}));
  EXPECT_EQ(folder_tree(save_dir() / "U"), (Tree{{"主图/", ""}, {"属性图/", ""}}));
  EXPECT_EQ(log(), "\r\n获取标题：T\r\n获取标题：U\r\n\r\n过滤空行"_gbk);
  EXPECT_TRUE(server_.requests().empty());
}

// A second run over a folder that holds the user's images: missing
// sub-folders come back, sub-folders holding files stay, empty ones go.
TEST_F(ProductStorageTest, ExistingFolderKeepsWhatTheUserHas) {
  const fs::path product = save_dir() / "T";
  fs::create_directories(product / u8"主图");
  fs::create_directories(product / u8"属性图" / "old");
  fs::create_directories(product / u8"描述图" / "a" / "b");
  std::ofstream(product / u8"主图" / u8"(1)主图.jpg") << "old first image, longer";
  std::ofstream(product / u8"主图" / "mine.jpg") << "mine";
  std::ofstream(product / u8"属性图" / "old" / "keep.jpg") << "keep";

  download_product_images(ctx(), sheet_with("T", {at("/m/1.jpg")}));
  EXPECT_EQ(folder_tree(product), (Tree{{"主图/", ""},
                                        {"主图/(1)主图.jpg", bytes_of("/m/1.jpg")},
                                        {"主图/mine.jpg", "mine"},
                                        {"属性图/", ""},
                                        {"属性图/old/", ""},
                                        {"属性图/old/keep.jpg", "keep"}}));

  // The description folder is gone now; a later run re-creates it.
  download_product_images(ctx(), sheet_with("T", {}, {}, {at("/d/1.jpg")}));
  EXPECT_EQ(file_bytes(product / u8"描述图" / u8"(1)描述图.jpg"), bytes_of("/d/1.jpg"));
  EXPECT_EQ(file_bytes(product / u8"主图" / "mine.jpg"), "mine");
}

// A product folder that cannot be made: the downloads and their lines still
// come, the files are skipped silently.
TEST_F(ProductStorageTest, UnwritableProductFolder) {
  std::ofstream(save_dir() / "T") << "a file in the way";
  download_product_images(ctx(), sheet_with("T", {at("/m/1.jpg"), at("/m/2.jpg")}));
  EXPECT_EQ(u8(log()), u8(concat("\r\n获取标题：T\r\n\r\n主图下载（1/2)"_gbk, at("/m/1.jpg"),
                                 "\r\n\r\n主图下载（2/2)"_gbk, at("/m/2.jpg"))));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/1.jpg", "/m/2.jpg"}));
  EXPECT_EQ(folder_tree(save_dir()), (Tree{{"T", "a file in the way"}}));
}

// A request that fails (no response, or a status other than 2xx) never
// replaces a file that holds bytes; where there is none, or it is empty, the
// error page's body or an empty file is written as before. Both ways of
// running give the same files.
TEST_F(ProductStorageTest, FailedRequestKeepsAnImageThatHoldsBytes) {
  struct Case {
    const char* address;  // a path on the test server, or "refused"
    const char* before;   // the file before the run; nullptr for none
    std::string after;
  };
  const std::string refused = "http://127.0.0.1:1/x.jpg";
  const std::vector<Case> cases = {
      {"/m/1.jpg", "old", bytes_of("/m/1.jpg")},     // a good answer replaces
      {"/404", "good image", "good image"},          // 404 keeps
      {"/404", "", "not found"},                     // empty file: the error page
      {"/404", nullptr, "not found"},                // no file: the error page
      {"/redirect/30", "good image", "good image"},  // redirect loop keeps
      {"refused", "good image", "good image"},       // no connection keeps
      {"refused", nullptr, ""},                      // no file: an empty one
  };
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    host_.set_jobs(jobs);
    const fs::path main = save_dir() / "T" / u8"主图";
    fs::remove_all(save_dir() / "T");
    fs::create_directories(main);
    TextArray list;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const std::string a = cases[i].address;
      list.push_back(a == "refused" ? refused : at(a));
      if (cases[i].before != nullptr)
        std::ofstream(main / testing::utf8_path(std::string("(") + std::to_string(i + 1) + ")主图.jpg"))
            << cases[i].before;
    }
    download_product_images(ctx(), sheet_with("T", list));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].address);
      EXPECT_EQ(file_bytes(main / testing::utf8_path(std::string("(") + std::to_string(i + 1) + ")主图.jpg")),
                cases[i].after);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(main), fs::directory_iterator()), 7) << "no temporary file left";
  }
}

TEST(ImageType, SignaturesAndTheNamesThatFit) {
  using T = ImageType;
  const std::string avif_box = std::string("\0\0\0\x1C", 4) + "ftypavif" + std::string(4, '\0') + "avifmif1miaf";
  const std::string compatible = std::string("\0\0\0\x18", 4) + "ftypmif1" + std::string(4, '\0') + "mif1avif";
  const std::string mp4 = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string(4, '\0') + "isomiso2";
  const struct {
    std::string head;
    T type;
  } heads[] = {
      {"\xFF\xD8\xFF\xE0\0\x10JFIF", T::Jpeg},
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR", T::Png},
      {"GIF89a\x01\0", T::Gif},
      {"GIF87a", T::Gif},
      {std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), T::Webp},
      {avif_box, T::Avif},
      {compatible, T::Avif},
      {mp4, T::Unknown},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), T::Unknown},
      {"\xFF\xD8", T::Unknown},
      {"<html>404</html>", T::Unknown},
      {"", T::Unknown},
  };
  for (const auto& h : heads) EXPECT_EQ(image_type(h.head), h.type) << shown(h.head);

  const struct {
    const char* path;
    T type;
    const char* fitting;
  } names[] = {
      {"a\\(1)主图.jpg", T::Jpeg, "a\\(1)主图.jpg"},    {"a\\(1)主图.JPEG", T::Jpeg, "a\\(1)主图.JPEG"},
      {"a\\(1)主图.jpg", T::Png, "a\\(1)主图.png"},     {"a\\(1)主图.jpg", T::Avif, "a\\(1)主图.avif"},
      {"a\\(2)红.色.jpg", T::Webp, "a\\(2)红.色.webp"}, {"a.b\\(3)", T::Gif, "a.b\\(3).gif"},
      {"a\\(1)主图.jpg", T::Unknown, "a\\(1)主图.jpg"},
  };
  for (const auto& n : names) EXPECT_EQ(path_for_image_type(gbk(n.path), n.type), gbk(n.fitting)) << n.path;
}

// Bytes of another type than the name says keep their bytes and take their
// type's extension; the log says so, the records name the file as it is,
// and a run that skips what is there finds it under that name.
TEST_F(ProductStorageTest, ImagesTakeTheExtensionOfTheirType) {
  const std::string png = http_fetch(server_.url("/image")).body;
  const std::string gif = "GIF89a\x01\0\x01\0" + std::string(20, '\0');
  const std::string webp = std::string("RIFF\x24\0\0\0WEBPVP8 ", 16) + std::string(20, 'w');
  server_.add_route("/g.jpg", Route{200, gif, "image/jpeg", {}});
  server_.add_route("/w.jpg.webp", Route{200, webp, "image/webp", {}});
  const Text report = concat(save_text(), "\\report.csv");
  host_.set_report_file(report);
  const ProductSheet sheet =
      sheet_with("T", {at("/m/1.jpg"), at("/image"), at("/g.jpg")}, {{"1", at("/w.jpg.webp"), "红"_gbk}}, {at("/404")});
  download_product_images(ctx(), sheet);
  EXPECT_EQ(folder_tree(save_dir() / "T"), (Tree{{"主图/", ""},
                                                 {"主图/(1)主图.jpg", bytes_of("/m/1.jpg")},
                                                 {"主图/(2)主图.png", png},
                                                 {"主图/(3)主图.gif", gif},
                                                 {"属性图/", ""},
                                                 {"属性图/(1)红.webp", webp},
                                                 {"描述图/", ""},
                                                 {"描述图/(1)描述图.jpg", "not found"}}));
  const std::string h = server_.host();
  EXPECT_NE(
      log().find(concat(
          "\r\n\r\n主图下载（2/3)http://"_gbk, h, "/image\r\n文件内容为PNG图片，已改存为：(2)主图.png"_gbk,
          "\r\n\r\n主图下载（3/3)http://"_gbk, h, "/g.jpg\r\n文件内容为GIF图片，已改存为：(3)主图.gif"_gbk,
          "\r\n\r\n属性图下载（1/1)http://"_gbk, h, "/w.jpg.webp\r\n文件内容为WebP图片，已改存为：(1)红.webp"_gbk)),
      Text::npos)
      << u8(log());
  const std::string csv = slurp(save_dir() / "report.csv");
  EXPECT_NE(csv.find("(2)主图.png,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("(1)红.webp,"), std::string::npos) << csv;

  // Skipped the next time, under the names they took; only the error page
  // stored under an image's name is fetched again.
  server_.clear_requests();
  host_.set_skip_existing(true);
  download_product_images(ctx(), sheet);
  EXPECT_EQ(paths(), std::vector<std::string>{"/404"});
}

// A title or swatch name from the page is one folder or file name: a lone
// lead byte cannot smuggle a "/" in, and control characters go. The log
// keeps the title as the sanitiser left it.
TEST_F(ProductStorageTest, PageTextNamesStayOneComponent) {
#ifdef _WIN32
  GTEST_SKIP() << "the names this expects hold \"?\", which a Windows file name cannot";
#endif
  const Text title = "x\x81/\x81/ESCAPE\x1b[1m";
  download_product_images(ctx(), sheet_with(title, {}, {{"x", at("/a/red.jpg"), "\x81/\r名"_gbk}}));
  EXPECT_EQ(folder_tree(save_dir()), (Tree{{"x??ESCAPE[1m/", ""},
                                           {"x??ESCAPE[1m/主图/", ""},
                                           {"x??ESCAPE[1m/属性图/", ""},
                                           {"x??ESCAPE[1m/属性图/(1)名.jpg", bytes_of("/a/red.jpg")}}));
  EXPECT_EQ(log().substr(0, 12 + title.size()), concat("\r\n获取标题："_gbk, title));
}

// A title that names no folder: the page SKU or the address line names it;
// the log shows the title as it is.
TEST_F(ProductStorageTest, EmptyTitleGetsAFolderOfItsOwn) {
  download_product_images(ctx(), sheet_with("", {at("/m/2.jpg")}), {}, 7);
  ProductSheet with_sku = sheet_with("\x1b", {at("/m/1.jpg")});
  with_sku.page_sku = "55";
  download_product_images(ctx(), with_sku);
  EXPECT_EQ(folder_tree(save_dir()), (Tree{{"无标题商品_第7行/", ""},
                                           {"无标题商品_第7行/主图/", ""},
                                           {"无标题商品_第7行/主图/(1)主图.jpg", bytes_of("/m/2.jpg")},
                                           {"无标题商品_55/", ""},
                                           {"无标题商品_55/主图/", ""},
                                           {"无标题商品_55/主图/(1)主图.jpg", bytes_of("/m/1.jpg")}}));
  EXPECT_TRUE(log().starts_with("\r\n获取标题：\r\n\r\n主图下载"_gbk)) << u8(log());
}

// Every folder of a product the run visits loses the temporary files that
// killed runs left there, whether an image is written there or not; the
// save folder itself is not a product's.
TEST_F(ProductStorageTest, StaleTemporariesInTheFoldersOfAProductAreRemoved) {
  const fs::path product = save_dir() / "T";
  fs::create_directories(product / u8"主图");
  fs::create_directories(product / u8"描述图");
  std::ofstream(product / u8"描述图" / u8"(1)描述图.jpg") << "kept";
  std::map<fs::path, std::vector<std::string>> kept;
  for (const fs::path& folder : {product, product / u8"主图", product / u8"描述图"})
    kept[folder] = plant_temporaries(folder);
  (void)plant_temporaries(save_dir());
  download_product_images(ctx(), sheet_with("T", {at("/m/1.jpg")}));
  for (const auto& [folder, names] : kept) EXPECT_EQ(temporaries_left(folder), names) << folder;
  EXPECT_EQ(temporaries_left(save_dir()).size(), 5u);
}

TEST_F(ProductStorageTest, SaveFolderForms) {
  // Empty: beside the program. Missing: created. Trailing "\": one separator.
  host_.set_save_folder("");
  download_product_images(ctx(), sheet_with("A", {at("/m/1.jpg")}));
  EXPECT_EQ(file_bytes(home_dir() / "A" / u8"主图" / u8"(1)主图.jpg"), bytes_of("/m/1.jpg"));

  host_.set_save_folder(concat(save_text(), "\\新\\层\\"_gbk));
  download_product_images(ctx(), sheet_with("B", {at("/m/1.jpg")}));
  EXPECT_EQ(file_bytes(save_dir() / u8"新" / u8"层" / "B" / u8"主图" / u8"(1)主图.jpg"), bytes_of("/m/1.jpg"));
}

TEST_F(ProductStorageTest, VariantFolderTitleNamesAFolderInsideTheProduct) {
  const Text folder_title = "T\\红色_的主图及描述图"_gbk;
  download_product_images(ctx(), sheet_with("ignored", {at("/m/1.jpg")}), folder_title);
  EXPECT_EQ(folder_tree(save_dir()), (Tree{{"T/", ""},
                                           {"T/红色_的主图及描述图/", ""},
                                           {"T/红色_的主图及描述图/主图/", ""},
                                           {"T/红色_的主图及描述图/主图/(1)主图.jpg", bytes_of("/m/1.jpg")}}));
  EXPECT_EQ(log().substr(0, 12 + folder_title.size()), concat("\r\n获取标题："_gbk, folder_title));
}

// A product folder of its own keeps its suffix whole, the title cut to make
// room for it; its variants' folders go inside it.
TEST(ProductFolderWith, CutsTheNameNotTheSuffix) {
  std::string title;
  for (int i = 0; i < 100; ++i) title += "长";
  const Text plain = concat("/存\\"_gbk, fit_name(gbk(title)), "\\");
  const Text own = product_folder_with(plain, "_100012345");
  const std::string name = u8(own.substr(4, own.size() - 5));
  EXPECT_TRUE(u8(own).starts_with("/存\\")) << u8(own);
  EXPECT_TRUE(name.ends_with("_100012345")) << name;
  EXPECT_LE(name.size(), 255u);
  EXPECT_GE(name.size(), 253u);
  EXPECT_EQ(title.rfind(name.substr(0, name.size() - 10), 0), 0u) << "a prefix of the title, cut between characters";
  EXPECT_EQ(product_folder_with("/存\\甲\\"_gbk, "_2"), "/存\\甲_2\\"_gbk);
  EXPECT_EQ(variant_folder("/存\\甲_2\\"_gbk, "\\红_的主图及描述图"_gbk), "/存\\甲_2\\红_的主图及描述图\\"_gbk);
}

// Names longer than a Linux file system takes (255 bytes of UTF-8) are cut
// at a character; files keep ".jpg"; the log keeps the whole title.
TEST_F(ProductStorageTest, OverlongNamesAreShortened) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows takes names of 255 UTF-16 units, which these 100-character names do not reach";
#endif
  std::string title;
  for (int i = 0; i < 100; ++i) title += "长";  // 300 bytes of UTF-8, 200 of GBK
  const std::string name = title + "色";
  download_product_images(ctx(), sheet_with(gbk(title), {}, {{"x", at("/a/red.jpg"), gbk(name)}}));
  EXPECT_EQ(log().substr(0, 12 + 200), concat("\r\n获取标题："_gbk, gbk(title)));

  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(save_dir())) folders.push_back(e.path().filename());
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = folders[0].string();
  EXPECT_LE(folder.size(), 255u);
  EXPECT_GE(folder.size(), 253u);
  EXPECT_EQ(title.rfind(folder, 0), 0u) << "a prefix of the title, cut between characters";

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(save_dir() / testing::utf8_path(folder) / u8"属性图"))
    files.push_back(e.path().filename().string());
  ASSERT_EQ(files.size(), 1u);
  const std::string file = files[0];
  EXPECT_LE(file.size(), 255u);
  EXPECT_GE(file.size(), 250u);
  EXPECT_EQ(file.substr(file.size() - 4), ".jpg");
  EXPECT_EQ(("(1)" + name).rfind(file.substr(0, file.size() - 4), 0), 0u);
  EXPECT_EQ(file_bytes(save_dir() / testing::utf8_path(folder) / u8"属性图" / testing::utf8_path(file)),
            bytes_of("/a/red.jpg"));
}

// A page made for the test goes through the analysis and the storage.
TEST_F(ProductStorageTest, FixturePageEndToEnd) {
  const std::string h = server_.host();
  for (const char* path : {"/n12/jfs/t1/a.jpg", "/n12/jfs/t1/b.jpg", "/n12/jfs/t1/red.jpg", "/n12/jfs/t1/x.jpg",
                           "/desc/1.jpg", "/desc/s54x54_2.png"}) {
    Route r;
    r.body = std::string("image ") + path;
    server_.add_route(path, r);
  }
  ShopPage page;
  page.title = "测试商品 Pro：蓝色";
  page.main_sku = "1000";
  page.page_host = "item.test";
  page.page_sku = "1001";
  page.thumbnails = {"//" + h + "/n5/s54x54_jfs/t1/a.jpg", "//" + h + "/n5/s54x54_jfs/t1/b.jpg"};
  page.swatches = {{"1002", "红色", h + "/n9/s40x40_jfs/t1/red.jpg"},
                   {"1003", "..\\..\\逃逸/名", h + "/n9/s40x40_jfs/t1/x.jpg"}};
  // The description default wants a host starting with "img"; curl takes
  // every *.localhost name for the loopback address.
  const std::string desc_host = "img.localhost:" + std::to_string(server_.port());
  page.description = {"//" + desc_host + "/desc/1.jpg", "//" + desc_host + "/desc/s54x54_2.png"};
  Route route;
  route.body = page.bytes();
  route.content_type = "text/html; charset=gbk";
  server_.add_route("/1001.html", route);

  download_product_images(ctx(), sheet_of(ctx(), server_.url("/1001.html")));

  const Tree expected = {
      {"测试商品Pro蓝色/", ""},
      {"测试商品Pro蓝色/主图/", ""},
      {"测试商品Pro蓝色/主图/(1)主图.jpg", "image /n12/jfs/t1/a.jpg"},
      {"测试商品Pro蓝色/主图/(2)主图.jpg", "image /n12/jfs/t1/b.jpg"},
      {"测试商品Pro蓝色/属性图/", ""},
      {"测试商品Pro蓝色/属性图/(1)红色.jpg", "image /n12/jfs/t1/red.jpg"},
      {"测试商品Pro蓝色/属性图/(2)逃逸名.jpg", "image /n12/jfs/t1/x.jpg"},
      {"测试商品Pro蓝色/描述图/", ""},
      {"测试商品Pro蓝色/描述图/(1)描述图.jpg", "image /desc/1.jpg"},
      {"测试商品Pro蓝色/描述图/(2)描述图.jpg", "image /desc/s54x54_2.png"},
  };
  EXPECT_EQ(folder_tree(save_dir()), expected);
  EXPECT_EQ(file_bytes(home_dir() / "lswb.txt"), page.bytes());
  EXPECT_EQ(u8(log()), u8(concat("\r\n获取标题：测试商品Pro蓝色"_gbk,                              //
                                 "\r\n\r\n主图下载（1/2)http://"_gbk, h, "/n12/jfs/t1/a.jpg",      //
                                 "\r\n\r\n主图下载（2/2)http://"_gbk, h, "/n12/jfs/t1/b.jpg",      //
                                 "\r\n\r\n属性图下载（1/2)http://"_gbk, h, "/n12/jfs/t1/red.jpg",  //
                                 "\r\n\r\n属性图下载（2/2)http://"_gbk, h, "/n12/jfs/t1/x.jpg",    //
                                 "\r\n\r\n描述图下载（1/2)http://"_gbk, desc_host, "/desc/1.jpg",  //
                                 "\r\n\r\n描述图下载（2/2)http://"_gbk, desc_host, "/desc/s54x54_2.png")));
}

TEST_F(ProductStorageTest, Utf8PageNamesItsFolderCorrectly) {
  ShopPage page;
  page.charset = "utf-8";
  page.title = "海信（Hisense）电视 65E3F";
  page.thumbnails = {"//" + server_.host() + "/m/1.jpg"};
  Route route;
  route.body = page.bytes();
  route.content_type = "text/html; charset=UTF-8";
  server_.add_route("/u.html", route);
  download_product_images(ctx(), sheet_of(ctx(), server_.url("/u.html")));
  EXPECT_EQ(file_bytes(save_dir() / u8"海信Hisense电视65E3F" / u8"主图" / u8"(1)主图.jpg"), bytes_of("/m/1.jpg"));
}

}  // namespace
}  // namespace skupix::testing
