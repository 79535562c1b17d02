// The job reader: splits a printer job into its items (universal exits, PJL
// lines, PCL XL stream headers, operators with their attributes and embedded
// data) and hands each to a handler as it is read, so a job of any size is
// read in bounded memory.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "tools/pxldump/pxl_source.h"
#include "tools/pxldump/pxl_tables.h"

namespace pxl {

// An element as a whole number, or `otherwise` when it is negative, not a
// whole number or beyond 32 bits (reals may be anything).
inline uint64_t Whole(double v, uint64_t otherwise = 0) {
  if (!(v >= 0 && v <= 4294967295.0)) return otherwise;  // NaN fails here too
  uint64_t n = static_cast<uint64_t>(v);
  return static_cast<double>(n) == v ? n : otherwise;
}

// One attribute value: its data type tag and its elements. Every PCL XL
// number (up to 32-bit integers and single-precision reals) is exact in a
// double.
struct Value {
  uint8_t tag = 0;
  std::vector<double> elements;

  Shape shape() const { return TagShape(tag); }
  uint8_t kind() const { return TagKind(tag); }
  size_t size() const { return elements.size(); }
  double operator[](size_t i) const { return elements[i]; }
  // The elements as bytes (ubyte arrays: names, text, palettes).
  std::string text() const;
};

struct Attribute {
  uint16_t id = 0;
  uint64_t offset = 0;  // of the value's tag
  Value value;
};

enum class ItemKind : uint8_t { Uel, Pjl, StreamHeader, Operator };

struct Item {
  ItemKind kind = ItemKind::Operator;
  uint64_t offset = 0;  // of the item's first byte
  // Pjl: the line without its line end. StreamHeader: the line without LF.
  std::string text;
  // StreamHeader: the binding (')' little-endian, '(' big-endian) and the
  // protocol class it declares.
  char binding = 0;
  unsigned classMajor = 0;
  unsigned classMinor = 0;
  // Operator.
  uint8_t op = 0;
  uint64_t opOffset = 0;
  std::vector<Attribute> attributes;
  bool hasData = false;
  uint64_t dataTagOffset = 0;  // of the 0xFA or 0xFB tag
  uint64_t dataOffset = 0;     // of the first data byte
  uint64_t dataLength = 0;
  // The first bytes of the embedded data, as many as the options keep.
  std::vector<uint8_t> data;

  const Attribute* find(uint16_t id) const;
  const OperatorInfo* info() const { return FindOperator(op); }
};

struct Fault {
  uint64_t offset = 0;
  std::string message;
};

// Receives the items of a job. Returning false from any call stops the
// reading with the fault the handler has set (see fault()).
class JobHandler {
 public:
  virtual ~JobHandler() = default;
  // Every item; for an operator, once its attributes and the length of its
  // embedded data are known and before the data is read.
  virtual bool onItem(const Item& item) = 0;
  // The embedded data of the current operator, in pieces in order.
  virtual bool onData(const Item&, uint64_t /*offset*/, std::span<const uint8_t>) { return true; }
  // After an item's data.
  virtual bool onItemEnd(const Item&) { return true; }
  // After the last item, at the end of the input (offset = input size).
  virtual bool onEnd(uint64_t /*offset*/) { return true; }
  // The fault that stopped the reading, when a call answered false.
  virtual Fault fault() const { return {}; }
};

struct ReadOptions {
  // Embedded data bytes kept in Item::data.
  uint64_t keepData = std::numeric_limits<uint64_t>::max();
  // Limits that keep one operator's attribute list bounded.
  size_t maxAttributes = 64;
  size_t maxElements = size_t{1} << 20;
  size_t maxLine = 4096;
  // The input is a piece of a little-endian binary stream, without the
  // stream header (what a writer's test sees of the operators it wrote).
  bool fragment = false;
};

// Reads a whole job. True when the input was read to its end without a
// fault; otherwise *fault names the offset and the reason (a reader fault
// or the handler's).
bool ReadJob(ByteSource& source, JobHandler& handler, const ReadOptions& options, Fault* fault);

// The universal exit sequence.
inline constexpr char kUel[] = "\x1B%-12345X";
inline constexpr size_t kUelLength = 9;

}  // namespace pxl
