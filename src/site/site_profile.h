// SPDX-License-Identifier: MIT
// What the program knows of a shop: where its product pages and images
// live, how a product page reads (its markers, the default patterns and
// their tags), how a thumbnail becomes its full-size image, which answers
// stand in for a product page (a sign-in wall, a check), where a page names
// its description document and how that document reads, and how a product's
// colour variants are addressed and filed. The pipeline asks a profile and
// knows no shop of its own; a second shop or a second markup is one more
// profile, or more of what a profile holds.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace skupix {

// The site settings: where the shop lives and how it is reached. The
// defaults are those of the real shop; the settings file and the command
// line can point them elsewhere (the tests point them at 127.0.0.1). A run
// takes a copy when it starts.
struct SiteSettings {
  Text product_page_host = "item.jd.com";    // host of product pages, may carry ":port"
  Text image_host_domain = "360buyimg.com";  // domain of the image host
  Text ca_file;                              // extra CA file for HTTPS (GBK path), empty for none
  Text cookie_file;                          // Netscape-format cookies file (GBK path), empty for none
  Text user_agent;                           // User-Agent line of every request, empty for the default
  // Description images from the description document the page names,
  // instead of the page text.
  bool detail_description = false;
  // "HOST1:PORT1:HOST2:PORT2" connection redirections for every request.
  std::vector<std::string> connect_to;
  // The address of the shop's sign-in page; empty for the shop's own.
  Text sign_in_page;
  // Image and video addresses found on a page are requested over HTTPS
  // instead of plain HTTP.
  bool https_images = false;
  // Where a main video's number is looked up: the number goes behind this
  // address, and the answer names the video's own address.
  Text video_lookup = "https://c.3.cn/tencent/video_v3?vid=";
};

// What the answer to a product page request is, as the shop's rules read it.
enum class PageKind {
  Product,      // a product page, or nothing the rules know: it is read as one
  SignInWall,   // the shop's sign-in page instead of the product
  Challenge,    // a verification or risk-control check instead of the product
  RateLimited,  // the shop asks the client to slow down
  Blocked,      // the shop turns this client away
  ScriptShell,  // a page that holds its product only once its scripts have run
};

// The answer to a product page request, as far as the rules look at it.
struct PageAnswer {
  std::string_view requested;      // the address asked for
  std::string_view final_address;  // where the redirects ended
  int status = 0;
  std::string_view page;  // the page as GBK text
  // The header lines of the last response ("Name: value" each ending in
  // CR LF); empty when not known.
  std::string_view headers = {};
  // True for a page as a browser rendered it, scripts run: never a script
  // shell.
  bool rendered = false;
};

// An address pattern of the responses a browser's page text carries: a
// substring of the address, or with regex an ECMAScript expression found
// in it.
struct ResponsePatternText {
  std::string text;
  bool regex = false;
};

// What the browser page source needs of a shop. Host entries are "name"
// (any port), "name:port" or ".domain"; texts are ASCII.
struct BrowserSite {
  // Where a tab may load documents: the page host, and the hosts of the
  // pages that stand in for a product (sign-in, checks, rate limit, block).
  std::vector<std::string> document_hosts;
  // The shop's sign-in page, and the hosts a user is on while signing in;
  // an empty address when the shop has none that is known.
  std::string sign_in_page;
  std::vector<std::string> sign_in_hosts;
  // Where the sign-in may lead: the shop's whole domain besides those.
  std::vector<std::string> sign_in_documents;
  // The responses to the page's own requests that the page text carries.
  std::vector<ResponsePatternText> response_patterns;
  // The hosts whose cookies image transfers take from the browser.
  std::vector<std::string> cookie_hosts;
};

// How the text of a pattern group reads.
enum class GroupText {
  AsFound,  // as the page has it
  Markup,   // an attribute value of markup: character references are resolved
  Json,     // the inside of a JSON string: its escapes are resolved
};

// One more form of a kind of image than the configuration's pattern finds:
// a pattern, the part of the page it runs on, and the groups that hold
// what a match gives.
struct PatternForm {
  Text pattern{};
  // The part of the page searched: from behind the first marker of
  // `within`, then behind the next one after it, and so on, up to the
  // first `until` behind the last; the whole page when `within` is empty,
  // to the page's end when `until` is empty or missing. A marker that is
  // missing leaves nothing to search.
  std::vector<Text> within{};
  Text until{};
  int address = 1;  // group of an image's address; -1 for none
  int sku = -1;     // a swatch's: groups of its SKU and its name
  int name = -1;
  // A swatch's group whose text holds current_word when it is the page's
  // own product; -1 for none.
  int current = -1;
  Text current_word{};
  // The address is a path on the image host ("jfs/..."), without a host.
  bool stored_path = false;
  GroupText reads = GroupText::AsFound;
};

// The patterns a product page is read with.
struct PagePatterns {
  Text main;         // group 1: a main image's address
  Text attribute;    // groups 2, 3 and 4: a swatch's SKU, name and image address
  Text description;  // the whole match: a description image's address
  // For a kind that the configuration leaves to the defaults, the further
  // forms of the shop's pages, tried in order while neither the pattern
  // above nor a form before it has found anything; empty when the
  // configuration names the kind's pattern.
  std::vector<PatternForm> main_forms;
  std::vector<PatternForm> attribute_forms;
};

// A description document's response, read: the description's markup, and
// the stylesheet its pictures are in when its own style block is empty and
// it names one.
struct DescriptionParts {
  Text content;                    // GBK
  std::optional<Text> stylesheet;  // the stylesheet's address, ready to request
};

// A colour variant of a product, to be fetched and filed as a unit of its own.
struct VariantPage {
  Text address;       // its product page
  Text folder_title;  // its folder below the save folder, "\"-separated
  // Its description images are its own; otherwise they are its product's,
  // which the product's folder has already.
  bool description = true;
};

struct SiteRules;  // what a profile knows, as data (site/detail/site_rules.h)

class SiteProfile {
 public:
  // Today's shop, with the site settings' hosts in place of its own.
  static SiteProfile shop(const SiteSettings& settings);

  // True when an address is one of the profile's product pages: its host
  // (without port, ASCII case ignored) is the page host.
  bool serves(std::string_view address) const;

  // The product page of a SKU number.
  Text product_page(std::string_view sku) const;
  // An address line as pasted: a line of ASCII digits only is a product's
  // SKU and stands for its product page; any other line stays as it is.
  Text pasted_line_address(std::string_view line) const;

  // The patterns a pattern configuration gives: each one between its tags
  // ("<主图正则>…</主图正则>" and so on), the default where the
  // configuration is empty or has none.
  PagePatterns patterns(std::string_view configuration) const;
  const PagePatterns& default_patterns() const;
  // The default patterns as a pattern configuration, one per line.
  Text default_pattern_configuration() const;

  // The page's title text as it stands between its markers; empty when none.
  Text title(std::string_view page) const;
  // The SKU of the product a colour family belongs to, and the SKU of the
  // page itself (from its canonical link on the page host); none when the
  // page does not carry one.
  std::optional<Text> main_sku(std::string_view page) const;
  std::optional<Text> page_sku(std::string_view page) const;

  // An image address found on a page (as a pattern group gave it) as it is
  // requested: a main or swatch image at its full size, a description image
  // as it is; empty when nothing of an address is left. Every one of them
  // drops a format suffix that a page's script adds behind the image's own
  // extension (".jpg.avif", ".png!q70.dpg.webp"), for which the image host
  // serves the image as stored.
  Text main_image(std::string_view found) const;
  Text attribute_image(std::string_view found) const;
  Text description_image(std::string_view found) const;
  // A main image a page names by its path on the image host ("jfs/..."),
  // at its full size.
  Text stored_image(std::string_view path) const;

  // The product's main video: the address the rendered page plays, as it is
  // requested; none when the page shows no video player.
  std::optional<Text> video_in_page(std::string_view page) const;
  // The address that looks up the video number a page names; none when it
  // names none.
  std::optional<Text> video_lookup(std::string_view page) const;
  // The video's address a lookup's response names, as it is requested;
  // none when it names none. body: as received; content_type may be empty.
  std::optional<Text> video_of_lookup(std::string_view body, std::string_view content_type) const;

  // The description document a page names; none when it names none.
  std::optional<Text> description_document(std::string_view page) const;
  // The description document's response that a page text from the browser
  // carries, read; none when it carries none that holds a description.
  std::optional<DescriptionParts> description_in_page(std::string_view page) const;
  // The extra request headers of that document's request.
  Text description_request_headers(std::string_view page_address) const;
  // The GBK text of the description a document's response holds. body: the
  // response body as received; content_type: its Content-Type header value
  // (may be empty). None when the charset is unknown, the bytes are invalid
  // in it, or the body does not hold a description. Never throws.
  std::optional<Text> description_content(std::string_view body, std::string_view content_type) const;
  // The same, with the stylesheet it names.
  std::optional<DescriptionParts> description_parts(std::string_view body, std::string_view content_type) const;
  // The GBK text of a stylesheet's response; none when the bytes are
  // invalid in its charset.
  std::optional<Text> stylesheet_content(std::string_view body, std::string_view content_type) const;

  // What a page request's answer is.
  PageKind classify(const PageAnswer& answer) const;

  // The shop as the browser page source sees it.
  BrowserSite browser_site() const;

  // A colour variant of a product. product_title: the product's sanitised
  // title; main_sku: whether the product page named its main SKU; name: the
  // variant's sanitised swatch name.
  VariantPage variant(std::string_view product_title, bool main_sku, std::string_view sku, std::string_view name) const;

 private:
  explicit SiteProfile(std::shared_ptr<const SiteRules> rules) : rules_(std::move(rules)) {}
  std::optional<Text> named_description_document(std::string_view page) const;
  std::shared_ptr<const SiteRules> rules_;  // site/detail/site_rules.h
};

// The profiles a run knows. Chosen per address by its host: today's shop is
// the first one, and also stands for every address no profile serves.
class SiteCatalog {
 public:
  explicit SiteCatalog(const SiteSettings& settings);

  const SiteProfile& for_address(std::string_view address) const;
  const SiteProfile& first() const { return profiles_.front(); }

 private:
  std::vector<SiteProfile> profiles_;
};

// Today's shop with the default site settings: for the default patterns a
// settings page shows.
const SiteProfile& default_site_profile();

// The part of a page a pattern form searches; empty when a marker of its
// `within` is missing.
std::string_view form_region(std::string_view page, const PatternForm& form);
// A group's text as its form reads it (GBK in, GBK out); a text that does
// not read that way stays as it is.
Text read_group(std::string_view found, GroupText reads);

}  // namespace skupix
