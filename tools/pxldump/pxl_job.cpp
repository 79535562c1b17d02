// Whole-job reads over the streaming reader.
#include "tools/pxldump/pxl_job.h"

#include <cinttypes>

namespace pxl {
namespace {

// Keeps decoded rows in memory, up to a budget.
class ImageCollector : public ImageSink {
 public:
  // Runs the streaming reader over a whole job and hands back the outcome as one value. ParseJob
  // collects items; CheckJob and CheckFile differ only in their byte source and meet in Check,
  // which puts a Checker behind the reader. DecodeImages is CheckJob with an ImageCollector as the
  // sink, whose budget limits the row bytes held in memory.
  explicit ImageCollector(uint64_t budget) : budget_(budget) {}
  void begin(const ImageInfo& image) override { images.push_back({image, {}}); }
  void row(const ImageInfo&, unsigned, std::span<const uint8_t> bytes) override {
    // A row over the remaining budget is dropped alone; a later, shorter one may still fit.
    if (bytes.size() > budget_) return;
    budget_ -= bytes.size();
    images.back().rows.emplace_back(bytes.begin(), bytes.end());
  }
  void end(const ImageInfo& image) override { images.back().info = image; }
  std::vector<DecodedImage> images;

 private:
  uint64_t budget_;
};

CheckResult Check(ByteSource& source, const CheckOptions& options, ImageSink* images) {
  Checker checker(options, images);
  CheckResult result;
  ReadOptions read;
  // Items keep no embedded data here; the checker still receives it piece by piece through onData.
  read.keepData = 0;
  result.ok = ReadJob(source, checker, read, &result.fault);
  result.summary = checker.summary();
  return result;
}

}  // namespace

// The pointers lead into items, so they last only as long as that vector stays unchanged.
std::vector<const Item*> Job::operators(uint8_t op) const {
  std::vector<const Item*> out;
  for (const auto& item : items)
    if (item.kind == ItemKind::Operator && item.op == op) out.push_back(&item);
  return out;
}

Job ParseJob(std::span<const uint8_t> bytes, const ReadOptions& options) {
  ByteSource source(bytes);
  ItemCollector collector;
  Job job;
  job.ok = ReadJob(source, collector, options, &job.fault);
  // After a fault, the items collected before it are still returned.
  job.items = std::move(collector.items);
  return job;
}

CheckResult CheckJob(std::span<const uint8_t> bytes, const CheckOptions& options,
                     ImageSink* images) {
  ByteSource source(bytes);
  return Check(source, options, images);
}

CheckResult CheckFile(std::FILE* file, const CheckOptions& options, ImageSink* images) {
  ByteSource source(file);
  return Check(source, options, images);
}

std::vector<DecodedImage> DecodeImages(std::span<const uint8_t> bytes, CheckResult* result,
                                       const CheckOptions& options, uint64_t maxBytes) {
  ImageCollector collector(maxBytes);
  CheckResult checked = CheckJob(bytes, options, &collector);
  if (result != nullptr) *result = checked;
  // Without the move, returning a member would copy the rows.
  return std::move(collector.images);
}

std::string FormatFault(const Fault& fault) {
  char head[64];
  std::snprintf(head, sizeof head, "offset %" PRIu64 " (0x%" PRIX64 "): ", fault.offset,
                fault.offset);
  return head + fault.message;
}

}  // namespace pxl
