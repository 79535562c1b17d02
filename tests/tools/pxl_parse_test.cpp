// The job reader: every data type, both embedded-data length forms, both
// binary bindings, the window over a file, and the faults of broken input.
#include "tools/pxldump/pxl_parse.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/pxl_builder.h"
#include "tools/pxldump/pxl_job.h"

namespace {

using pxltest::Stream;

// Feeds hand-built PCL XL byte streams to the reader and checks the items, offsets and faults that
// come back. Most tests put the 18-byte stream header in front of the bytes under test, so the
// header is item 0 and the first operator is item 1. ParseJob collects a whole job from memory,
// while ReadJob pushes items from a ByteSource into a handler, which can end the read. Broken
// input must give a job that is not ok, with a fault that holds an absolute offset and a message.
std::vector<uint8_t> Header(const char* binding = ")") {
  Stream s;
  s.text(std::string(binding) + " HP-PCL XL;2;0;x\n");
  return s.bytes;
}

// One encoded value and what it must decode to; the name labels a failure, since all cases run in
// one test.
struct ValueCase {
  const char* name;
  std::vector<uint8_t> encoded;  // tag and value
  uint8_t tag;
  // Integers and reals are compared in one type: a double holds each 32-bit integer and each
  // real32 exactly, down to -2147483648.
  std::vector<double> elements;
};

TEST(PxlParse, ReadsEveryDataType) {
  // Values are little-endian, and an array carries its own tagged length before its elements. In
  // the first uint16_array case, C0 02 says two elements, so 01 00 and 00 01 read as 1 and 256.
  // The second ubyte_array gives its length as a uint16 instead.
  const ValueCase cases[] = {
      {"ubyte", {0xC0, 0x7F}, 0xC0, {127}},
      {"uint16", {0xC1, 0x34, 0x12}, 0xC1, {0x1234}},
      {"uint32", {0xC2, 0x78, 0x56, 0x34, 0x12}, 0xC2, {0x12345678}},
      {"sint16", {0xC3, 0xFF, 0xFF}, 0xC3, {-1}},
      {"sint32", {0xC4, 0xFE, 0xFF, 0xFF, 0xFF}, 0xC4, {-2}},
      {"real32", {0xC5, 0x00, 0x00, 0xC0, 0x3F}, 0xC5, {1.5}},
      {"ubyte_array", {0xC8, 0xC0, 0x03, 1, 2, 3}, 0xC8, {1, 2, 3}},
      {"ubyte_array uint16 length", {0xC8, 0xC1, 0x02, 0x00, 9, 8}, 0xC8, {9, 8}},
      {"uint16_array", {0xC9, 0xC0, 0x02, 0x01, 0x00, 0x00, 0x01}, 0xC9, {1, 256}},
      {"uint32_array", {0xCA, 0xC0, 0x01, 0x01, 0x00, 0x01, 0x00}, 0xCA, {65537}},
      {"sint16_array", {0xCB, 0xC0, 0x02, 0xFF, 0xFF, 0x05, 0x00}, 0xCB, {-1, 5}},
      {"sint32_array", {0xCC, 0xC0, 0x01, 0x00, 0x00, 0x00, 0x80}, 0xCC, {-2147483648.0}},
      {"real32_array", {0xCD, 0xC0, 0x01, 0x00, 0x00, 0x80, 0xBF}, 0xCD, {-1.0}},
      {"ubyte_xy", {0xD0, 10, 255}, 0xD0, {10, 255}},
      {"uint16_xy", {0xD1, 0x58, 0x02, 0x2C, 0x01}, 0xD1, {600, 300}},
      {"uint32_xy", {0xD2, 1, 0, 0, 0, 0, 0, 1, 0}, 0xD2, {1, 65536}},
      {"sint16_xy", {0xD3, 0x0A, 0x00, 0xFF, 0xFF}, 0xD3, {10, -1}},
      {"sint32_xy", {0xD4, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, 0xD4, {-1, 2}},
      {"real32_xy", {0xD5, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}, 0xD5, {1.0, 2.0}},
      {"ubyte_box", {0xE0, 1, 2, 3, 4}, 0xE0, {1, 2, 3, 4}},
      {"uint16_box", {0xE1, 1, 0, 2, 0, 3, 0, 4, 1}, 0xE1, {1, 2, 3, 260}},
      {"uint32_box", {0xE2, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}, 0xE2, {1, 2, 3, 4}},
      {"sint16_box", {0xE3, 0xFE, 0xFF, 2, 0, 3, 0, 4, 0}, 0xE3, {-2, 2, 3, 4}},
      {"sint32_box",
       {0xE4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
       0xE4,
       {-1, 0, 1, 2}},
      {"real32_box",
       {0xE5, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x20, 0x41, 0, 0, 0xC8, 0x42},
       0xE5,
       {1, 0, 10, 100}},
  };
  for (const auto& c : cases) {
    Stream s;
    // The value needs an attribute id and an operator after it, because the reader hands
    // attributes over as part of an operator's item.
    s.raw(Header()).raw(c.encoded).attr(129).op(0x47);
    pxl::Job job = pxl::ParseJob(s.bytes);
    ASSERT_TRUE(job.ok) << c.name << ": " << job.fault.message;
    // Stops before items[1] is indexed; the two items are the stream header and the operator.
    ASSERT_EQ(job.items.size(), 2u) << c.name;
    const pxl::Item& item = job.items[1];
    EXPECT_EQ(item.op, 0x47) << c.name;
    ASSERT_EQ(item.attributes.size(), 1u) << c.name;
    EXPECT_EQ(item.attributes[0].id, 129) << c.name;
    // An attribute's offset is that of its value's tag, which comes first in the stream, and not
    // that of the 0xF8 after the value.
    EXPECT_EQ(item.attributes[0].offset, Header().size()) << c.name;
    EXPECT_EQ(item.attributes[0].value.tag, c.tag) << c.name;
    EXPECT_EQ(item.attributes[0].value.elements, c.elements) << c.name;
  }
}

// 0xF9 brings a two-byte id where 0xF8 brings one byte. 81 00 is little-endian 0x0081, so the
// result is the same 129 that the short form gives.
TEST(PxlParse, ReadsTwoByteAttributeIds) {
  Stream s;
  s.raw(Header()).ubyte(1).raw({0xF9, 0x81, 0x00}).op(0x47);
  pxl::Job job = pxl::ParseJob(s.bytes);
  ASSERT_TRUE(job.ok) << job.fault.message;
  EXPECT_EQ(job.items[1].attributes.at(0).id, 129);
}

TEST(PxlParse, ReadsBigEndianStreams) {
  Stream s;
  // Written byte by byte, because the Stream helpers for wider numbers emit little-endian only.
  // The '(' binding must turn round both the value, 12 34 as 0x1234, and the length after 0xFA, 00
  // 00 00 02 as 2.
  s.raw(Header("(")).raw({0xC1, 0x12, 0x34, 0xF8, 0x81, 0x47, 0xFA, 0, 0, 0, 2, 7, 8});
  pxl::Job job = pxl::ParseJob(s.bytes);
  ASSERT_TRUE(job.ok) << job.fault.message;
  EXPECT_EQ(job.items[0].binding, '(');
  EXPECT_EQ(job.items[1].attributes[0].value[0], 0x1234);
  EXPECT_EQ(job.items[1].dataLength, 2u);
  EXPECT_EQ(job.items[1].data, (std::vector<uint8_t>{7, 8}));
}

// 255 and 256 lie on either side of the switch between the one-byte length after 0xFB and the
// four-byte length after 0xFA.
TEST(PxlParse, ReadsBothEmbeddedDataLengthForms) {
  std::vector<uint8_t> shortData(255, 0x11);
  std::vector<uint8_t> longData(256, 0x22);
  Stream s;
  s.raw(Header());
  size_t first = s.at();
  // The uint16 value takes 3 bytes, the attribute id 2 and the operator 1, so the data tag lies 6
  // bytes after the start. The payload then begins at 6 + 2 = 8 in the short form and at 6 + 5 =
  // 11 in the long one.
  s.uint16(255).attr(167).op(0x50).data(shortData);
  size_t second = s.at();
  s.uint16(256).attr(167).op(0x50).data(longData);
  // Both forms as the writer must emit them: 0xFB 0xFF and 0xFA 00 01 00 00.
  EXPECT_EQ(s.bytes[first + 6], 0xFB);
  EXPECT_EQ(s.bytes[first + 7], 0xFF);
  EXPECT_EQ(std::vector<uint8_t>(s.bytes.begin() + second + 6, s.bytes.begin() + second + 11),
            (std::vector<uint8_t>{0xFA, 0x00, 0x01, 0x00, 0x00}));
  pxl::Job job = pxl::ParseJob(s.bytes);
  ASSERT_TRUE(job.ok) << job.fault.message;
  ASSERT_EQ(job.items.size(), 3u);
  EXPECT_EQ(job.items[1].dataTagOffset, first + 6);
  EXPECT_EQ(job.items[1].dataOffset, first + 8);
  EXPECT_EQ(job.items[1].data, shortData);
  EXPECT_EQ(job.items[2].dataOffset, second + 11);
  EXPECT_EQ(job.items[2].dataLength, 256u);
  EXPECT_EQ(job.items[2].data, longData);
}

TEST(PxlParse, KeepsOnlyTheDataAskedFor) {
  Stream s;
  s.raw(Header()).uint16(300).attr(167).op(0x50).data(std::vector<uint8_t>(300, 5));
  pxl::ReadOptions options;
  // keepData limits the bytes stored in the item and not the bytes read: dataLength still reports
  // the full 300, so a caller must not take data.size() for the length in the stream.
  options.keepData = 10;
  pxl::Job job = pxl::ParseJob(s.bytes, options);
  ASSERT_TRUE(job.ok);
  EXPECT_EQ(job.items[1].dataLength, 300u);
  EXPECT_EQ(job.items[1].data.size(), 10u);
}

TEST(PxlParse, ReadsPjlAndUniversalExits) {
  Stream s;
  // The exit sequence is 9 bytes long, which puts the first PJL line at offset 9 with no line
  // break between them. The line's text comes back without its ending, be it CR LF or LF.
  s.text("\x1B%-12345X@PJL SET RESOLUTION=600\r\n@PJL ENTER LANGUAGE=PCLXL\n");
  s.raw(Header()).op(0x42).text("\x1B%-12345X@PJL EOJ\n");
  pxl::Job job = pxl::ParseJob(s.bytes);
  ASSERT_TRUE(job.ok) << job.fault.message;
  // In order: exit, two PJL lines, stream header, operator 0x42, exit, PJL line. After the second
  // exit the reader must take PJL again instead of tags.
  ASSERT_EQ(job.items.size(), 7u);
  EXPECT_EQ(job.items[0].kind, pxl::ItemKind::Uel);
  EXPECT_EQ(job.items[1].kind, pxl::ItemKind::Pjl);
  EXPECT_EQ(job.items[1].text, "@PJL SET RESOLUTION=600");
  EXPECT_EQ(job.items[1].offset, 9u);
  EXPECT_EQ(job.items[3].kind, pxl::ItemKind::StreamHeader);
  EXPECT_EQ(job.items[3].classMajor, 2u);
  EXPECT_EQ(job.items[3].classMinor, 0u);
  EXPECT_EQ(job.items[4].op, 0x42);
  EXPECT_EQ(job.items[5].kind, pxl::ItemKind::Uel);
  EXPECT_EQ(job.items[6].text, "@PJL EOJ");
}

TEST(PxlParse, ReadsAFileThroughASmallWindow) {
  Stream s;
  s.raw(Header());
  for (int i = 0; i < 20; ++i)
    s.uint16(100).attr(167).op(0x50).data(std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(s.bytes.data(), 1, s.bytes.size(), file);
  // The source reads on from the file's current position, and C requires a reposition between
  // writing and reading the same stream.
  std::rewind(file);
  // A window smaller than one operator's data: the reader never needs the
  // whole job, or even the whole operator, in memory.
  pxl::ByteSource source(file, 16);
  pxl::ItemCollector collector;
  pxl::Fault fault;
  EXPECT_TRUE(pxl::ReadJob(source, collector, {}, &fault)) << fault.message;
  // The test owns the file and closes it only once ReadJob has returned, as the source reads from
  // it until then.
  std::fclose(file);
  pxl::Job fromMemory = pxl::ParseJob(s.bytes);
  // Equal counts keep both indexes in the loop within range.
  ASSERT_EQ(collector.items.size(), fromMemory.items.size());
  for (size_t i = 0; i < collector.items.size(); ++i) {
    EXPECT_EQ(collector.items[i].offset, fromMemory.items[i].offset);
    EXPECT_EQ(collector.items[i].data, fromMemory.items[i].data);
  }
  // Item 0 is the header, so item 20 is the last of the 20 operators, filled with 19.
  EXPECT_EQ(collector.items[20].data, std::vector<uint8_t>(100, 19));
}

// Broken input with the absolute offset and a part of the message its fault must carry.
struct FaultCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint64_t offset;
  const char* message;
};

// Takes the first list by value, so the shared header passed in stays unchanged from case to case.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PxlParse, NamesTheOffsetOfBrokenInput) {
  const auto h = Header();
  const uint64_t n = h.size();
  // The offset depends on the kind of fault. A value with no id is reported at its own tag, n, and
  // a stray id at its 0xF8, n + 4. A cut value or cut data length points to where its bytes begin,
  // just after the tag, but cut data points to the end of input: 50 FB 04 01 02 ends at n + 5.
  const FaultCase cases[] = {
      {"unknown tag", Concat(h, {0x30}), n, "unknown tag 0x30"},
      {"value without id", Concat(h, {0xC0, 1, 0x47}), n, "not followed by an attribute id"},
      {"two values", Concat(h, {0xC0, 1, 0xC0, 2, 0xF8, 1}), n, "not followed by an attribute id"},
      {"id without value", Concat(h, {0xC0, 1, 0xF8, 3, 0xF8, 4}), n + 4,
       "attribute id without a value"},
      {"data without operator", Concat(h, {0xFB, 0}), n, "embedded data without an operator"},
      {"unknown operator", Concat(h, {0x45}), n, "unknown operator 0x45"},
      {"array length type", Concat(h, {0xC8, 0xC2, 1, 0, 0, 0}), n + 1, "array length of type"},
      {"cut value", Concat(h, {0xC1, 1}), n + 1, "ends inside a value"},
      {"cut attribute list", Concat(h, {0xC0, 1, 0xF8, 3}), n + 4, "ends inside an attribute list"},
      {"cut data", Concat(h, {0x50, 0xFB, 4, 1, 2}), n + 5, "embedded data (2 of 4 bytes)"},
      {"cut data length", Concat(h, {0x50, 0xFA, 1, 0}), n + 2, "inside a data length"},
      {"cut header", {')', ' ', 'H', 'P'}, 4, "ends inside a stream header"},
      {"header name", {')', ' ', 'H', 'P', '\n'}, 1, "without \"HP-PCL XL;\""},
      {"header class",
       Concat({}, {')', ' ', 'H', 'P', '-', 'P', 'C', 'L', ' ', 'X', 'L', ';', 'x', '\n'}), 12,
       "protocol class"},
      {"ASCII binding", {'\'', ' ', 'H', '\n'}, 0, "ASCII-bound"},
      {"cut UEL", {0x1B, '%', '-', '1'}, 4, "inside the universal exit"},
      {"other escape", {0x1B, 'E'}, 0, "not the universal exit"},
      {"stray byte", {'x'}, 0, "byte 0x78 outside the PCL XL stream"},
      {"not PJL", {'@', 'P', 'C', 'L', '\n'}, 0, "not PJL"},
      {"cut PJL", {'@', 'P', 'J', 'L'}, 4, "inside a PJL line"},
      {"UEL in attribute list", Concat(h, {0xC0, 1, 0xF8, 2, 0x1B}), n + 4,
       "universal exit inside an attribute list"},
  };
  for (const auto& c : cases) {
    pxl::Job job = pxl::ParseJob(c.bytes);
    EXPECT_FALSE(job.ok) << c.name;
    EXPECT_EQ(job.fault.offset, c.offset) << c.name << ": " << job.fault.message;
    // Matches a part of the message, so wording around it can change without breaking the case.
    EXPECT_NE(job.fault.message.find(c.message), std::string::npos)
        << c.name << ": " << job.fault.message;
  }
}

TEST(PxlParse, BoundsAnOperatorsAttributeList) {
  Stream s;
  s.raw(Header());
  for (int i = 0; i < 5; ++i) s.ubyte(1).attr(129);
  s.op(0x47);
  pxl::ReadOptions options;
  // Each value and id pair takes 4 bytes, so four pairs fill 16. The fifth value is still read,
  // and the fault falls on its id tag 2 bytes later: 18 + 16 + 2 = 36.
  options.maxAttributes = 4;
  pxl::Job job = pxl::ParseJob(s.bytes, options);
  EXPECT_FALSE(job.ok);
  EXPECT_EQ(job.fault.offset, Header().size() + 4 * 4 + 2);
  // Back to the defaults, so that the attribute limit plays no part in the element check; four
  // elements against a limit of 3 is the smallest excess.
  options = {};
  options.maxElements = 3;
  s = Stream{};
  s.raw(Header()).ubyteArray(std::string("abcd")).attr(129).op(0x47);
  job = pxl::ParseJob(s.bytes, options);
  EXPECT_FALSE(job.ok);
  EXPECT_NE(job.fault.message.find("more than 3 elements"), std::string::npos);
}

// A handler that refuses the second operator.
class StopAtSecond : public pxl::JobHandler {
 public:
  bool onItem(const pxl::Item& item) override {
    // The kind is tested first, so the stream header item does not count as an operator. The
    // comparison is true just once: a reader that went on after the refusal would find the third
    // operator accepted.
    if (item.kind == pxl::ItemKind::Operator && ++operators_ == 2) return false;
    return true;
  }
  // Offset 77 lies beyond the 21 bytes of input, so it can only have come from the handler and not
  // from the reader.
  pxl::Fault fault() const override { return {77, "stopped"}; }

 private:
  int operators_ = 0;
};

// A refusal makes ReadJob return false and pass on the handler's own fault, although the stream
// itself is well formed.
TEST(PxlParse, StopsWhenTheHandlerRefuses) {
  Stream s;
  s.raw(Header()).op(0x61).op(0x60).op(0x61);
  pxl::ByteSource source(s.bytes);
  StopAtSecond handler;
  pxl::Fault fault;
  EXPECT_FALSE(pxl::ReadJob(source, handler, {}, &fault));
  EXPECT_EQ(fault.offset, 77u);
  EXPECT_EQ(fault.message, "stopped");
}

}  // namespace

namespace {

TEST(PxlParse, ReadsAFragmentWithoutTheStreamHeader) {
  // SetCursor (10, 300): a sint16_xy point, as a writer's test sees it.
  std::vector<uint8_t> bytes = {0xD3, 0x0A, 0x00, 0x2C, 0x01, 0xF8, 0x4C, 0x6B};
  pxl::ReadOptions options;
  // With fragment set, the reader starts directly at tags, so no header item is made and the
  // operator becomes item 0.
  options.fragment = true;
  pxl::Job job = pxl::ParseJob(bytes, options);
  ASSERT_TRUE(job.ok) << job.fault.message;
  ASSERT_EQ(job.items.size(), 1u);
  EXPECT_EQ(job.items[0].op, 0x6B);
  EXPECT_EQ(job.items[0].attributes.at(0).value.elements, (std::vector<double>{10, 300}));
  // The same bytes fail under default options, where a job cannot begin with a value tag.
  EXPECT_FALSE(pxl::ParseJob(bytes).ok);
}

}  // namespace
