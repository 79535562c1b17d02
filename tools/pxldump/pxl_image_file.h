// Writes decoded images as PGM (gray) or PPM (RGB) files, row by row.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/pxldump/pxl_check.h"

namespace pxl {

// The 8-bit gray or RGB pixels of one decoded row: `channels` bytes a pixel
// (1 or 3). Indexed pixels are looked up in the palette (0 past its end);
// samples of 1 or 4 bits are scaled to 0..255.
std::vector<uint8_t> RowPixels(const ImageInfo& image, std::span<const uint8_t> row,
                               unsigned* channels);

class ImageFileWriter : public ImageSink {
 public:
  explicit ImageFileWriter(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~ImageFileWriter() override;

  void begin(const ImageInfo& image) override;
  void row(const ImageInfo& image, unsigned y, std::span<const uint8_t> bytes) override;
  void end(const ImageInfo& image) override;

  // Files written, and images left out (JPEG data is not decoded).
  const std::vector<std::filesystem::path>& written() const { return written_; }
  const std::vector<unsigned>& skipped() const { return skipped_; }
  // False once a file could not be written.
  bool ok() const { return ok_; }

 private:
  std::filesystem::path folder_;
  std::FILE* file_ = nullptr;
  unsigned rows_ = 0;
  std::vector<std::filesystem::path> written_;
  std::vector<unsigned> skipped_;
  bool ok_ = true;
};

}  // namespace pxl
