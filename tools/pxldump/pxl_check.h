// The structure check of a job: known attributes of the right types and
// values, the attributes each operator needs, balanced sessions, data
// sources, pages, graphics states, images, patterns, fonts and characters,
// image blocks that tile the source height and decode to whole rows. It
// is a JobHandler: it stops the reading at the first fault.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tools/pxldump/pxl_fonts.h"
#include "tools/pxldump/pxl_parse.h"
#include "tools/pxldump/pxl_rows.h"

namespace pxl {

// What an image or raster pattern is, as its BeginImage and the colour
// space then current make it.
struct ImageInfo {
  unsigned index = 0;   // 0 for the first image or pattern of the job
  uint64_t offset = 0;  // of the BeginImage or BeginRastPattern
  bool pattern = false;
  unsigned width = 0;
  unsigned height = 0;
  unsigned mapping = 0;          // 0 direct, 1 indexed
  unsigned bitsPerSample = 8;    // 1, 4 or 8
  unsigned colorSpace = 1;       // 1 gray, 2 RGB, 6 sRGB, ...
  unsigned samples = 1;          // per pixel in the data: 3 for direct RGB, else 1
  size_t rowBytes = 0;           // without pad bytes
  std::vector<uint8_t> palette;  // PaletteData of the colour space
  unsigned paletteSamples = 1;   // 3 for an RGB palette
  bool jpeg = false;             // some block was JPEG data, not decoded
};

// Receives decoded images row by row.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void begin(const ImageInfo& image) = 0;
  // Row y of the image, its rowBytes bytes (pad bytes cut off).
  virtual void row(const ImageInfo& image, unsigned y, std::span<const uint8_t> bytes) = 0;
  virtual void end(const ImageInfo& image) = 0;
};

struct CheckOptions {
  // Each run-length row must end with a run: no run reaches into the next
  // row (this project's writer codes rows one by one; PCL XL itself allows
  // runs across rows of a block).
  bool rleRowsAligned = false;
  // Compressions must belong to the protocol class the stream header
  // declares: JPEG from class 2.0, delta rows from class 2.1 (Ghostscript,
  // for one, declares class 1.1 and uses both).
  bool classFeatures = false;
};

struct CheckSummary {
  unsigned streams = 0;
  unsigned sessions = 0;
  unsigned pages = 0;
  unsigned images = 0;
  unsigned patterns = 0;
  unsigned fonts = 0;
  unsigned characters = 0;
  uint64_t operators = 0;
};

class Checker : public JobHandler {
 public:
  explicit Checker(CheckOptions options = {}, ImageSink* images = nullptr);

  bool onItem(const Item& item) override;
  bool onData(const Item& item, uint64_t offset, std::span<const uint8_t> data) override;
  bool onItemEnd(const Item& item) override;
  bool onEnd(uint64_t offset) override;
  Fault fault() const override { return fault_; }

  const CheckSummary& summary() const { return summary_; }

 private:
  struct GraphicsState {
    unsigned colorSpace = 1;
    std::vector<uint8_t> palette;
    bool hasPalette = false;
    bool fontSet = false;
  };

  bool fail(uint64_t offset, std::string message);
  bool checkAttributes(const Item& item, const OperatorInfo& op);
  bool checkData(const Item& item, const OperatorInfo& op);
  bool checkPlace(const Item& item, const OperatorInfo& op);
  bool apply(const Item& item, const OperatorInfo& op);
  bool beginImage(const Item& item, bool pattern);
  bool readImage(const Item& item);

  CheckOptions options_;
  ImageSink* sink_;
  Fault fault_;
  bool failed_ = false;
  CheckSummary summary_;

  bool framed_ = false;  // the job began with a universal exit
  bool sawUel_ = false;
  bool anyItem_ = false;
  bool lastWasUel_ = false;
  bool inStream_ = false;
  unsigned protocolClass_ = 0;
  bool session_ = false;
  bool sessionDone_ = false;
  bool dataSource_ = false;
  bool page_ = false;
  std::vector<GraphicsState> gs_{1};

  // The image or pattern being read.
  bool image_ = false;
  ImageInfo info_;
  unsigned nextLine_ = 0;
  std::vector<uint8_t> seed_;
  std::vector<uint8_t> rowBuffer_;
  RowDecoder decoder_;
  bool decoding_ = false;
  unsigned imageCount_ = 0;

  // Fonts: the header being read, the character being read, the fonts
  // downloaded in this session with their scaling technology.
  bool fontHeader_ = false;
  std::string fontName_;
  FontHeaderReader header_;
  bool char_ = false;
  uint8_t charTechnology_ = 0;
  std::vector<uint8_t> charHead_;
  std::map<std::string, uint8_t> fonts_;
  size_t fontNameBytes_ = 0;

  bool stream_ = false;
  bool scan_ = false;
};

}  // namespace pxl
