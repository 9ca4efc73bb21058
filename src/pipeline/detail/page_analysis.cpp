// SPDX-License-Identifier: MIT
#include "pipeline/detail/page_analysis.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "pipeline/detail/file_name.h"
#include "regex/regex.h"
#include "text/gbk.h"

namespace skupix {

namespace {

constexpr std::size_t kMetaWindow = 2048;

// The value after "charset=" in s (quotes and trailing parameters dropped),
// or empty when s names no charset.
std::string charset_in(std::string_view s) {
  const std::string lower = ascii_lower(s);
  const std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::size_t p = at + 8;
  while (p < lower.size() && (lower[p] == ' ' || lower[p] == '"' || lower[p] == '\'')) ++p;
  std::size_t end = p;
  while (end < lower.size() && lower[end] != '"' && lower[end] != '\'' && lower[end] != ';' && lower[end] != ' ' &&
         lower[end] != '>' && lower[end] != '/' && lower[end] != '\r' && lower[end] != '\n' && lower[end] != '\t')
    ++end;
  return lower.substr(p, end - p);
}

// The charset of the last Content-Type header in a raw header block (the
// block may hold the headers of several responses when redirects were
// followed; the last one describes the body).
std::string header_charset(std::string_view headers) { return charset_in(last_header_value(headers, "Content-Type")); }

// The charset named by the first <meta ... charset=...> tag that starts in
// the first 2 KB of the page, or empty.
std::string meta_charset(std::string_view page) {
  const std::string head = ascii_lower(page.substr(0, std::min(page.size(), kMetaWindow)));
  std::size_t pos = 0;
  while ((pos = head.find("<meta", pos)) != std::string::npos) {
    std::size_t end = page.find('>', pos);
    if (end == std::string_view::npos) end = page.size();
    const std::string cs = charset_in(page.substr(pos, end - pos));
    if (!cs.empty()) return cs;
    pos += 5;
  }
  return {};
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool declares_utf8(std::string_view response_headers, std::string_view page) {
  std::string cs = header_charset(response_headers);
  if (cs.empty()) cs = meta_charset(page);
  return cs == "utf-8" || cs == "utf8";
}

// A pattern group ends where the pattern's decoder ends a character. On a
// page in another code page taken as GBK that can be a lead byte left
// without its trail; in a name or a log line it would pair with whatever
// follows, so it is dropped.
Text whole_characters(Text t) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < t.size(); i += char_width(t, i)) last = i;
  if (!t.empty() && last == t.size() - 1 && is_lead_byte(static_cast<unsigned char>(t.back()))) t.pop_back();
  return t;
}

}  // namespace

Text last_header_value(std::string_view header_block, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  Text found;
  std::size_t pos = 0;
  while (pos < header_block.size()) {
    std::size_t end = header_block.find('\n', pos);
    if (end == std::string_view::npos) end = header_block.size();
    const std::string_view line = header_block.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_lower(trim_blanks(line.substr(0, colon))) == wanted) found = Text(trim_blanks(line.substr(colon + 1)));
  }
  return found;
}

Text page_text_of(const HttpResponse& response) {
  Text page;
  if (response.received()) page = to_text(response.body);
  // Modern pages are UTF-8; everything downstream (markers, folder names)
  // works on GBK text, so such a page is converted once here.
  if (declares_utf8(response.headers, page) && mostly_utf8(page)) page = utf8_to_gbk(page);
  return page;
}

std::optional<ProductSheet> analyse_page(RunContext& ctx, const SiteProfile& site, std::string_view page,
                                         const PagePatterns& patterns, SheetWants wants,
                                         const std::optional<Text>& description) {
  RegexSearchOptions search;
  // A long match waits while the run is paused and gives up on a stop.
  search.interrupted = [&ctx] { return !ctx.checkpoint(); };
  // The page is decoded for the patterns once, when the first needs it; the
  // description document, when there is one, last. A search that gives up
  // keeps the matches it found.
  std::optional<RegexSubject> page_subject;
  auto matches_of = [&](const Text& pattern, const std::optional<Text>& other_text = std::nullopt) {
    if (other_text) {
      page_subject.reset();
      return regex_search(cached_regex_pattern(pattern), RegexSubject(*other_text), search).matches;
    }
    if (!page_subject) page_subject.emplace(page);
    return regex_search(cached_regex_pattern(pattern), *page_subject, search).matches;
  };

  ProductSheet sheet;
  sheet.main_sku = site.main_sku(page);
  sheet.page_sku = site.page_sku(page);
  sheet.title = sanitise_file_name(site.title(page));

  // A kind's further forms, in order, while nothing of it is found.
  auto form_matches = [&](const PatternForm& form) {
    if (form.within.empty()) return matches_of(form.pattern);
    const std::string_view region = form_region(page, form);
    if (region.empty()) return RegexMatches();
    return regex_search(cached_regex_pattern(form.pattern), RegexSubject(region), search).matches;
  };
  auto group = [](const RegexMatches& found, std::size_t k, int g, GroupText reads) {
    return g < 0 ? Text() : read_group(whole_characters(found.text(k, static_cast<std::size_t>(g))), reads);
  };

  if (wants.main) {
    if (!patterns.main.empty()) {
      const RegexMatches found = matches_of(patterns.main);
      if (ctx.stopped()) return std::nullopt;
      for (std::size_t k = 0; k < found.size(); ++k) {
        if (ctx.stopped()) return std::nullopt;
        Text address = site.main_image(whole_characters(found.text(k, 1)));
        if (!address.empty()) sheet.main_images.push_back(std::move(address));
      }
    }
    for (const PatternForm& form : patterns.main_forms) {
      if (!sheet.main_images.empty()) break;
      const RegexMatches found = form_matches(form);
      if (ctx.stopped()) return std::nullopt;
      for (std::size_t k = 0; k < found.size(); ++k) {
        if (ctx.stopped()) return std::nullopt;
        const Text value = group(found, k, form.address, form.reads);
        Text address = form.stored_path ? site.stored_image(value) : site.main_image(value);
        if (!address.empty()) sheet.main_images.push_back(std::move(address));
      }
    }
  }

  // The attribute images and the variants both come from the attribute
  // pattern: each swatch gives an image and, unless it is the page's own
  // product, a variant.
  if (wants.attribute) {
    std::set<std::tuple<Text, Text, Text>> seen_images;
    std::unordered_set<Text> seen_skus;
    const auto add_swatch = [&](const Text& sku, const Text& name, Text address, bool current) {
      if (current && !sheet.page_sku) sheet.page_sku = sku;
      if (!address.empty() && seen_images.emplace(sku, address, name).second) {
        sheet.attribute_images.push_back({sku, std::move(address), name});
      }
      if (sku != sheet.page_sku && seen_skus.insert(sku).second) {
        // The name becomes a folder name inside the product's folder.
        sheet.variants.push_back({sku, sanitise_file_name(name)});
      }
    };
    const RegexMatches found = matches_of(patterns.attribute);
    if (ctx.stopped()) return std::nullopt;
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (ctx.stopped()) return std::nullopt;
      add_swatch(whole_characters(found.text(k, 2)), whole_characters(found.text(k, 3)),
                 site.attribute_image(whole_characters(found.text(k, 4))), false);
    }
    bool swatches = !found.empty();
    for (const PatternForm& form : patterns.attribute_forms) {
      if (swatches) break;
      const RegexMatches more = form_matches(form);
      if (ctx.stopped()) return std::nullopt;
      swatches = !more.empty();
      for (std::size_t k = 0; k < more.size(); ++k) {
        if (ctx.stopped()) return std::nullopt;
        const Text value = group(more, k, form.address, form.reads);
        const bool current = form.current >= 0 && !form.current_word.empty() &&
                             find_text(group(more, k, form.current, form.reads), form.current_word) != kNotFound;
        add_swatch(group(more, k, form.sku, form.reads), group(more, k, form.name, form.reads),
                   value.empty() ? Text() : site.attribute_image(value), current);
      }
    }
  }

  if (wants.description) {
    // The description document's content, when there is one, in place of
    // the page.
    const RegexMatches found = matches_of(patterns.description, description);
    if (ctx.stopped()) return std::nullopt;
    std::unordered_set<Text> seen;
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (ctx.stopped()) return std::nullopt;
      Text address = site.description_image(whole_characters(found.text(k)));
      if (!address.empty() && seen.insert(address).second) sheet.description_images.push_back(std::move(address));
    }
  }
  return sheet;
}

}  // namespace skupix
