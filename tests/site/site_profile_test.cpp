// SPDX-License-Identifier: MIT
// Today's shop as a site profile: its hosts, its patterns and their tags,
// its thumbnail rules, the answers that stand in for a product page, and its
// colour variants.
#include "site/site_profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "site/detail/image_address.h"
#include "text/gbk.h"

namespace skupix {
namespace {

using namespace skupix::literals;

SiteProfile shop_at(const char* page_host, const char* image_domain = "360buyimg.com") {
  SiteSettings settings;
  settings.product_page_host = page_host;
  settings.image_host_domain = image_domain;
  return SiteProfile::shop(settings);
}

TEST(SiteProfile, DefaultPatternsAndTheirTags) {
  const PagePatterns& p = default_site_profile().default_patterns();
  const std::string attribute =
      R"p(<div class="item(.*?)" data-sku="(\d+)" data-value="(.*?)">\n\s*?<b></b>\n\s*?<a href="#none" )p"
      R"p(clstag="shangpin.*?">\n\s*?<img data-img="1" src="//(.*?)" width=)p";
  EXPECT_EQ(p.attribute, attribute);
  EXPECT_EQ(p.attribute.size(), 159u);
  EXPECT_EQ(p.main, "src='(.*?)' data-url=");
  EXPECT_EQ(p.description, R"p(//img(.*?)\.(jpg|bmp|gif|jpeg|bmp|png))p");
  EXPECT_EQ(default_site_profile().default_pattern_configuration(),
            concat("<主图正则>"_gbk, p.main, "</主图正则>\r\n<属性图正则>"_gbk, p.attribute,
                   "</属性图正则>\r\n<描述图正则>"_gbk, p.description, "</描述图正则>"_gbk));
  // The configuration's text gives the same patterns back.
  const PagePatterns back = default_site_profile().patterns(default_site_profile().default_pattern_configuration());
  EXPECT_EQ(back.main, p.main);
  EXPECT_EQ(back.attribute, p.attribute);
  EXPECT_EQ(back.description, p.description);
}

// Thumbnails on the image host (its dots match any character) become their
// full size; every address loses its scheme and gets "http://".
TEST(SiteProfile, ImageAddresses) {
  const SiteProfile site = shop_at("item.jd.com");
  struct Case {
    const char* what;
    Text in;
    Text main;  // as a main or swatch image; "" for none
  } cases[] = {
      {"size segment and jfs", "//img11.360buyimg.com/n5/s54x54_jfs/t1/40/a.jpg",
       "http://img11.360buyimg.com/n12/jfs/t1/40/a.jpg"},
      {"no jfs: the thumbnail prefix goes", "//img10.360buyimg.com/n5/s54x54_g15/M03/b.jpg",
       "http://img10.360buyimg.com/n12/g15/M03/b.jpg"},
      {"every copy of the first segment", "//img14.360buyimg.com/n1/s54x54_jfs/t1/n1c.jpg",
       "http://img14.360buyimg.com/n12/jfs/t1/n12c.jpg"},
      {"first segment jfs", "//img12.360buyimg.com/jfs/t1/40/d.jpg", "http://img12.360buyimg.com/n12/t1/40/d.jpg"},
      {"one segment: no match", "//img13.360buyimg.com/n5/e.jpg", "http://img13.360buyimg.com/n5/e.jpg"},
      {"upper-case scheme keeps HTTP:", "HTTP://img10.360buyimg.com/n5/e.jpg",
       "http://HTTP:img10.360buyimg.com/n5/e.jpg"},
      {"https scheme", "https://img10.360buyimg.com/n0/g1/e.jpg", "http://img10.360buyimg.com/n12/g1/e.jpg"},
      {"a // inside the path goes too", "//img10.360buyimg.com/n5/s54x54_jfs//t1/a.jpg",
       "http://img10.360buyimg.com/n12/jfst1/a.jpg"},
      {"domain in another letter case", "//img10.360BuyImg.COM/n5/s54x54_jfs/t1/a.jpg",
       "http://img10.360BuyImg.COM/n12/jfs/t1/a.jpg"},
      {"a dot of the domain matches any character", "//img10.360buyimg_com/n5/s54x54_jfs/t1/a.jpg",
       "http://img10.360buyimg_com/n12/jfs/t1/a.jpg"},
      {"prefix in any case, groups in their own case", "//img10.360buyimg.com/n5/S54X54_g15/N5/n5.jpg",
       "http://img10.360buyimg.com/n12/g15/N5/n12.jpg"},
      {"two domains, two matches in order",
       "//img1.360buyimg.com/n5/s54x54_jfs/t1/a.jpg?u=//img2.360buyimg.com/n7/g10/b.jpg",
       "http://img1.360buyimg.com/n12/jfs/t1/a.jpg?u=img2.360buyimg.com/n12/g10/b.jpg"},
      {"empty first segment changes nothing", "//img1.360buyimg.com//x/a.jpg", "http://img1.360buyimg.comx/a.jpg"},
      {"another host: only the prefix rule", "//example.com/n5/s54x54_a/b.jpg", "http://example.com/n5/a/b.jpg"},
      {"nothing left", "//", ""},
      {"empty address", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site.main_image(c.in), c.main) << c.what << ": " << c.in;
    EXPECT_EQ(site.attribute_image(c.in), c.main) << c.what << ": " << c.in;
  }
  // Description images keep their size.
  EXPECT_EQ(site.description_image("//img10.360buyimg.com/n5/s54x54_jfs/t1/a.jpg"),
            "http://img10.360buyimg.com/n5/s54x54_jfs/t1/a.jpg");
  EXPECT_EQ(site.description_image("https://"), "");
  // The image domain of the settings is the one rewritten.
  EXPECT_EQ(shop_at("item.test", "pic.test").main_image("//pic.test/n5/s54x54_jfs/t1/a.jpg"),
            "http://pic.test/n12/jfs/t1/a.jpg");
  EXPECT_EQ(shop_at("item.test", "pic.test").main_image("//img1.360buyimg.com/n5/s54x54_jfs/t1/a.jpg"),
            "http://img1.360buyimg.com/n5/jfs/t1/a.jpg");
}

// The shop's pages of 2022 to 2026: other thumbnail sizes and segments, and
// the format a page's script asks for behind the image's own extension,
// which the image host serves as stored without it.
TEST(SiteProfile, FullSizeOfTheNewFormsAndFormatSuffixes) {
  const SiteProfile site = shop_at("item.jd.com");
  const struct {
    const char* in;
    const char* main;  // as a main or swatch image
  } cases[] = {
      {"https://img10.360buyimg.com/pcpubliccms/s228x228_jfs/t1/382110/3/17023/22145/695f5cd1F35315d8f/"
       "84b6bd84db198e02.jpg.avif",
       "http://img10.360buyimg.com/n12/jfs/t1/382110/3/17023/22145/695f5cd1F35315d8f/84b6bd84db198e02.jpg"},
      {"https://img10.360buyimg.com/pcpubliccms/s1440x1440_jfs/t1/1/a.jpg.avif",
       "http://img10.360buyimg.com/n12/jfs/t1/1/a.jpg"},
      {"//img13.360buyimg.com/n5/s54x54_jfs/t1/1/a.jpg.avif", "http://img13.360buyimg.com/n12/jfs/t1/1/a.jpg"},
      {"//img14.360buyimg.com/n9/s28x28_jfs/t1/1/a.jpg", "http://img14.360buyimg.com/n12/jfs/t1/1/a.jpg"},
      {"//img13.360buyimg.com/n1/s450x450_jfs/t1/1/a.png.webp", "http://img13.360buyimg.com/n12/jfs/t1/1/a.png"},
      {"//m.360buyimg.com/mobilecms/s750x750_jfs/t1/1/a.jpg!q70.dpg.webp", "http://m.360buyimg.com/n12/jfs/t1/1/a.jpg"},
      {"//img10.360buyimg.com/n5/jfs/t1/1/A.JPEG!Q80.WEBP", "http://img10.360buyimg.com/n12/jfs/t1/1/A.JPEG"},
      {"//img10.360buyimg.com/n5/jfs/t1/1/a.gif.dpg", "http://img10.360buyimg.com/n12/jfs/t1/1/a.gif"},
      // No own extension in front, or nothing behind it: as it is.
      {"//img10.360buyimg.com/n5/jfs/t1/1/a.webp", "http://img10.360buyimg.com/n12/jfs/t1/1/a.webp"},
      {"//img10.360buyimg.com/n5/jfs/t1/1/a.avif", "http://img10.360buyimg.com/n12/jfs/t1/1/a.avif"},
      {"//img10.360buyimg.com/n5/jfs/t1/1/a.jpg!q70", "http://img10.360buyimg.com/n12/jfs/t1/1/a.jpg!q70"},
      {"//img10.360buyimg.com/n5/jfs/t1/1/a.jpg!qx.webp", "http://img10.360buyimg.com/n12/jfs/t1/1/a.jpg!qx.webp"},
      {"//img10.360buyimg.com/n5/jfs/t1/1/.jpg.avif", "http://img10.360buyimg.com/n12/jfs/t1/1/.jpg.avif"},
      {"//img10.360buyimg.com/n5/jfs/t1/a.jpg.avif/b", "http://img10.360buyimg.com/n12/jfs/t1/a.jpg.avif/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site.main_image(c.in), c.main) << c.in;
    EXPECT_EQ(site.attribute_image(c.in), c.main) << c.in;
  }
  // A description image keeps its size, and loses the suffix too.
  EXPECT_EQ(site.description_image("//img30.360buyimg.com/sku/jfs/t1/1/a.jpg.avif"),
            "http://img30.360buyimg.com/sku/jfs/t1/1/a.jpg");
  // A path on the image host is on one of its hosts, at full size.
  EXPECT_EQ(site.stored_image("jfs/t1/1/a.jpg.avif"), "http://img14.360buyimg.com/n12/jfs/t1/1/a.jpg");
  EXPECT_EQ(site.stored_image(""), "");
  EXPECT_EQ(shop_at("item.test", "127.0.0.1:8080").stored_image("jfs/t1/a.jpg"),
            "http://127.0.0.1:8080/n12/jfs/t1/a.jpg");

  // Over HTTPS every image and video address gets its scheme.
  SiteSettings https;
  https.https_images = true;
  const SiteProfile secure = SiteProfile::shop(https);
  EXPECT_EQ(secure.main_image("//img13.360buyimg.com/n5/s54x54_jfs/t1/1/a.jpg.avif"),
            "https://img13.360buyimg.com/n12/jfs/t1/1/a.jpg");
  EXPECT_EQ(secure.description_image("http://img30.360buyimg.com/sku/a.jpg"), "https://img30.360buyimg.com/sku/a.jpg");
  EXPECT_EQ(secure.video_in_page(R"(<div id="tx-video"><video src="http://jvod.test/a.mp4"></video>)"),
            Text("https://jvod.test/a.mp4"));
}

// The main video: the rendered page's player, else the number a page names
// and the address its lookup answers.
TEST(SiteProfile, MainVideo) {
  const SiteProfile& site = default_site_profile();
  const struct {
    const char* page;
    std::optional<std::string> video;
  } players[] = {
      {R"(<div id="tx-video" style="height: auto;"><div><video class="v" poster="https://jvod.test/p.jpg" )"
       R"(preload="auto" src="https://jvod.300hu.com/vod/product/1/2/c8.mp4"></video>)",
       "http://jvod.300hu.com/vod/product/1/2/c8.mp4"},
      {R"(<div id="tx-video"><video data-src="//a.test/x.mp4" src="//jvod.test/a.mp4?t=1&amp;s=2">)",
       "http://jvod.test/a.mp4?t=1&s=2"},
      {R"(<video src="https://jvod.test/a.mp4"></video><div id="tx-video"></div>)", std::nullopt},
      {R"(<div id="tx-video"><video poster="x.jpg"></video>)", std::nullopt},
      {R"(<div id="tx-video"><video src="blob:https://item.jd.com/1"></video>)", std::nullopt},
      {"no player", std::nullopt},
  };
  for (const auto& c : players) EXPECT_EQ(site.video_in_page(c.page), c.video) << c.page;

  EXPECT_EQ(site.video_lookup(R"(imageAndVideoJson: {"mainVideoId":"208690205"},)"),
            Text("https://c.3.cn/tencent/video_v3?vid=208690205"));
  for (const char* none : {R"(imageAndVideoJson: {},)", R"({"mainVideoId":""})", R"({"mainVideoId":"1&x=2"})"}) {
    EXPECT_EQ(site.video_lookup(none), std::nullopt) << none;
  }
  SiteSettings elsewhere;
  elsewhere.video_lookup = "https://127.0.0.1:9/v?id=";
  EXPECT_EQ(SiteProfile::shop(elsewhere).video_lookup(R"({"mainVideoId":"7"})"), Text("https://127.0.0.1:9/v?id=7"));

  const struct {
    const char* body;
    std::optional<std::string> video;
  } answers[] = {
      {R"({"playUrl":"https://jvod.300hu.com/vod/product/a/b.mp4","duration":30})",
       "http://jvod.300hu.com/vod/product/a/b.mp4"},
      {R"(jsonp1({"data":{"playUrl":"\/\/jvod.test\/b.mp4"}}))", "http://jvod.test/b.mp4"},
      {R"({"playUrl":""})", std::nullopt},
      {R"({"code":"1","echo":"no access"})", std::nullopt},
      {"<html>busy</html>", std::nullopt},
  };
  for (const auto& c : answers) EXPECT_EQ(site.video_of_lookup(c.body, "application/json"), c.video) << c.body;
}

TEST(SiteProfile, StripUrlSchemeMarkersInOrder) {
  struct Case {
    Text in;
    Text out;
  } cases[] = {
      {"http://a/b", "a/b"}, {"https://a/b", "a/b"},   {"//:a", "a"}, {"http://https://a", "a"}, {"http:/a", "http:/a"},
      {"a///b", "a/b"},      {"Https://a", "Https:a"},
  };
  for (const auto& c : cases) {
    Text address = c.in;
    EXPECT_EQ(strip_url_scheme(address), c.out) << c.in;
    EXPECT_EQ(address, c.out) << c.in << ": the caller's text is rewritten";
  }
}

TEST(SiteProfile, MultiReplace) {
  EXPECT_EQ(multi_replace("aXbx", {{"x", "-"}}), "a-b-");
  EXPECT_EQ(multi_replace("aXbx", {{"x", "-"}}, kAll, 0, true), "aXb-");
  // Pairs apply in order, each to the result of the one before.
  EXPECT_EQ(multi_replace("abc", {{"a", "b"}, {"b", "c"}}), "ccc");
  EXPECT_EQ(multi_replace("abc", {{"", "z"}, {"c", "d"}}), "abd");
  // Count and start hold for every pair.
  EXPECT_EQ(multi_replace("aaaa bbbb", {{"a", "x"}, {"b", "y"}}, 2, 2), "axxa yybb");
  EXPECT_EQ(multi_replace("", {{"a", "b"}}), "");
}

// An answer that ended on another host stands in for the product when its
// host or a segment of its path is one of the shop's sign-in, check,
// rate-limit or block pages; words elsewhere in the address say nothing.
// The same host, whatever its port and letter case, is the product.
TEST(SiteProfile, AnswersThatStandInForTheProductByAddress) {
  const SiteProfile& site = default_site_profile();
  const char* const item = "https://item.jd.com/100031331880.html";
  const struct {
    const char* requested;
    const char* final_address;
    PageKind kind;
  } cases[] = {
      // The shop's addresses as they were met, 2023 to 2026.
      {item, "https://passport.jd.com/new/login.aspx?ReturnUrl=https%3A%2F%2Fitem.jd.com%2F100071377749.html&czLogin=1",
       PageKind::SignInWall},
      {item, "https://passport.jd.com/new/login.aspx?ReturnUrl=https%3A%2F%2Fitem.jd.com%2F1.html%3Ftrack%3Dx",
       PageKind::SignInWall},
      {item, "https://plogin.m.jd.com/login/login?appid=300", PageKind::SignInWall},
      {item,
       "https://cfe.m.jd.com/privatedomain/risk_handler/03101900/?returnurl=https%3A%2F%2Fitem.jd.com%2F1.html"
       "&evtype=2&rpid=rp-1#crumb-wrap",
       PageKind::Challenge},
      {item,
       "https://cfe.m.jd.com/privatedomain/risk_handler/?returnurl=https%3A%2F%2Fitem.m.jd.com%2Fproduct%2F1.html",
       PageKind::Challenge},
      {item, "https://pc-frequent-pro.pf.jd.com/?from=pc_item&reason=403", PageKind::RateLimited},
      {item, "https://cfe.jd.com/pc-frequent-pro?reason=403", PageKind::RateLimited},
      {item, "https://bizsafe-intercept.jd.com/?block_prompt=1&returnurl=https%3A%2F%2Fitem.jd.com%2F1.html",
       PageKind::Blocked},
      {item, "https://PASSPORT.jd.com/uc/home", PageKind::SignInWall},
      {item, "https://user:pw@passport.jd.com/", PageKind::SignInWall},
      {"https://127.0.0.1:8443/1.html", "http://localhost:9000/passport/login?ReturnUrl=1", PageKind::SignInWall},
      // Product pages that moved: a word inside a name, a query or another
      // host's label is no sign-in page or check.
      {item, "https://shop.example/brisket-knife-8in.html", PageKind::Product},
      {item, "https://shop.example/bloginfo-stand-2.html", PageKind::Product},
      {item, "https://shop.example/loginfo/1.html", PageKind::Product},
      {item, "https://shop.example/p/1.html?from=login&risk=1", PageKind::Product},
      {item, "https://passports.example/1.html", PageKind::Product},
      {item, "https://sec.jd.com/Verify?from=LOGIN", PageKind::Product},
      {item, "https://item.jd.hk/1.html", PageKind::Product},
      // The same host: whatever its path says.
      {"https://item.jd.com/login.html", "https://ITEM.JD.COM:443/login.html", PageKind::Product},
      {"http://item.jd.com:8080/1.html", "http://item.jd.com:9090/risk_handler/", PageKind::Product},
      {"https://[::1]:8443/1.html", "https://[::1]:9443/login", PageKind::Product},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site.classify({c.requested, c.final_address, 200, "<title>x</title>"}), c.kind)
        << c.requested << " -> " << c.final_address;
  }
}

// On any host: the risk decision's header, the check page's title or
// marker, the rate-limit page's title; and for a page as fetched (not as a
// browser rendered it) today's script shell, whose product only its
// scripts fill in.
TEST(SiteProfile, AnswersThatStandInForTheProductByContent) {
  const SiteProfile& site = default_site_profile();
  const std::string shell =
      "<html><head><title>" + gbk("京东(JD.COM)-正品低价") +
      "</title><script>var pageConfig = {product: {chooseLOCShop: true, colorApiDomain: \"//api.m.jd.com\"}};"
      "</script></head><body><div id=\"spec-n1\"></div></body></html>";
  const std::string old_page =
      "<title>x</title><script>var pageConfig = {product: {skuid: 1, colorApiDomain: '//api.m.jd.com',\n"
      "imageList: [\"jfs/t1/a.jpg\"]}};</script><img src='//img10.360buyimg.com/n5/a.jpg' data-url='a'>";
  const struct {
    const char* name;
    std::string page;
    const char* headers;
    bool rendered;
    PageKind kind;
  } cases[] = {
      {"risk header", "<html></html>", "HTTP/1.1 200 OK\r\nX-RP-Content: eyJ9\r\n\r\n", false, PageKind::Challenge},
      {"check title", "<html><title> " + gbk("京东验证") + " </title></html>", "", false, PageKind::Challenge},
      {"check marker", "<script>window.bp_bizid=\"JDR_shields\";</script>", "", false, PageKind::Challenge},
      {"rate-limit title", "<title>" + gbk("PC频控页 -京东商城") + "</title>", "", true, PageKind::RateLimited},
      {"a product named like the check", "<title>" + gbk("京东验证码卡") + "</title>", "", false, PageKind::Product},
      {"header named like it", "<html></html>", "X-RP-Contents: 1\r\nX: x-rp-content\r\n\r\n", false,
       PageKind::Product},
      {"script shell", shell, "", false, PageKind::ScriptShell},
      {"the shell rendered", shell, "", true, PageKind::Product},
      {"a page of 2014 to 2021", old_page, "", false, PageKind::Product},
      {"a page without pageConfig", "<title>t</title>", "", false, PageKind::Product},
  };
  for (const auto& c : cases) {
    PageAnswer answer{"https://item.jd.com/1.html", "https://item.jd.com/1.html", 200, c.page, c.headers, c.rendered};
    EXPECT_EQ(site.classify(answer), c.kind) << c.name;
  }
}

// The saved real pages are products, not shells.
TEST(SiteProfile, SavedRealPagesAreProducts) {
  for (const char* name : {"item-3888216-2018-gbk.html", "item-100007300763-2020-utf8.html"}) {
    std::ifstream in(std::string(SKUPIX_REALPAGES_DIR) + "/" + name, std::ios::binary);
    if (!in) GTEST_SKIP() << "the saved real pages are not here";
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(default_site_profile().classify({"https://item.jd.com/1.html", "https://item.jd.com/1.html", 200, page}),
              PageKind::Product)
        << name;
  }
}

// The browser's view of the shop: the pages a tab may open, the sign-in
// page and its hosts, the responses kept and the hosts whose cookies
// images take, from the page host's domain.
TEST(SiteProfile, TheShopAsTheBrowserSeesIt) {
  const BrowserSite real = default_site_profile().browser_site();
  EXPECT_EQ(real.document_hosts,
            (std::vector<std::string>{"item.jd.com", "passport.jd.com", "plogin.m.jd.com", "cfe.m.jd.com", "cfe.jd.com",
                                      "pc-frequent-pro.pf.jd.com", "bizsafe-intercept.jd.com"}));
  EXPECT_EQ(real.sign_in_page, "https://passport.jd.com/new/login.aspx");
  EXPECT_EQ(real.sign_in_hosts, (std::vector<std::string>{"passport.jd.com", "plogin.m.jd.com"}));
  EXPECT_EQ(real.sign_in_documents.back(), ".jd.com");
  EXPECT_EQ(real.cookie_hosts, (std::vector<std::string>{"item.jd.com", "360buyimg.com", "jd.com"}));
  ASSERT_EQ(real.response_patterns.size(), 3u);
  EXPECT_EQ(real.response_patterns[0].text, "functionId=pc_detailpage_wareBusiness");

  SiteSettings settings;
  settings.product_page_host = "item.shop.localhost:8080";
  settings.image_host_domain = "img.shop.localhost:8081";
  settings.sign_in_page = "http://passport.shop.localhost:8080/new/login.aspx";
  const BrowserSite test = SiteProfile::shop(settings).browser_site();
  EXPECT_EQ(test.document_hosts.front(), "item.shop.localhost:8080");
  EXPECT_EQ(test.document_hosts[5], "pc-frequent-pro.pf.shop.localhost");
  EXPECT_EQ(test.sign_in_page, settings.sign_in_page);
  EXPECT_EQ(test.sign_in_hosts.front(), "passport.shop.localhost:8080");

  // An address literal has no domain: only the page host itself.
  const BrowserSite literal = shop_at("127.0.0.1:8443").browser_site();
  EXPECT_EQ(literal.document_hosts, std::vector<std::string>{"127.0.0.1:8443"});
  EXPECT_TRUE(literal.sign_in_page.empty());
}

TEST(SiteProfile, SkuLinesAndPageHosts) {
  const SiteProfile site = shop_at("127.0.0.1:8443");
  EXPECT_EQ(default_site_profile().pasted_line_address("100007300763"), "https://item.jd.com/100007300763.html");
  EXPECT_EQ(site.pasted_line_address("7"), "https://127.0.0.1:8443/7.html");
  EXPECT_EQ(site.product_page("7"), "https://127.0.0.1:8443/7.html");
  for (const char* kept : {"", " 123", "123 ", "12a", "https://item.jd.com/1.html", "１２３"}) {
    EXPECT_EQ(default_site_profile().pasted_line_address(gbk(kept)), gbk(kept)) << kept;
  }
  EXPECT_TRUE(site.serves("https://127.0.0.1:9/1.html"));
  EXPECT_TRUE(default_site_profile().serves("HTTPS://ITEM.JD.COM/1.html"));
  EXPECT_FALSE(default_site_profile().serves("https://item.jd.hk/1.html"));
  // One profile today: it stands for every address.
  const SiteCatalog catalog(SiteSettings{});
  EXPECT_EQ(&catalog.for_address("https://item.jd.com/1.html"), &catalog.first());
  EXPECT_EQ(&catalog.for_address("https://elsewhere.test/1.html"), &catalog.first());
}

TEST(SiteProfile, MarkersOfAProductPage) {
  const SiteProfile site = shop_at("item.test");
  const Text page = "mainSkuId:'42' <link rel=\"canonical\" href=\"//item.test/43.html\"/><title>a.b c</title>";
  EXPECT_EQ(site.title(page), "a.b c");
  EXPECT_EQ(site.main_sku(page), Text("42"));
  EXPECT_EQ(site.page_sku(page), Text("43"));
  // Empty values, another host in the canonical link and other letter cases
  // are none.
  for (const char* none : {"mainSkuId:'' <link rel=\"canonical\" href=\"//item.test/.html\"/>",
                           "MAINSKUID:'1' <link rel=\"canonical\" href=\"//other.test/43.html\"/><TITLE>x</TITLE>"}) {
    EXPECT_EQ(site.main_sku(none), std::nullopt) << none;
    EXPECT_EQ(site.page_sku(none), std::nullopt) << none;
    EXPECT_EQ(site.title(none), "") << none;
  }
}

// A variant's page is its SKU's; its folder sits inside the product's, in a
// folder of other colours when the product page named no main SKU, and then
// its description images are its own.
TEST(SiteProfile, ColourVariants) {
  const SiteProfile site = shop_at("item.test");
  const VariantPage same = site.variant("商品"_gbk, true, "1002", "红色"_gbk);
  EXPECT_EQ(same.address, "https://item.test/1002.html");
  EXPECT_EQ(same.folder_title, "商品\\红色_的主图及描述图"_gbk);
  EXPECT_FALSE(same.description);
  const VariantPage other = site.variant("商品"_gbk, false, "1002", "红色"_gbk);
  EXPECT_EQ(other.folder_title, "商品\\其他属性图：红色_的主图及描述图"_gbk);
  EXPECT_TRUE(other.description);
}

}  // namespace
}  // namespace skupix
