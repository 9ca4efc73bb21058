// SPDX-License-Identifier: MIT
#include <iconv.h>

#include <string>

#include "text/detail/gbk_platform.h"
#include "text/gbk.h"

namespace skupix {
namespace {

// RAII holder for an iconv descriptor.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

  // Converts in whole; false when any byte is invalid or incomplete.
  bool convert(std::string_view in, std::string& out) {
    if (!ok()) return false;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.assign(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    const std::size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
    if (r == static_cast<std::size_t>(-1) || src_left != 0) return false;
    out.resize(out.size() - dst_left);
    return true;
  }

 private:
  iconv_t cd_;
};

char32_t utf32le_at(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<char32_t>(b[0]) | static_cast<char32_t>(b[1]) << 8 | static_cast<char32_t>(b[2]) << 16 |
         static_cast<char32_t>(b[3]) << 24;
}

char32_t utf32le_to_char(const std::string& s) { return s.size() == 4 ? utf32le_at(s.data()) : 0; }

}  // namespace

// A descriptor per thread and direction: iconv keeps state in it.
char32_t platform_decode(Charset charset, std::string_view bytes) {
  thread_local Iconv cp936("UTF-32LE", "CP936");
  thread_local Iconv gb18030("UTF-32LE", "GB18030");
  std::string out;
  if (!(charset == Charset::cp936 ? cp936 : gb18030).convert(bytes, out)) return 0;
  return utf32le_to_char(out);
}

// The row goes through the converter in one call rather than one call per
// code, most of whose cost is the call itself. Every two-byte code of these
// charsets is one character, so the output's characters pair with the
// input's codes; where they do not, the codes go one by one. An invalid or
// unassigned code stops the converter: it is converted on its own, and the
// rest of the row goes on in one piece again.
void platform_decode_row(Charset charset, unsigned char lead, char32_t* row) {
  thread_local Iconv cp936("UTF-32LE", "CP936");
  thread_local Iconv gb18030("UTF-32LE", "GB18030");
  Iconv& cd = charset == Charset::cp936 ? cp936 : gb18030;
  constexpr int kTrails = 0xFE - 0x40 + 1;
  char in[2 * kTrails];
  int trails[kTrails];
  int count = 0;
  for (int trail = 0x40; trail <= 0xFE; ++trail) {
    row[trail - 0x40] = 0;
    if (trail == 0x7F) continue;
    in[2 * count] = static_cast<char>(lead);
    in[2 * count + 1] = static_cast<char>(trail);
    trails[count++] = trail;
  }
  const auto one = [&](int k) { row[trails[k] - 0x40] = platform_decode(charset, std::string_view(in + 2 * k, 2)); };
  int k = 0;
  while (k < count) {
    if (!cd.ok()) {
      one(k++);
      continue;
    }
    char out[4 * kTrails];
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    char* src = in + 2 * k;
    std::size_t src_left = static_cast<std::size_t>(2 * (count - k));
    char* dst = out;
    std::size_t dst_left = sizeof out;
    const std::size_t r = iconv(cd.get(), &src, &src_left, &dst, &dst_left);
    const std::size_t consumed = static_cast<std::size_t>(src - (in + 2 * k));
    const std::size_t produced = static_cast<std::size_t>(dst - out);
    if (consumed % 2 != 0 || produced != 2 * consumed) {
      // Not one character for each code: each code on its own.
      while (k < count) one(k++);
      break;
    }
    const int codes = static_cast<int>(consumed / 2);
    for (int i = 0; i < codes; ++i) row[trails[k + i] - 0x40] = utf32le_at(out + 4 * i);
    k += codes;
    if (r == static_cast<std::size_t>(-1) && k < count) one(k++);
  }
}

bool platform_encode_gb18030(char32_t c, Text& out) {
  thread_local Iconv cd("GB18030", "UTF-32LE");
  const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                      static_cast<char>((c >> 16) & 0xFF), static_cast<char>((c >> 24) & 0xFF)};
  std::string bytes;
  if (!cd.convert(std::string_view(in, 4), bytes)) return false;
  out += bytes;
  return true;
}

std::optional<std::string> charset_to_utf8(std::string_view bytes, const std::string& charset) {
  Iconv cd("UTF-8", charset.c_str());
  std::string out;
  if (!cd.convert(bytes, out)) return std::nullopt;
  return out;
}

}  // namespace skupix
