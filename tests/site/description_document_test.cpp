// SPDX-License-Identifier: MIT
// The description document of today's shop: where a page names it, and
// what its response holds.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "site/site_profile.h"
#include "text/gbk.h"

namespace skupix {
namespace {

const SiteProfile& site() { return default_site_profile(); }

// One row of the table below. The wanted content is kept in UTF-8 so that rows stay readable,
// while the result under test is GBK and is converted back before the two are compared.
struct ContentCase {
  const char* name;
  // Raw bytes in the charset the row is about, so not necessarily UTF-8: some rows pass theirs
  // through gbk() or spell out single bytes.
  std::string body;
  std::string content_type;
  std::optional<std::string> content;  // UTF-8 form of the expected GBK content; nullopt: no document
};

// A body has to pass three steps: the call around the JSON is taken off, the charset is decoded
// and the JSON is read. Failing any of them gives nullopt, which differs from an empty string. The
// call's argument runs to the last parenthesis: cb({"content":"(a)"}); still yields (a), but a
// body ending in }) )) leaves a parenthesis behind the object, which is then no JSON.
TEST(DescriptionContent, WrappingsCharsetsAndFailures) {
  // The raw string keeps its backslashes, so these are JSON escapes inside the body; img_out is
  // the same tag once the JSON string has been read.
  const std::string img = R"(<img data-lazyload=\"//img30.360buyimg.com/a.jpg\">)";
  const std::string img_out = R"(<img data-lazyload="//img30.360buyimg.com/a.jpg">)";
  // Without a charset, bytes that are valid UTF-8 are read as UTF-8 and others as GBK. The invalid
  // rows break on the second byte: after C3, UTF-8 needs a byte from 80 to BF and gets 28; after
  // 81, GBK needs at least 40 and gets 20.
  const ContentCase cases[] = {
      {"plain JSON", R"({"date":1,"content":")" + img + R"("})", "application/json", img_out},
      {"call", " \r\n\tshowdesc({\"content\":\"" + img + "\"});\n", "text/html; charset=utf-8", img_out},
      {"call argument ends at the last parenthesis", R"~(cb({"content":"(a)"});)~", "", "(a)"},
      {"two closing parentheses", R"~(cb({"content":"x"}) ))~", "", std::nullopt},
      {"identifier with $ and digits", R"($cb_2({"content":"x"}))", "", "x"},
      {"call without closing parenthesis", R"(showdesc({"content":"x"})", "", std::nullopt},
      {"a name with a blank before the parenthesis is no call", R"(showdesc ({"content":"x"}))", "", std::nullopt},
      {"BOM before plain JSON", "\xEF\xBB\xBF{\"content\":\"x\"}", "application/json", "x"},
      {"UTF-8 declared", R"({"content":"<p>商品描述</p>"})", "text/html;charset=UTF-8", "<p>商品描述</p>"},
      {"quoted charset", R"({"content":"描述"})", "text/html; charset=\"utf8\"", "描述"},
      {"GBK declared", gbk(R"({"content":"<p>商品描述</p>"})"), "text/html; charset=gbk", "<p>商品描述</p>"},
      {"GB2312 declared", gbk(R"({"content":"描述"})"), "text/html; charset=GB2312", "描述"},
      {"GB18030 four-byte sequence", gbk("{\"content\":\"描述😀\"}"), "text/html; charset=gb18030", "描述😀"},
      {"no charset, valid UTF-8", R"({"content":"描述"})", "text/html", "描述"},
      {"no charset, not UTF-8: GBK", gbk(R"({"content":"描述"})"), "", "描述"},
      {"iconv charset", "{\"content\":\"caf\xE9\"}", "text/html; charset=ISO-8859-1", "café"},
      {"unknown charset", R"({"content":"x"})", "text/html; charset=x-no-such-charset", std::nullopt},
      {"invalid UTF-8", "{\"content\":\"\xC3\x28\"}", "text/html; charset=utf-8", std::nullopt},
      {"invalid GBK", "{\"content\":\"\x81\x20\"}", "text/html; charset=gbk", std::nullopt},
      {"\\u escapes with a surrogate pair", R"({"content":"\u63cf\u8ff0\ud83d\ude00\n"})", "", "描述😀\n"},
      {"lone surrogate escape", R"({"content":"\ud83d"})", "", std::nullopt},
      {"empty content is a document", R"({"content":""})", "", ""},
      {"no content member", R"({"date":1})", "", std::nullopt},
      {"content not a string", R"({"content":["x"]})", "", std::nullopt},
      {"not an object", R"(["content"])", "", std::nullopt},
      {"not JSON", "<html><body>busy</body></html>", "text/html", std::nullopt},
      {"trailing text after JSON", R"({"content":"x"} y)", "", std::nullopt},
      {"empty body", "", "", std::nullopt},
  };
  for (const ContentCase& c : cases) {
    const std::optional<Text> got = site().description_content(c.body, c.content_type);
    // This has to stop the test rather than just record a failure: with a document where none is
    // expected, the comparison below would dereference an empty optional.
    ASSERT_EQ(got.has_value(), c.content.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(gbk_to_utf8(*got), *c.content) << c.name;
    }
  }
}

// The escapes combine to one character: 10000 + (D83D - D800) * 400 + (DE00 - DC00) = 1F600, all
// in hexadecimal. It lies above FFFF, where GB18030 uses four bytes.
TEST(DescriptionContent, FourByteCharactersBecomeGbkFourByteSequences) {
  const std::optional<Text> got = site().description_content(R"({"content":"\ud83d\ude00"})", "");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, gbk("😀"));
  // The length is checked apart from gbk(), so that a substitute character produced on both sides
  // of the comparison above would still fail.
  EXPECT_EQ(got->size(), 4u);
}

// The marker is matched exactly: lower case, one blank before the quote, and a closing quote. Its
// address needs a host: one starting with // gets https:, a written http: or https: stays, and a
// bare path or another scheme gives none. The first marker decides, so 'none' ends the search
// although a good address follows.
TEST(DescriptionDocument, FirstMarkerAndItsForm) {
  const struct {
    const char* page;
    std::optional<std::string> address;
  } cases[] = {
      {"x desc: '//cd.jd.com/description/channel?skuId=1&mainSkuId=1&cdn=2', y",
       "https://cd.jd.com/description/channel?skuId=1&mainSkuId=1&cdn=2"},
      {"desc: '//d.3.cn/desc/1'", "https://d.3.cn/desc/1"},
      {"desc: 'http://d.3.cn/desc/1'", "http://d.3.cn/desc/1"},
      {"desc: 'https://d.3.cn/desc/1'", "https://d.3.cn/desc/1"},
      {"desc: '/desc/1'", std::nullopt},
      {"desc: 'ftp://d.3.cn/desc/1'", std::nullopt},
      {"desc: ''", std::nullopt},
      {"Desc: '//d.3.cn/desc/1'", std::nullopt},
      {"desc:'//d.3.cn/desc/1'", std::nullopt},
      {"desc: '//d.3.cn/desc/1", std::nullopt},
      {"desc: 'none', desc: '//d.3.cn/desc/2'", std::nullopt},
      {"no marker", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<Text> got = site().description_document(c.page);
    // Comparing the optionals whole covers the rows without an address too, with nothing to
    // dereference.
    EXPECT_EQ(got, c.address) << c.page;
  }
}

// Where no marker introduces it, the channel address of 2022 to 2024 stands
// in the page as it is.
TEST(DescriptionDocument, ChannelAddressWithoutMarker) {
  // Starts at the // so that each row can put its own scheme, or none, in front.
  const std::string channel =
      "//api.m.jd.com/description/channel?appid=item-v3&functionId=pc_description_channel&skuId=100037591427"
      "&mainSkuId=100037591427&charset=utf-8&cdn=2";
  const struct {
    // Owns its text, because the rows are built by concatenation and a pointer into such a
    // temporary would dangle before the loop runs.
    std::string page;
    std::optional<std::string> address;
  } cases[] = {
      {"descUrl = '" + channel + "';", "https:" + channel},
      {"<script src=\"https:" + channel + "\"></script>", "https:" + channel},
      {"<link href=\"http:" + replace_text(channel, "&", "&amp;") + "\">", "http:" + channel},
      // The marker's address comes first.
      {"desc: '//d.3.cn/desc/1', x = '" + channel + "'", "https://d.3.cn/desc/1"},
      {"x = '/description/channel?skuId=1'", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(site().description_document(c.page), c.address) << c.page;
}

// A document of the decorated form names the stylesheet its pictures are in
// while its own style block is empty; the ware-graphic call answers the
// markup in its data.
TEST(DescriptionContent, StylesheetAndTheWareGraphicAnswer) {
  // A style block holding only blanks counts as empty, so the stylesheet is still named; one with
  // rules drops it even when a cssurl member is present. Stylesheet addresses follow the form of
  // the description's: // gets https:, a bare path gives none, and &amp; becomes &.
  const struct {
    const char* name;
    std::string body;
    std::optional<std::string> content;
    // Compared only in rows that expect content; in a row without it the loop moves on before
    // reaching this.
    std::optional<std::string> stylesheet;
  } cases[] = {
      {"member beside empty content", R"({"content":"","cssurl":"//sku-market-gw.jd.com/css/pc/100.css?t=1"})", "",
       "https://sku-market-gw.jd.com/css/pc/100.css?t=1"},
      {"attribute in the content, empty style block",
       R"({"content":"<div cssurl='//sku-market-gw.jd.com/css/pc/100.css'></div><style>\n </style><div class=\"M1\"></div>"})",
       "<div cssurl='//sku-market-gw.jd.com/css/pc/100.css'></div><style>\n </style><div class=\"M1\"></div>",
       "https://sku-market-gw.jd.com/css/pc/100.css"},
      {"a style block with rules: no stylesheet",
       R"({"content":"<style>.M1{background-image:url(//img30.360buyimg.com/a.jpg)}</style>","cssurl":"//s.test/a.css"})",
       "<style>.M1{background-image:url(//img30.360buyimg.com/a.jpg)}</style>", std::nullopt},
      {"a relative stylesheet: none", R"({"content":"","cssurl":"/css/pc/100.css"})", "", std::nullopt},
      {"the ware-graphic answer",
       R"({"code":"0","data":{"graphicContent":"<img class=\"shop-editor-floor\" data-lazyload=\"https://img10.360buyimg.com/img/jfs/a.jpg\"/>","cssurl":"https://s.test/b.css?x=1&amp;y=2"}})",
       R"(<img class="shop-editor-floor" data-lazyload="https://img10.360buyimg.com/img/jfs/a.jpg"/>)",
       "https://s.test/b.css?x=1&y=2"},
      {"an unsigned call's answer", R"({"code":"1","echo":"no access"})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DescriptionParts> got = site().description_parts(c.body, "application/json");
    ASSERT_EQ(got.has_value(), c.content.has_value());
    if (!got) continue;
    // Compared without conversion: the rows that get here are plain ASCII, whose bytes are the
    // same in GBK and UTF-8.
    EXPECT_EQ(got->content, *c.content);
    EXPECT_EQ(got->stylesheet, c.stylesheet);
  }
}

// The browser's page text carries the document's response: the first block
// of a description request that holds a description.
TEST(DescriptionContent, ResponsesInTheBrowsersPageText) {
  // The address goes into the attribute as given, so a caller has to pass it already escaped for
  // HTML, as the &amp; in graphic is.
  const auto block = [](const std::string& address, const std::string& body) {
    return "<script type=\"application/json\" class=\"skupix-response\" data-src=\"" + address + "\">" + body +
           "</script>\n";
  };
  const std::string graphic = "https://api.m.jd.com/?appid=item-v3&amp;functionId=pc_item_getWareGraphic&amp;h5st=x";
  const std::string channel = "https://api.m.jd.com/description/channel?functionId=pc_description_channel";
  // Each block rules out one wrong choice. The first has a content member but is no description
  // request; the second is one, but its answer holds no description, so the search goes on; the
  // third wins; the last would show if a later block replaced it. The third is in GBK with no
  // charset named, and its <\/p> is JSON's escaped form of </p>.
  const std::string page =
      "<html><body>desc: '//d.3.cn/desc/1'</body></html>\n" +
      block("https://api.m.jd.com/?functionId=pc_detailpage_wareBusiness", R"({"content":"not this one"})") +
      block(graphic, R"({"code":"1","echo":"no access"})") +
      block(graphic, gbk(R"({"code":"0","data":{"graphicContent":"<p>图文<\/p>"}})")) +
      block(channel, R"({"content":"later"})");
  const std::optional<DescriptionParts> got = site().description_in_page(page);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->content, gbk("<p>图文</p>"));
  // A channel response serves as well when it is the sole block; value() throws if nothing was
  // found, which fails the test.
  EXPECT_EQ(site().description_in_page(block(channel, R"({"content":"x"})")).value().content, "x");
  // The address of a document alone is no description: the text has to carry the response itself.
  EXPECT_EQ(site().description_in_page("desc: '//d.3.cn/desc/1'"), std::nullopt);
}

// The lines are joined by CRLF with none after the last, so whoever adds a further header has to
// supply the separator.
TEST(DescriptionDocument, RequestHeadersNameThePage) {
  EXPECT_EQ(site().description_request_headers("https://item.jd.com/1.html"),
            "Accept: */*\r\nReferer: https://item.jd.com/1.html");
}

}  // namespace
}  // namespace skupix
