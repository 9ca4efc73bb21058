// SPDX-License-Identifier: MIT
#include "pipeline/detail/image_file.h"

#include <filesystem>
#include <system_error>

#include "fs/files.h"

namespace skupix {

// Streams one image's body into an AtomicFile and keeps its first bytes in head_, from which
// finish() picks the extension. open() comes first, then write() for each piece; restart() and
// drop_attempt() empty both file and head_, so bytes of two attempts never mix; finish() commits
// or abandons. Exhausted storage is passed to the run at once, while other write errors wait in
// file_ for finish() to report.
ImageFile::ImageFile(RunContext& ctx, const Text& path, bool typed)
    : ctx_(ctx), path_(path), typed_(typed), file_(path) {}

std::uintmax_t ImageFile::bytes_on_disk(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path native = native_path(path);
  if (!std::filesystem::is_regular_file(native, ec)) return 0;
  const std::uintmax_t size = std::filesystem::file_size(native, ec);
  return ec ? 0 : size;
}

Text ImageFile::saved_as(std::string_view path) {
  if (bytes_on_disk(path) > 0) return Text(path);
  for (const ImageType type : {ImageType::Jpeg, ImageType::Png, ImageType::Gif, ImageType::Webp, ImageType::Avif}) {
    const Text other = path_for_image_type(path, type);
    if (other != path && bytes_on_disk(other) > 0) return other;
  }
  return {};
}

bool ImageFile::open(bool fresh_folder) {
  if ((fresh_folder ? file_.open_new() : file_.open()) || !storage_exhausted(file_.error())) return true;
  ctx_.save_failed();
  return false;
}

void ImageFile::drop_attempt() {
  head_.clear();
  // A file that cannot be emptied fails its commit once the image is done.
  if (!file_.truncate() && storage_exhausted(file_.error())) ctx_.save_failed();
}

ImageFile::Outcome ImageFile::finish(const HttpResponse& response) {
  const bool good = response.received() && response.status >= 200 && response.status <= 299;
  Outcome o;
  o.path = path_;
  if (good && file_.size() == 0 && !file_.failed()) {
    // An image without a byte is no image: what the file held stays.
    file_.abandon();
    o.empty = true;
    return o;
  }
  // A 404 leaves an existing file with bytes alone. With no file, or an empty one, its body is
  // committed: written is true, saved false.
  if (!good && bytes_on_disk(path_) > 0) {
    file_.abandon();
  } else {
    if (good && typed_) {
      const ImageType type = image_type(head_);
      // When the name already fits or retarget() fails, type stays Unknown, so renamed() is false
      // and path is the one given.
      if (Text typed = path_for_image_type(path_, type); typed != path_ && file_.retarget(typed)) {
        o.path = std::move(typed);
        o.type = type;
      }
    }
    // An unwritable file is skipped; one that cannot be emptied is not
    // committed either.
    o.written = (response.received() || file_.truncate()) && file_.commit();
  }
  o.saved = o.written && good;
  o.bytes = o.written ? file_.size() : 0;
  if (!o.written && file_.failed()) o.write_error = file_.error();
  return o;
}

void ImageFile::restart() {
  head_.clear();
  if (!file_.truncate() && storage_exhausted(file_.error())) ctx_.save_failed();
}

void ImageFile::write(std::string_view bytes) {
  // Pieces may be shorter than the signature, so head_ fills across calls and takes only what it
  // still lacks.
  if (head_.size() < kImageSignatureBytes) head_.append(bytes.substr(0, kImageSignatureBytes - head_.size()));
  if (!file_.write(bytes) && storage_exhausted(file_.error())) ctx_.save_failed();
}

}  // namespace skupix
