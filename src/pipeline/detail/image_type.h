// SPDX-License-Identifier: MIT
// What an image file's first bytes say it is, and the file name that says
// the same.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/text.h"

namespace skupix {

enum class ImageType { Unknown, Jpeg, Png, Gif, Webp, Avif };

// The bytes a type is told by.
inline constexpr std::size_t kImageSignatureBytes = 32;

// The type of a file that starts with these bytes (its first
// kImageSignatureBytes, or all of a shorter file); Unknown for anything else.
ImageType image_type(std::string_view head);
// The type's extension (".jpg", ".png", …) and its name in capitals
// ("JPEG", "PNG", …); empty for Unknown.
std::string_view image_extension(ImageType type);
std::string_view image_type_name(ImageType type);

// The path with the file name's extension that the bytes' type has, when
// its own one says another type; the path itself when it fits or the type
// is unknown.
Text path_for_image_type(std::string_view path, ImageType type);

}  // namespace skupix
