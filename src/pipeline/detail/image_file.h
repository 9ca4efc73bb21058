// SPDX-License-Identifier: MIT
// One image's file through its transfers: the body streamed into a
// temporary file of its own, and at the end the final file replaced, or,
// after a failed request or an empty answer, a file that holds bytes left as
// it is. An image whose bytes are of another type than its name says gets
// the name with its type's extension. A write that fails because the disk is
// full or read-only stops the run there and then.
#pragma once

#include <cstdint>
#include <string_view>

#include "fs/atomic_file.h"
#include "http/http_request.h"
#include "pipeline/detail/image_type.h"
#include "pipeline/run_context.h"
#include "text/text.h"

namespace skupix {

class ImageFile final : public BodySink {
 public:
  // typed: the file is an image, whose name follows its bytes' type.
  ImageFile(RunContext& ctx, const Text& path, bool typed = true);

  // The size of the regular file at a GBK path; 0 for no such file.
  static std::uintmax_t bytes_on_disk(std::string_view path);
  // The file an image of that path was saved as: the path itself, or the
  // path with another image type's extension; empty when neither holds
  // bytes.
  static Text saved_as(std::string_view path);

  // Makes the temporary file. False only when the disk is full or
  // read-only: the run is stopped. A file that cannot be made for another
  // reason is not written, and its request is made all the same.
  // fresh_folder: the file's folder was made just now, so the file is not
  // there yet.
  [[nodiscard]] bool open(bool fresh_folder = false);
  // A failed transfer is made again: what came of it is dropped.
  void drop_attempt();
  // The bytes the file holds so far.
  std::uint64_t bytes() const { return file_.size(); }

  struct Outcome {
    bool written = false;  // the final file now holds what came
    bool saved = false;    // and that was a 2xx response's body
    bool empty = false;    // a 2xx response without a byte: nothing written
    std::uint64_t bytes = 0;
    int write_error = 0;  // errno value of a failed write, 0 for none
    // The final file: the path given, or, for bytes of another type than
    // that name says, the name with the type's extension (type).
    Text path;
    ImageType type = ImageType::Unknown;
    bool renamed() const { return type != ImageType::Unknown; }
  };
  // The transfer ended: the file takes the body, or nothing when no response
  // came. A failed request leaves a file that holds bytes as it is, and an
  // empty 2xx answer leaves the file as it was.
  Outcome finish(const HttpResponse& response);

  void restart() override;
  void write(std::string_view bytes) override;

 private:
  RunContext& ctx_;
  Text path_;
  bool typed_;
  AtomicFile file_;
  std::string head_;  // the body's first bytes, for its type
};

}  // namespace skupix
