// SPDX-License-Identifier: MIT
#include "pipeline/retry_policy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

namespace skupix {

namespace {

constexpr std::chrono::milliseconds kRetryAfterCap{30000};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The value of the first header of that name in a header block.
std::optional<std::string_view> header_value(std::string_view block, std::string_view name) {
  while (!block.empty()) {
    const std::size_t end = block.find('\n');
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && same_name(trim(line.substr(0, colon)), name)) {
      return trim(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

bool read_int(std::string_view s, int& out) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// An HTTP date in its preferred form, "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<std::chrono::sys_seconds> http_date(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (s.size() != 29 || s[3] != ',' || s[4] != ' ' || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' || s[19] != ':' ||
      s[22] != ':' || s.substr(25) != " GMT") {
    return std::nullopt;
  }
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (!read_int(s.substr(5, 2), day) || !read_int(s.substr(12, 4), year) || !read_int(s.substr(17, 2), hour) ||
      !read_int(s.substr(20, 2), minute) || !read_int(s.substr(23, 2), second)) {
    return std::nullopt;
  }
  const auto month = std::find(kMonths.begin(), kMonths.end(), s.substr(8, 3));
  if (month == kMonths.end() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month - kMonths.begin() + 1)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
}

}  // namespace

bool retryable(const HttpResponse& response) {
  switch (response.error) {
    case HttpError::Refused:
    case HttpError::Timeout:
    case HttpError::Protocol:
      return true;
    case HttpError::None:
      return response.status == 429 || (response.status >= 500 && response.status <= 599);
    default:
      return false;
  }
}

std::optional<std::chrono::milliseconds> retry_after(const HttpResponse& response,
                                                     std::chrono::system_clock::time_point now) {
  const std::optional<std::string_view> value = header_value(response.headers, "Retry-After");
  if (!value) return std::nullopt;
  if (!value->empty() && std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // More digits than an int holds is still a long wait.
    int seconds = 0;
    if (!read_int(*value, seconds)) return kRetryAfterCap;
    return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), kRetryAfterCap);
  }
  const auto date = http_date(*value);
  if (!date) return std::nullopt;
  // In whole seconds first: a date centuries away would overflow the clock's
  // own unit before the cap applies.
  const std::chrono::seconds ahead = *date - std::chrono::floor<std::chrono::seconds>(now);
  if (ahead <= std::chrono::seconds(0)) return std::chrono::milliseconds(0);
  if (ahead > std::chrono::duration_cast<std::chrono::seconds>(kRetryAfterCap)) return kRetryAfterCap;
  return std::min(std::chrono::duration_cast<std::chrono::milliseconds>(*date - now), kRetryAfterCap);
}

std::chrono::milliseconds retry_pause(int retry, const HttpResponse& response, double jitter, double scale,
                                      std::chrono::system_clock::time_point now) {
  double ms = 0;
  if (const auto asked = retry_after(response, now)) {
    ms = static_cast<double>(asked->count());
  } else {
    const int doublings = std::clamp(retry - 1, 0, 2);
    ms = 500.0 * static_cast<double>(1 << doublings) * (1.0 + 0.2 * std::clamp(jitter, -1.0, 1.0));
  }
  return std::chrono::milliseconds(static_cast<long long>(std::llround(std::max(0.0, ms * scale))));
}

}  // namespace skupix
