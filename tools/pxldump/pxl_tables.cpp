// The PCL XL vocabulary: tags, attributes with their value types and
// enumerations, and the operators with the attributes they take.
#include "tools/pxldump/pxl_tables.h"

#include <array>
#include <cstring>

namespace pxl {
namespace {

// Shape's enumerators as plain bytes, so that a table row can join several with |, as MediaSize
// does with kScalar | kArray. This works only while each enumerator is a separate bit.
constexpr uint8_t kScalar = static_cast<uint8_t>(Shape::Scalar);
constexpr uint8_t kXY = static_cast<uint8_t>(Shape::XY);
constexpr uint8_t kBox = static_cast<uint8_t>(Shape::Box);
constexpr uint8_t kArray = static_cast<uint8_t>(Shape::Array);
// The integer kinds of one or two bytes. The 32-bit kinds are left out, so a row that also takes
// reals adds kRL itself, as CharAngle does.
constexpr uint8_t kInts = kUB | kUS | kSS;

// Enumerations, by the names PCL XL gives their values.
constexpr EnumEntry kColorDepthValues[] = {{0, "e1Bit"}, {1, "e4Bit"}, {2, "e8Bit"}};
// The values jump from 2 to 6. EnumName compares values instead of indexing, so gaps and order do
// not matter in these lists.
constexpr EnumEntry kColorSpaceValues[] = {
    {0, "eNoColorSpace"}, {1, "eGray"}, {2, "eRGB"}, {6, "eSRGB"}, {7, "eGraySub"}};
// For attributes whose one legal value is 0: NullBrush, NullPen, SolidLine and FontFormat share
// it, so an entry added here would be accepted for all four.
constexpr EnumEntry kZeroValue[] = {{0, "0"}};
// Shared by DitherMatrixDataType and PointType.
constexpr EnumEntry kDataTypeValues[] = {
    {0, "eUByte"}, {1, "eSByte"}, {2, "eUInt16"}, {3, "eSInt16"}};
constexpr EnumEntry kOrientationValues[] = {{0, "ePortraitOrientation"},
                                            {1, "eLandscapeOrientation"},
                                            {2, "eReversePortrait"},
                                            {3, "eReverseLandscape"},
                                            {4, "eDefaultOrientation"}};
constexpr EnumEntry kTxModeValues[] = {{0, "eOpaque"}, {1, "eTransparent"}};
// Shared by Measure and CustomMediaSizeUnits.
constexpr EnumEntry kMeasureValues[] = {
    {0, "eInch"}, {1, "eMillimeter"}, {2, "eTenthsOfAMillimeter"}};
constexpr EnumEntry kSimplexValues[] = {{0, "eSimplexFrontSide"}};
constexpr EnumEntry kDuplexModeValues[] = {{0, "eDuplexHorizontalBinding"},
                                           {1, "eDuplexVerticalBinding"}};
constexpr EnumEntry kDuplexSideValues[] = {{0, "eFrontMediaSide"}, {1, "eBackMediaSide"}};
constexpr EnumEntry kArcDirectionValues[] = {{0, "eClockWise"}, {1, "eCounterClockWise"}};
// Serves ClipMode as well as FillMode, since both choose between the same two rules for what lies
// inside a path.
constexpr EnumEntry kFillModeValues[] = {{0, "eNonZeroWinding"}, {1, "eEvenOdd"}};
constexpr EnumEntry kLineCapValues[] = {
    {0, "eButtCap"}, {1, "eRoundCap"}, {2, "eSquareCap"}, {3, "eTriangleCap"}};
constexpr EnumEntry kLineJoinValues[] = {
    {0, "eMiterJoin"}, {1, "eRoundJoin"}, {2, "eBevelJoin"}, {3, "eNoJoin"}};
constexpr EnumEntry kClipRegionValues[] = {{0, "eInterior"}, {1, "eExterior"}};
constexpr EnumEntry kColorMappingValues[] = {{0, "eDirectPixel"}, {1, "eIndexedPixel"}};
// These numbers match the Compression enumeration of the row decoder, and the two must stay in
// step.
constexpr EnumEntry kCompressModeValues[] = {{0, "eNoCompression"},
                                             {1, "eRLECompression"},
                                             {2, "eJPEGCompression"},
                                             {3, "eDeltaRowCompression"}};
constexpr EnumEntry kPersistenceValues[] = {
    {0, "eTempPattern"}, {1, "ePagePattern"}, {2, "eSessionPattern"}};
constexpr EnumEntry kColorTreatmentValues[] = {
    {0, "eNoTreatment"}, {1, "eVivid"},        {2, "eScreenMatch"}, {3, "eText"},
    {4, "eOutofGamut"},  {5, "eCIELabmatch1"}, {6, "eCIELabmatch2"}};
constexpr EnumEntry kDataOrgValues[] = {{0, "eBinaryHighByteFirst"}, {1, "eBinaryLowByteFirst"}};
constexpr EnumEntry kSourceTypeValues[] = {{0, "eDefault"}};
constexpr EnumEntry kErrorReportValues[] = {
    {0, "eNoReporting"},   {1, "eBackChannel"}, {2, "eErrorPage"},         {3, "eBackChAndErrPage"},
    {4, "eNWBackChannel"}, {5, "eNWErrorPage"}, {6, "eNWBackChAndErrPage"}};
constexpr EnumEntry kWritingModeValues[] = {{0, "eHorizontal"}, {1, "eVertical"}};
// Named values of attributes that a printer may extend.
constexpr EnumEntry kMediaSizeValues[] = {
    {0, "eLetterPaper"}, {1, "eLegalPaper"}, {2, "eA4Paper"},          {3, "eExecPaper"},
    {4, "eLedgerPaper"}, {5, "eA3Paper"},    {6, "eCOM10Envelope"},    {7, "eMonarchEnvelope"},
    {8, "eC5Envelope"},  {9, "eDLEnvelope"}, {10, "eJB4Paper"},        {11, "eJB5Paper"},
    {12, "eB5Envelope"}, {13, "eB5Paper"},   {14, "eJPostcard"},       {15, "eJDoublePostcard"},
    {16, "eA5Paper"},    {17, "eA6Paper"},   {18, "eJB6Paper"},        {19, "eJIS8K"},
    {20, "eJIS16K"},     {21, "eJISExec"},   {96, "eDefaultPaperSize"}};
// Used through OPEN, so a number missing here, such as 8, has no name but is not thereby ruled
// out.
constexpr EnumEntry kMediaSourceValues[] = {
    {0, "eDefaultSource"}, {1, "eAutoSelect"},    {2, "eManualFeed"},   {3, "eMultiPurposeTray"},
    {4, "eUpperCassette"}, {5, "eLowerCassette"}, {6, "eEnvelopeTray"}, {7, "eThirdCassette"}};
constexpr EnumEntry kMediaDestinationValues[] = {
    {0, "eDefaultDestination"}, {1, "eFaceDownBin"}, {2, "eFaceUpBin"}, {3, "eJobOffsetBin"}};

// A row for a plain number or array. The empty value list makes EnumName answer null for whatever
// value it is given.
#define ATTR(id, name, shapes, kinds)  \
  AttributeInfo {                      \
    id, name, shapes, kinds, {}, false \
  }
// A row for a closed enumeration: one ubyte whose legal values are those listed. An enumeration
// that may come in another shape or be extended needs OPEN instead.
#define ENUM(id, name, values)            \
  AttributeInfo {                         \
    id, name, kScalar, kUB, values, false \
  }
// Like ENUM but with the shapes left to the row and the last member true, which marks the value
// list as open. The kind stays ubyte, so MediaSize can be a ubyte number or a ubyte array, which
// can hold a name.
#define OPEN(id, name, shapes, values)  \
  AttributeInfo {                       \
    id, name, shapes, kUB, values, true \
  }

// Each row gives the id, the name, the accepted shapes and the accepted element kinds, both as bit
// masks. Rows may stand in any order, but ids must be unique and below 256: the id index would
// keep the last of two equal ids, while the search by name stops at the first equal name. The mask
// 0x3F on the VUAttr rows sets the bits that TagKind gives for all six element types, so those
// attributes take any value tag.
const AttributeInfo kAttributes[] = {
    ENUM(kPaletteDepth, "PaletteDepth", kColorDepthValues),
    ENUM(kColorSpace, "ColorSpace", kColorSpaceValues),
    ENUM(kNullBrush, "NullBrush", kZeroValue),
    ENUM(kNullPen, "NullPen", kZeroValue),
    ATTR(kPaletteData, "PaletteData", kArray, kUB),
    ATTR(kPatternSelectID, "PatternSelectID", kScalar, kSS),
    ATTR(kGrayLevel, "GrayLevel", kScalar, kUB | kRL),
    ATTR(kRGBColor, "RGBColor", kArray, kUB | kRL),
    ATTR(kPatternOrigin, "PatternOrigin", kXY, kInts),
    ATTR(kNewDestinationSize, "NewDestinationSize", kXY, kUB | kUS),
    ATTR(kPrimaryArray, "PrimaryArray", kArray, kUB | kRL),
    ENUM(kPrimaryDepth, "PrimaryDepth", kColorDepthValues),
    ATTR(kColorimetricColorSpace, "ColorimetricColorSpace", kScalar, kUB),
    ATTR(kXYChromaticities, "XYChromaticities", kArray, kRL),
    ATTR(kWhiteReferencePoint, "WhiteReferencePoint", kArray, kRL),
    ATTR(kCRGBMinMax, "CRGBMinMax", kArray, kRL),
    ATTR(kGammaGain, "GammaGain", kArray, kRL),
    ATTR(kAllObjectTypes, "AllObjectTypes", kScalar, kUB),
    ATTR(kTextObjects, "TextObjects", kScalar, kUB),
    ATTR(kVectorObjects, "VectorObjects", kScalar, kUB),
    ATTR(kRasterObjects, "RasterObjects", kScalar, kUB),
    ATTR(kDeviceMatrix, "DeviceMatrix", kScalar, kUB),
    ENUM(kDitherMatrixDataType, "DitherMatrixDataType", kDataTypeValues),
    ATTR(kDitherOrigin, "DitherOrigin", kXY, kInts),
    OPEN(kMediaDestination, "MediaDestination", kScalar, kMediaDestinationValues),
    OPEN(kMediaSize, "MediaSize", kScalar | kArray, kMediaSizeValues),
    OPEN(kMediaSource, "MediaSource", kScalar, kMediaSourceValues),
    ATTR(kMediaType, "MediaType", kArray, kUB),
    ENUM(kOrientation, "Orientation", kOrientationValues),
    ATTR(kPageAngle, "PageAngle", kScalar, kInts),
    ATTR(kPageOrigin, "PageOrigin", kXY, kInts),
    ATTR(kPageScale, "PageScale", kXY, kUB | kUS | kRL),
    ATTR(kROP3, "ROP3", kScalar, kUB),
    ENUM(kTxMode, "TxMode", kTxModeValues),
    ATTR(kCustomMediaSize, "CustomMediaSize", kXY, kUB | kUS | kRL),
    ENUM(kCustomMediaSizeUnits, "CustomMediaSizeUnits", kMeasureValues),
    ATTR(kPageCopies, "PageCopies", kScalar, kUB | kUS),
    ATTR(kDitherMatrixSize, "DitherMatrixSize", kXY, kUB | kUS),
    ENUM(kDitherMatrixDepth, "DitherMatrixDepth", kColorDepthValues),
    ENUM(kSimplexPageMode, "SimplexPageMode", kSimplexValues),
    ENUM(kDuplexPageMode, "DuplexPageMode", kDuplexModeValues),
    ENUM(kDuplexPageSide, "DuplexPageSide", kDuplexSideValues),
    ENUM(kArcDirection, "ArcDirection", kArcDirectionValues),
    ATTR(kBoundingBox, "BoundingBox", kBox, kInts),
    ATTR(kDashOffset, "DashOffset", kScalar, kInts),
    ATTR(kEllipseDimension, "EllipseDimension", kXY, kUB | kUS),
    ATTR(kEndPoint, "EndPoint", kXY, kInts),
    ENUM(kFillMode, "FillMode", kFillModeValues),
    ENUM(kLineCapStyle, "LineCapStyle", kLineCapValues),
    ENUM(kLineJoinStyle, "LineJoinStyle", kLineJoinValues),
    ATTR(kMiterLength, "MiterLength", kScalar, kUB | kUS),
    ATTR(kLineDashStyle, "LineDashStyle", kArray, kInts),
    ATTR(kPenWidth, "PenWidth", kScalar, kUB | kUS),
    ATTR(kPoint, "Point", kXY, kInts),
    ATTR(kNumberOfPoints, "NumberOfPoints", kScalar, kUB | kUS),
    ENUM(kSolidLine, "SolidLine", kZeroValue),
    ATTR(kStartPoint, "StartPoint", kXY, kInts),
    ENUM(kPointType, "PointType", kDataTypeValues),
    ATTR(kControlPoint1, "ControlPoint1", kXY, kInts),
    ATTR(kControlPoint2, "ControlPoint2", kXY, kInts),
    ENUM(kClipRegion, "ClipRegion", kClipRegionValues),
    ENUM(kClipMode, "ClipMode", kFillModeValues),
    ENUM(kColorDepth, "ColorDepth", kColorDepthValues),
    ATTR(kBlockHeight, "BlockHeight", kScalar, kUB | kUS),
    ENUM(kColorMapping, "ColorMapping", kColorMappingValues),
    ENUM(kCompressMode, "CompressMode", kCompressModeValues),
    ATTR(kDestinationBox, "DestinationBox", kBox, kUB | kUS),
    ATTR(kDestinationSize, "DestinationSize", kXY, kUB | kUS),
    ENUM(kPatternPersistence, "PatternPersistence", kPersistenceValues),
    ATTR(kPatternDefineID, "PatternDefineID", kScalar, kSS),
    ATTR(kSourceHeight, "SourceHeight", kScalar, kUB | kUS),
    ATTR(kSourceWidth, "SourceWidth", kScalar, kUB | kUS),
    ATTR(kStartLine, "StartLine", kScalar, kUB | kUS),
    ATTR(kPadBytesMultiple, "PadBytesMultiple", kScalar, kUB),
    ATTR(kBlockByteLength, "BlockByteLength", kScalar, kUB | kUS | kUL),
    ATTR(kNumberOfScanLines, "NumberOfScanLines", kScalar, kUB | kUS),
    ENUM(kColorTreatment, "ColorTreatment", kColorTreatmentValues),
    ATTR(kCommentData, "CommentData", kArray, kUB | kUS),
    ENUM(kDataOrg, "DataOrg", kDataOrgValues),
    ENUM(kMeasure, "Measure", kMeasureValues),
    ENUM(kSourceType, "SourceType", kSourceTypeValues),
    ATTR(kUnitsPerMeasure, "UnitsPerMeasure", kXY, kUB | kUS | kRL),
    ATTR(kStreamName, "StreamName", kArray, kUB | kUS),
    ATTR(kStreamDataLength, "StreamDataLength", kScalar, kUB | kUS | kUL),
    ATTR(kPCLSelectFont, "PCLSelectFont", kArray, kUB),
    ENUM(kErrorReport, "ErrorReport", kErrorReportValues),
    ATTR(kVUExtension, "VUExtension", kScalar, kUL),
    ATTR(kVUDataLength, "VUDataLength", kScalar, kUB | kUS | kUL),
    ATTR(kVUAttr1, "VUAttr1", kScalar | kXY | kBox | kArray, 0x3F),
    ATTR(kVUAttr2, "VUAttr2", kScalar | kXY | kBox | kArray, 0x3F),
    ATTR(kVUAttr3, "VUAttr3", kScalar | kXY | kBox | kArray, 0x3F),
    ATTR(kVUAttr4, "VUAttr4", kScalar | kXY | kBox | kArray, 0x3F),
    ATTR(kVUAttr5, "VUAttr5", kScalar | kXY | kBox | kArray, 0x3F),
    ATTR(kVUAttr6, "VUAttr6", kScalar | kXY | kBox | kArray, 0x3F),
    ATTR(kCharAngle, "CharAngle", kScalar, kInts | kRL),
    ATTR(kCharCode, "CharCode", kScalar, kUB | kUS),
    ATTR(kCharDataSize, "CharDataSize", kScalar, kUB | kUS | kUL),
    ATTR(kCharScale, "CharScale", kXY, kUB | kUS | kRL),
    ATTR(kCharShear, "CharShear", kXY, kInts | kRL),
    ATTR(kCharSize, "CharSize", kScalar, kUB | kUS | kRL),
    ATTR(kFontHeaderLength, "FontHeaderLength", kScalar, kUB | kUS),
    ATTR(kFontName, "FontName", kArray, kUB | kUS),
    ENUM(kFontFormat, "FontFormat", kZeroValue),
    ATTR(kSymbolSet, "SymbolSet", kScalar, kUB | kUS),
    ATTR(kTextData, "TextData", kArray, kUB | kUS),
    ATTR(kCharSubModeArray, "CharSubModeArray", kArray, kUB),
    ENUM(kWritingMode, "WritingMode", kWritingModeValues),
    ATTR(kXSpacingData, "XSpacingData", kArray, kInts),
    ATTR(kYSpacingData, "YSpacingData", kArray, kInts),
    ATTR(kCharBoldValue, "CharBoldValue", kScalar, kRL),
};

#undef ATTR
#undef ENUM
#undef OPEN

// One lookup table by id for the parser's hot path.
struct AttributeIndex {
  // Value-initialised to null, which is how an id without a row is told from a known one.
  std::array<const AttributeInfo*, 256> byId{};
  AttributeIndex() {
    // Stores pointers into kAttributes itself, so what a lookup returns stays valid for the life
    // of the program. The subscript is not checked, hence the limit of 255 on ids.
    for (const auto& info : kAttributes) byId[info.id] = &info;
  }
};
const AttributeIndex& Attributes() {
  // Built once, on the first call; the language guarantees a single construction even if several
  // threads arrive together.
  static const AttributeIndex index;
  return index;
}

// Attribute lists of the operators.
constexpr uint16_t kNoAttributes[] = {0};
// C++ has no arrays of length zero, so the empty list is a view of length 0 over a one-element
// array. The 0 in that array is never seen as an attribute id.
constexpr std::span<const uint16_t> kEmpty{kNoAttributes, 0};
// The optional list of SetNeutralAxis, SetColorTrapping and SetAdaptiveHalftoning. An operator row
// holds one span per list and spans cannot be joined, so the lists of SetColorTreatment and
// SetHalftoneMethod repeat these four ids; a change here has to be made there too.
constexpr uint16_t kObjectTypes[] = {kAllObjectTypes, kTextObjects, kVectorObjects, kRasterObjects};
// The suffix tells which column of the operator table a list is for: Req for required, AnyOf for
// alternatives, Opt for optional. The Only lists hold a single id and serve as required lists.
constexpr uint16_t kBeginSessionReq[] = {kMeasure, kUnitsPerMeasure};
constexpr uint16_t kBeginSessionOpt[] = {kErrorReport};
constexpr uint16_t kBeginPageReq[] = {kOrientation};
// A list can say that an attribute may appear, not that it depends on another. That
// CustomMediaSize goes with CustomMediaSizeUnits, or DuplexPageSide with DuplexPageMode, cannot be
// read from it.
constexpr uint16_t kBeginPageOpt[] = {kMediaSource,          kMediaSize,        kCustomMediaSize,
                                      kCustomMediaSizeUnits, kSimplexPageMode,  kDuplexPageMode,
                                      kDuplexPageSide,       kMediaDestination, kMediaType};
constexpr uint16_t kEndPageOpt[] = {kPageCopies};
constexpr uint16_t kVendorReq[] = {kVUExtension};
// VUDataLength is optional because a vendor operator may come without embedded data; the
// operator's data rule is tied to this attribute.
constexpr uint16_t kVendorOpt[] = {kVUDataLength, kVUAttr1, kVUAttr2, kVUAttr3,
                                   kVUAttr4,      kVUAttr5, kVUAttr6};
constexpr uint16_t kCommentOpt[] = {kCommentData};
constexpr uint16_t kOpenDataSourceReq[] = {kSourceType, kDataOrg};
constexpr uint16_t kBeginFontHeaderReq[] = {kFontName, kFontFormat};
constexpr uint16_t kReadFontHeaderReq[] = {kFontHeaderLength};
// Shared by BeginChar and RemoveFont, so an attribute added here would become required for both.
constexpr uint16_t kFontNameOnly[] = {kFontName};
constexpr uint16_t kReadCharReq[] = {kCharCode, kCharDataSize};
constexpr uint16_t kWritingModeOnly[] = {kWritingMode};
constexpr uint16_t kColorTreatmentOpt[] = {kColorTreatment, kAllObjectTypes, kTextObjects,
                                           kVectorObjects, kRasterObjects};
constexpr uint16_t kStreamNameOnly[] = {kStreamName};
constexpr uint16_t kStreamDataLengthOnly[] = {kStreamDataLength};
constexpr uint16_t kClipRegionOnly[] = {kClipRegion};
// Differs from the pen's list only in the last id: NullBrush belongs to SetBrushSource and NullPen
// to SetPenSource, and OperatorTakes refuses the one for the other.
constexpr uint16_t kBrushAnyOf[] = {kRGBColor, kGrayLevel, kPrimaryArray, kPatternSelectID,
                                    kNullBrush};
constexpr uint16_t kPenAnyOf[] = {kRGBColor, kGrayLevel, kPrimaryArray, kPatternSelectID, kNullPen};
// Shared by the brush and the pen. The lists do not tie PatternOrigin and NewDestinationSize to
// PatternSelectID, or PrimaryDepth to PrimaryArray.
constexpr uint16_t kSourceOpt[] = {kPatternOrigin, kNewDestinationSize, kPrimaryDepth};
constexpr uint16_t kCharAngleOnly[] = {kCharAngle};
constexpr uint16_t kCharScaleOnly[] = {kCharScale};
constexpr uint16_t kCharShearOnly[] = {kCharShear};
constexpr uint16_t kClipRectangleReq[] = {kClipRegion, kBoundingBox};
// Everything is optional here, so SetColorSpace without attributes also fits its row.
constexpr uint16_t kColorSpaceOpt[] = {
    kColorSpace,       kPaletteDepth,        kPaletteData, kColorimetricColorSpace,
    kXYChromaticities, kWhiteReferencePoint, kCRGBMinMax,  kGammaGain};
constexpr uint16_t kPointOnly[] = {kPoint};
constexpr uint16_t kHalftoneOpt[] = {kDeviceMatrix,     kDitherOrigin,      kDitherMatrixDataType,
                                     kDitherMatrixSize, kDitherMatrixDepth, kAllObjectTypes,
                                     kTextObjects,      kVectorObjects,     kRasterObjects};
constexpr uint16_t kFillModeOnly[] = {kFillMode};
// A font is chosen by name or by a PCL selection string. CharSize and SymbolSet cannot be in the
// required list, or a SetFont with PCLSelectFont alone would not fit its row.
constexpr uint16_t kSetFontAnyOf[] = {kFontName, kPCLSelectFont};
constexpr uint16_t kSetFontOpt[] = {kCharSize, kSymbolSet};
// SolidLine is the alternative to a dash pattern; DashOffset is accepted beside either, as the
// lists cannot link it to LineDashStyle.
constexpr uint16_t kLineDashAnyOf[] = {kLineDashStyle, kSolidLine};
constexpr uint16_t kLineDashOpt[] = {kDashOffset};
constexpr uint16_t kLineCapOnly[] = {kLineCapStyle};
constexpr uint16_t kLineJoinOnly[] = {kLineJoinStyle};
constexpr uint16_t kMiterOnly[] = {kMiterLength};
constexpr uint16_t kPageOriginOnly[] = {kPageOrigin};
constexpr uint16_t kPageAngleOnly[] = {kPageAngle};
// The scale comes either as a factor or as a measure; UnitsPerMeasure, which goes with the
// measure, can only be listed as optional.
constexpr uint16_t kPageScaleAnyOf[] = {kPageScale, kMeasure};
constexpr uint16_t kPageScaleOpt[] = {kUnitsPerMeasure};
constexpr uint16_t kTxModeOnly[] = {kTxMode};
constexpr uint16_t kPenWidthOnly[] = {kPenWidth};
constexpr uint16_t kROPOnly[] = {kROP3};
constexpr uint16_t kBoldOnly[] = {kCharBoldValue};
constexpr uint16_t kClipModeOnly[] = {kClipMode};
constexpr uint16_t kSubModeOnly[] = {kCharSubModeArray};
// Shared with Chord, ChordPath, Pie and PiePath. ArcDirection is kept in a list of its own because
// ArcPath alone takes it.
constexpr uint16_t kArcReq[] = {kBoundingBox, kStartPoint, kEndPoint};
constexpr uint16_t kArcOpt[] = {kArcDirection};
// Covers the two forms of a Bezier operator: one curve given by ControlPoint1, ControlPoint2 and
// EndPoint, or NumberOfPoints and PointType with the points as embedded data. One id from each
// form stands here as its marker, and the rest are optional since each belongs to one form only.
constexpr uint16_t kBezierAnyOf[] = {kControlPoint1, kNumberOfPoints};
constexpr uint16_t kBezierOpt[] = {kControlPoint2, kEndPoint, kPointType};
// The same two forms as for Bezier paths: a single line to EndPoint, or NumberOfPoints with the
// points in the embedded data.
constexpr uint16_t kLineAnyOf[] = {kEndPoint, kNumberOfPoints};
constexpr uint16_t kLineOpt[] = {kPointType};
constexpr uint16_t kBoxOnly[] = {kBoundingBox};
constexpr uint16_t kRoundRectReq[] = {kBoundingBox, kEllipseDimension};
constexpr uint16_t kTextReq[] = {kTextData};
constexpr uint16_t kTextOpt[] = {kXSpacingData, kYSpacingData};
constexpr uint16_t kBeginImageReq[] = {kColorMapping, kColorDepth, kSourceWidth, kSourceHeight};
// An image takes a size or a box as its destination. A raster pattern has no such choice: its
// required list names DestinationSize, and DestinationBox is refused.
constexpr uint16_t kBeginImageAnyOf[] = {kDestinationSize, kDestinationBox};
// Shared, like the optional list below, by ReadImage and ReadRastPattern, so the blocks of images
// and patterns are described in the same way.
constexpr uint16_t kReadImageReq[] = {kStartLine, kBlockHeight, kCompressMode};
constexpr uint16_t kReadImageOpt[] = {kPadBytesMultiple, kBlockByteLength};
constexpr uint16_t kBeginPatternReq[] = {kColorMapping,      kColorDepth,      kSourceWidth,
                                         kSourceHeight,      kDestinationSize, kPatternDefineID,
                                         kPatternPersistence};
constexpr uint16_t kScanLinesOpt[] = {kNumberOfScanLines};

// The rule and the scope are given as bare enumerator names, which the macro qualifies; a misspelt
// one does not compile. The three lists are passed by position and have the same type, so swapping
// two of them compiles without complaint.
#define OPS(code, name, req, any, opt, data, scope)         \
  OperatorInfo {                                            \
    code, name, req, any, opt, DataRule::data, Scope::scope \
  }
// A one-letter alias of kEmpty that keeps the table rows short.
const std::span<const uint16_t> E = kEmpty;

// The columns are code, name, required list, any-of list, optional list, data rule and scope.
// Codes must be unique, as the index keeps the last of two equal ones; codes without a row, such
// as 0x45 or 0x87, are looked up as null. The When rules cover operators that carry embedded data
// in one of their forms only: LinePath has it with NumberOfPoints but not with EndPoint. Comment
// is the one operator with the scope Anywhere.
const OperatorInfo kOperators[] = {
    OPS(0x41, "BeginSession", kBeginSessionReq, E, kBeginSessionOpt, Never, Framing),
    OPS(0x42, "EndSession", E, E, E, Never, Framing),
    OPS(0x43, "BeginPage", kBeginPageReq, E, kBeginPageOpt, Never, Framing),
    OPS(0x44, "EndPage", E, E, kEndPageOpt, Never, Framing),
    OPS(0x46, "VendorUnique", kVendorReq, E, kVendorOpt, WhenVUDataLength, Session),
    OPS(0x47, "Comment", E, E, kCommentOpt, Never, Anywhere),
    OPS(0x48, "OpenDataSource", kOpenDataSourceReq, E, E, Never, Framing),
    OPS(0x49, "CloseDataSource", E, E, E, Never, Framing),
    OPS(0x4F, "BeginFontHeader", kBeginFontHeaderReq, E, E, Never, Session),
    OPS(0x50, "ReadFontHeader", kReadFontHeaderReq, E, E, Always, Session),
    OPS(0x51, "EndFontHeader", E, E, E, Never, Session),
    OPS(0x52, "BeginChar", kFontNameOnly, E, E, Never, Session),
    OPS(0x53, "ReadChar", kReadCharReq, E, E, Always, Session),
    OPS(0x54, "EndChar", E, E, E, Never, Session),
    OPS(0x55, "RemoveFont", kFontNameOnly, E, E, Never, Session),
    OPS(0x56, "SetCharAttributes", kWritingModeOnly, E, E, Never, Page),
    OPS(0x57, "SetDefaultGS", E, E, E, Never, Page),
    OPS(0x58, "SetColorTreatment", E, E, kColorTreatmentOpt, Never, Page),
    OPS(0x5B, "BeginStream", kStreamNameOnly, E, E, Never, Session),
    OPS(0x5C, "ReadStream", kStreamDataLengthOnly, E, E, Always, Session),
    OPS(0x5D, "EndStream", E, E, E, Never, Session),
    OPS(0x5E, "ExecStream", kStreamNameOnly, E, E, Never, Page),
    OPS(0x5F, "RemoveStream", kStreamNameOnly, E, E, Never, Session),
    OPS(0x60, "PopGS", E, E, E, Never, Page),
    OPS(0x61, "PushGS", E, E, E, Never, Page),
    OPS(0x62, "SetClipReplace", kClipRegionOnly, E, E, Never, Page),
    OPS(0x63, "SetBrushSource", E, kBrushAnyOf, kSourceOpt, Never, Page),
    OPS(0x64, "SetCharAngle", kCharAngleOnly, E, E, Never, Page),
    OPS(0x65, "SetCharScale", kCharScaleOnly, E, E, Never, Page),
    OPS(0x66, "SetCharShear", kCharShearOnly, E, E, Never, Page),
    OPS(0x67, "SetClipIntersect", kClipRegionOnly, E, E, Never, Page),
    OPS(0x68, "SetClipRectangle", kClipRectangleReq, E, E, Never, Page),
    OPS(0x69, "SetClipToPage", E, E, E, Never, Page),
    OPS(0x6A, "SetColorSpace", E, E, kColorSpaceOpt, Never, Page),
    OPS(0x6B, "SetCursor", kPointOnly, E, E, Never, Page),
    OPS(0x6C, "SetCursorRel", kPointOnly, E, E, Never, Page),
    OPS(0x6D, "SetHalftoneMethod", E, E, kHalftoneOpt, WhenDitherMatrixType, Page),
    OPS(0x6E, "SetFillMode", kFillModeOnly, E, E, Never, Page),
    OPS(0x6F, "SetFont", E, kSetFontAnyOf, kSetFontOpt, Never, Page),
    OPS(0x70, "SetLineDash", E, kLineDashAnyOf, kLineDashOpt, Never, Page),
    OPS(0x71, "SetLineCap", kLineCapOnly, E, E, Never, Page),
    OPS(0x72, "SetLineJoin", kLineJoinOnly, E, E, Never, Page),
    OPS(0x73, "SetMiterLimit", kMiterOnly, E, E, Never, Page),
    OPS(0x74, "SetPageDefaultCTM", E, E, E, Never, Page),
    OPS(0x75, "SetPageOrigin", kPageOriginOnly, E, E, Never, Page),
    OPS(0x76, "SetPageRotation", kPageAngleOnly, E, E, Never, Page),
    OPS(0x77, "SetPageScale", E, kPageScaleAnyOf, kPageScaleOpt, Never, Page),
    OPS(0x78, "SetPaintTxMode", kTxModeOnly, E, E, Never, Page),
    OPS(0x79, "SetPenSource", E, kPenAnyOf, kSourceOpt, Never, Page),
    OPS(0x7A, "SetPenWidth", kPenWidthOnly, E, E, Never, Page),
    OPS(0x7B, "SetROP", kROPOnly, E, E, Never, Page),
    OPS(0x7C, "SetSourceTxMode", kTxModeOnly, E, E, Never, Page),
    OPS(0x7D, "SetCharBoldValue", kBoldOnly, E, E, Never, Page),
    OPS(0x7E, "SetNeutralAxis", E, E, kObjectTypes, Never, Page),
    OPS(0x7F, "SetClipMode", kClipModeOnly, E, E, Never, Page),
    OPS(0x80, "SetPathToClip", E, E, E, Never, Page),
    OPS(0x81, "SetCharSubMode", kSubModeOnly, E, E, Never, Page),
    OPS(0x82, "BeginUserDefinedLineCap", E, E, E, Never, Page),
    OPS(0x83, "EndUserDefinedLineCap", E, E, E, Never, Page),
    OPS(0x84, "CloseSubPath", E, E, E, Never, Page),
    OPS(0x85, "NewPath", E, E, E, Never, Page),
    OPS(0x86, "PaintPath", E, E, E, Never, Page),
    OPS(0x91, "ArcPath", kArcReq, E, kArcOpt, Never, Page),
    OPS(0x92, "SetColorTrapping", E, E, kObjectTypes, Never, Page),
    OPS(0x93, "BezierPath", E, kBezierAnyOf, kBezierOpt, WhenNumberOfPoints, Page),
    OPS(0x94, "SetAdaptiveHalftoning", E, E, kObjectTypes, Never, Page),
    OPS(0x95, "BezierRelPath", E, kBezierAnyOf, kBezierOpt, WhenNumberOfPoints, Page),
    OPS(0x96, "Chord", kArcReq, E, E, Never, Page),
    OPS(0x97, "ChordPath", kArcReq, E, E, Never, Page),
    OPS(0x98, "Ellipse", kBoxOnly, E, E, Never, Page),
    OPS(0x99, "EllipsePath", kBoxOnly, E, E, Never, Page),
    OPS(0x9B, "LinePath", E, kLineAnyOf, kLineOpt, WhenNumberOfPoints, Page),
    OPS(0x9D, "LineRelPath", E, kLineAnyOf, kLineOpt, WhenNumberOfPoints, Page),
    OPS(0x9E, "Pie", kArcReq, E, E, Never, Page),
    OPS(0x9F, "PiePath", kArcReq, E, E, Never, Page),
    OPS(0xA0, "Rectangle", kBoxOnly, E, E, Never, Page),
    OPS(0xA1, "RectanglePath", kBoxOnly, E, E, Never, Page),
    OPS(0xA2, "RoundRectangle", kRoundRectReq, E, E, Never, Page),
    OPS(0xA3, "RoundRectanglePath", kRoundRectReq, E, E, Never, Page),
    OPS(0xA8, "Text", kTextReq, E, kTextOpt, Never, Page),
    OPS(0xA9, "TextPath", kTextReq, E, kTextOpt, Never, Page),
    OPS(0xB0, "BeginImage", kBeginImageReq, kBeginImageAnyOf, E, Never, Page),
    OPS(0xB1, "ReadImage", kReadImageReq, E, kReadImageOpt, Always, Page),
    OPS(0xB2, "EndImage", E, E, E, Never, Page),
    OPS(0xB3, "BeginRastPattern", kBeginPatternReq, E, E, Never, Page),
    OPS(0xB4, "ReadRastPattern", kReadImageReq, E, kReadImageOpt, Always, Page),
    OPS(0xB5, "EndRastPattern", E, E, E, Never, Page),
    OPS(0xB6, "BeginScan", E, E, E, Never, Page),
    OPS(0xB8, "EndScan", E, E, E, Never, Page),
    OPS(0xB9, "ScanLineRel", E, E, kScanLinesOpt, Always, Page),
    OPS(0xBF, "PassThrough", E, E, E, Always, Page),
};
#undef OPS

// The counterpart of AttributeIndex for operator codes: 256 slots, null where no operator has the
// code, the others pointing into kOperators.
struct OperatorIndex {
  std::array<const OperatorInfo*, 256> byCode{};
  OperatorIndex() {
    for (const auto& info : kOperators) byCode[info.code] = &info;
  }
};
const OperatorIndex& Operators() {
  static const OperatorIndex index;
  return index;
}

// A linear search is enough, as the longest list above has nine ids. An empty list answers false,
// so a row's unused columns need no special case.
bool Contains(std::span<const uint16_t> list, unsigned id) {
  for (uint16_t entry : list)
    if (entry == id) return true;
  return false;
}

}  // namespace

// Accepts 0xC0 to 0xC5 and 0xC8 to 0xCD, 0xD0 to 0xD5, and 0xE0 to 0xE5. The high nibble gives the
// group (single values and arrays, pairs, boxes) and the low nibble the element type.
bool IsValueTag(uint8_t tag) {
  unsigned low = tag & 0x0F;
  switch (tag & 0xF0) {
    case 0xC0:
      // In this group bit 3 marks an array of the type in the lower three bits: 0xC1 is a uint16
      // and 0xC9 a uint16 array. Types 6 and 7 do not exist, which leaves the holes at 0xC6, 0xC7,
      // 0xCE and 0xCF.
      return low <= 5 || (low >= 8 && low <= 13);
    case 0xD0:
    case 0xE0:
      return low <= 5;
    default:
      return false;
  }
}

// Meant for tags that IsValueTag accepts; other bytes get a shape too, as 0x00 gives Scalar. The
// pair and box groups must be tested first, because the array test looks at the low nibble alone.
Shape TagShape(uint8_t tag) {
  if ((tag & 0xF0) == 0xD0) return Shape::XY;
  if ((tag & 0xF0) == 0xE0) return Shape::Box;
  if ((tag & 0x0F) >= 8) return Shape::Array;
  return Shape::Scalar;
}

uint8_t TagKind(uint8_t tag) {
  // Dropping bit 3 gives an array the same kind as its single value: 0xC1, 0xC9, 0xD1 and 0xE1 all
  // yield 1 << 1 = 2. That is why an attribute row needs one kind mask for all its shapes. The
  // mask with 7 also keeps the shifted bit within a byte.
  return static_cast<uint8_t>(1u << ((tag & 0x0F) & 7));
}

// Bytes per element, for a single kind bit as TagKind returns it. A joined mask such as kUB | kUS
// matches no case and falls to 4, the size of the 32-bit integers and reals.
unsigned KindSize(uint8_t kind) {
  switch (kind) {
    case kUB:
      return 1;
    case kUS:
    case kSS:
      return 2;
    default:
      return 4;
  }
}

// Elements in one value of the shape; times KindSize this gives the value's bytes, so a uint16 box
// takes 4 * 2 = 8. An array's length is not part of its tag, so the 1 it gets here is not its
// element count.
unsigned ShapeCount(Shape shape) {
  switch (shape) {
    case Shape::XY:
      return 2;
    case Shape::Box:
      return 4;
    default:
      return 1;
  }
}

const char* TagName(uint8_t tag) {
  // This test also keeps the subscripts below in range: without it a tag such as 0x20 would index
  // outside the table.
  if (!IsValueTag(tag)) return nullptr;
  // One row for each high nibble and one column for each low nibble. Only the first row has
  // arrays, in columns 8 to 13; the columns that the shorter rows leave out are null.
  static const char* const kNames[3][14] = {
      {"ubyte", "uint16", "uint32", "sint16", "sint32", "real32", nullptr, nullptr, "ubyte_array",
       "uint16_array", "uint32_array", "sint16_array", "sint32_array", "real32_array"},
      {"ubyte_xy", "uint16_xy", "uint32_xy", "sint16_xy", "sint32_xy", "real32_xy"},
      {"ubyte_box", "uint16_box", "uint32_box", "sint16_box", "sint32_box", "real32_box"}};
  // For 0xD3 this is row 0x0D - 0x0C = 1, column 3: sint16_xy.
  return kNames[((tag >> 4) & 0x0F) - 0x0C][tag & 0x0F];
}

// NUL, the controls from tab to carriage return, and space. NUL counts as white space here, unlike
// in C's isspace.
bool IsWhitespace(uint8_t byte) {
  return byte == 0x00 || (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// The parameter is wider than a byte because Attribute::id has 16 bits; ids from 256 up get null
// like unlisted ones, and callers must test for it.
const AttributeInfo* FindAttribute(unsigned id) {
  return id < 256 ? Attributes().byId[id] : nullptr;
}

// Null means that the row lists no such value. For a row made with ATTR this says nothing about
// the value being legal, and for one made with OPEN it may be a printer's own.
const char* EnumName(const AttributeInfo& info, unsigned value) {
  for (const auto& entry : info.values)
    if (entry.value == value) return entry.name;
  return nullptr;
}

// Walks the whole table instead of using an index, so it suits occasional lookups rather than one
// per attribute read. The match is exact, including case, and name must not be null.
const AttributeInfo* FindAttributeByName(const char* name) {
  for (const auto& info : kAttributes)
    if (std::strcmp(info.name, name) == 0) return &info;
  return nullptr;
}

// Null for a code that no row defines, and so also what Item::info() returns for such an operator.
const OperatorInfo* FindOperator(unsigned code) {
  return code < 256 ? Operators().byCode[code] : nullptr;
}

// The same exact, case-sensitive search as for attribute names, over the operator table; again
// name must not be null.
const OperatorInfo* FindOperatorByName(const char* name) {
  for (const auto& info : kOperators)
    if (std::strcmp(info.name, name) == 0) return &info;
  return nullptr;
}

// Tells whether the operator may carry the attribute at all, whichever list it is in. It does not
// tell whether the required ones are present or whether one of the alternatives was given; that
// takes the whole attribute list of an item.
bool OperatorTakes(const OperatorInfo& op, unsigned id) {
  return Contains(op.required, id) || Contains(op.anyOf, id) || Contains(op.optional, id);
}

}  // namespace pxl
