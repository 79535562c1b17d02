// The structure check, operator by operator.
#include "tools/pxldump/pxl_check.h"

#include <cmath>

namespace pxl {
namespace {

// Checks a job as a state machine fed by the reader's callbacks. For an operator, onItem runs the
// attribute, data and place checks and then apply, which moves the state that later place checks
// depend on. Embedded data follows through onData to the row decoder, the font header reader or a
// small character buffer, and onItemEnd closes that data before the next operator. onEnd judges
// what is still open. The first fault is kept, and from then on the callbacks return false to stop
// the reading.
constexpr size_t kMaxGraphicsDepth = 1024;
// Bounds on what a session's font list may hold, so that a stream of endless
// downloads is refused rather than read into all memory.
constexpr size_t kMaxFonts = 1 << 16;
// Bounds the sum of the name lengths in one session, 16777216 bytes, since a limit on the number
// of fonts alone would leave long names unbounded.
constexpr size_t kMaxFontNameBytes = size_t{1} << 24;

std::string AttrName(unsigned id) {
  const AttributeInfo* info = FindAttribute(id);
  return info != nullptr ? info->name : "attribute " + std::to_string(id);
}

// Both masks are read bit by bit, shapes in the outer loop. For example, shapes 3 and kinds 3 give
// "ubyte, uint16, ubyte_xy, uint16_xy".
std::string TypeList(uint8_t shapes, uint8_t kinds) {
  static const char* const kKind[] = {"ubyte", "uint16", "uint32", "sint16", "sint32", "real32"};
  static const char* const kShape[] = {"", "_xy", "_box", "_array"};
  std::string out;
  for (unsigned s = 0; s < 4; ++s) {
    if ((shapes & (1u << s)) == 0) continue;
    for (unsigned k = 0; k < 6; ++k) {
      if ((kinds & (1u << k)) == 0) continue;
      if (!out.empty()) out += ", ";
      out += std::string(kKind[k]) + kShape[s];
    }
  }
  return out;
}

// A missing attribute or element counts as 0, so callers may pass the result of find straight in;
// where absence matters they have to test the pointer themselves.
uint64_t Integer(const Attribute* attribute, size_t i = 0) {
  if (attribute == nullptr || attribute->value.size() <= i) return 0;
  double v = attribute->value[i];
  return Whole(v);
}

// Gives the samples of one pixel or palette entry: 3 for colour spaces 2 and 6, 1 for any other
// number.
unsigned SamplesOf(unsigned colorSpace) {
  return colorSpace == 2 || colorSpace == 6 ? 3 : 1;
}

}  // namespace

// The sink may be null, and calls to it are guarded for that. It is not owned and has to outlive
// the reading.
Checker::Checker(CheckOptions options, ImageSink* images) : options_(options), sink_(images) {}

// Keeps the first fault and ignores later ones, so the reported offset is where the trouble began.
// The constant false lets a check fail and return in one statement.
bool Checker::fail(uint64_t offset, std::string message) {
  if (!failed_) fault_ = {offset, std::move(message)};
  failed_ = true;
  return false;
}

bool Checker::onItem(const Item& item) {
  if (failed_) return false;
  // Taken before anyItem_ is set; afterwards the first item could not be told from the others, and
  // framed_ depends on that.
  bool first = !anyItem_;
  anyItem_ = true;
  switch (item.kind) {
    case ItemKind::Uel:
      if (first) framed_ = true;
      sawUel_ = true;
      // An open session implies sessionDone_ is false in a well-ordered stream, so this test comes
      // before the next one to give the more exact message.
      if (inStream_ && session_)
        return fail(item.offset, page_ ? "a universal exit inside an open page"
                                       : "a universal exit inside an open session");
      if (inStream_ && !sessionDone_)
        return fail(item.offset, "a universal exit ends a PCL XL stream without a session");
      // Leaving the stream means that operators are refused until another stream header arrives,
      // while PJL lines may follow.
      inStream_ = false;
      lastWasUel_ = true;
      return true;
    case ItemKind::Pjl:
      if (!sawUel_) return fail(item.offset, "a PJL line before the universal exit");
      lastWasUel_ = false;
      return true;
    case ItemKind::StreamHeader: {
      // The class is held as one number, major times ten plus minor, so 2.1 becomes 21 and can be
      // compared with the minimum a compression needs.
      unsigned cls = item.classMajor * 10 + item.classMinor;
      if (cls != 10 && cls != 11 && cls != 20 && cls != 21 && cls != 30)
        return fail(item.offset, "unknown protocol class " + std::to_string(item.classMajor) + "." +
                                     std::to_string(item.classMinor));
      protocolClass_ = cls;
      inStream_ = true;
      // Allows a session in the new stream; without this, a second stream in the job would be
      // refused as coming after EndSession.
      sessionDone_ = false;
      lastWasUel_ = false;
      ++summary_.streams;
      return true;
    }
    case ItemKind::Operator:
      break;
  }
  lastWasUel_ = false;
  ++summary_.operators;
  const OperatorInfo* op = item.info();
  if (op == nullptr) return fail(item.opOffset, "unknown operator");
  // The order matters: apply changes state, so it runs after the three checks have passed, and it
  // may count on the attributes the operator's table entry requires.
  return checkAttributes(item, *op) && checkData(item, *op) && checkPlace(item, *op) &&
         apply(item, *op);
}

bool Checker::checkAttributes(const Item& item, const OperatorInfo& op) {
  const auto& list = item.attributes;
  for (size_t i = 0; i < list.size(); ++i) {
    const Attribute& attribute = list[i];
    const AttributeInfo* info = FindAttribute(attribute.id);
    if (info == nullptr)
      return fail(attribute.offset, "unknown attribute id " + std::to_string(attribute.id));
    const Value& value = attribute.value;
    // Both have to match, shape and element kind, each as a bit in the mask of what the attribute
    // allows.
    if ((info->shapes & static_cast<uint8_t>(value.shape())) == 0 ||
        (info->kinds & value.kind()) == 0)
      return fail(attribute.offset, std::string(info->name) + " of type " + TagName(value.tag) +
                                        " (" + TypeList(info->shapes, info->kinds) + " expected)");
    // Named values are checked for scalars alone, and not where the table marks the attribute as
    // open to any value.
    if (!info->values.empty() && !info->anyValue && value.shape() == Shape::Scalar &&
        EnumName(*info, static_cast<unsigned>(Whole(value[0], 0xFFFFFFFF))) == nullptr)
      return fail(attribute.offset, std::string(info->name) + " value " +
                                        std::to_string(Whole(value[0])) +
                                        " is not one PCL XL names");
    // Compares with the attributes before this one, so the fault points at the second copy rather
    // than the first.
    for (size_t j = 0; j < i; ++j)
      if (list[j].id == attribute.id)
        return fail(attribute.offset, std::string(info->name) + " given twice");
    if (!OperatorTakes(op, attribute.id))
      return fail(attribute.offset, std::string(op.name) + " does not take " + info->name);
  }
  // A missing attribute has no place of its own in the stream, so the fault is put at the
  // operator.
  for (uint16_t id : op.required)
    if (item.find(id) == nullptr)
      return fail(item.opOffset, std::string(op.name) + " without " + AttrName(id));
  if (!op.anyOf.empty()) {
    bool any = false;
    std::string names;
    // The loop runs to the end even after a match, because the message needs the names of all the
    // alternatives.
    for (uint16_t id : op.anyOf) {
      any = any || item.find(id) != nullptr;
      names += (names.empty() ? "" : ", ") + AttrName(id);
    }
    if (!any) return fail(item.opOffset, std::string(op.name) + " without any of " + names);
  }
  // Attributes that only stand together.
  struct Pair {
    uint16_t ifThis, thenThat;
  };
  // Each pair works in one direction: the first attribute demands the second. PaletteData and
  // PaletteDepth are listed both ways, so either demands the other, and ControlPoint1 demands two
  // partners through two entries.
  static constexpr Pair kPairs[] = {
      {kNumberOfPoints, kPointType}, {kControlPoint1, kControlPoint2}, {kControlPoint1, kEndPoint},
      {kFontName, kCharSize},        {kFontName, kSymbolSet},          {kMeasure, kUnitsPerMeasure},
      {kPaletteData, kPaletteDepth}, {kPaletteDepth, kPaletteData},
  };
  // BeginFontHeader, BeginChar and RemoveFont use FontName just to identify a download, without
  // CharSize or SymbolSet, so the pairs must not apply to them.
  if (op.code != kBeginSession && op.code != kBeginFontHeader && op.code != kBeginChar &&
      op.code != kRemoveFont) {
    for (const Pair& pair : kPairs)
      if (item.find(pair.ifThis) != nullptr && item.find(pair.thenThat) == nullptr)
        return fail(item.opOffset, std::string(op.name) + " with " + AttrName(pair.ifThis) +
                                       " but without " + AttrName(pair.thenThat));
  }
  if (const Attribute* rgb = item.find(kRGBColor); rgb != nullptr && rgb->value.size() != 3)
    return fail(rgb->offset, "RGBColor of " + std::to_string(rgb->value.size()) + " values, not 3");
  return true;
}

// First settles from the operator's rule whether data is expected, then compares the data's length
// with what the attributes say. It runs before any data is decoded, so a wrong length is reported
// ahead of faults inside the data.
bool Checker::checkData(const Item& item, const OperatorInfo& op) {
  bool expected = false;
  switch (op.data) {
    case DataRule::Never:
      break;
    case DataRule::Always:
      // A block of no rows may come without data.
      expected = !((op.code == kReadImage || op.code == kReadRastPattern) &&
                   Integer(item.find(kBlockHeight)) == 0);
      break;
    case DataRule::WhenNumberOfPoints:
      expected = item.find(kNumberOfPoints) != nullptr;
      break;
    case DataRule::WhenVUDataLength:
      expected = item.find(kVUDataLength) != nullptr;
      break;
    case DataRule::WhenDitherMatrixType:
      expected = item.find(kDitherMatrixDataType) != nullptr;
      break;
  }
  if (expected && !item.hasData)
    return fail(item.opOffset, std::string(op.name) + " without its embedded data");
  // An operator under the Always rule gets here with expected false when its block has no rows;
  // data is then allowed but not demanded.
  if (!expected && item.hasData && !(op.data == DataRule::Always))
    return fail(item.dataTagOffset, std::string(op.name) + " takes no embedded data");
  // An attribute that is absent passes, so the same five lengths can be tried on any operator.
  auto lengthMatches = [&](uint16_t id) {
    const Attribute* attribute = item.find(id);
    if (attribute == nullptr || Integer(attribute) == item.dataLength) return true;
    return fail(attribute->offset, AttrName(id) + " " + std::to_string(Integer(attribute)) +
                                       " but " + std::to_string(item.dataLength) +
                                       " bytes of embedded data");
  };
  if (!lengthMatches(kFontHeaderLength) || !lengthMatches(kCharDataSize) ||
      !lengthMatches(kStreamDataLength) || !lengthMatches(kBlockByteLength) ||
      !lengthMatches(kVUDataLength))
    return false;
  if (op.data == DataRule::WhenNumberOfPoints && expected) {
    uint64_t points = Integer(item.find(kNumberOfPoints));
    unsigned type = static_cast<unsigned>(Integer(item.find(kPointType)));
    // A point is two coordinates, of one byte for PointType 0 and 1 and of two bytes from 2 up.
    // Six points of PointType 2 need 6 * 2 * 2 = 24 bytes, of PointType 0 they need 12.
    uint64_t size = points * 2 * (type >= 2 ? 2 : 1);
    if (size != item.dataLength)
      return fail(item.dataTagOffset, std::to_string(points) + " points of PointType " +
                                          std::to_string(type) + " need " + std::to_string(size) +
                                          " bytes, the data has " +
                                          std::to_string(item.dataLength));
    // A Bezier segment takes three points, two control points and an end point, so 6 points make
    // two curves and 7 are refused.
    if ((op.code == kBezierPath || op.code == kBezierRelPath) && points % 3 != 0)
      return fail(
          item.find(kNumberOfPoints)->offset,
          std::string(op.name) + " of " + std::to_string(points) + " points, not a multiple of 3");
  }
  return true;
}

// Works from the inside out: an open image, download, stream definition or scan group first, then
// the session and page. While one of those inner groups is open just its own operators pass, so no
// two of them can be open at once.
bool Checker::checkPlace(const Item& item, const OperatorInfo& op) {
  uint8_t code = op.code;
  auto inside = [&](const char* what, std::initializer_list<uint8_t> allowed) {
    for (uint8_t ok : allowed)
      if (code == ok) return true;
    return fail(item.opOffset, std::string(op.name) + " inside " + what);
  };
  if (!inStream_) return fail(item.opOffset, std::string(op.name) + " outside a PCL XL stream");
  if (image_)
    return info_.pattern ? inside("a raster pattern", {kReadRastPattern, kEndRastPattern})
                         : inside("an image", {kReadImage, kEndImage});
  if (fontHeader_) return inside("a font header", {kReadFontHeader, kEndFontHeader});
  if (char_) return inside("a character download", {kReadChar, kEndChar});
  if (stream_) return inside("a stream definition", {kReadStream, kEndStream});
  if (scan_) return inside("a scan line group", {kScanLineRel, kEndScan});
  auto outside = [&](const char* what) {
    return fail(item.opOffset, std::string(op.name) + " outside " + what);
  };
  // No inner group is open at this point, so an operator that continues or ends one has nothing to
  // belong to.
  switch (code) {
    case kReadImage:
    case kEndImage:
      return outside("an image");
    case kReadRastPattern:
    case kEndRastPattern:
      return outside("a raster pattern");
    case kReadFontHeader:
    case kEndFontHeader:
      return outside("a font header");
    case kReadChar:
    case kEndChar:
      return outside("a character download");
    case kReadStream:
    case kEndStream:
      return outside("a stream definition");
    case kScanLineRel:
    case kEndScan:
      return outside("a scan line group");
    default:
      break;
  }
  // After EndSession a comment may still follow, but not another BeginSession: one stream holds
  // one session.
  if (sessionDone_ && code != kComment)
    return fail(item.opOffset, std::string(op.name) + " after EndSession");
  switch (op.scope) {
    case Scope::Anywhere:
      return true;
    case Scope::Session:
      // The lambda reports the fault and returns false, so the right-hand side both records and
      // signals the failure.
      return session_ || outside("a session");
    case Scope::Page:
      return page_ || outside("a page");
    case Scope::Framing:
      break;
  }
  switch (code) {
    case kBeginSession:
      return !session_ || fail(item.opOffset, "BeginSession inside a session");
    case kEndSession:
      if (!session_) return outside("a session");
      if (page_) return fail(item.opOffset, "EndSession inside an open page");
      if (dataSource_) return fail(item.opOffset, "EndSession with the data source still open");
      return true;
    case kOpenDataSource:
      if (!session_) return outside("a session");
      // A page needs an open data source and the source cannot be closed inside it, so an open
      // page implies an open source and one message serves both.
      if (page_ || dataSource_)
        return fail(item.opOffset, "OpenDataSource with a data source open");
      return true;
    case kCloseDataSource:
      if (!dataSource_) return fail(item.opOffset, "CloseDataSource without an open data source");
      if (page_) return fail(item.opOffset, "CloseDataSource inside an open page");
      return true;
    case kBeginPage:
      if (!session_) return outside("a session");
      if (page_) return fail(item.opOffset, "BeginPage inside an open page");
      if (!dataSource_) return fail(item.opOffset, "BeginPage without an open data source");
      return true;
    case kEndPage:
      if (!page_) return outside("a page");
      // The first entry is the page's own state, and each entry above it is an unmatched PushGS:
      // size 3 means 2 not popped.
      if (gs_.size() > 1)
        return fail(item.opOffset,
                    "EndPage with " + std::to_string(gs_.size() - 1) + " PushGS not popped");
      return true;
    default:
      return true;
  }
}

bool Checker::apply(const Item& item, const OperatorInfo& op) {
  // gs_ holds at least one entry: it starts with one, a page resets it to one, and PopGS refuses
  // to remove the last. The reference dies when gs_ is reassigned or grows, so those cases must
  // not use gs afterwards.
  GraphicsState& gs = gs_.back();
  switch (op.code) {
    case kBeginSession:
      session_ = true;
      ++summary_.sessions;
      // Downloaded fonts last for one session. The name total has to be reset together with the
      // map, as it is the sum of the lengths of its keys.
      fonts_.clear();
      fontNameBytes_ = 0;
      return true;
    case kEndSession:
      session_ = false;
      sessionDone_ = true;
      fonts_.clear();
      fontNameBytes_ = 0;
      return true;
    case kOpenDataSource:
      dataSource_ = true;
      return true;
    case kCloseDataSource:
      dataSource_ = false;
      return true;
    case kBeginPage:
      page_ = true;
      // A page starts from the defaults, colour space 1 with no palette and no font, so nothing
      // set on an earlier page carries over.
      gs_.assign(1, GraphicsState{});
      return true;
    case kEndPage:
      page_ = false;
      ++summary_.pages;
      gs_.assign(1, GraphicsState{});
      return true;
    case kPushGS:
      // The page's own entry counts in the size, so 1024 nested pushes pass, leaving 1025 entries,
      // and the next one is refused.
      if (gs_.size() > kMaxGraphicsDepth)
        return fail(item.opOffset,
                    "PushGS nested deeper than " + std::to_string(kMaxGraphicsDepth));
      // Pushes a full copy, palette included, so that PopGS brings back the colour space, palette
      // and font flag as they were.
      gs_.push_back(gs);
      return true;
    case kPopGS:
      if (gs_.size() < 2) return fail(item.opOffset, "PopGS without PushGS");
      gs_.pop_back();
      return true;
    case kSetColorSpace: {
      // Without the attribute the colour space stays as it was, but a palette is dropped below
      // unless this operator brings its own.
      if (const Attribute* space = item.find(kColorSpace)) gs.colorSpace = Integer(space);
      const Attribute* palette = item.find(kPaletteData);
      gs.hasPalette = palette != nullptr;
      gs.palette.clear();
      if (palette != nullptr) {
        unsigned samples = SamplesOf(gs.colorSpace);
        // The palette must be whole entries, 1 to 256 of them. With 3 samples, 768 bytes make 256
        // entries and pass, 769 leave a remainder, and 771 make 257 entries; with 1 sample the
        // limit is 256 bytes.
        if (palette->value.size() % samples != 0 || palette->value.size() / samples > 256 ||
            palette->value.size() == 0)
          return fail(palette->offset, "PaletteData of " + std::to_string(palette->value.size()) +
                                           " bytes for a colour space of " +
                                           std::to_string(samples) + " samples");
        for (double v : palette->value.elements)
          gs.palette.push_back(static_cast<uint8_t>(Whole(v) & 0xFF));
      }
      return true;
    }
    case kSetFont:
      gs.fontSet = true;
      return true;
    case kText:
    case kTextPath: {
      if (!gs.fontSet) return fail(item.opOffset, std::string(op.name) + " without a font set");
      size_t glyphs = item.find(kTextData)->value.size();
      // Spacing arrays are optional, but one that is given needs a value for each character of the
      // text.
      for (uint16_t id : {kXSpacingData, kYSpacingData})
        if (const Attribute* spacing = item.find(id); spacing && spacing->value.size() != glyphs)
          return fail(spacing->offset, AttrName(id) + " of " +
                                           std::to_string(spacing->value.size()) + " values for " +
                                           std::to_string(glyphs) + " characters");
      return true;
    }
    case kBeginFontHeader:
      // The name is kept in a member because EndFontHeader, an operator of its own, files the font
      // under it.
      fontName_ = item.find(kFontName)->value.text();
      if (fonts_.count(fontName_) != 0)
        return fail(item.opOffset, "font \"" + fontName_ + "\" downloaded twice");
      // Tested before the header is read, so the map stays within both limits: 65536 fonts pass
      // and the next is refused.
      if (fonts_.size() >= kMaxFonts || fontNameBytes_ + fontName_.size() > kMaxFontNameBytes)
        return fail(item.opOffset, "more fonts in one session than this reader keeps");
      fontHeader_ = true;
      header_.begin();
      return true;
    case kEndFontHeader:
      fontHeader_ = false;
      if (!header_.finish(item.opOffset))
        return fail(header_.fault().offset, header_.fault().message);
      // The font becomes known when its header has been read whole, so characters cannot be
      // downloaded into one that failed. The technology is stored because the character data is
      // checked against it.
      fonts_[fontName_] = header_.technology();
      fontNameBytes_ += fontName_.size();
      ++summary_.fonts;
      return true;
    case kBeginChar: {
      std::string name = item.find(kFontName)->value.text();
      auto font = fonts_.find(name);
      if (font == fonts_.end())
        return fail(item.opOffset, "BeginChar for font \"" + name + "\", never downloaded");
      char_ = true;
      // Copied here so that the checks at the end of the character data need no second lookup by
      // name.
      charTechnology_ = font->second;
      return true;
    }
    case kReadChar:
      // Emptied for each ReadChar, or the first bytes of the previous one would be checked in
      // place of the new ones.
      charHead_.clear();
      return true;
    case kEndChar:
      char_ = false;
      return true;
    case kRemoveFont: {
      std::string name = item.find(kFontName)->value.text();
      if (fonts_.erase(name) == 0)
        return fail(item.opOffset, "RemoveFont of font \"" + name + "\", never downloaded");
      // Keeps the total in step with the map; the name may then be downloaded again in the same
      // session.
      fontNameBytes_ -= name.size();
      return true;
    }
    case kBeginStream:
      stream_ = true;
      return true;
    case kEndStream:
      stream_ = false;
      return true;
    case kBeginScan:
      scan_ = true;
      return true;
    case kEndScan:
      scan_ = false;
      return true;
    case kBeginImage:
      return beginImage(item, false);
    case kBeginRastPattern:
      return beginImage(item, true);
    case kReadImage:
    case kReadRastPattern:
      return readImage(item);
    case kEndImage:
    case kEndRastPattern:
      // Together with the StartLine test in readImage this shows that the blocks cover the source
      // height exactly. The sink hears the end of an image after this test, so an image that stops
      // short is not ended.
      if (nextLine_ != info_.height)
        return fail(item.opOffset, std::string(op.name) + " after " + std::to_string(nextLine_) +
                                       " of " + std::to_string(info_.height) + " rows");
      image_ = false;
      if (sink_ != nullptr) sink_->end(info_);
      return true;
    default:
      return true;
  }
}

bool Checker::beginImage(const Item& item, bool pattern) {
  const GraphicsState& gs = gs_.back();
  info_ = ImageInfo{};
  // Images and patterns share one counter: an image, a pattern and an image get 0, 1 and 2.
  info_.index = imageCount_++;
  info_.offset = item.opOffset;
  info_.pattern = pattern;
  info_.width = static_cast<unsigned>(Integer(item.find(kSourceWidth)));
  info_.height = static_cast<unsigned>(Integer(item.find(kSourceHeight)));
  info_.mapping = static_cast<unsigned>(Integer(item.find(kColorMapping)));
  static const unsigned kBits[] = {1, 4, 8};
  // ColorDepth 0, 1 and 2 select 1, 4 and 8 bits; the remainder keeps the index inside the table.
  info_.bitsPerSample = kBits[Integer(item.find(kColorDepth)) % 3];
  info_.colorSpace = gs.colorSpace;
  // An indexed image has one sample per pixel, the palette index, whatever the colour space;
  // paletteSamples keeps the width of the entries it points to.
  info_.samples = info_.mapping == 1 ? 1 : SamplesOf(gs.colorSpace);
  info_.paletteSamples = SamplesOf(gs.colorSpace);
  if (info_.width == 0) return fail(item.find(kSourceWidth)->offset, "SourceWidth 0");
  if (info_.height == 0) return fail(item.find(kSourceHeight)->offset, "SourceHeight 0");
  if (info_.mapping == 1) {
    if (!gs.hasPalette)
      return fail(item.opOffset, "an indexed image without a palette in the colour space");
    // A copy, so the image keeps its palette independently of the graphics state.
    info_.palette = gs.palette;
  }
  // Rounds the bits of a row up to whole bytes, before padding. Ten pixels of one 1-bit sample
  // need (10 + 7) / 8 = 2 bytes, five direct RGB pixels of 8 bits (120 + 7) / 8 = 15. The cast
  // makes the product 64 bits wide, as a large width could overflow 32.
  info_.rowBytes =
      (static_cast<uint64_t>(info_.width) * info_.samples * info_.bitsPerSample + 7) / 8;
  nextLine_ = 0;
  // An empty seed makes the first ReadImage fill it with zeros, so nothing of an earlier image is
  // left in it.
  seed_.clear();
  image_ = true;
  if (pattern)
    ++summary_.patterns;
  else
    ++summary_.images;
  if (sink_ != nullptr) sink_->begin(info_);
  return true;
}

bool Checker::readImage(const Item& item) {
  const Attribute* start = item.find(kStartLine);
  const Attribute* height = item.find(kBlockHeight);
  uint64_t first = Integer(start);
  uint64_t rows = Integer(height);
  // Blocks must follow on from each other, so a gap, an overlap and a changed order are all caught
  // here.
  if (first != nextLine_)
    return fail(start->offset, "StartLine " + std::to_string(first) + " where row " +
                                   std::to_string(nextLine_) + " is next");
  // The sum is made in 64 bits, so a huge BlockHeight cannot wrap round and pass.
  if (first + rows > info_.height)
    return fail(height->offset, "BlockHeight " + std::to_string(rows) + " from row " +
                                    std::to_string(first) + " passes SourceHeight " +
                                    std::to_string(info_.height));
  // Rows are padded to a multiple of 4 bytes unless the block says otherwise; a multiple of 0 is
  // refused since it would be a divisor below.
  uint64_t pad = 4;
  if (const Attribute* multiple = item.find(kPadBytesMultiple)) {
    pad = Integer(multiple);
    if (pad == 0) return fail(multiple->offset, "PadBytesMultiple 0");
  }
  // Rounds up to the next multiple: with 4, a row of 15 bytes becomes 18 / 4 * 4 = 16, and one of
  // 16 stays 16.
  size_t padded = static_cast<size_t>((info_.rowBytes + pad - 1) / pad * pad);
  // Within an image the seed is passed on from block to block as it stands, while the padded
  // length stays the same.
  if (seed_.size() != padded) seed_.resize(padded, 0);
  const Attribute* compress = item.find(kCompressMode);
  auto mode = static_cast<Compression>(Integer(compress));
  if (options_.classFeatures) {
    // The lowest class that has the compression, 0 where there is no demand: JPEG in a class 1.1
    // stream compares 11 with 20 and fails.
    unsigned needs = mode == Compression::DeltaRow ? 21 : mode == Compression::Jpeg ? 20 : 0;
    if (protocolClass_ < needs)
      return fail(compress->offset, std::string(EnumName(*FindAttribute(kCompressMode),
                                                         static_cast<unsigned>(mode))) +
                                        " in a class " + std::to_string(protocolClass_ / 10) + "." +
                                        std::to_string(protocolClass_ % 10) + " stream");
  }
  // The flag stays set for the rest of the image, so after one JPEG block no further rows reach
  // the sink, even from blocks in another compression.
  if (mode == Compression::Jpeg) info_.jpeg = true;
  decoder_.begin(mode, padded, rows, item.dataOffset, &seed_, options_.rleRowsAligned);
  decoding_ = true;
  return true;
}

bool Checker::onData(const Item& item, uint64_t offset, std::span<const uint8_t> data) {
  if (failed_) return false;
  if (decoding_) {
    // nextLine_ moves on in onItemEnd, not here, so it is still the block's first row however many
    // pieces the data comes in.
    unsigned base = nextLine_;
    auto emit = [&](std::span<const uint8_t> row) {
      if (sink_ != nullptr && !info_.jpeg)
        sink_->row(info_, base + static_cast<unsigned>(decoder_.rowsDone()),
                   row.first(info_.rowBytes));
    };
    if (!decoder_.feed(offset, data, emit))
      return fail(decoder_.fault().offset, decoder_.fault().message);
    return true;
  }
  if (fontHeader_ && item.op == kReadFontHeader) {
    if (!header_.feed(offset, data)) return fail(header_.fault().offset, header_.fault().message);
    return true;
  }
  if (char_ && item.op == kReadChar) {
    // Collects the first 10 bytes of the character data across pieces: after a piece of 6 bytes
    // there is room for 4, and the rest is passed over.
    size_t room = 10 - std::min<size_t>(10, charHead_.size());
    charHead_.insert(charHead_.end(), data.begin(), data.begin() + std::min(room, data.size()));
  }
  return true;
}

bool Checker::onItemEnd(const Item& item) {
  if (failed_) return false;
  if (decoding_) {
    // Cleared before finish so that data of a later operator cannot be taken for rows of this
    // block.
    decoding_ = false;
    if (!decoder_.finish(item.dataOffset + item.dataLength))
      return fail(decoder_.fault().offset, decoder_.fault().message);
    // Counts the block's rows once they have decoded whole; the next StartLine is compared with
    // this sum.
    nextLine_ += static_cast<unsigned>(Integer(item.find(kBlockHeight)));
    return true;
  }
  if (item.op == kReadChar && char_) {
    Fault fault;
    // The first bytes and the total length are enough here, so the character data is not kept
    // whole.
    if (!CheckCharData(charHead_, item.dataLength, charTechnology_, item.dataOffset, &fault))
      return fail(fault.offset, fault.message);
    ++summary_.characters;
  }
  return true;
}

bool Checker::onEnd(uint64_t offset) {
  if (failed_) return false;
  // The tests run from the most basic failing to the most specific, so an empty job is not
  // reported as one without a stream.
  if (!anyItem_) return fail(offset, "an empty job");
  if (session_)
    return fail(offset, page_ ? "the stream ends inside an open page"
                              : "the stream ends inside an open session");
  if (summary_.streams == 0) return fail(offset, "a job without a PCL XL stream");
  if (inStream_ && !sessionDone_) return fail(offset, "a PCL XL stream without a session");
  // A job that began with a universal exit must close its stream with one too; a bare stream that
  // starts with its header may simply end.
  if (framed_ && !lastWasUel_ && inStream_)
    return fail(offset, "the job ends without the universal exit after its stream");
  return true;
}

}  // namespace pxl
