// SPDX-License-Identifier: MIT
#include "browser/detail/page_text.h"

#include "text/text.h"

namespace skupix::browser_detail {

// Joins the HTML of a rendered page, its background images and its captured responses into one
// HTML text, and holds the two scripts to be run in the page. Addresses are escaped as attribute
// values, while bodies need a different treatment because entities are not decoded inside a script
// element.
std::string attribute_escape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// "</script" (any letter case) as "<\/script", so that a body cannot end its
// block early.
std::string script_body(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    // i + 2 is at most the size here, so substr cannot throw, and a shorter tail just fails to
    // match. "</SCRIPT>" becomes "<\/SCRIPT>" with its letter case kept; in a JSON string "\/"
    // still reads as "/".
    if (body[i] == '<' && i + 1 < body.size() && body[i + 1] == '/' && ascii_lower(body.substr(i + 2, 6)) == "script") {
      out += "<\\/";
      // Skips the slash, which has been written already; the loop itself steps over the "<".
      ++i;
      continue;
    }
    out += body[i];
  }
  return out;
}

}  // namespace

std::string build_page_text(std::string_view html, const std::vector<std::string>& backgrounds,
                            const std::vector<browser::CapturedResponse>& responses) {
  std::string text(html);
  // Makes the first added element start on a line of its own.
  if (!text.empty() && text.back() != '\n') text += '\n';
  for (const auto& url : backgrounds) {
    text += "<img class=\"skupix-background\" src=\"" + attribute_escape(url) + "\">\n";
  }
  for (const auto& r : responses) {
    text += "<script type=\"application/json\" class=\"skupix-response\" data-src=\"" + attribute_escape(r.address) +
            "\">" + script_body(r.body) + "</script>\n";
  }
  return text;
}

// The value is a promise, so whoever evaluates this has to await it. The height is read again
// after each pause, so a page that grows is followed until 15 seconds have passed. With a window
// of 800 and a height of 2000, y goes to 800 and then 1600, where 2400 passes the end.
const char* const kScrollScript = R"JS((async () => {
  const se = document.scrollingElement || document.documentElement;
  if (!se) return 0;
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const started = Date.now();
  let y = window.scrollY;
  while (Date.now() - started < 15000) {
    y += Math.max(200, window.innerHeight);
    window.scrollTo(0, y);
    await pause(50);
    if (y + window.innerHeight >= se.scrollHeight) break;
  }
  return se.scrollHeight;
})())JS";

// Addresses keep the order in which they are first seen, without duplicates or data: URLs. One
// value may hold several url() parts, and a backslash escape such as "\)" is reduced to its
// character. The ::before and ::after boxes are asked separately because querySelectorAll does not
// return them.
const char* const kCaptureScript = R"JS((() => {
  const seen = new Set();
  const backgrounds = [];
  const pattern = /url\(\s*(['"]?)(.*?)\1\s*\)/g;
  const add = (value) => {
    if (!value || value === 'none') return;
    for (const m of value.matchAll(pattern)) {
      const url = m[2].replace(/\\(.)/g, '$1');
      if (url && !url.startsWith('data:') && !seen.has(url)) {
        seen.add(url);
        backgrounds.push(url);
      }
    }
  };
  for (const el of document.querySelectorAll('*')) {
    add(getComputedStyle(el).backgroundImage);
    add(getComputedStyle(el, '::before').backgroundImage);
    add(getComputedStyle(el, '::after').backgroundImage);
  }
  const root = document.documentElement;
  return {html: root ? root.outerHTML : '', backgrounds, title: document.title, url: location.href};
})())JS";

}  // namespace skupix::browser_detail
