// SPDX-License-Identifier: MIT
// Shared set-up of the pipeline tests: a sandbox with its own program folder,
// save folder, in-memory control state and site settings; a shop page made
// for the tests; and a reader for the folder tree a run leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/control_state.h"
#include "pipeline/site_settings.h"
#include "support/test_server.h"
#include "text/gbk.h"
#include "text/text.h"

namespace skupix::testing {

namespace fs = std::filesystem;

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything under root by its path relative to root ("/"-separated, UTF-8):
// files map to their bytes, folders end in "/" and map to "".
inline std::map<std::string, std::string> folder_tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      tree[rel + "/"] = "";
    } else {
      tree[rel] = file_bytes(it->path());
    }
  }
  return tree;
}

// UTF-8 form of a GBK text, for readable failure messages and native names.
inline std::string u8(std::string_view gbk_text) { return gbk_to_utf8(gbk_text); }

// A product page in the shop's layout, written as UTF-8 source text.
struct ShopPage {
  struct Swatch {
    std::string sku;
    std::string name;
    std::string image;  // swatch address without the leading "//"
  };
  std::string charset = "gbk";           // declared in the page's meta tag
  std::string title;                     // empty: no title tag
  std::string main_sku;                  // empty: no mainSkuId marker
  std::string page_host;                 // canonical link host
  std::string page_sku;                  // empty: no canonical link
  std::vector<std::string> thumbnails;   // src values of the main images
  std::vector<Swatch> swatches;          // in the attribute default's layout
  std::vector<std::string> description;  // description image addresses ("//img...")

  std::string utf8() const {
    std::string p =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset +
        "\" />\n";
    if (!title.empty()) p += "<title>" + title + "</title>\n";
    if (!page_sku.empty()) p += "<link rel=\"canonical\" href=\"//" + page_host + "/" + page_sku + ".html\"/>\n";
    p += "<script>\nvar pageConfig = {\n  product: {\n";
    if (!main_sku.empty()) p += "    mainSkuId:'" + main_sku + "',\n";
    p += "    name: 'x'\n  }\n};\n</script>\n</head>\n<body>\n<div class=\"thumbnails\"><ul>\n";
    for (const auto& t : thumbnails) p += "<li><img alt='' src='" + t + "' data-url='x' data-img='1'></li>\n";
    p += "</ul></div>\n<div id=\"choose-attr-1\" class=\"li p-choose\">\n";
    for (const auto& s : swatches) {
      p += "            <div class=\"item  \" data-sku=\"" + s.sku + "\" data-value=\"" + s.name + "\">\n";
      p += "                <b></b>\n";
      p += "                <a href=\"#none\" clstag=\"shangpin|keycount|product|yanse-" + s.name + "\">\n";
      p += "                    <img data-img=\"1\" src=\"//" + s.image + "\" width=\"40\" height=\"40\"><i>" + s.name +
           "</i>\n";
      p += "                </a>\n            </div>\n";
    }
    p += "</div>\n<div id=\"J-detail-content\">\n";
    for (const auto& d : description) p += "<p><img src=\"" + d + "\" alt=\"\"></p>\n";
    p += "</div>\n</body>\n</html>\n";
    return p;
  }
  // The page as the shop serves it: GBK, or UTF-8 when it declares so.
  std::string bytes() const { return charset == "gbk" ? gbk(utf8()) : utf8(); }
};

// A program folder and a save folder of their own, a control state with the
// attribute and description boxes on, and the site settings restored after
// each test.
class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SKUPIX_HOME", home_.path().c_str(), 1);
    install_control_state(&state_);
    state_.set_text(controls::编辑框_保存位置, utf8_to_gbk(save_.path()));
    state_.set_checked(controls::选择框_属性图, true);
    state_.set_checked(controls::选择框_描述图, true);
    saved_settings_ = site_settings();
  }
  void TearDown() override {
    install_control_state(nullptr);
    set_site_settings(saved_settings_);
    set_pending_events_handler({});
    ::unsetenv("SKUPIX_HOME");
  }

  void set_hosts(const std::string& page_host, const std::string& image_domain, const std::string& ca_file = {}) {
    SiteSettings s;
    s.product_page_host = page_host;
    s.image_host_domain = image_domain;
    s.ca_file = ca_file;
    set_site_settings(s);
  }

  fs::path home_dir() const { return home_.path(); }
  fs::path save_dir() const { return save_.path(); }
  Text save_text() const { return utf8_to_gbk(save_.path()); }

  TempDir home_;
  TempDir save_;
  MemoryControlState state_;
  SiteSettings saved_settings_;
};

}  // namespace skupix::testing
