// PGM and PPM output of decoded images.
#include "tools/pxldump/pxl_image_file.h"

namespace pxl {

// Turns decoded rows into 8-bit pixels and writes them to one PGM or PPM file per image. For each
// image begin() resets the state, row() opens the file at the first row and appends to it, and
// end() pads missing rows and closes it. Opening that late means an image without rows leaves no
// file behind. file_ and rows_ belong to the current image, while ok_ and the two lists build up
// over the whole job.
std::vector<uint8_t> RowPixels(const ImageInfo& image, std::span<const uint8_t> row,
                               unsigned* channels) {
  bool indexed = image.mapping == 1;
  unsigned out = indexed ? image.paletteSamples : image.samples;
  *channels = out;
  unsigned bits = image.bitsPerSample;
  unsigned maxSample = (1u << bits) - 1;
  size_t samples = static_cast<size_t>(image.width) * image.samples;
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(image.width) * out);
  size_t entries = image.paletteSamples ? image.palette.size() / image.paletteSamples : 0;
  for (size_t i = 0; i < samples; ++i) {
    size_t bit = i * bits;
    unsigned sample = 0;
    // Samples past the end of a short row count as 0 instead of being read.
    if (bit / 8 < row.size()) {
      unsigned byte = row[bit / 8];
      // The leftmost sample sits in the high bits. With 4 bits, sample 3 starts at bit 12: byte 1,
      // shifted by 8 - 4 - 4 = 0.
      sample = bits == 8 ? byte : (byte >> (8 - bits - bit % 8)) & maxSample;
    }
    if (indexed) {
      for (unsigned c = 0; c < out; ++c)
        pixels.push_back(sample < entries ? image.palette[sample * out + c] : 0);
    } else {
      // A 4-bit sample of 5 becomes 5 * 255 / 15 = 85.
      pixels.push_back(static_cast<uint8_t>(sample * 255 / maxSample));
    }
  }
  return pixels;
}

ImageFileWriter::~ImageFileWriter() {
  if (file_ != nullptr) std::fclose(file_);
}

void ImageFileWriter::begin(const ImageInfo&) {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  rows_ = 0;
}

void ImageFileWriter::row(const ImageInfo& image, unsigned, std::span<const uint8_t> bytes) {
  unsigned channels = 1;
  std::vector<uint8_t> pixels = RowPixels(image, bytes, &channels);
  if (file_ == nullptr && rows_ == 0) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%03u.%s", image.pattern ? "pattern" : "image", image.index,
                  channels == 3 ? "ppm" : "pgm");
    std::filesystem::path path = folder_ / name;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
      ok_ = false;
      return;
    }
    std::fprintf(file_, "P%c\n%u %u\n255\n", channels == 3 ? '6' : '5', image.width, image.height);
    written_.push_back(path);
  }
  ++rows_;
  if (file_ != nullptr && std::fwrite(pixels.data(), 1, pixels.size(), file_) != pixels.size())
    ok_ = false;
}

void ImageFileWriter::end(const ImageInfo& image) {
  if (file_ != nullptr) {
    // Rows a JPEG block stood for stay black, so the file still holds the
    // size its header gives.
    unsigned channels = image.mapping == 1 ? image.paletteSamples : image.samples;
    std::vector<uint8_t> blank(static_cast<size_t>(image.width) * channels, 0);
    for (; rows_ < image.height; ++rows_)
      if (std::fwrite(blank.data(), 1, blank.size(), file_) != blank.size()) ok_ = false;
    // Buffered bytes may reach the disk only at the close, so its result counts as a write result
    // too.
    if (std::fclose(file_) != 0) ok_ = false;
    file_ = nullptr;
  } else if (image.jpeg) {
    skipped_.push_back(image.index);
  }
}

}  // namespace pxl
