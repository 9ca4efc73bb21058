// SPDX-License-Identifier: MIT
#include "pipeline/detail/image_type.h"

#include <algorithm>
#include <initializer_list>

namespace skupix {

namespace {

// Recognises an image's format from its leading bytes and gives a path whose extension agrees with
// it. image_type tries fixed signatures through at, which counts bytes running past the end of
// head as a mismatch, and leaves ISO media files to avif_brands. path_for_image_type takes the
// resulting type, compares the path's own extension with image_extension and replaces it only on a
// mismatch. No state is kept between calls.
bool at(std::string_view head, std::size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

// An ISO media file's brands: the major one at 8, compatible ones from 16
// to the end of the ftyp box.
bool avif_brands(std::string_view head) {
  if (!at(head, 4, "ftyp")) return false;
  // The box size is big-endian, and the casts keep bytes from 0x80 up from turning negative. Bytes
  // 00 00 00 1C give 28, so compatible brands are read at 16, 20 and 24.
  const auto size =
      static_cast<std::size_t>(static_cast<unsigned char>(head[0]) << 24 | static_cast<unsigned char>(head[1]) << 16 |
                               static_cast<unsigned char>(head[2]) << 8 | static_cast<unsigned char>(head[3]));
  if (at(head, 8, "avif") || at(head, 8, "avis")) return true;
  const std::size_t end = std::min(head.size(), size);
  for (std::size_t brand = 16; brand + 4 <= end; brand += 4) {
    if (at(head, brand, "avif") || at(head, brand, "avis")) return true;
  }
  return false;
}

std::string_view extension_of(std::string_view path) {
  const std::size_t name = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "a.b\c" has no extension.
  if (dot == std::string_view::npos || (name != std::string_view::npos && dot < name)) return {};
  return path.substr(dot);
}

}  // namespace

ImageType image_type(std::string_view head) {
  if (at(head, 0, "\xFF\xD8\xFF")) return ImageType::Jpeg;
  if (at(head, 0, "\x89PNG\r\n\x1A\n")) return ImageType::Png;
  if (at(head, 0, "GIF87a") || at(head, 0, "GIF89a")) return ImageType::Gif;
  if (at(head, 0, "RIFF") && at(head, 8, "WEBP")) return ImageType::Webp;
  if (avif_brands(head)) return ImageType::Avif;
  return ImageType::Unknown;
}

std::string_view image_extension(ImageType type) {
  switch (type) {
    case ImageType::Unknown:
      break;
    case ImageType::Jpeg:
      return ".jpg";
    case ImageType::Png:
      return ".png";
    case ImageType::Gif:
      return ".gif";
    case ImageType::Webp:
      return ".webp";
    case ImageType::Avif:
      return ".avif";
  }
  return {};
}

std::string_view image_type_name(ImageType type) {
  switch (type) {
    case ImageType::Unknown:
      break;
    case ImageType::Jpeg:
      return "JPEG";
    case ImageType::Png:
      return "PNG";
    case ImageType::Gif:
      return "GIF";
    case ImageType::Webp:
      return "WebP";
    case ImageType::Avif:
      return "AVIF";
  }
  return {};
}

Text path_for_image_type(std::string_view path, ImageType type) {
  if (type == ImageType::Unknown) return Text(path);
  const std::string_view own = extension_of(path);
  const Text lower = ascii_lower(own);
  const std::initializer_list<std::string_view> jpeg = {".jpg", ".jpeg", ".jpe", ".jfif"};
  // JPEG has several accepted spellings, so "a.JPEG" stays as it is, while "a.jpg" holding PNG
  // bytes becomes "a.png".
  const bool fits = type == ImageType::Jpeg ? std::find(jpeg.begin(), jpeg.end(), lower) != jpeg.end()
                                            : lower == image_extension(type);
  if (fits) return Text(path);
  // Without an extension own is empty, so nothing is cut and the new one is appended.
  return concat(path.substr(0, path.size() - own.size()), image_extension(type));
}

}  // namespace skupix
