// Text calls as the engine makes them, on a device that writes PCL XL into
// a capture: engine fonts with a transform, metrics, a glyph source and
// optionally a TrueType file; string objects over given characters and
// positions; the device's resident fonts, soft-font store and download
// functions; and the written stream read back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/render/device/device_state.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/support/xl_capture.h"
#include "graphics/text/output/download_adapter.h"
#include "graphics/text/output/text_output.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "graphics/text/store/soft_font_store.h"
#include "interface/driver_devmode.h"
#include "library/system/memblock.h"
#include "winplat/engine_text.h"
#include "winplat/engine_ttfont.h"
#include "winplat/fontxform.h"

namespace texttest {

using Bytes = std::vector<BYTE>;

// A rasteriser of solid 8 x 10 glyphs with an advance of 50 pixels; the
// glyphs in `unknown` it cannot make.
struct SolidGlyphs {
  // Asking for one of these returns FALSE with the image untouched, though the request still
  // counts in `calls`.
  std::vector<HGLYPH> unknown;
  int calls = 0;
  BYTE rows[10] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  static BOOL Get(void* context, HGLYPH glyph, BOOL, WinPlatGlyphImage* out) {
    auto* self = static_cast<SolidGlyphs*>(context);
    ++self->calls;
    for (HGLYPH g : self->unknown)
      if (g == glyph) return FALSE;
    // The bitmap starts ten pixels above the baseline and is ten high, so it ends at the baseline.
    out->origin = {0, -10};
    out->size = {8, 10};
    out->rows = self->rows;
    // Eight pixels at one bit each fill one byte, so the ten rows take the ten bytes of `rows`.
    out->stride = 1;
    // Advances are in 28.4 fixed point: 50 * 16 = 800 is 50 pixels, the same as the default step
    // of StringSpec, so default strings are spaced by the glyphs' own advance.
    out->fxD = 50 * 16;
    out->ptfxD = {50 * 16, 0};
    return TRUE;
  }
};

// Zero or empty fields fall back on another field, so a test names only what differs from an
// upright 12 point font.
struct FontSpec {
  FLONG type = FO_TYPE_TRUETYPE;
  std::u16string face = u"Tiny Sans";
  std::u16string family;             // the face when empty
  const IFIMETRICS* like = nullptr;  // metrics copied before the names
  // 12 points are 12/72 inch, and 600 * 12 / 72 = 100 pixels.
  double pixelsPerEm = 100;          // 12 point at 600 dpi
  double widthPerEm = 0;             // pixelsPerEm when 0
  double angle = 0;                  // degrees, counter-clockwise on the page
  ULONG iFace = 0;
  const Bytes* trueType = nullptr;
};

// An engine font object with everything the engine attaches to it.
class EngineFont {
 public:
  explicit EngineFont(const FontSpec& spec) {
    const double em = 2048;
    // The matrix maps font units to pixels, so sizes are divided by the em: 100 / 2048 is about
    // 0.049 pixels per unit. Height and width scale apart, which lets a test stretch a font.
    const double s = spec.pixelsPerEm / em;
    const double sw = (spec.widthPerEm != 0 ? spec.widthPerEm : spec.pixelsPerEm) / em;
    const double r = spec.angle * 3.14159265358979 / 180;
    XFORML m{};
    // Device y grows downwards, so the minus on eM12 makes a positive angle turn
    // counter-clockwise. At 90 degrees eM11 and eM22 come to about 0, eM12 to -sw and eM21 to s.
    m.eM11 = float(sw * std::cos(r));
    m.eM12 = float(-sw * std::sin(r));
    m.eM21 = float(s * std::sin(r));
    m.eM22 = float(s * std::cos(r));
    font_ = WinPlatCreateFontObj(spec.iFace, spec.type, &m);
    // Each font made here gets the same value, so it cannot tell two of them apart.
    font_->iUniq = 7;
    const std::u16string family = spec.family.empty() ? spec.face : spec.family;
    // Both names follow the structure in UTF-16, with room for their terminators. With the default
    // face and no family that is (9 + 1 + 9 + 2) * 2 = 42 bytes more.
    const size_t bytes = sizeof(IFIMETRICS) + (spec.face.size() + 1 + family.size() + 2) * 2;
    // Eight-byte elements keep the structure aligned, the size is rounded up to whole elements,
    // and the zero fill supplies the names' terminators.
    std::vector<uint64_t> block((bytes + 7) / 8, 0);
    auto* ifi = reinterpret_cast<IFIMETRICS*>(block.data());
    // Only the fixed structure is copied, not the strings behind it, so the size and offsets must
    // be set again afterwards; the old offsets would point at data this block lacks.
    if (spec.like != nullptr) std::memcpy(ifi, spec.like, sizeof(IFIMETRICS));
    ifi->cjThis = ULONG(bytes);
    ifi->dpwszFaceName = PTRDIFF(sizeof(IFIMETRICS));
    ifi->dpwszFamilyName = PTRDIFF(sizeof(IFIMETRICS) + (spec.face.size() + 1) * 2);
    ifi->dpwszStyleName = ifi->dpwszUniqueName = 0;
    ifi->dpFontSim = ifi->dpCharSets = 0;
    // The same em as the transform was divided by; the two must agree for the font to come out at
    // the requested size.
    ifi->fwdUnitsPerEm = SHORT(em);
    // Borrowed metrics keep their own weight and widths; only a block that starts from zeros needs
    // these.
    if (spec.like == nullptr) {
      ifi->usWinWeight = 400;
      ifi->fwdAveCharWidth = 900;
      ifi->fwdMaxCharInc = 1800;
    }
    auto* base = reinterpret_cast<BYTE*>(block.data());
    std::memcpy(base + ifi->dpwszFaceName, spec.face.data(), spec.face.size() * 2);
    std::memcpy(base + ifi->dpwszFamilyName, family.data(), family.size() * 2);
    EXPECT_TRUE(WinPlatSetFontObjIfiMetrics(font_, ifi, ifi->cjThis));
    // The source carries the address of this object's `glyphs_`, so changes a test makes through
    // glyphs() reach later requests.
    const WinPlatGlyphSource source{&glyphs_, SolidGlyphs::Get, nullptr};
    EXPECT_TRUE(WinPlatSetFontObjGlyphSource(font_, &source));
    if (spec.trueType != nullptr) {
      EXPECT_TRUE(WinPlatSetFontObjTrueTypeFile(font_, spec.trueType->data(),
                                                ULONG(spec.trueType->size())));
    }
  }
  ~EngineFont() { WinPlatDeleteFontObj(font_); }
  // A copy would delete the engine font twice, and its glyph source would still point into the
  // first object.
  EngineFont(const EngineFont&) = delete;
  EngineFont& operator=(const EngineFont&) = delete;
  FONTOBJ* get() { return font_; }
  SolidGlyphs& glyphs() { return glyphs_; }

 private:
  FONTOBJ* font_ = nullptr;
  SolidGlyphs glyphs_;
};

struct StringSpec {
  std::u16string text;
  POINTL start{100, 200};
  POINTL step{50, 0};
  FLONG accel = 0;
  DWORD codePage = 1252;
  ULONG batch = 0;
  bool withChars = true;
  std::vector<HGLYPH> handles;  // the characters when empty
};

// Acceleration flags, batch size and the presence of characters keep their defaults; a test that
// needs others sets them on the result.
inline StringSpec Str(std::u16string text, POINTL start = {100, 200}, POINTL step = {50, 0},
                      DWORD codePage = 1252, std::vector<HGLYPH> handles = {}) {
  StringSpec s;
  s.text = std::move(text);
  s.start = start;
  s.step = step;
  s.codePage = codePage;
  s.handles = std::move(handles);
  return s;
}

class EngineString {
 public:
  explicit EngineString(const StringSpec& spec) {
    // Given handles are used as they stand, and the glyph count comes from the text, so there must
    // be at least one handle per character.
    std::vector<HGLYPH> handles = spec.handles;
    std::vector<POINTL> at;
    for (size_t i = 0; i < spec.text.size(); ++i) {
      if (spec.handles.empty()) handles.push_back(spec.text[i]);
      // Position i is start + i * step: with the defaults the third glyph stands at (200, 200).
      at.push_back(
          {LONG(spec.start.x + spec.step.x * LONG(i)), LONG(spec.start.y + spec.step.y * LONG(i))});
    }
    WinPlatStrObjDesc d{};
    d.cGlyphs = ULONG(spec.text.size());
    d.glyphs = handles.data();
    // Without characters the engine string offers glyph handles only.
    d.chars = spec.withChars ? spec.text.data() : nullptr;
    d.positions = at.data();
    d.flAccel = spec.accel;
    d.codePage = spec.codePage;
    d.enumBatch = spec.batch;
    // A fixed rectangle, not measured from the text; a test must not take it for the string's
    // extent.
    d.rclBkGround = {0, 0, 1000, 1000};
    str_ = WinPlatCreateStrObj(&d);
    EXPECT_NE(str_, nullptr);
  }
  ~EngineString() { WinPlatDeleteStrObj(str_); }
  EngineString(const EngineString&) = delete;
  EngineString& operator=(const EngineString&) = delete;
  STROBJ* get() { return str_; }

 private:
  STROBJ* str_ = nullptr;
};

// A 600 dpi mono PCL XL device with the 45 resident fonts of a model, an
// unlimited soft-font store and the real download functions.
class TextDeviceTest : public xltest::WriterTest {
 protected:
  // The steps build on each other: the settings are attached before the state is reset, the font
  // count is set before the fonts are loaded, and the download functions are installed before the
  // store is made.
  void SetUp() override {
    WriterTest::SetUp();
    settings_.assign(DriverDevmodeSize, 0);
    DriverDevmode* s = Settings();
    s->Public.dmPrintQuality = 600;
    s->Public.dmYResolution = 600;
    s->LanguageWord = 4;
    s->DownloadMode = 1;
    s->FontMode = 0;
    s->OsKind = 10;
    pdev()->Devmode = s;
    ResetDrawingState(pdev(), 0);
    pdev()->Layout.PagesPerSide = -1;
    ResetPageGraphicsState(pdev());
    pdev()->ResidentFontCount = 45;
    ASSERT_EQ(LoadPdevDeviceFonts(pdev()), 1);
    saved_ = SetSoftFontDownloadOps(&SoftFontDownloadFunctions());
    // The budget is read here, so a derived fixture must change `budget_` before calling this
    // SetUp.
    ASSERT_EQ(CreateSoftFontStoreWithBudget(pdev(), budget_), 1);
  }
  void TearDown() override {
    // The store is destroyed while the download functions it was made with are still installed,
    // and the settings are detached only after everything else is freed.
    DestroySoftFontStore(pdev());
    SetSoftFontDownloadOps(saved_);
    FreePdevDeviceFonts(pdev());
    FreeGlyphRunBlock(pdev());
    pdev()->TextBlock = FreeLockedBlock(pdev()->TextBlock);
    pdev()->DashArray = FreeLockedBlock(pdev()->DashArray);
    pdev()->Devmode = nullptr;
    WriterTest::TearDown();
  }
  DriverDevmode* Settings() { return reinterpret_cast<DriverDevmode*>(settings_.data()); }
  // The result is not checked for a missing font, so `n` must be one the table holds.
  const IFIMETRICS* Resident(DWORD n) { return DeviceFont(PdevFontTable(*pdev()), n)->Ifi; }

  // Text and opaque rectangle share one black brush, and 0x0D0D is the copy mix for both
  // foreground and background. No clip is passed.
  BOOL Print(EngineFont& font, EngineString& text, RECTL* opaque = nullptr) {
    BRUSHOBJ black{};
    black.iSolidColor = 0;
    return XLTextOut(nullptr, text.get(), font.get(), nullptr, nullptr, opaque, &black, &black,
                     nullptr, 0x0D0D, pdev());
  }
  // Everything written since the last call, read back.
  pxl::Job Take() {
    // The job is also kept in `job_`. Item pointers found through the returned temporary die with
    // it, so take them from a named job or from `job_`, which lasts until the next Take or
    // ClosePage.
    job_ = ReadBack();
    pieces_.clear();
    return job_;
  }
  static std::vector<uint8_t> Ops(const pxl::Job& job) {
    std::vector<uint8_t> ops;
    for (const pxl::Item& item : job.items)
      if (item.kind == pxl::ItemKind::Operator) ops.push_back(item.op);
    return ops;
  }
  static size_t Count(const pxl::Job& job, uint8_t op) { return job.operators(op).size(); }
  // A null item is accepted and gives null, so a lookup that found no operator can be passed
  // straight in. The pointer is valid only while the item's job lives.
  static const pxl::Value* Attr(const pxl::Item* item, uint16_t id) {
    const pxl::Attribute* a = item != nullptr ? item->find(id) : nullptr;
    return a != nullptr ? &a->value : nullptr;
  }
  // An absent attribute and one without elements both give an empty list.
  static std::vector<double> Elements(const pxl::Item* item, uint16_t id) {
    const pxl::Value* v = Attr(item, id);
    return v != nullptr ? v->elements : std::vector<double>{};
  }
  static std::string Name(const pxl::Item* item) {
    const pxl::Value* v = Attr(item, xl::FontName);
    return v != nullptr ? v->text() : std::string();
  }
  // The glyph codes of every Text operator of the job, in order.
  static std::vector<double> TextCodes(const pxl::Job& job) {
    // Codes of successive operators are joined, so this shows which glyphs were printed but not
    // how they were split into runs.
    std::vector<double> all;
    for (const pxl::Item* t : job.operators(xl::Text)) {
      const auto codes = Elements(t, xl::TextData);
      all.insert(all.end(), codes.begin(), codes.end());
    }
    return all;
  }

  // Opens a session, a data source and a page around what follows.
  void OpenPage() {
    // Drops what was written earlier, so the stream ClosePage checks starts at the session.
    Take();
    // In PCL XL attributes come before the operator that uses them, so each group must stay ahead
    // of its operator.
    XLAttrUInt16XY(pdev(), 600, 600, 137);  // UnitsPerMeasure
    XLAttrUByte(pdev(), 0, 134);            // Measure
    XLAttrUByte(pdev(), 0, 143);            // ErrorReport
    XLOperator(pdev(), xl::BeginSession);
    XLAttrUByte(pdev(), 0, 136);  // SourceType
    XLAttrUByte(pdev(), 1, 130);  // DataOrg
    XLOperator(pdev(), xl::OpenDataSource);
    XLAttrUByte(pdev(), 1, 40);  // Orientation
    XLAttrUByte(pdev(), 2, 37);  // MediaSize: A4
    XLOperator(pdev(), xl::BeginPage);
  }
  // Closes them and checks the whole stream's structure, fonts and text.
  pxl::CheckResult ClosePage() {
    // Closed in the reverse order of opening. A Take between OpenPage and here would have removed
    // the opening operators and left these unmatched.
    XLOperator(pdev(), xl::EndPage);
    XLOperator(pdev(), xl::CloseDataSource);
    XLOperator(pdev(), xl::EndSession);
    // OpenPage writes no stream header, so it is put in front here to make a complete stream; the
    // leading parenthesis announces little-endian binary data.
    static const std::string kHeader = ") HP-PCL XL;2;1;\n";
    Bytes stream(kHeader.begin(), kHeader.end());
    const Bytes body = Written();
    stream.insert(stream.end(), body.begin(), body.end());
    pieces_.clear();
    // The parsed job stays in `job_`, so a test can look at the operators after checking the
    // returned result.
    job_ = pxl::ParseJob(stream);
    return pxl::CheckJob(stream);
  }

  DWORD budget_ = 0xFFFFFFFFu;
  std::vector<BYTE> settings_;
  const SoftFontDownloadOps* saved_ = nullptr;
  pxl::Job job_;
};

}  // namespace texttest
