// Tokenizes the job: PJL text outside the PCL XL stream, the binary stream
// inside it. Every count is checked against the bytes really there.
#include "tools/pxldump/pxl_parse.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace pxl {

// Splits a job into items and passes them to a JobHandler without loading the whole input.
// Reader::run dispatches on inStream_: textItem() handles the text part until a stream header
// switches to binaryToken(), and a universal exit switches back. In the binary part a value comes
// before its attribute id, and attributes before their operator, so value() parks a value in
// pending_, attributeId() moves it into item_, and operatorItem() delivers item_ and clears it. A
// method that returns false has set fault_, which ends the loop.
std::string Value::text() const {
  std::string out;
  out.reserve(elements.size());
  for (double element : elements) out.push_back(static_cast<char>(Whole(element) & 0xFF));
  return out;
}

// With duplicate ids the first one is returned. The pointer is valid while the attribute list
// stays unchanged.
const Attribute* Item::find(uint16_t id) const {
  for (const auto& attribute : attributes)
    if (attribute.id == id) return &attribute;
  return nullptr;
}

namespace {

std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFF);
  return text;
}

class Reader {
 public:
  // A fragment starts directly in the binary part; as no header sets the byte order, its numbers
  // are read low byte first.
  Reader(ByteSource& source, JobHandler& handler, const ReadOptions& options)
      : in_(source), handler_(handler), options_(options), inStream_(options.fragment) {}

  bool run(Fault* fault) {
    bool ok = true;
    while (ok) {
      if (in_.peekByte() < 0) break;
      ok = inStream_ ? binaryToken() : textItem();
    }
    // The end of input and a read error both end the loop, so they are told apart here before the
    // end is accepted.
    if (ok && in_.readError()) ok = fail(in_.offset(), "the input could not be read");
    // Ending right after a complete operator is accepted, even without a universal exit.
    if (ok && inStream_ && (pendingValue_ || !item_.attributes.empty()))
      ok = fail(in_.offset(), "the stream ends inside an attribute list");
    // onEnd is called only if reading got through without a fault; the handler can still refuse
    // the job there.
    if (ok && !handler_.onEnd(in_.offset())) ok = handlerFault();
    if (!ok && fault != nullptr) *fault = fault_;
    return ok;
  }

 private:
  bool fail(uint64_t offset, std::string message) {
    fault_ = {offset, std::move(message)};
    return false;
  }
  bool handlerFault() {
    fault_ = handler_.fault();
    return false;
  }

  // ---- outside the binary stream: UEL, PJL, stream header ----

  bool textItem() {
    uint64_t at = in_.offset();
    int byte = in_.peekByte();
    if (byte == kTagEscape) return uel();
    if (byte == '\r' || byte == '\n') {
      in_.advance(1);
      return true;
    }
    if (byte == '@') {
      std::string line;
      if (!readLine(line, "PJL line")) return false;
      while (!line.empty() && line.back() == '\r') line.pop_back();
      // Mixed case such as "@Pjl" is refused.
      if (line.size() < 4 || !(line.compare(0, 4, "@PJL") == 0 || line.compare(0, 4, "@pjl") == 0))
        return fail(at, "a line that is not PJL: \"" + line.substr(0, 40) + "\"");
      Item item;
      item.kind = ItemKind::Pjl;
      item.offset = at;
      item.text = std::move(line);
      return handler_.onItem(item) || handlerFault();
    }
    if (byte == ')' || byte == '(' || byte == '\'') return streamHeader();
    return fail(at, "byte " + Hex(byte) + " outside the PCL XL stream");
  }

  bool uel() {
    uint64_t at = in_.offset();
    in_.ensure(kUelLength);
    auto bytes = in_.peek();
    // Only the bytes present are compared: a wrong byte is reported as a bad escape, while a
    // correct but short prefix is reported as a cut-off exit.
    size_t n = bytes.size() < kUelLength ? bytes.size() : kUelLength;
    if (std::memcmp(bytes.data(), kUel, n) != 0)
      return fail(at, "an escape that is not the universal exit");
    if (n < kUelLength) return fail(at + n, "the stream ends inside the universal exit");
    in_.advance(kUelLength);
    inStream_ = false;
    Item item;
    item.kind = ItemKind::Uel;
    item.offset = at;
    return handler_.onItem(item) || handlerFault();
  }

  bool readLine(std::string& line, const char* what) {
    for (;;) {
      int byte = in_.peekByte();
      if (byte < 0) return fail(in_.offset(), std::string("the stream ends inside a ") + what);
      in_.advance(1);
      // The line end is consumed but not stored, and it is tested before the limit, so a line of
      // exactly maxLine bytes still passes.
      if (byte == '\n') return true;
      if (line.size() >= options_.maxLine)
        return fail(in_.offset() - 1, std::string(what) + " longer than " +
                                          std::to_string(options_.maxLine) + " bytes");
      line.push_back(static_cast<char>(byte));
    }
  }

  bool streamHeader() {
    uint64_t at = in_.offset();
    std::string line;
    if (!readLine(line, "stream header")) return false;
    Item item;
    item.kind = ItemKind::StreamHeader;
    item.offset = at;
    // The caller has already seen the binding character, so the line has at least one byte.
    item.binding = line[0];
    if (item.binding == '\'')
      return fail(at, "an ASCII-bound stream, which this reader does not read");
    static const char kName[] = " HP-PCL XL;";
    if (line.compare(1, sizeof kName - 1, kName) != 0)
      return fail(at + 1, "a stream header without \"HP-PCL XL;\"");
    // sizeof counts the terminating zero, which here makes up for the binding character: 1 + 11
    // characters of name put pos at 12, the first class digit.
    size_t pos = sizeof kName;
    auto number = [&](unsigned& out) {
      size_t start = pos;
      out = 0;
      // At most four digits are taken, so the number can't overflow; a fifth stands where the ';'
      // must be and fails the header. "3;0;" gives class 3.0.
      while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && pos - start < 4)
        out = out * 10 + static_cast<unsigned>(line[pos++] - '0');
      return pos > start && pos < line.size() && line[pos++] == ';';
    };
    if (!number(item.classMajor) || !number(item.classMinor))
      return fail(at + pos, "a stream header without the protocol class \"N;N;\"");
    item.text = std::move(line);
    // The byte order changes only once the header has passed its checks.
    bigEndian_ = item.binding == '(';
    inStream_ = true;
    return handler_.onItem(item) || handlerFault();
  }

  // ---- the binary stream ----

  uint64_t number(const uint8_t* p, unsigned size) const {
    uint64_t v = 0;
    for (unsigned i = 0; i < size; ++i) {
      // The bytes 01 02 give 258 with the high byte first and 513 with the low byte first.
      unsigned shift = bigEndian_ ? 8 * (size - 1 - i) : 8 * i;
      v |= static_cast<uint64_t>(p[i]) << shift;
    }
    return v;
  }

  double element(const uint8_t* p, uint8_t kind) const {
    switch (kind) {
      case kUB:
        return p[0];
      case kUS:
        return static_cast<double>(number(p, 2));
      case kUL:
        return static_cast<double>(number(p, 4));
      case kSS:
        // The cast restores the sign: 0xFFFF becomes -1. A double holds each 16-bit or 32-bit
        // integer exactly.
        return static_cast<int16_t>(number(p, 2));
      case kSL:
        return static_cast<int32_t>(number(p, 4));
      default:
        return std::bit_cast<float>(static_cast<uint32_t>(number(p, 4)));
    }
  }

  // Reads `count` elements of `kind` into out, through the window.
  bool elements(size_t count, uint8_t kind, std::vector<double>& out, const char* what) {
    unsigned size = KindSize(kind);
    out.reserve(out.size() + count);
    for (size_t i = 0; i < count; ++i) {
      // Asking for one element at a time means the window never has to hold a whole array.
      if (!in_.ensure(size))
        return fail(in_.offset(), std::string("the stream ends inside ") + what);
      out.push_back(element(in_.peek().data(), kind));
      in_.advance(size);
    }
    return true;
  }

  bool value() {
    uint64_t at = in_.offset();
    uint8_t tag = in_.peek()[0];
    in_.advance(1);
    // Two values in a row are reported at the first, the one left without an id.
    if (pendingValue_) return fail(pendingAt_, "a value not followed by an attribute id");
    Value v;
    v.tag = tag;
    size_t count = ShapeCount(TagShape(tag));
    if (TagShape(tag) == Shape::Array) {
      int lengthTag = in_.peekByte();
      if (lengthTag < 0) return fail(in_.offset(), "the stream ends inside an array length");
      if (lengthTag != kTagUByte && lengthTag != kTagUInt16)
        return fail(in_.offset(),
                    "an array length of type " + Hex(lengthTag) + " (ubyte or uint16 expected)");
      in_.advance(1);
      // The length is read through elements() too, so a uint16 length follows the stream's byte
      // order.
      std::vector<double> length;
      if (!elements(1, lengthTag == kTagUByte ? kUB : kUS, length, "an array length")) return false;
      count = static_cast<size_t>(length[0]);
    }
    // The count runs over the whole attribute list, and its limit is tested before elements()
    // reserves memory for a length whose bytes may not be there.
    elementCount_ += count;
    if (elementCount_ > options_.maxElements)
      return fail(at, "an attribute list of more than " + std::to_string(options_.maxElements) +
                          " elements");
    if (!elements(count, TagKind(tag), v.elements, "a value")) return false;
    pendingValue_ = true;
    pendingAt_ = at;
    pending_ = std::move(v);
    // The first value of a list marks where its operator's item begins.
    if (item_.attributes.empty() && !haveStart_) {
      haveStart_ = true;
      item_.offset = at;
    }
    return true;
  }

  bool attributeId(uint8_t tag) {
    uint64_t at = in_.offset();
    in_.advance(1);
    unsigned size = tag == kTagAttrUByte ? 1 : 2;
    if (!in_.ensure(size)) return fail(in_.offset(), "the stream ends inside an attribute id");
    unsigned id = static_cast<unsigned>(number(in_.peek().data(), size));
    in_.advance(size);
    if (!pendingValue_) return fail(at, "an attribute id without a value");
    // The test comes before the append, so exactly maxAttributes are allowed.
    if (item_.attributes.size() >= options_.maxAttributes)
      return fail(at, "more than " + std::to_string(options_.maxAttributes) + " attributes");
    Attribute attribute;
    attribute.id = static_cast<uint16_t>(id);
    // An attribute's offset is that of its value, which precedes the id.
    attribute.offset = pendingAt_;
    attribute.value = std::move(pending_);
    pendingValue_ = false;
    item_.attributes.push_back(std::move(attribute));
    return true;
  }

  bool operatorItem(uint8_t op) {
    uint64_t at = in_.offset();
    in_.advance(1);
    if (pendingValue_) return fail(pendingAt_, "a value not followed by an attribute id");
    if (FindOperator(op) == nullptr) return fail(at, "unknown operator " + Hex(op));
    item_.kind = ItemKind::Operator;
    item_.op = op;
    item_.opOffset = at;
    // Without attributes the item starts at the operator byte itself.
    if (!haveStart_) item_.offset = at;
    // Embedded data follows its operator, whitespace aside.
    while (in_.peekByte() >= 0 && IsWhitespace(static_cast<uint8_t>(in_.peekByte())))
      in_.advance(1);
    int next = in_.peekByte();
    if (next == kTagDataLength || next == kTagDataLengthByte) {
      // A length of 0 still sets hasData, so handlers can tell empty data from none.
      item_.hasData = true;
      item_.dataTagOffset = in_.offset();
      in_.advance(1);
      unsigned size = next == kTagDataLength ? 4 : 1;
      if (!in_.ensure(size)) return fail(in_.offset(), "the stream ends inside a data length");
      item_.dataLength = number(in_.peek().data(), size);
      in_.advance(size);
      item_.dataOffset = in_.offset();
    }
    // The handler sees the operator before its data is read, so it can refuse without waiting for
    // the data.
    if (!handler_.onItem(item_)) return handlerFault();
    uint64_t left = item_.dataLength;
    while (left > 0) {
      // Pieces are at most 65536 bytes, so a large data length takes no matching memory.
      auto piece = in_.take(left < (1u << 16) ? static_cast<size_t>(left) : (1u << 16));
      if (piece.empty())
        return fail(in_.offset(), "the stream ends inside embedded data (" +
                                      std::to_string(item_.dataLength - left) + " of " +
                                      std::to_string(item_.dataLength) + " bytes)");
      // take() has already moved the offset past the piece.
      uint64_t pieceAt = in_.offset() - piece.size();
      // Keeps the first keepData bytes, while the handler gets them all. With keepData 70000 and
      // full pieces, the first adds 65536 and the second only 4464.
      if (item_.data.size() < options_.keepData) {
        uint64_t room = options_.keepData - item_.data.size();
        size_t keep = piece.size() < room ? piece.size() : static_cast<size_t>(room);
        item_.data.insert(item_.data.end(), piece.begin(), piece.begin() + keep);
      }
      if (!handler_.onData(item_, pieceAt, piece)) return handlerFault();
      left -= piece.size();
    }
    if (!handler_.onItemEnd(item_)) return handlerFault();
    // Clearing the item, its start mark and the element count together keeps one operator's
    // attributes and limits from carrying into the next.
    item_ = Item{};
    haveStart_ = false;
    elementCount_ = 0;
    return true;
  }

  bool binaryToken() {
    uint64_t at = in_.offset();
    uint8_t tag = static_cast<uint8_t>(in_.peekByte());
    // Whitespace may stand between any two tokens, even between a value and its attribute id.
    if (IsWhitespace(tag)) {
      in_.advance(1);
      return true;
    }
    if (tag == kTagEscape) {
      // This is tested before uel(), which leaves the binary part and would strand the half-built
      // list.
      if (pendingValue_ || !item_.attributes.empty())
        return fail(at, "a universal exit inside an attribute list");
      return uel();
    }
    if (IsValueTag(tag)) return value();
    if (tag == kTagAttrUByte || tag == kTagAttrUInt16) return attributeId(tag);
    if (tag == kTagDataLength || tag == kTagDataLengthByte)
      return fail(at, "embedded data without an operator");
    // The range only selects the path; operatorItem() still refuses codes that FindOperator
    // doesn't know.
    if (tag >= 0x40 && tag <= 0xBF) return operatorItem(tag);
    return fail(at, "unknown tag " + Hex(tag));
  }

  ByteSource& in_;
  JobHandler& handler_;
  const ReadOptions& options_;
  Fault fault_;
  bool inStream_ = false;
  bool bigEndian_ = false;
  Item item_;
  bool haveStart_ = false;
  bool pendingValue_ = false;
  uint64_t pendingAt_ = 0;
  Value pending_;
  size_t elementCount_ = 0;
};

}  // namespace

// Returns false on the reader's own faults and on a handler's refusal alike. A null fault is
// accepted, and on success *fault is left untouched.
bool ReadJob(ByteSource& source, JobHandler& handler, const ReadOptions& options, Fault* fault) {
  Reader reader(source, handler, options);
  return reader.run(fault);
}

}  // namespace pxl
