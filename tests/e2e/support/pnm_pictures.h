// The job scripts' PNM pictures (P4, P5, P6 with 8-bit samples) read back
// for comparison with the images and patterns a job sends, and the colour
// of any pixel of either.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/run_drvhost.h"
#include "tools/pxldump/pxl_job.h"

namespace e2e {

struct PnmPicture {
  char kind = 0;  // '4', '5' or '6'
  unsigned width = 0, height = 0;
  std::vector<std::vector<uint8_t>> rows;  // the file's rows, without the header
};

inline PnmPicture ReadPnmPicture(const std::filesystem::path& path) {
  const std::string data = Slurp(path.string());
  std::istringstream in(data);
  PnmPicture p;
  std::string magic, comment;
  in >> magic;
  if (magic.size() == 2 && magic[0] == 'P') p.kind = magic[1];
  unsigned numbers[3] = {0, 0, 1};
  for (unsigned i = 0; i < (p.kind == '4' ? 2u : 3u); ++i) {
    while (in >> std::ws && in.peek() == '#') std::getline(in, comment);
    in >> numbers[i];
  }
  in.get();
  p.width = numbers[0];
  p.height = numbers[1];
  const size_t rowBytes = p.kind == '4'   ? (size_t{p.width} + 7) / 8
                          : p.kind == '5' ? size_t{p.width}
                                          : size_t{p.width} * 3;
  p.rows.assign(p.height, std::vector<uint8_t>(rowBytes));
  for (auto& row : p.rows)
    in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
  return p;
}

// A PNM file's rows, without its header.
inline std::vector<std::vector<uint8_t>> PnmRows(const std::filesystem::path& path) {
  return ReadPnmPicture(path).rows;
}

using Rgb = std::array<uint8_t, 3>;

// A picture's pixel as red, green and blue: a P4 1 bit is black.
inline Rgb PixelOf(const PnmPicture& p, unsigned x, unsigned y) {
  const std::vector<uint8_t>& row = p.rows[y];
  if (p.kind == '4') {
    const uint8_t v = ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? 0 : 255;
    return {v, v, v};
  }
  if (p.kind == '5') return {row[x], row[x], row[x]};
  return {row[3 * size_t{x}], row[3 * size_t{x} + 1], row[3 * size_t{x} + 2]};
}

// A decoded image's or pattern's pixel as red, green and blue, through its
// palette when it is indexed; a gray sample stands for all three.
inline Rgb PixelOf(const pxl::DecodedImage& image, unsigned x, unsigned y) {
  const pxl::ImageInfo& info = image.info;
  const std::vector<uint8_t>& row = image.rows.at(y);
  unsigned value;
  if (info.bitsPerSample == 1)
    value = (row.at(x / 8) >> (7 - x % 8)) & 1;
  else if (info.bitsPerSample == 4)
    value = (row.at(x / 2) >> ((x % 2) == 0 ? 4 : 0)) & 0x0F;
  else if (info.mapping == 0 && info.samples == 3)
    return {row.at(3 * size_t{x}), row.at(3 * size_t{x} + 1), row.at(3 * size_t{x} + 2)};
  else
    value = row.at(x);
  if (info.mapping == 0) {
    const auto v = static_cast<uint8_t>(value);
    return {v, v, v};
  }
  const size_t at = size_t{value} * info.paletteSamples;
  if (info.paletteSamples == 3)
    return {info.palette.at(at), info.palette.at(at + 1), info.palette.at(at + 2)};
  return {info.palette.at(at), info.palette.at(at), info.palette.at(at)};
}

// The pixels of `image` and `picture` that differ, as "x,y" texts (at most
// `most`); empty when the sizes match and every pixel is the same colour.
inline std::vector<std::string> DifferingPixels(const pxl::DecodedImage& image,
                                                const PnmPicture& picture, size_t most = 5) {
  if (image.info.width != picture.width || image.info.height != picture.height ||
      image.rows.size() != picture.height)
    return {"size " + std::to_string(image.info.width) + "x" + std::to_string(image.info.height)};
  std::vector<std::string> out;
  for (unsigned y = 0; y < picture.height && out.size() < most; ++y)
    for (unsigned x = 0; x < picture.width && out.size() < most; ++x)
      if (PixelOf(image, x, y) != PixelOf(picture, x, y))
        out.push_back(std::to_string(x) + "," + std::to_string(y));
  return out;
}

}  // namespace e2e
