// The PCL XL vocabulary the reader knows: data type tags, attribute ids with
// the value types each takes, enumeration names, and the operators with the
// attributes and embedded data each takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pxl {

// Data type tags and the other binary tags.
enum Tag : uint8_t {
  kTagUByte = 0xC0,
  kTagUInt16 = 0xC1,
  kTagUInt32 = 0xC2,
  kTagSInt16 = 0xC3,
  kTagSInt32 = 0xC4,
  kTagReal32 = 0xC5,
  kTagUByteArray = 0xC8,
  kTagUInt16Array = 0xC9,
  kTagUInt32Array = 0xCA,
  kTagSInt16Array = 0xCB,
  kTagSInt32Array = 0xCC,
  kTagReal32Array = 0xCD,
  kTagUByteXY = 0xD0,
  kTagUInt16XY = 0xD1,
  kTagUInt32XY = 0xD2,
  kTagSInt16XY = 0xD3,
  kTagSInt32XY = 0xD4,
  kTagReal32XY = 0xD5,
  kTagUByteBox = 0xE0,
  kTagUInt16Box = 0xE1,
  kTagUInt32Box = 0xE2,
  kTagSInt16Box = 0xE3,
  kTagSInt32Box = 0xE4,
  kTagReal32Box = 0xE5,
  kTagAttrUByte = 0xF8,
  kTagAttrUInt16 = 0xF9,
  kTagDataLength = 0xFA,
  kTagDataLengthByte = 0xFB,
  kTagEscape = 0x1B,
};

enum class Shape : uint8_t { Scalar = 1, XY = 2, Box = 4, Array = 8 };

// Element kinds, also used as bits in the allowed-kind masks.
enum Kind : uint8_t {
  kUB = 1,   // ubyte
  kUS = 2,   // uint16
  kUL = 4,   // uint32
  kSS = 8,   // sint16
  kSL = 16,  // sint32
  kRL = 32,  // real32
};

// True for the 24 value tags.
bool IsValueTag(uint8_t tag);
// Shape, element kind (one Kind bit) and element size of a value tag.
Shape TagShape(uint8_t tag);
uint8_t TagKind(uint8_t tag);
unsigned KindSize(uint8_t kind);
// "ubyte", "sint16_xy", ...; "tag 0x.." is not kept, so unknown tags give null.
const char* TagName(uint8_t tag);
// Element count of a non-array shape.
unsigned ShapeCount(Shape shape);

// Whitespace bytes of the binary stream.
bool IsWhitespace(uint8_t byte);

struct EnumEntry {
  uint16_t value;
  const char* name;
};

struct AttributeInfo {
  uint16_t id = 0;
  const char* name = nullptr;
  uint8_t shapes = 0;                 // Shape bits
  uint8_t kinds = 0;                  // Kind bits
  std::span<const EnumEntry> values;  // names of values
  bool anyValue = false;              // values beyond the named ones are allowed too
};

// The attribute with that id, or null when PCL XL names none.
const AttributeInfo* FindAttribute(unsigned id);
// The name of an enumerated value, or null.
const char* EnumName(const AttributeInfo& info, unsigned value);
// The attribute of that name, or null.
const AttributeInfo* FindAttributeByName(const char* name);

// Attribute ids the reader's checks refer to.
enum AttributeId : uint16_t {
  kPaletteDepth = 2,
  kColorSpace = 3,
  kNullBrush = 4,
  kNullPen = 5,
  kPaletteData = 6,
  kPatternSelectID = 8,
  kGrayLevel = 9,
  kRGBColor = 11,
  kPatternOrigin = 12,
  kNewDestinationSize = 13,
  kPrimaryArray = 14,
  kPrimaryDepth = 15,
  kColorimetricColorSpace = 17,
  kXYChromaticities = 18,
  kWhiteReferencePoint = 19,
  kCRGBMinMax = 20,
  kGammaGain = 21,
  kAllObjectTypes = 29,
  kTextObjects = 30,
  kVectorObjects = 31,
  kRasterObjects = 32,
  kDeviceMatrix = 33,
  kDitherMatrixDataType = 34,
  kDitherOrigin = 35,
  kMediaDestination = 36,
  kMediaSize = 37,
  kMediaSource = 38,
  kMediaType = 39,
  kOrientation = 40,
  kPageAngle = 41,
  kPageOrigin = 42,
  kPageScale = 43,
  kROP3 = 44,
  kTxMode = 45,
  kCustomMediaSize = 47,
  kCustomMediaSizeUnits = 48,
  kPageCopies = 49,
  kDitherMatrixSize = 50,
  kDitherMatrixDepth = 51,
  kSimplexPageMode = 52,
  kDuplexPageMode = 53,
  kDuplexPageSide = 54,
  kArcDirection = 65,
  kBoundingBox = 66,
  kDashOffset = 67,
  kEllipseDimension = 68,
  kEndPoint = 69,
  kFillMode = 70,
  kLineCapStyle = 71,
  kLineJoinStyle = 72,
  kMiterLength = 73,
  kLineDashStyle = 74,
  kPenWidth = 75,
  kPoint = 76,
  kNumberOfPoints = 77,
  kSolidLine = 78,
  kStartPoint = 79,
  kPointType = 80,
  kControlPoint1 = 81,
  kControlPoint2 = 82,
  kClipRegion = 83,
  kClipMode = 84,
  kColorDepth = 98,
  kBlockHeight = 99,
  kColorMapping = 100,
  kCompressMode = 101,
  kDestinationBox = 102,
  kDestinationSize = 103,
  kPatternPersistence = 104,
  kPatternDefineID = 105,
  kSourceHeight = 107,
  kSourceWidth = 108,
  kStartLine = 109,
  kPadBytesMultiple = 110,
  kBlockByteLength = 111,
  kNumberOfScanLines = 115,
  kColorTreatment = 120,
  kCommentData = 129,
  kDataOrg = 130,
  kMeasure = 134,
  kSourceType = 136,
  kUnitsPerMeasure = 137,
  kStreamName = 139,
  kStreamDataLength = 140,
  kPCLSelectFont = 141,
  kErrorReport = 143,
  kVUExtension = 145,
  kVUDataLength = 146,
  kVUAttr1 = 147,
  kVUAttr2 = 148,
  kVUAttr3 = 149,
  kVUAttr4 = 150,
  kVUAttr5 = 151,
  kVUAttr6 = 152,
  kCharAngle = 161,
  kCharCode = 162,
  kCharDataSize = 163,
  kCharScale = 164,
  kCharShear = 165,
  kCharSize = 166,
  kFontHeaderLength = 167,
  kFontName = 168,
  kFontFormat = 169,
  kSymbolSet = 170,
  kTextData = 171,
  kCharSubModeArray = 172,
  kWritingMode = 173,
  kXSpacingData = 175,
  kYSpacingData = 176,
  kCharBoldValue = 177,
};

// Operator codes the checks refer to.
enum Op : uint8_t {
  kBeginSession = 0x41,
  kEndSession = 0x42,
  kBeginPage = 0x43,
  kEndPage = 0x44,
  kVendorUnique = 0x46,
  kComment = 0x47,
  kOpenDataSource = 0x48,
  kCloseDataSource = 0x49,
  kBeginFontHeader = 0x4F,
  kReadFontHeader = 0x50,
  kEndFontHeader = 0x51,
  kBeginChar = 0x52,
  kReadChar = 0x53,
  kEndChar = 0x54,
  kRemoveFont = 0x55,
  kSetCharAttributes = 0x56,
  kBeginStream = 0x5B,
  kReadStream = 0x5C,
  kEndStream = 0x5D,
  kExecStream = 0x5E,
  kRemoveStream = 0x5F,
  kPopGS = 0x60,
  kPushGS = 0x61,
  kSetColorSpace = 0x6A,
  kSetFont = 0x6F,
  kSetHalftoneMethod = 0x6D,
  kNewPath = 0x85,
  kPaintPath = 0x86,
  kBezierPath = 0x93,
  kBezierRelPath = 0x95,
  kLinePath = 0x9B,
  kLineRelPath = 0x9D,
  kText = 0xA8,
  kTextPath = 0xA9,
  kBeginImage = 0xB0,
  kReadImage = 0xB1,
  kEndImage = 0xB2,
  kBeginRastPattern = 0xB3,
  kReadRastPattern = 0xB4,
  kEndRastPattern = 0xB5,
  kBeginScan = 0xB6,
  kEndScan = 0xB8,
  kScanLineRel = 0xB9,
  kPassThrough = 0xBF,
};

// When an operator is followed by embedded data.
enum class DataRule : uint8_t {
  Never,
  Always,
  WhenNumberOfPoints,    // path operators given a point list
  WhenVUDataLength,      // vendor operators
  WhenDitherMatrixType,  // a downloaded dither matrix
};

// Where an operator may stand.
enum class Scope : uint8_t {
  Anywhere,  // Comment
  Session,   // inside a session, in or out of a page
  Page,      // inside a page
  Framing,   // session and page operators: checked one by one
};

struct OperatorInfo {
  uint8_t code = 0;
  const char* name = nullptr;
  std::span<const uint16_t> required;  // all of these
  std::span<const uint16_t> anyOf;     // at least one of these, when not empty
  std::span<const uint16_t> optional;  // may also stand
  DataRule data = DataRule::Never;
  Scope scope = Scope::Page;
};

// The operator with that code, or null for codes PCL XL names none.
const OperatorInfo* FindOperator(unsigned code);
const OperatorInfo* FindOperatorByName(const char* name);
// True when the operator takes that attribute.
bool OperatorTakes(const OperatorInfo& op, unsigned id);

}  // namespace pxl
