// The readable listing of a job: one line per item, attributes by their
// PCL XL names, enumerated values by name, embedded data by length and its
// first bytes.
#pragma once

#include <cstdio>
#include <string>

#include "tools/pxldump/pxl_parse.h"

namespace pxl {

// "Name=value" of one attribute.
std::string FormatAttribute(const Attribute& attribute);
// The listing line of an item, without the line end.
std::string FormatItem(const Item& item);

// Writes the listing as the job is read.
class Lister : public JobHandler {
 public:
  explicit Lister(std::FILE* out) : out_(out) {}
  bool onItem(const Item& item) override;
  bool onData(const Item& item, uint64_t offset, std::span<const uint8_t> data) override;
  bool onItemEnd(const Item& item) override;
  // Writes the line of an operator whose data was cut off or refused.
  void flush();

 private:
  std::FILE* out_;
  std::string line_;
  std::string preview_;
};

}  // namespace pxl
