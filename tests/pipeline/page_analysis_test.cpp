// SPDX-License-Identifier: MIT
#include "pipeline/detail/page_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/pipeline_fixture.h"
#include "support/file_bytes.h"
#include "support/pipeline_steps.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

class PageAnalysisTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    set_hosts("item.test", "pic.test");
  }
  Text dump() const { return file_bytes(home_dir() / "lswb.txt"); }
  // Analysis of a page text given by the caller (no request is made).
  ProductSheet analyse(std::string_view page, std::string_view patterns = {}, SheetWants wants = {}) {
    host_.set_patterns(patterns);
    return sheet_of(ctx(), "http://127.0.0.1:1/none", page, wants);
  }
  // The sheet of a page fetched from address.
  ProductSheet fetched(const std::string& address, SheetWants wants = {}) {
    return sheet_of(ctx(), address, {}, wants);
  }
};

constexpr SheetWants kNone{false, false, false};

// The whole sheet of a page with every kind of image, both SKU markers,
// repeated swatches and a swatch whose name tries to leave its folder.
TEST_F(PageAnalysisTest, FixturePageGivesTheWholeSheet) {
  TestServer server;
  ShopPage page;
  page.title = "测试商品 Pro：蓝色（大号）";
  page.main_sku = "1000";
  page.page_host = "item.test";
  page.page_sku = "1001";
  page.thumbnails = {"//pic.test/n5/s54x54_jfs/t1/a.jpg", "", "https://pic.test/n5/s54x54_jfs/t1/b.jpg",
                     "//pic.test/n5/s54x54_jfs/t1/a.jpg"};
  page.swatches = {{"1001", "蓝色", "pic.test/n9/s40x40_jfs/t1/blue.jpg"},
                   {"1002", "红色", "pic.test/n9/s40x40_jfs/t1/red.jpg"},
                   {"1003", "..\\..\\逃逸/名", "pic.test/n9/s40x40_jfs/t1/x.jpg"},
                   {"1002", "红色", "pic.test/n9/s40x40_jfs/t1/red.jpg"},
                   {"1002", "大号", "pic.test/n9/s40x40_jfs/t1/big.jpg"}};
  page.description = {"//img30.pic.test/desc/1.jpg", "//img30.pic.test/desc/s54x54_2.png",
                      "//img30.pic.test/desc/1.jpg"};
  const Text text = page.bytes();

  const ProductSheet sheet = sheet_of(ctx(), server.url("/p.html"), text);

  ProductSheet expected;
  expected.title = "测试商品Pro蓝色大号"_gbk;
  expected.main_images = {"http://pic.test/n12/jfs/t1/a.jpg", "http://pic.test/n12/jfs/t1/b.jpg",
                          "http://pic.test/n12/jfs/t1/a.jpg"};
  expected.attribute_images = {{"1001", "http://pic.test/n12/jfs/t1/blue.jpg", "蓝色"_gbk},
                               {"1002", "http://pic.test/n12/jfs/t1/red.jpg", "红色"_gbk},
                               {"1003", "http://pic.test/n12/jfs/t1/x.jpg", "..\\..\\逃逸/名"_gbk},
                               {"1002", "http://pic.test/n12/jfs/t1/big.jpg", "大号"_gbk}};
  expected.description_images = {"http://img30.pic.test/desc/1.jpg", "http://img30.pic.test/desc/s54x54_2.png"};
  expected.main_sku = "1000";
  expected.page_sku = "1001";
  expected.variants = {{"1002", "红色"_gbk}, {"1003", "逃逸名"_gbk}};
  EXPECT_EQ(sheet, expected);
  EXPECT_TRUE(server.requests().empty()) << "a page text given by the caller is used without a request";
  EXPECT_EQ(dump(), text);
}

TEST_F(PageAnalysisTest, SheetHoldsOnlyTheWantedKinds) {
  const Text page =
      "<title>t</title>src='//pic.test/n5/a.jpg' data-url= src='//pic.test/n5/b.jpg' data-url= "
      "<img src=\"//img.pic.test/d.jpg\">";
  ProductSheet main_only;
  main_only.title = "t";
  main_only.main_images = {"http://pic.test/n5/a.jpg", "http://pic.test/n5/b.jpg"};
  EXPECT_EQ(analyse(page, {}, {true, false, false}), main_only);
  ProductSheet description_only;
  description_only.title = "t";
  description_only.description_images = {"http://img.pic.test/d.jpg"};
  EXPECT_EQ(analyse(page, {}, {false, true, true}), description_only);
  ProductSheet title_only;
  title_only.title = "t";
  EXPECT_EQ(analyse(page, {}, kNone), title_only);
}

// How the pattern configuration picks the main pattern; the other two
// patterns keep their defaults throughout.
TEST_F(PageAnalysisTest, PatternConfiguration) {
  ShopPage shop;
  shop.title = "t";
  shop.thumbnails = {"//pic.test/n5/d.jpg"};
  shop.swatches = {{"7", "c", "pic.test/s.jpg"}};
  const Text page = concat(shop.bytes(), "\nQ1 lnk=\"h/1.jpg\" x=#引号q#引号 x=\"r\" \nq2\n"_gbk);
  struct Case {
    const char* config;
    TextArray main;
  };
  const Case cases[] = {
      {"", {"http://pic.test/n5/d.jpg"}},
      {"<主图正则>lnk=\"(.*?)\"</主图正则>", {"http://h/1.jpg"}},
      {"text before <主图正则>lnk=\"(.*?)\"</主图正则> text after", {"http://h/1.jpg"}},
      {"<主图正则></主图正则>", {"http://pic.test/n5/d.jpg"}},
      {"</主图正则>lnk=\"(.*?)\"<主图正则>", {"http://pic.test/n5/d.jpg"}},
      {"<主图正则>lnk=\"(.*?)\"", {"http://pic.test/n5/d.jpg"}},
      // Line breaks inside the tags belong to the pattern.
      {"<主图正则>\n(q\\d)\n</主图正则>", {"http://q2"}},
      // Case is ignored, as for every pattern.
      {"<主图正则>(q\\d)</主图正则>", {"http://Q1", "http://q2"}},
      // "#引号" is matched literally.
      {"<主图正则>x=#引号(.*?)#引号</主图正则>", {"http://q"}},
      // An invalid pattern finds nothing; the default is not tried instead.
      {"<主图正则>(</主图正则>", {}},
  };
  for (const Case& c : cases) {
    const ProductSheet sheet = analyse(page, gbk(c.config));
    EXPECT_EQ(sheet.main_images, c.main) << "config: " << c.config;
    EXPECT_EQ(sheet.attribute_images, (std::vector<ProductSheet::AttributeImage>{{"7", "http://pic.test/s.jpg", "c"}}))
        << "config: " << c.config;
    EXPECT_EQ(sheet.variants, (std::vector<ProductSheet::Variant>{{"7", "c"}})) << "config: " << c.config;
  }
}

TEST_F(PageAnalysisTest, MainImages) {
  // The default ignores case; a src that normalises to nothing is dropped.
  const Text page =
      "SRC='//pic.test/n5/s54x54_jfs/t1/A.jpg' DATA-URL= src='' data-url= src='//' data-url= "
      "src='HTTP://pic.test/b.jpg' data-url=";
  EXPECT_EQ(analyse(page).main_images, (TextArray{"http://pic.test/n12/jfs/t1/A.jpg", "http://HTTP:pic.test/b.jpg"}));
}

TEST_F(PageAnalysisTest, AttributeAndVariantLines) {
  ShopPage p;
  p.page_host = "item.test";
  p.page_sku = "5";
  // A swatch without an image still names a variant; the page's own SKU and
  // a SKU listed already name none; the names are made file-name safe.
  p.swatches = {{"5", "own", "pic.test/5.jpg"},
                {"6", "a b", ""},
                {"7", "名：字", "pic.test/7.jpg"},
                {"7", "other", "pic.test/7b.jpg"},
                {"8", "x/../y", "pic.test/8.jpg"}};
  const ProductSheet sheet = analyse(p.bytes());
  EXPECT_EQ(sheet.attribute_images,
            (std::vector<ProductSheet::AttributeImage>{{"5", "http://pic.test/5.jpg", "own"},
                                                       {"7", "http://pic.test/7.jpg", "名：字"_gbk},
                                                       {"7", "http://pic.test/7b.jpg", "other"},
                                                       {"8", "http://pic.test/8.jpg", "x/../y"}}));
  using Variants = std::vector<ProductSheet::Variant>;
  EXPECT_EQ(sheet.variants, (Variants{{"6", "ab"}, {"7", "名字"_gbk}, {"8", "xy"}}));
  EXPECT_EQ(sheet.page_sku, Text("5"));

  // Without the page's own canonical link every swatch is another variant.
  p.page_sku.clear();
  EXPECT_EQ(analyse(p.bytes()).variants, (Variants{{"5", "own"}, {"6", "ab"}, {"7", "名字"_gbk}, {"8", "xy"}}));
}

// A UTF-8 page that does not say so is taken as GBK: a swatch name of an odd
// number of bytes then ends in a lead byte that the pattern left without its
// trail. Such a byte is dropped, so it cannot pair with what follows the name
// in a file name or a log line.
TEST_F(PageAnalysisTest, NameEndingInALoneLeadByteLosesThatByte) {
  ShopPage p;
  p.page_host = "item.test";
  p.page_sku = "1";
  p.swatches = {{"1", "red", "pic.test/1.jpg"}, {"2", "green", "pic.test/2.jpg"}, {"3", "blue", "pic.test/3.jpg"}};
  // Left in UTF-8 (this source's encoding), nine bytes each.
  const std::string gold = "金色款", red = "红色款";
  std::string page = p.utf8();
  for (const auto& [from, to] : {std::pair{"green", gold}, std::pair{"blue", red}}) {
    for (std::size_t at; (at = page.find(from)) != std::string::npos;) page.replace(at, std::strlen(from), to);
  }
  const ProductSheet sheet = analyse(page);
  ASSERT_EQ(sheet.attribute_images.size(), 3u) << ::testing::PrintToString(sheet);
  EXPECT_EQ(sheet.attribute_images[1].name, gold.substr(0, 8));
  EXPECT_EQ(sheet.attribute_images[2].name, red.substr(0, 8));
  EXPECT_EQ(sheet.attribute_images[2].address, "http://pic.test/3.jpg");
  ASSERT_EQ(sheet.variants.size(), 2u) << ::testing::PrintToString(sheet);
  EXPECT_EQ(sheet.variants[0].sku, "2");
  EXPECT_EQ(sheet.variants[0].name.substr(0, 2), gold.substr(0, 2));
  EXPECT_EQ(sheet.variants[1].sku, "3");
  for (const auto& v : sheet.variants) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < v.name.size(); i += char_width(v.name, i)) last = i;
    EXPECT_FALSE(last == v.name.size() - 1 && is_lead_byte(static_cast<unsigned char>(v.name.back()))) << shown(v.name);
  }
}

TEST_F(PageAnalysisTest, SkuMarkersAndTitle) {
  struct Case {
    const char* page;
    std::optional<Text> main_sku;
    std::optional<Text> page_sku;
    const char* title;
  };
  const Case cases[] = {
      {"mainSkuId:'42' <link rel=\"canonical\" href=\"//item.test/43.html\"/><title>a.b c</title>", "42", "43", "abc"},
      {"mainSkuId:'' <link rel=\"canonical\" href=\"//item.test/.html\"/>", {}, {}, ""},
      // Another host in the canonical link is no page SKU; markers are case-sensitive.
      {"MAINSKUID:'1' <link rel=\"canonical\" href=\"//other.test/43.html\"/><TITLE>x</TITLE>", {}, {}, ""},
      {"<title></title>", {}, {}, ""},
  };
  for (const Case& c : cases) {
    const ProductSheet sheet = analyse(c.page, {}, kNone);
    EXPECT_EQ(sheet.main_sku, c.main_sku) << c.page;
    EXPECT_EQ(sheet.page_sku, c.page_sku) << c.page;
    EXPECT_EQ(sheet.title, c.title) << c.page;
  }
}

TEST_F(PageAnalysisTest, DescriptionAddressesKeepTheirSize) {
  const Text page =
      "<img src=\"//img10.pic.test/n5/s54x54_jfs/t1/a.jpg\"><img src=\"https://img11.x.test/b.JPEG\">"
      "<img src=\"//img10.pic.test/n5/s54x54_jfs/t1/a.jpg\"><img src=\"//IMG12.x.test/c.gif\">";
  EXPECT_EQ(analyse(page, {}, {false, false, true}).description_images,
            (TextArray{"http://img10.pic.test/n5/s54x54_jfs/t1/a.jpg", "http://img11.x.test/b.JPEG",
                       "http://IMG12.x.test/c.gif"}));
}

TEST_F(PageAnalysisTest, DumpFileHoldsTheLastPage) {
  analyse("first page, longer than the second");
  analyse("second");
  EXPECT_EQ(dump(), "second");
}

// A user's pattern that runs away on the page: the analysis gives up on
// its own after each pattern's time limit (two seconds each), and a stop in
// the middle of a match ends it with no sheet at all.
TEST_F(PageAnalysisTest, RunawayPatternsGiveUpAndStopEndsThem) {
  Text page = "<title>t</title>";
  while (page.size() < 150 * 1024) page += std::string(20, 'a') + "b";
  const Text patterns = "<主图正则>(a+)+$</主图正则><属性图正则>(a+)+$</属性图正则><描述图正则>(a+)+$</描述图正则>"_gbk;
  ProductSheet title_only;
  title_only.title = "t";
  title_only.patterns_gave_up = {ImageKind::Main, ImageKind::Attribute, ImageKind::Description};
  EXPECT_EQ(analyse(page, patterns), title_only);

  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    control_.stop();
  });
  host_.set_patterns(patterns);
  const std::optional<ProductSheet> stopped = analyse_product_page(ctx(), "http://127.0.0.1:1/none", page);
  stopper.join();
  EXPECT_EQ(stopped, std::nullopt);
}

// A pattern that runs away at a few start positions keeps the images found
// before and after them, and the sheet names the kind whose pattern gave
// up.
TEST_F(PageAnalysisTest, PatternThatGivesUpKeepsWhatItFound) {
  const Text page =
      "<title>t</title><img src='//pic.test/a.jpg'> " + std::string(28, 'x') + " <img src='//pic.test/b.jpg'>";
  const Text patterns = "<主图正则><img src='([^']*)'|(x+x+)+y</主图正则>"_gbk;
  const ProductSheet sheet = analyse(page, patterns, {true, false, false});
  EXPECT_EQ(sheet.main_images, (TextArray{"http://pic.test/a.jpg", "http://pic.test/b.jpg"}));
  EXPECT_EQ(sheet.patterns_gave_up, std::vector<ImageKind>{ImageKind::Main});
}

TEST_F(PageAnalysisTest, UnreachablePageGivesEmptyValues) {
  analyse("old page");
  const std::string dead = "http://127.0.0.1:1/x.html";
  EXPECT_EQ(analyse_product_page(ctx(), dead), ProductSheet{});
  EXPECT_EQ(dump(), "");
}

TEST_F(PageAnalysisTest, FetchedPageIsRequestedOnceWithDefaults) {
  TestServer server;
  Route route;
  route.body = gbk("<title>网页</title>");
  route.content_type = "text/html; charset=gbk";
  server.add_route("/p.html", route);
  EXPECT_EQ(fetched(server.url("/p.html"), kNone).title, gbk("网页"));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/p.html");
}

// A page declared UTF-8 (header charset, or a meta tag when the header names
// none) is decoded as UTF-8 into GBK, a stray invalid byte becoming "?",
// unless its invalid bytes pass 1 % of its multi-byte characters; every
// other page stays as sent.
TEST_F(PageAnalysisTest, PageCharset) {
  TestServer server;
  const std::string title = "海信（Hisense）电视 😀";
  const std::string utf8_title = "<title>" + title + "</title>";
  const std::string filler(2100, ' ');
  std::string text;
  for (int i = 0; i < 50; ++i) text += "商品";
  struct Case {
    const char* name;
    std::string content_type;
    std::string body;
    bool converted;
  };
  const std::vector<Case> cases = {
      {"header utf-8", "text/html; charset=utf-8", utf8_title, true},
      {"header UTF8 quoted", "text/html; charset=\"UTF8\"", utf8_title, true},
      {"meta short form", "text/html", "<meta charset=\"UTF-8\">" + utf8_title, true},
      {"meta http-equiv form", "text/html",
       "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\" />" + utf8_title, true},
      {"header gbk wins over meta", "text/html; charset=gbk", "<meta charset=\"utf-8\">" + utf8_title, false},
      {"no charset anywhere", "text/html", utf8_title, false},
      {"meta after the first 2 KB", "text/html", filler + "<meta charset=\"utf-8\">" + utf8_title, false},
      {"declared utf-8 but GBK bytes", "text/html; charset=utf-8", gbk(utf8_title), false},
      {"one bad byte in 100 characters", "text/html; charset=utf-8", utf8_title + text + "\xFF", true},
      // A character cut short is two bad bytes.
      {"a cut character in the title", "text/html; charset=utf-8", "<title>海信\xE7\x94" + text + text + "</title>",
       true},
      {"two bad bytes in 100 characters", "text/html; charset=utf-8", "\xFF" + utf8_title + "\xFF" + text, false},
  };
  for (const Case& c : cases) {
    Route route;
    route.body = c.body;
    route.content_type = c.content_type;
    server.add_route("/c.html", route);
    const ProductSheet sheet = fetched(server.url("/c.html"), kNone);
    EXPECT_EQ(dump(), c.converted ? utf8_to_gbk(c.body) : c.body) << c.name;
    if (c.converted && c.body.starts_with(utf8_title)) {
      EXPECT_EQ(u8(sheet.title), "海信Hisense电视😀") << c.name;
    }
  }
}

TEST_F(PageAnalysisTest, BodyIsCutAtItsFirstZeroByte) {
  TestServer server;
  Route route;
  route.body = std::string("<title>a</title>\0<title>b</title>", 33);
  route.content_type = "text/html; charset=utf-8";
  server.add_route("/z.html", route);
  const ProductSheet sheet = fetched(server.url("/z.html"), kNone);
  EXPECT_EQ(dump(), "<title>a</title>");
  EXPECT_EQ(sheet.title, "a");
}

// The saved real pages, when they sit beside the checkout.
class RealPageTest : public PageAnalysisTest {
 protected:
  void SetUp() override {
    PageAnalysisTest::SetUp();
    if (!fs::exists(fs::path(SKUPIX_REALPAGES_DIR) / "README.md")) GTEST_SKIP() << "no saved real pages";
    set_hosts("item.jd.com", "360buyimg.com");
  }
  static std::string page(const char* name) { return file_bytes(fs::path(SKUPIX_REALPAGES_DIR) / name); }
};

TEST_F(RealPageTest, GbkPageOf2018) {
  const ProductSheet sheet = analyse(page("item-3888216-2018-gbk.html"));
  EXPECT_EQ(u8(sheet.title), "【华为畅享6】【新年货】华为畅享6金色移动联通电信4G手机双卡双待【行情报价价格评测】-京东");
  ASSERT_EQ(sheet.main_images.size(), 8u);
  EXPECT_EQ(sheet.main_images[0],
            "http://img11.360buyimg.com/n12/jfs/t3637/275/652996370/280419/2a134044/58105e15N75fb0595.jpg");
  for (const Text& a : sheet.main_images) EXPECT_EQ(a.rfind("http://img11.360buyimg.com/n12/jfs/", 0), 0u) << a;
  EXPECT_EQ(sheet.main_sku, std::nullopt);
  EXPECT_EQ(sheet.page_sku, Text("3888216"));
  EXPECT_EQ(sheet.variants, (std::vector<ProductSheet::Variant>{
                                {"4577199", "金色"_gbk}, {"5305784", "白色"_gbk}, {"3458011", "灰色"_gbk}}));
  ASSERT_EQ(sheet.attribute_images.size(), 3u);
  for (const auto& a : sheet.attribute_images) {
    EXPECT_NE(a.address.find("360buyimg.com/n12/jfs/"), Text::npos) << u8(a.address);
    EXPECT_EQ(a.address.rfind("http://img", 0), 0u) << u8(a.address);
  }
}

// One byte broken anywhere in the page costs that one character, not the
// page: the title stays readable.
TEST_F(RealPageTest, Utf8PageOf2020WithOneBadByte) {
  TestServer server;
  Route route;
  route.body = page("item-100007300763-2020-utf8.html");
  // The lead byte of the first character behind the title.
  std::size_t at = route.body.find("</title>");
  ASSERT_NE(at, std::string::npos);
  while (at < route.body.size() && static_cast<unsigned char>(route.body[at]) < 0x80) ++at;
  ASSERT_LT(at, route.body.size());
  route.body[at] = '\xFF';
  route.content_type = "text/html; charset=utf-8";
  server.add_route("/100007300763.html", route);
  const ProductSheet sheet = fetched(server.url("/100007300763.html"), kNone);
  EXPECT_EQ(
      u8(sheet.title),
      "【海信60E3F】海信Hisense60E3F60英寸4K超清HDR智慧语音DTS音效超薄悬浮全面屏液晶平板电视机教育资源【行情报价价格"
      "评测】-京东");
  EXPECT_EQ(dump(), utf8_to_gbk(route.body));
}

TEST_F(RealPageTest, Utf8PageOf2020ServedWithItsMetaCharset) {
  TestServer server;
  Route route;
  route.body = page("item-100007300763-2020-utf8.html");
  route.content_type = "text/html";
  server.add_route("/100007300763.html", route);
  const ProductSheet sheet = fetched(server.url("/100007300763.html"));
  EXPECT_EQ(
      u8(sheet.title),
      "【海信60E3F】海信Hisense60E3F60英寸4K超清HDR智慧语音DTS音效超薄悬浮全面屏液晶平板电视机教育资源【行情报价价格"
      "评测】-京东");
  EXPECT_EQ(sheet.main_sku, Text("100007300763"));
  EXPECT_EQ(sheet.page_sku, Text("100007300763"));
  ASSERT_EQ(sheet.main_images.size(), 10u);
  EXPECT_EQ(sheet.main_images[0],
            "http://img13.360buyimg.com/n12/jfs/t1/128105/3/9469/200006/5f368247E7cfca402/9d8a94fd1d2b55ce.jpg");
  ASSERT_EQ(sheet.variants.size(), 9u);
  EXPECT_EQ(sheet.variants[0].sku, "100007637459");
  EXPECT_EQ(u8(sheet.variants[0].name), "ULED超画质社交新品-65E9F");
  for (const auto& v : sheet.variants) EXPECT_NE(v.sku, "100007300763");
  EXPECT_EQ(sheet.attribute_images.size(), 10u);
}

}  // namespace
}  // namespace skupix::testing
