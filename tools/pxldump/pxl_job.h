// The reader's whole-job entry points: a job in memory or in a file read to
// a list of items, checked, or decoded to its images.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "tools/pxldump/pxl_check.h"
#include "tools/pxldump/pxl_parse.h"

namespace pxl {

// Passes every call to two handlers in turn; the first that refuses stops.
class TeeHandler : public JobHandler {
 public:
  TeeHandler(JobHandler& first, JobHandler& second) : a_(first), b_(second) {}
  bool onItem(const Item& item) override { return a_.onItem(item) && b_.onItem(item); }
  bool onData(const Item& item, uint64_t offset, std::span<const uint8_t> data) override {
    return a_.onData(item, offset, data) && b_.onData(item, offset, data);
  }
  bool onItemEnd(const Item& item) override { return a_.onItemEnd(item) && b_.onItemEnd(item); }
  bool onEnd(uint64_t offset) override { return a_.onEnd(offset) && b_.onEnd(offset); }
  // The fault of whichever handler refused.
  Fault fault() const override {
    Fault first = a_.fault();
    return first.message.empty() ? b_.fault() : first;
  }

 private:
  JobHandler& a_;
  JobHandler& b_;
};

// Collects every item (with its kept data).
class ItemCollector : public JobHandler {
 public:
  bool onItem(const Item& item) override {
    if (item.kind != ItemKind::Operator) items.push_back(item);
    return true;
  }
  bool onItemEnd(const Item& item) override {
    if (item.kind == ItemKind::Operator) items.push_back(item);
    return true;
  }
  std::vector<Item> items;
};

struct Job {
  bool ok = false;  // read to the end without a reader fault
  Fault fault;
  std::vector<Item> items;

  // The operators with that code, in order.
  std::vector<const Item*> operators(uint8_t op) const;
};

// Reads a job into its items, without the structure check.
Job ParseJob(std::span<const uint8_t> bytes, const ReadOptions& options = {});

struct CheckResult {
  bool ok = false;
  Fault fault;
  CheckSummary summary;
};

// Reads and checks a job.
CheckResult CheckJob(std::span<const uint8_t> bytes, const CheckOptions& options = {},
                     ImageSink* images = nullptr);
CheckResult CheckFile(std::FILE* file, const CheckOptions& options = {},
                      ImageSink* images = nullptr);

struct DecodedImage {
  ImageInfo info;
  std::vector<std::vector<uint8_t>> rows;  // rowBytes each, pad bytes cut off
};

// Checks a job and keeps every decoded image (JPEG images without rows).
// Images over maxBytes of rows in all are not kept beyond that.
std::vector<DecodedImage> DecodeImages(std::span<const uint8_t> bytes, CheckResult* result,
                                       const CheckOptions& options = {},
                                       uint64_t maxBytes = uint64_t{1} << 28);

// "offset N (0xN): message".
std::string FormatFault(const Fault& fault);

}  // namespace pxl
