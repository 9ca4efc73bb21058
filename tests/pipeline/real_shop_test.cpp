// SPDX-License-Identifier: MIT
// The shop under its real host names, served from 127.0.0.1: every request
// of these tests goes through a connection redirection to the loopback
// server, whose certificate names the shop's hosts.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/download_worker.h"
#include "pipeline/pipeline_fixture.h"
#include "support/file_bytes.h"
#include "support/pipeline_steps.h"
#include "support/test_server.h"
#include "text/gbk.h"

namespace skupix::testing {
namespace {

using namespace skupix::literals;

class RealShopTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    ASSERT_FALSE(shop_.ca_file().empty());
    // The real shop's defaults, with every host and port sent to the
    // loopback server.
    site_ = SiteSettings{};
    site_.ca_file = utf8_to_gbk(shop_.ca_file());
    site_.connect_to = {"::127.0.0.1:" + std::to_string(shop_.port())};
  }

  void serve(const std::string& path, std::string body, const std::string& content_type = "text/html; charset=gbk",
             int status = 200) {
    Route r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = content_type;
    shop_.add_route(path, r);
  }
  void redirect(const std::string& path, const std::string& location) {
    Route r;
    r.status = 302;
    r.headers = {{"Location", location}};
    shop_.add_route(path, r);
  }
  std::vector<RecordedRequest> requests_for(const std::string& path_start) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : shop_.requests()) {
      if (r.path.starts_with(path_start)) out.push_back(r);
    }
    return out;
  }

  TestServer shop_{TestServer::Scheme::Https,
                   {"item.jd.com", "cd.jd.com", "d.3.cn", "*.360buyimg.com", "passport.jd.com", "cfe.m.jd.com",
                    "item.jd.hk", "pc-frequent-pro.pf.jd.com", "bizsafe-intercept.jd.com"}};
};

// The saved real pages, when they sit beside the checkout.
class RealPageDescriptionTest : public RealShopTest {
 protected:
  void SetUp() override {
    RealShopTest::SetUp();
    if (!fs::exists(fs::path(SKUPIX_REALPAGES_DIR) / "README.md")) GTEST_SKIP() << "no saved real pages";
  }
  static std::string saved(const char* name) { return file_bytes(fs::path(SKUPIX_REALPAGES_DIR) / name); }
  TextArray description_lines(const std::string& address) { return sheet_of(ctx(), address).description_images; }
};

TEST_F(RealPageDescriptionTest, DocumentOfThe2018PageInEachFormOrThePageText) {
  const std::string page_address = "https://item.jd.com/3888216.html";
  serve("/3888216.html", saved("item-3888216-2018-gbk.html"));

  // With the setting off the page text is the subject, and no document is
  // asked for.
  const TextArray from_page = description_lines(page_address);
  EXPECT_GE(from_page.size(), 30u);
  EXPECT_TRUE(requests_for("/description/").empty());

  const std::string gbk_doc =
      gbk("{\"content\":\"<p>商品介绍</p><img data-lazyload=\\\"//img30.360buyimg.com/sku/jfs/t1/a.jpg\\\">"
          "<img src='//img20.360buyimg.com/imgzone/jfs/t2/b.png'>"
          "<style>.ssd-58650 .ssdsy-13 {background:#ffffff url(//img30.360buyimg.com/sku/jfs/t3/c.jpg) no-repeat; }"
          "</style><img data-lazyload=\\\"//img30.360buyimg.com/sku/jfs/t1/a.jpg\\\">\"}");
  const std::vector<std::string> gbk_doc_images = {"http://img30.360buyimg.com/sku/jfs/t1/a.jpg",
                                                   "http://img20.360buyimg.com/imgzone/jfs/t2/b.png",
                                                   "http://img30.360buyimg.com/sku/jfs/t3/c.jpg"};
  const std::string escaped_doc =
      R"(showdesc({"content":"\u003cimg src=\"https://img12.360buyimg.com/cms/jfs/t9/\u63cf\u8ff0.jpg\"\u003e"}))";

  const int refused = closed_loopback_port();
  struct Case {
    const char* name;
    std::optional<Route> document;                   // nullopt: the document's address refuses connections
    std::optional<std::vector<std::string>> images;  // nullopt: those of the page text
  };
  const Case cases[] = {
      {"saved showdesc document", Route{200, saved("desc-1334820759-2016-showdesc.txt"), "text/html", {}}, {}},
      {"plain JSON in GBK", Route{200, gbk_doc, "application/json; charset=gbk", {}}, gbk_doc_images},
      {"call with escapes in UTF-8", Route{200, escaped_doc, "text/javascript; charset=utf-8", {}},
       std::vector<std::string>{"http://img12.360buyimg.com/cms/jfs/t9/描述.jpg"}},
      {"empty content", Route{200, R"({"content":""})", "application/json", {}}, std::vector<std::string>{}},
      {"404", Route{404, "not found", "text/plain", {}}, std::nullopt},
      {"not JSON", Route{200, "<html>busy</html>", "text/html", {}}, std::nullopt},
      {"no content", Route{200, R"({"date":1467424688982})", "application/json", {}}, std::nullopt},
      {"refused connection", std::nullopt, std::nullopt},
  };
  site_.detail_description = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shop_.clear_requests();
    site_.connect_to = {"::127.0.0.1:" + std::to_string(shop_.port())};
    if (c.document) {
      shop_.add_route("/description/channel", *c.document);
    } else {
      site_.connect_to.insert(site_.connect_to.begin(), "cd.jd.com:443:127.0.0.1:" + std::to_string(refused));
    }
    const TextArray got = description_lines(page_address);
    const bool saved_document = std::string(c.name) == "saved showdesc document";
    if (c.images) {
      std::vector<std::string> got_u8;
      for (const Text& line : got) got_u8.push_back(u8(line));
      EXPECT_EQ(got_u8, *c.images);
    } else if (!saved_document) {
      EXPECT_EQ(got, from_page);
    }
    if (saved_document) {
      ASSERT_EQ(got.size(), 14u);
      for (const Text& line : got) {
        EXPECT_TRUE(line.starts_with("http://img10.360buyimg.com/imgzone/jfs/") ||
                    line.starts_with("http://img11.360buyimg.com/cms/jfs/"))
            << line;
        EXPECT_TRUE(line.ends_with(".jpg")) << line;
      }
    }
    const auto docs = requests_for("/description/channel");
    if (c.document) {
      ASSERT_EQ(docs.size(), 1u);
      EXPECT_EQ(docs[0].path, "/description/channel?skuId=3888216&mainSkuId=3888216&cdn=2");
      EXPECT_EQ(docs[0].header("Host"), "cd.jd.com");
      EXPECT_EQ(docs[0].header("Referer"), page_address);
      EXPECT_EQ(docs[0].header("Accept"), "*/*");
    }
  }
}

TEST_F(RealPageDescriptionTest, DocumentOfThe2020Utf8Page) {
  serve("/100007300763.html", saved("item-100007300763-2020-utf8.html"), "text/html; charset=utf-8");
  shop_.add_route("/description/channel",
                  Route{200,
                        R"({"content":"<p>画质</p><img src=\"//img30.360buyimg.com/sku/jfs/t1/tv.jpg\">"})",
                        "application/json;charset=utf-8",
                        {}});
  site_.detail_description = true;
  const TextArray got = description_lines("https://item.jd.com/100007300763.html");
  EXPECT_EQ(got, TextArray{"http://img30.360buyimg.com/sku/jfs/t1/tv.jpg"});
  const auto docs = requests_for("/description/channel");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0].path, "/description/channel?skuId=100007300763&mainSkuId=100007300763&charset=utf-8&cdn=2");
}

TEST_F(RealShopTest, DocumentAddressFormsAndTheDescriptionBox) {
  serve("/desc/77", R"(showdesc({"content":"<img src=\"//img10.360buyimg.com/cms/jfs/77.jpg\">"}))", "text/html");
  const std::string own = "<img src=\"//img10.360buyimg.com/page/own.jpg\">";
  const auto analyse = [this](const std::string& page) {
    return sheet_of(ctx(), "https://item.jd.com/77.html", gbk(page), {false, false, true}).description_images;
  };
  site_.detail_description = true;
  EXPECT_EQ(analyse("desc: '//d.3.cn/desc/77'," + own), TextArray{"http://img10.360buyimg.com/cms/jfs/77.jpg"});
  EXPECT_EQ(analyse("desc: 'https://d.3.cn/desc/77'," + own), TextArray{"http://img10.360buyimg.com/cms/jfs/77.jpg"});
  EXPECT_EQ(analyse("desc: 'd.3.cn/desc/77'," + own), TextArray{"http://img10.360buyimg.com/page/own.jpg"});
  EXPECT_EQ(requests_for("/desc/77").size(), 2u);

  // The document is only asked for while the description box is checked.
  shop_.clear_requests();
  host_.set_description(false);
  EXPECT_EQ(analyse("desc: '//d.3.cn/desc/77'," + own), TextArray{"http://img10.360buyimg.com/page/own.jpg"});
  EXPECT_TRUE(shop_.requests().empty());
}

// Products that end on the login page or a risk-control check are skipped,
// colour variants too; a redirect to another product host is kept; a bare
// SKU number is a product page of the page host.
TEST_F(RealShopTest, LoginAndRiskPagesAreSkippedWithALogLine) {
  const std::string login = "https://passport.jd.com/new/login.aspx?ReturnUrl=https%3A%2F%2Fitem.jd.com%2F";
  const std::string risk = "https://cfe.m.jd.com/privatedomain/risk_handler/03101900/?returnurl=item";
  const std::string login_page =
      gbk("<title>京东-欢迎登录</title><img src='//img10.360buyimg.com/login/logo.jpg' data-url='x'>"
          "desc: '//cd.jd.com/description/channel?skuId=1'");
  redirect("/100.html", login + "100.html");
  redirect("/200.html", risk);
  redirect("/301.html", login + "301.html");
  redirect("/300.html", "https://item.jd.hk/hk300.html");
  serve("/new/login.aspx", login_page);
  serve("/privatedomain/risk_handler/03101900/", gbk("<title>验证一下，购物无忧</title>"));
  ShopPage hk;
  hk.title = "全球购商品";
  hk.main_sku = "300";
  hk.page_host = "item.jd.com";
  hk.page_sku = "300";
  hk.thumbnails = {"//img14.360buyimg.com/n5/jfs/t1/m1.jpg"};
  hk.swatches = {{"301", "黑色", "img14.360buyimg.com/n9/jfs/t1/s1.jpg"}};
  serve("/hk300.html", hk.bytes());
  ShopPage by_number;
  by_number.title = "编号商品";
  serve("/400.html", by_number.bytes());

  site_.detail_description = true;
  host_.set_variants(true);
  host_.set_addresses(
      "https://item.jd.com/100.html\r\nhttps://item.jd.com/200.html\r\n400\r\nhttps://item.jd.com/300.html");
  download_worker(ctx());

  const auto skipped_line = [](std::string_view final_address) {
    return concat("\r\n商品页需要登录或验证，已跳过："_gbk, final_address, "\r\n");
  };
  const auto product_line = [](std::string_view address) {
    return concat("\r\n获取商品："_gbk, address, "\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n"_gbk);
  };
  const Text log = host_.log_text();
  EXPECT_NE(log.find(concat(product_line("https://item.jd.com/100.html"), skipped_line(login + "100.html"),
                            product_line("https://item.jd.com/200.html"), skipped_line(risk),
                            product_line("https://item.jd.com/400.html"), "\r\n获取标题：编号商品"_gbk)),
            Text::npos)
      << u8(log);
  EXPECT_NE(log.find(concat(product_line("https://item.jd.com/300.html"), "\r\n获取标题：全球购商品"_gbk)), Text::npos)
      << u8(log);
  EXPECT_NE(log.find(skipped_line(login + "301.html")), Text::npos) << u8(log);
  EXPECT_EQ(log.find("京东-欢迎登录"_gbk), Text::npos);
  EXPECT_TRUE(log.ends_with("\r\n商品下载完毕\r\n"_gbk));
  EXPECT_EQ(host_.finished(), 1);

  // No folder of a skipped product or variant, and nothing asked for after
  // its page.
  std::vector<std::string> top;
  for (const auto& [path, bytes] : folder_tree(save_dir())) {
    if (path.find('/') == path.size() - 1) top.push_back(path);
  }
  EXPECT_EQ(top, (std::vector<std::string>{"全球购商品/", "编号商品/"}));
  EXPECT_FALSE(fs::exists(save_dir() / u8"全球购商品" / u8"黑色_的主图及描述图"));
  for (const auto& r : shop_.requests()) {
    EXPECT_EQ(r.path.find("/login/"), std::string::npos) << r.path;
    EXPECT_NE(r.path, "/description/channel?skuId=1") << r.path;
  }
  EXPECT_EQ(requests_for("/400.html").at(0).header("Host"), "item.jd.com");
  // The page dump received the last page asked for: the variant's login page.
  EXPECT_EQ(file_bytes(home_dir() / "lswb.txt"), login_page);
}

// The shop's other pages each end their product with a log line in place
// of its title, and the page's kind in its event: its rate limit and block
// pages by address, its check by header, title or marker wherever it is
// served, and today's script shell, which holds its product only once its
// scripts have run.
TEST_F(RealShopTest, OtherPagesOfTheShopEachEndTheirProduct) {
  redirect("/1.html", "https://pc-frequent-pro.pf.jd.com/?from=pc_item&reason=403");
  redirect("/2.html", "https://bizsafe-intercept.jd.com/?block_prompt=1");
  serve("/", gbk("<title>PC频控页 -京东商城</title>暂时无法展示该商品的信息，请稍后重试"));
  Route rp;
  rp.body = "<html></html>";
  rp.headers = {{"x-rp-content", "eyJjb2RlIjoiNjA1In0="}};
  shop_.add_route("/3.html", rp);
  serve("/4.html", gbk("<title>京东验证</title><script>window.bp_bizid=\"JDR_shields\";</script>"));
  serve("/5.html",
        "<html><head><title>JD</title><script>var pageConfig = {product: {chooseLOCShop: true, "
        "colorApiDomain: \"//api.m.jd.com\"}};</script></head><body></body></html>");
  ShopPage product;
  product.title = "普通商品";
  product.thumbnails = {"//img14.360buyimg.com/n5/jfs/t1/m1.jpg"};
  serve("/6.html", product.bytes());

  host_.set_metadata(true);
  const fs::path report = home_dir() / "report.csv";
  host_.set_report_file(utf8_to_gbk(report.string()));
  host_.set_addresses("1\r\n2\r\n3\r\n4\r\n5\r\n6");
  download_worker(ctx());

  const Text log = host_.log_text();
  const auto line_after = [](const char* sku, const Text& line) {
    return concat("https://item.jd.com/", sku, ".html\r\n\r\n耐心等待取决于网速通常要3-5秒\r\n"_gbk, line);
  };
  for (const Text& expected :
       {line_after("1", "\r\n商品页被限流，已跳过：https://pc-frequent-pro.pf.jd.com/?from=pc_item&reason=403\r\n"_gbk),
        line_after("2", "\r\n商品页被拦截，已跳过：https://bizsafe-intercept.jd.com/?block_prompt=1\r\n"_gbk),
        line_after("3", "\r\n商品页需要登录或验证，已跳过：https://item.jd.com/3.html\r\n"_gbk),
        line_after("4", "\r\n商品页需要登录或验证，已跳过：https://item.jd.com/4.html\r\n"_gbk),
        line_after("5",
                   "\r\n商品页要在浏览器里才能显示，已跳过：https://item.jd.com/5.html\r\n"
                   "请在设置里把页面获取方式改为浏览器（命令行：--browser）\r\n"_gbk),
        line_after("6", "\r\n获取标题：普通商品"_gbk)}) {
    EXPECT_NE(log.find(expected), Text::npos) << u8(expected) << "\nin\n" << u8(log);
  }
  std::vector<PageKind> kinds;
  for (const ProgressEvent& e : host_.events()) {
    if (e.type == ProgressEvent::Type::PageFetched) kinds.push_back(e.page_kind);
  }
  EXPECT_EQ(kinds, (std::vector<PageKind>{PageKind::RateLimited, PageKind::Blocked, PageKind::Challenge,
                                          PageKind::Challenge, PageKind::ScriptShell, PageKind::Product}));
  // Only the product has a folder, and an information file nowhere else.
  std::vector<std::string> files;
  for (const auto& [path, bytes] : folder_tree(save_dir())) files.push_back(path);
  EXPECT_EQ(files.front(), "普通商品/");
  for (const std::string& f : files) EXPECT_TRUE(f.starts_with("普通商品/")) << f;
  EXPECT_FALSE(fs::exists(fs::current_path() / u8"商品信息.json"));
  // Each is a row of the report.
  const std::string csv = file_bytes(report);
  for (const char* row : {"\r\n1,https://item.jd.com/1.html,,page,0,,,0,failed: rate-limited\r\n",
                          "\r\n2,https://item.jd.com/2.html,,page,0,,,0,failed: blocked by the shop\r\n",
                          "\r\n4,https://item.jd.com/4.html,,page,0,,,0,failed: verification page\r\n",
                          "\r\n5,https://item.jd.com/5.html,,page,0,,,0,failed: needs the browser page source\r\n"}) {
    EXPECT_NE(csv.find(row), std::string::npos) << row << "in\n" << csv;
  }
}

}  // namespace
}  // namespace skupix::testing
