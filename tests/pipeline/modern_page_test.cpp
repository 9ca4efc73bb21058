// SPDX-License-Identifier: MIT
// The shop's pages of 2022 to 2026, built from the saved excerpts beside the
// checkout: as served (attributes in single quotes) and as the browser's
// page text (the rendered document, its background images, the responses
// of its own requests). Every request goes to a loopback server whose
// certificate names the shop's hosts.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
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

const fs::path kModern = fs::path(SKUPIX_REALPAGES_DIR) / "modern";
const fs::path kItem = kModern / "item-dom_2026-01_sku100037591427";

// The browser's page text: the document, one line per background image,
// one block per captured response.
std::string browser_text(const std::string& html, const std::vector<std::string>& backgrounds = {},
                         const std::vector<std::pair<std::string, std::string>>& responses = {}) {
  std::string text = html + "\n";
  for (const std::string& url : backgrounds) text += "<img class=\"skupix-background\" src=\"" + url + "\">\n";
  for (const auto& [address, body] : responses) {
    text += "<script type=\"application/json\" class=\"skupix-response\" data-src=\"" + address + "\">" + body +
            "</script>\n";
  }
  return text;
}

// A rendered document around the excerpts, with its canonical link as the
// browser serialises it.
std::string rendered(const std::string& body, bool canonical = true) {
  std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>飞利浦即热式电热水器</title>";
  if (canonical) html += "<link rel=\"canonical\" href=\"//item.jd.com/100037591427.html\">";
  return html + "</head><body>" + body + "</body></html>";
}

// Every first group of the pattern in the text, in order.
std::vector<std::string> all_of(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

std::vector<std::string> u8_lines(const TextArray& lines) {
  std::vector<std::string> out;
  for (const Text& l : lines) out.push_back(u8(l));
  return out;
}

class ModernPageTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    if (!fs::exists(kModern / "README.md")) GTEST_SKIP() << "no saved modern excerpts";
    site_ = SiteSettings{};
    site_.ca_file = utf8_to_gbk(shop_.ca_file());
    site_.connect_to = {"::127.0.0.1:" + std::to_string(shop_.port())};
  }
  static std::string excerpt(const fs::path& file) { return file_bytes(file); }
  // The gallery's image paths ("jfs/t1/…jpg.avif"), the video's item first.
  static std::vector<std::string> gallery_paths() {
    return all_of(excerpt(kItem / "1_gallery_spec-n1.html"),
                  R"re(<img class="image" src="https://img10\.360buyimg\.com/pcpubliccms/s228x228_(jfs/[^"]+)")re");
  }
  ProductSheet sheet(const std::string& utf8_text, SheetWants wants = {}) {
    return sheet_of(ctx(), "https://item.jd.com/100037591427.html", gbk(utf8_text), wants);
  }
  std::vector<RecordedRequest> requests_for(const std::string& path_start) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : shop_.requests()) {
      if (r.path.starts_with(path_start)) out.push_back(r);
    }
    return out;
  }

  TestServer shop_{TestServer::Scheme::Https, {"item.jd.com", "api.m.jd.com", "sku-market-gw.jd.com"}};
};

// The full size of a gallery path, as every main image form gives it.
std::string full_size(const std::string& path) {
  return "http://img10.360buyimg.com/n12/" + path.substr(0, path.size() - 5);
}

TEST_F(ModernPageTest, MainImagesOfTheGalleryTheThumbnailStripAndTheImageList) {
  const std::vector<std::string> paths = gallery_paths();
  ASSERT_EQ(paths.size(), 10u);
  ASSERT_EQ(paths[0], paths[1]) << "the video's item shows the first image's poster";
  // The video's item is no image of its own; the large view and the play
  // icon are none at all.
  std::vector<std::string> expected;
  for (std::size_t i = 1; i < paths.size(); ++i) expected.push_back(full_size(paths[i]));
  const ProductSheet gallery = sheet(browser_text(rendered(excerpt(kItem / "1_gallery_spec-n1.html"))));
  EXPECT_EQ(u8_lines(gallery.main_images), expected);

  // The thumbnail strip of 2023, as served and as the browser serialises it: the
  // thumbnails are on other numbered hosts, at another size.
  std::string served, serialised, list;
  for (std::size_t i = 1; i < paths.size(); ++i) {
    const std::string& p = paths[i];
    served += "<li><img alt='热水器' src='//img10.360buyimg.com/n5/s54x54_" + p + "' data-url='" + p +
              "' data-img='1' width='54' height='54'></li>\n";
    serialised += "<li class=\"img-hover\"><img alt=\"热水器\" src=\"//img10.360buyimg.com/n5/s54x54_" + p +
                  "\" data-url=\"" + p + "\" data-img=\"1\" width=\"54\" height=\"54\"></li>\n";
    list += std::string(i > 1 ? "," : "") + "\"" + p.substr(0, p.size() - 5) + "\"";
  }
  EXPECT_EQ(u8_lines(sheet("<div id=\"spec-list\"><ul>" + served + "</ul></div>").main_images), expected);
  EXPECT_EQ(
      u8_lines(sheet(browser_text(rendered("<div id=\"spec-list\"><ul>" + serialised + "</ul></div>"))).main_images),
      expected);

  // The configuration script's image list names paths on the image host.
  const ProductSheet from_list = sheet("<script>var pageConfig = { product: { imageList: [" + list +
                                       "], name: 'x' } };</script><div id=\"spec-n1\"></div>");
  ASSERT_EQ(from_list.main_images.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(u8(from_list.main_images[i]), "http://img14" + expected[i].substr(12)) << i;
  }

  // A pattern of the user's own is the only one tried.
  host_.set_patterns("<主图正则>src='(.*?)' data-url=</主图正则>"_gbk);
  EXPECT_TRUE(sheet_of(ctx(), "https://item.jd.com/1.html",
                       gbk(browser_text(rendered(excerpt(kItem / "1_gallery_spec-n1.html")))))
                  .main_images.empty());
}

TEST_F(ModernPageTest, ColourVariantsRenderedAndFromTheWareBusinessAnswer) {
  const std::string attrs = excerpt(kItem / "2_choose-attrs_colour-variants.html");
  const std::vector<std::string> skus = all_of(attrs, R"re(data-sku="(\d+)")re");
  const std::vector<std::string> names = all_of(attrs, R"re(data-value="([^"]+)")re");
  ASSERT_EQ(skus.size(), 7u);
  ASSERT_EQ(names.size(), 7u);
  std::vector<ProductSheet::Variant> others;
  for (std::size_t i = 0; i < skus.size(); ++i) {
    if (skus[i] != "100037591427") others.push_back({skus[i], gbk(names[i])});
  }
  ASSERT_EQ(others.size(), 6u);

  for (const bool canonical : {true, false}) {
    SCOPED_TRACE(canonical ? "with its canonical link" : "the current swatch names the page");
    const ProductSheet s = sheet(browser_text(rendered(attrs, canonical)));
    EXPECT_EQ(s.page_sku, Text("100037591427"));
    EXPECT_EQ(s.variants, others);
    ASSERT_EQ(s.attribute_images.size(), 7u);
    EXPECT_EQ(u8(s.attribute_images[0].address),
              "http://img14.360buyimg.com/n12/jfs/t1/383686/23/18146/25234/695f5ccfF72c5b86c/d56435f1e7dd77b7.jpg");
    EXPECT_EQ(u8(s.attribute_images[2].name), "8500W无极变频+零肤感恒温");
  }

  // The page's own call answers the variants with names but no pictures.
  std::string buttons;
  for (std::size_t i = 0; i < skus.size(); ++i) {
    buttons += std::string(i > 0 ? "," : "") + R"({"skuId":)" + skus[i] + R"(,"text":")" + names[i] +
               R"(","stock":"33","selected":)" + (skus[i] == "100037591427" ? "true" : "false") + "}";
  }
  const std::string ware =
      R"({"code":"0","colorSizeVO":{"colorSizeList":[{"title":"机型","buttons":[)" + buttons + "]}]},\"price\":{}}";
  const ProductSheet s = sheet(browser_text(
      rendered("<div id=\"choose-attrs\"></div>"), {},
      {{"https://api.m.jd.com/?appid=pc-item-soa&amp;functionId=pc_detailpage_wareBusiness&amp;h5st=1", ware}}));
  EXPECT_EQ(s.variants, others);
  EXPECT_TRUE(s.attribute_images.empty());
}

TEST_F(ModernPageTest, DescriptionDocumentsOf2022To2026) {
  const std::string lazy = excerpt(kModern / "desc_content_2022-2023_popWareDetail_img-lazyload.html");
  const std::string floors = excerpt(kModern / "desc_content_2024-06_shop-editor-floor_img-lazyload.html");
  const std::string modules = excerpt(kItem / "5_detail-main_ssd-modules_first7.html");
  const std::string css = excerpt(kItem / "6_ssd-module_background-image_css_first7.css");
  const auto json_string = [](const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    return out + "\"";
  };
  const auto addresses = [](const std::string& text, const std::string& pattern) {
    std::vector<std::string> out;
    for (const std::string& a : all_of(text, pattern)) out.push_back("http:" + a);
    return out;
  };
  const std::vector<std::string> lazy_images = addresses(lazy, R"re(data-lazyload="(?:http:)?(//[^"]+)")re");
  ASSERT_EQ(lazy_images.size(), 17u);
  const std::vector<std::string> floor_images = addresses(floors, R"re(data-lazyload="https:(//[^"]+)")re");
  ASSERT_EQ(floor_images.size(), 3u);
  std::vector<std::string> backgrounds;
  for (const std::string& a : all_of(css, R"re(url\((//[^)]+)\.avif\))re")) backgrounds.push_back("http:" + a);
  ASSERT_EQ(backgrounds.size(), 7u);

  const std::string channel =
      "//api.m.jd.com/description/channel?appid=item-v3&functionId=pc_description_channel&skuId=100037591427"
      "&mainSkuId=100037591427&charset=utf-8&cdn=2";
  shop_.add_route("/description/channel",
                  Route{200, "{\"date\":1,\"content\":" + json_string(lazy) + "}", "application/json", {}});
  shop_.add_route("/css/pc/100037591427.css", Route{200, css, "text/css", {}});
  site_.detail_description = true;
  const SheetWants description{false, false, true};

  // 2022 to 2024 as served: the channel address behind the page's marker,
  // or named by itself.
  for (const std::string& page : {"desc: '" + channel + "',", "<script src=\"" + channel + "\"></script>"}) {
    SCOPED_TRACE(page);
    shop_.clear_requests();
    EXPECT_EQ(u8_lines(sheet(page, description).description_images), lazy_images);
    const auto docs = requests_for("/description/channel");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].header("Host"), "api.m.jd.com");
    EXPECT_EQ(docs[0].header("Referer"), "https://item.jd.com/100037591427.html");
  }

  // From 2025 the browser's page text carries the ware-graphic answer: no
  // request of its own.
  shop_.clear_requests();
  const std::string graphic = "https://api.m.jd.com/?appid=item-v3&amp;functionId=pc_item_getWareGraphic&amp;h5st=1";
  EXPECT_EQ(
      u8_lines(
          sheet(browser_text(rendered("desc: '" + channel + "'"), {},
                             {{graphic, "{\"code\":\"0\",\"data\":{\"graphicContent\":" + json_string(floors) + "}}"}}),
                description)
              .description_images),
      floor_images);
  EXPECT_TRUE(shop_.requests().empty());

  // The decorated form: empty blocks whose pictures are the backgrounds of
  // the stylesheet the content names while its style block is empty, in
  // the stylesheet's order behind the content's own pictures.
  const std::string decorated =
      "<img data-lazyload=\"" + lazy_images[0].substr(5) +
      "\"><div cssurl='//sku-market-gw.jd.com/css/pc/100037591427.css'></div><style></style>" + modules;
  std::vector<std::string> with_css = {lazy_images[0]};
  with_css.insert(with_css.end(), backgrounds.begin(), backgrounds.end());
  EXPECT_EQ(u8_lines(sheet(browser_text(rendered(""), {},
                                        {{"https:" + channel, "{\"content\":" + json_string(decorated) + "}"}}),
                           description)
                         .description_images),
            with_css);
  const auto sheets = requests_for("/css/pc/");
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].header("Host"), "sku-market-gw.jd.com");
  // Its rules in the content's own style block: no stylesheet is asked for.
  shop_.clear_requests();
  const std::string inline_css = "<style>" + css + "</style>" + modules;
  EXPECT_EQ(u8_lines(sheet(browser_text(rendered(""), {},
                                        {{"https:" + channel, "{\"content\":" + json_string(inline_css) + "}"}}),
                           description)
                         .description_images),
            backgrounds);
  EXPECT_TRUE(requests_for("/css/pc/").empty());

  // Without 详情描述图 the page text is the subject: the rendered blocks'
  // backgrounds are there as the browser's lines.
  site_.detail_description = false;
  std::vector<std::string> lines;
  for (const std::string& b : backgrounds) lines.push_back("https:" + b.substr(5) + ".avif");
  EXPECT_EQ(u8_lines(sheet(browser_text(modules, lines), description).description_images), backgrounds);
}

}  // namespace
}  // namespace skupix::testing
