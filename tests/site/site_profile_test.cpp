// SPDX-License-Identifier: MIT
// Today's shop as a site profile: its hosts, its patterns and their tags,
// its thumbnail rules, the answers that stand in for a product page, and its
// colour variants.
#include "site/site_profile.h"

#include <gtest/gtest.h>

#include <string>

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
      {"character references of the page resolved", "//img10.360buyimg.com/n5/s54x54_jfs/t1/a.jpg?w=1&amp;h=2",
       "http://img10.360buyimg.com/n12/jfs/t1/a.jpg?w=1&h=2"},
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
  EXPECT_EQ(site.description_image("//img.test/a&#46;jpg?a=1&amp;b=2"), "http://img.test/a.jpg?a=1&b=2");
  // The image domain of the settings is the one rewritten.
  EXPECT_EQ(shop_at("item.test", "pic.test").main_image("//pic.test/n5/s54x54_jfs/t1/a.jpg"),
            "http://pic.test/n12/jfs/t1/a.jpg");
  EXPECT_EQ(shop_at("item.test", "pic.test").main_image("//img1.360buyimg.com/n5/s54x54_jfs/t1/a.jpg"),
            "http://img1.360buyimg.com/n5/jfs/t1/a.jpg");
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

// An answer that ended on another host is a sign-in wall or a check when the
// host or the address says so; the same host, whatever its port and letter
// case, is the product.
TEST(SiteProfile, AnswersThatStandInForTheProduct) {
  const SiteProfile& site = default_site_profile();
  const struct {
    const char* requested;
    const char* final_address;
    PageKind kind;
  } cases[] = {
      {"https://item.jd.com/1.html", "https://passport.jd.com/new/login.aspx?ReturnUrl=x", PageKind::SignInWall},
      {"https://item.jd.com/1.html", "https://PASSPORT.jd.com/uc/home", PageKind::SignInWall},
      {"https://item.jd.com/1.html", "https://cfe.m.jd.com/privatedomain/risk_handler/03101900/", PageKind::Challenge},
      {"https://item.jd.com/1.html", "https://sec.jd.com/Verify?from=LOGIN", PageKind::SignInWall},
      {"https://item.jd.com/1.html", "https://item.jd.hk/1.html", PageKind::Product},
      {"https://item.jd.com/login.html", "https://ITEM.JD.COM:443/login.html", PageKind::Product},
      {"http://item.jd.com:8080/1.html", "http://item.jd.com:9090/risk", PageKind::Product},
      {"https://item.jd.com/1.html", "https://user:pw@passport.jd.com/", PageKind::SignInWall},
      {"https://[::1]:8443/1.html", "https://[::1]:9443/login", PageKind::Product},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site.classify({c.requested, c.final_address, 200, "<title>x</title>"}), c.kind)
        << c.requested << " -> " << c.final_address;
  }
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
