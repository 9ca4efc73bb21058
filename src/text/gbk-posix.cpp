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

char32_t utf32le_to_char(const std::string& s) {
  if (s.size() != 4) return 0;
  return static_cast<char32_t>(static_cast<unsigned char>(s[0])) |
         static_cast<char32_t>(static_cast<unsigned char>(s[1])) << 8 |
         static_cast<char32_t>(static_cast<unsigned char>(s[2])) << 16 |
         static_cast<char32_t>(static_cast<unsigned char>(s[3])) << 24;
}

}  // namespace

// A descriptor per thread and direction: iconv keeps state in it.
char32_t platform_decode(Charset charset, std::string_view bytes) {
  thread_local Iconv cp936("UTF-32LE", "CP936");
  thread_local Iconv gb18030("UTF-32LE", "GB18030");
  std::string out;
  if (!(charset == Charset::cp936 ? cp936 : gb18030).convert(bytes, out)) return 0;
  return utf32le_to_char(out);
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
