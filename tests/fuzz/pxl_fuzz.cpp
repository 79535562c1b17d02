// Fuzzes the PCL XL job reader: each input is read as a job, listed, checked
// and its images decoded to pixels, so any count the checks let through
// shows up under the sanitizers, and a loop as a timeout.
#include <cstdint>
#include <cstring>

#include "tools/pxldump/pxl_check.h"
#include "tools/pxldump/pxl_image_file.h"
#include "tools/pxldump/pxl_job.h"
#include "tools/pxldump/pxl_listing.h"

namespace {

// Turns the first rows of each image into pixels and drops them (a delta
// row of two bytes may stand for a row of 196 KB: converting them all would
// time the fuzzer out without testing more).
class PixelSink : public pxl::ImageSink {
 public:
  void begin(const pxl::ImageInfo&) override {}
  void row(const pxl::ImageInfo& image, unsigned y, std::span<const uint8_t> bytes) override {
    if (y >= 16) return;
    unsigned channels = 0;
    total_ += pxl::RowPixels(image, bytes, &channels).size();
  }
  void end(const pxl::ImageInfo&) override {}

 private:
  size_t total_ = 0;
};

// Formats every item and drops the text.
class Formatter : public pxl::JobHandler {
 public:
  bool onItem(const pxl::Item& item) override {
    length_ += pxl::FormatItem(item).size();
    return true;
  }

 private:
  size_t length_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  PixelSink pixels;
  pxl::CheckOptions options;
  options.rleRowsAligned = size > 0 && (data[size - 1] & 1) != 0;
  pxl::Checker checker(options, &pixels);
  Formatter formatter;
  pxl::TeeHandler both(formatter, checker);
  pxl::ReadOptions read;
  read.keepData = 64;
  read.maxElements = 1 << 16;
  pxl::ByteSource source(bytes);
  pxl::Fault fault;
  pxl::ReadJob(source, both, read, &fault);
  pxl::Job job = pxl::ParseJob(bytes, read);
  (void)job;
  return 0;
}
