// The engine's TrueType font objects, realised with FreeType from the
// font files of this machine. FreeType stays inside the stand-in: a driver
// sees the font object, its metrics block, its transform and the file image.
//
// The file is read whole (it becomes the object's file image too) and
// FreeType opens it from memory; a face FreeType does not take, or one
// without scalable outlines, is refused.
#include "winplat/engine_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/fail.h"
#include "internal/font_files.h"
#include "internal/text.h"
#include "winplat/engine_text.h"
#include "winplat/engine_ttfont.h"
#include "winplat/gdi.h"
#include "winplat/kernel.h"

namespace {

// Limits of a font file read for an object.
constexpr uint64_t kMaxFontFileBytes = uint64_t{64} << 20;
// The slant of a simulated italic (tan of about 17.5 degrees), and the
// stroke a simulated bold adds, per em.
constexpr double kItalicShear = 0.316;
// An em of 96 pixels gains 2 pixels of stroke.
constexpr double kBoldPerEm = 1.0 / 48;
constexpr double kPi = 3.14159265358979323846;

// One font with the FreeType face that draws it. It is held by pointer and its address is given
// out as the glyph source's context, so it must not move.
struct TrueTypeFont {
  std::mutex lock;  // FreeType faces are not for two threads at once
  // FreeType reads from this memory as long as the face is open, so the vector must not be changed
  // or resized after the face is made.
  std::vector<BYTE> file;
  FT_Face face = nullptr;
  FONTOBJ* object = nullptr;
  LONG emPixels = 0;
  double angle = 0;  // radians, counter-clockwise on the page
  bool simBold = false;
  bool simItalic = false;
  bool emboldenBitmaps = false;  // the engine's bitmaps carry the simulated bold
  std::vector<BYTE> metrics;  // IFIMETRICS and its strings
  // Backs the bitmap pointer returned in GLYPHDATA. It is replaced by the next bitmap request that
  // passes a GLYPHDATA for this font, which ends the life of the earlier pointer.
  std::vector<BYTE> glyphBits;

  // The body runs before the members are destroyed, so the face is closed while `file` still
  // exists.
  ~TrueTypeFont() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

struct Fonts {
  // Guards the map, the counter, and the opening and deletion of faces. Drawing uses each font's
  // own lock instead.
  std::mutex lock;
  // Null when FreeType could not start; Create then refuses to make fonts.
  FT_Library library = nullptr;
  std::unordered_map<const FONTOBJ*, std::unique_ptr<TrueTypeFont>> fonts;
  ULONG nextUnique = 1;
};

// Never destroyed: a driver may still ask during process exit.
Fonts& AllFonts() {
  static Fonts* fonts = [] {
    auto* f = new Fonts;
    if (FT_Init_FreeType(&f->library) != 0) f->library = nullptr;
    return f;
  }();
  return *fonts;
}

// The lock is released on return, so the pointer is good only until the object is deleted. Callers
// must not let a deletion overlap their use of it.
TrueTypeFont* Find(const FONTOBJ* object) {
  Fonts& all = AllFonts();
  std::lock_guard guard(all.lock);
  auto it = all.fonts.find(object);
  return it == all.fonts.end() ? nullptr : it->second.get();
}

bool ReadFile(const std::string& path, std::vector<BYTE>* bytes) {
  // Opened at the end, so that the position tells the size before anything is read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  // A failed tellg gives -1 and is caught by the lower limit, which also makes the cast to
  // unsigned sound.
  if (size < 12 || static_cast<uint64_t>(size) > kMaxFontFileBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes->data()), size));
}

// The metrics fields are signed 16-bit while some sources are unsigned or wider: a Windows ascent
// of 40000 is stored as 32767 instead of turning negative.
FWORD Clamp16(long v) {
  return static_cast<FWORD>(std::clamp<long>(v, -32768, 32767));
}

// The face's metrics block, with the family, style, face and unique names
// after the structure.
void FillMetrics(TrueTypeFont& font, std::u16string family, std::u16string style,
                 BYTE pitchAndFamily, BYTE charSet) {
  const FT_Face face = font.face;
  // These tables belong to the face, and a null result means the font lacks that table. Each use
  // below has a fallback for it.
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  if (family.empty()) family = u"TrueType";
  if (style.empty()) style = u"Regular";
  std::u16string full = family;
  // The regular style is left out of the full name; a family "X" in style "Bold" becomes "X Bold".
  if (!winplat::EqualFolded(style, u"Regular")) full += u" " + style;
  // The family as a multi-string: its one name and the closing empty one.
  const std::u16string names[] = {family + u'\0', style, full, full};
  size_t extra = 0;
  // The extra unit is each string's terminator. The family already ends in one zero, so this makes
  // its second, closing one.
  for (const std::u16string& n : names) extra += (n.size() + 1) * sizeof(WCHAR);
  // Zero filling supplies the string terminators and the fields not set below. `ifi` points into
  // this vector, so its size must be final here.
  font.metrics.assign(sizeof(IFIMETRICS) + extra, 0);
  auto* ifi = reinterpret_cast<IFIMETRICS*>(font.metrics.data());
  ifi->cjThis = static_cast<ULONG>(font.metrics.size());
  size_t at = sizeof(IFIMETRICS);
  // The names are recorded as byte offsets from the start of the block, in the same order as
  // `names`.
  PTRDIFF* offsets[] = {&ifi->dpwszFamilyName, &ifi->dpwszStyleName, &ifi->dpwszFaceName,
                        &ifi->dpwszUniqueName};
  for (size_t i = 0; i < 4; ++i) {
    *offsets[i] = static_cast<PTRDIFF>(at);
    std::memcpy(font.metrics.data() + at, names[i].data(), names[i].size() * sizeof(WCHAR));
    at += (names[i].size() + 1) * sizeof(WCHAR);
  }
  ifi->lEmbedId = 0;
  // The angle is 16.16 degrees, and 65536 / 10 is 6553.6: -12 degrees is stored as -786432 and
  // gives -120.
  ifi->lItalicAngle = post != nullptr ? static_cast<LONG>(std::lround(post->italicAngle / 6553.6))
                                      : 0;  // tenths of a degree
  // A simulated italic reports the slant that kItalicShear draws, 17.5 degrees, unless the face
  // states an angle of its own.
  if (font.simItalic && ifi->lItalicAngle == 0) ifi->lItalicAngle = -175;
  bool symbol = false;
  for (int i = 0; i < face->num_charmaps; ++i)
    symbol = symbol || (face->charmaps[i]->platform_id == 3 && face->charmaps[i]->encoding_id == 0);
  ifi->jWinCharSet = symbol ? SYMBOL_CHARSET : charSet;
  ifi->jWinPitchAndFamily = pitchAndFamily;
  const bool bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 || font.simBold;
  const bool italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0 || font.simItalic;
  // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer alone does not
  // prove there is one.
  ifi->usWinWeight = os2 != nullptr && os2->version != 0xFFFF ? os2->usWeightClass : FW_NORMAL;
  if (font.simBold) ifi->usWinWeight = FW_BOLD;
  ifi->flInfo = FM_INFO_TECH_TRUETYPE | FM_INFO_ARB_XFORMS | FM_INFO_1BPP |
                FM_INFO_RETURNS_OUTLINES | FM_INFO_RETURNS_BITMAPS | FM_INFO_RIGHT_HANDED;
  if (FT_IS_FIXED_WIDTH(face)) ifi->flInfo |= FM_INFO_CONSTANT_WIDTH | FM_INFO_OPTICALLY_FIXED_PITCH;
  ifi->fsSelection = static_cast<USHORT>((bold ? FM_SEL_BOLD : 0) | (italic ? FM_SEL_ITALIC : 0) |
                                         (!bold && !italic ? FM_SEL_REGULAR : 0));
  ifi->fwdUnitsPerEm = Clamp16(face->units_per_EM);
  ifi->fwdLowestPPEm = 9;
  const bool hasOs2 = os2 != nullptr && os2->version != 0xFFFF;
  ifi->fsType = hasOs2 ? static_cast<USHORT>(os2->fsType & 0x0E) : 0;
  ifi->fwdWinAscender = Clamp16(hasOs2 ? os2->usWinAscent : face->ascender);
  // FreeType's descender is negative below the baseline while the Windows one is a positive
  // distance, hence the sign change. The Mac and typographic descenders below keep the font's
  // sign.
  ifi->fwdWinDescender = Clamp16(hasOs2 ? os2->usWinDescent : -face->descender);
  ifi->fwdMacAscender = Clamp16(hhea != nullptr ? hhea->Ascender : face->ascender);
  ifi->fwdMacDescender = Clamp16(hhea != nullptr ? hhea->Descender : face->descender);
  ifi->fwdMacLineGap = Clamp16(hhea != nullptr ? hhea->Line_Gap : 0);
  ifi->fwdTypoAscender = Clamp16(hasOs2 ? os2->sTypoAscender : face->ascender);
  ifi->fwdTypoDescender = Clamp16(hasOs2 ? os2->sTypoDescender : face->descender);
  ifi->fwdTypoLineGap = Clamp16(hasOs2 ? os2->sTypoLineGap : 0);
  ifi->fwdAveCharWidth = Clamp16(hasOs2 ? os2->xAvgCharWidth : face->max_advance_width / 2);
  ifi->fwdMaxCharInc = Clamp16(face->max_advance_width);
  // The OS/2 table has cap height and x-height from version 2 on. Older fonts get the ascender and
  // half of it as estimates.
  ifi->fwdCapHeight = Clamp16(hasOs2 && os2->version >= 2 ? os2->sCapHeight : face->ascender);
  ifi->fwdXHeight = Clamp16(hasOs2 && os2->version >= 2 ? os2->sxHeight : face->ascender / 2);
  if (hasOs2) {
    ifi->fwdSubscriptXSize = os2->ySubscriptXSize;
    ifi->fwdSubscriptYSize = os2->ySubscriptYSize;
    ifi->fwdSubscriptXOffset = os2->ySubscriptXOffset;
    ifi->fwdSubscriptYOffset = os2->ySubscriptYOffset;
    ifi->fwdSuperscriptXSize = os2->ySuperscriptXSize;
    ifi->fwdSuperscriptYSize = os2->ySuperscriptYSize;
    ifi->fwdSuperscriptXOffset = os2->ySuperscriptXOffset;
    ifi->fwdSuperscriptYOffset = os2->ySuperscriptYOffset;
    ifi->fwdStrikeoutSize = os2->yStrikeoutSize;
    ifi->fwdStrikeoutPosition = os2->yStrikeoutPosition;
    std::memcpy(ifi->achVendId, os2->achVendID, 4);
    std::memcpy(&ifi->panose, os2->panose, sizeof ifi->panose);
  }
  ifi->fwdUnderscoreSize = Clamp16(face->underline_thickness);
  ifi->fwdUnderscorePosition = Clamp16(face->underline_position);
  ifi->chFirstChar = 0x20;
  ifi->chLastChar = 0xFF;
  ifi->chDefaultChar = 0x1F;
  ifi->chBreakChar = 0x20;
  FT_UInt index = 0;
  FT_ULong first = FT_Get_First_Char(face, &index), last = first;
  // Walks the character map in rising order, so `last` ends as the highest character within 16
  // bits. FreeType reports the end with glyph index 0; an empty map starts that way and leaves
  // both ends at 0.
  for (FT_ULong c = first; index != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(face, c, &index))
    last = c;
  ifi->wcFirstChar = static_cast<WCHAR>(std::min<FT_ULong>(first, 0xFFFF));
  ifi->wcLastChar = static_cast<WCHAR>(std::min<FT_ULong>(last, 0xFFFF));
  ifi->wcDefaultChar = 0x1F;
  ifi->wcBreakChar = 0x20;
  ifi->ptlBaseline = {1, 0};
  ifi->ptlAspect = {1, 1};
  ifi->ptlCaret = {0, 1};
  // The box in font units, y up: its bottom is below the baseline.
  ifi->rclFontBox = {static_cast<LONG>(face->bbox.xMin), static_cast<LONG>(face->bbox.yMax),
                     static_cast<LONG>(face->bbox.xMax), static_cast<LONG>(face->bbox.yMin)};
  ifi->ulPanoseCulture = 0;
}

// The transform from font units to device pixels (y down): scaled to the
// em height and turned by the angle.
XFORML FontMatrix(const TrueTypeFont& font) {
  // Pixels per font unit: an em of 32 pixels over 2048 units gives 1/64, so 1000 units span 15.625
  // pixels.
  const double s = static_cast<double>(font.emPixels) / font.face->units_per_EM;
  const double c = std::cos(font.angle), n = std::sin(font.angle);
  XFORML m{};
  m.eM11 = static_cast<FLOATL>(s * c);
  // Negative because device y grows downward. At 90 degrees a step along the baseline becomes (0,
  // -s), which runs up the page.
  m.eM12 = static_cast<FLOATL>(-s * n);
  m.eM21 = static_cast<FLOATL>(s * n);
  m.eM22 = static_cast<FLOATL>(s * c);
  return m;
}

BOOL SourceGlyph(void* context, HGLYPH glyph, BOOL wantBits, WinPlatGlyphImage* out);
bool EngineEmboldens();

// Builds the font in stages and registers it last, so Find never returns one that is half made.
// The `unique_ptr` owns it until then, and an early return releases the face and the file with it.
FONTOBJ* Create(std::vector<BYTE> file, ULONG member, LONG emPixels, bool bold, bool italic,
                LONG angle, const winplat::MachineFontFile* machine) {
  if (emPixels < 1 || emPixels > WINPLAT_MAX_EM_PIXELS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Fonts& all = AllFonts();
  auto font = std::unique_ptr<TrueTypeFont>(new (std::nothrow) TrueTypeFont);
  if (font == nullptr || all.library == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Moved to its final place before FreeType sees it, because the face keeps pointing into this
  // buffer.
  font->file = std::move(file);
  {
    std::lock_guard guard(all.lock);  // the library is shared by every face
    if (FT_New_Memory_Face(all.library, font->file.data(), static_cast<FT_Long>(font->file.size()),
                           static_cast<FT_Long>(member), &font->face) != 0)
      font->face = nullptr;
  }
  // Later code relies on these: glyph loading needs outlines, the metrics need the font tables,
  // and a zero em would be a divisor in FontMatrix.
  if (font->face == nullptr || !FT_IS_SCALABLE(font->face) || !FT_IS_SFNT(font->face) ||
      font->face->units_per_EM == 0 ||
      FT_Get_Sfnt_Table(font->face, FT_SFNT_HEAD) == nullptr) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
  font->emPixels = emPixels;
  // The angle comes in tenths of a degree, and whole turns are dropped first: 900 and 4500 both
  // give pi / 2. A negative angle keeps its sign.
  font->angle = std::fmod(static_cast<double>(angle), 3600.0) / 1800.0 * kPi;
  // A style is simulated only if it was asked for and the face does not have it already, so a true
  // bold is not thickened twice. FillMetrics reads both flags, so they are set before it.
  font->simBold = bold && (font->face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
  font->simItalic = italic && (font->face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
  font->emboldenBitmaps = font->simBold && EngineEmboldens();
  if (machine != nullptr) {
    FillMetrics(*font, machine->family, machine->style, machine->pitchAndFamily, machine->charSet);
  } else {
    // Without a machine record the names come from the face itself. They may be null there, and
    // FillMetrics replaces empty ones.
    const bool fixed = FT_IS_FIXED_WIDTH(font->face);
    FillMetrics(*font, winplat::FromUtf8(font->face->family_name ? font->face->family_name : ""),
                winplat::FromUtf8(font->face->style_name ? font->face->style_name : ""),
                static_cast<BYTE>(fixed ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_DONTCARE),
                ANSI_CHARSET);
  }
  FLONG type = FO_TYPE_TRUETYPE;
  if (font->simBold) type |= FO_SIM_BOLD;
  if (font->simItalic) type |= FO_SIM_ITALIC;
  const XFORML matrix = FontMatrix(*font);
  FONTOBJ* object = WinPlatCreateFontObj(0, type, &matrix);
  if (object == nullptr) return nullptr;
  if (!WinPlatSetFontObjTrueTypeFile(object, font->file.data(),
                                     static_cast<ULONG>(font->file.size()))) {
    // From here on each failure must also delete the font object, because it is registered
    // separately and the unique_ptr does not own it.
    WinPlatDeleteFontObj(object);
    return nullptr;
  }
  // The raw pointer comes back to SourceGlyph as its context. It stays right when the unique_ptr
  // moves into the map, since the font itself does not move.
  const WinPlatGlyphSource source{font.get(), SourceGlyph, nullptr};
  if (!WinPlatSetFontObjIfiMetrics(object, reinterpret_cast<const IFIMETRICS*>(font->metrics.data()),
                                   static_cast<ULONG>(font->metrics.size())) ||
      !WinPlatSetFontObjGlyphSource(object, &source)) {
    WinPlatDeleteFontObj(object);
    return nullptr;
  }
  font->object = object;
  std::lock_guard guard(all.lock);
  object->iUniq = all.nextUnique;
  // One TrueType file is one font to a driver, whatever its size or angle.
  object->iTTUniq = std::hash<std::string>{}(
      std::string(reinterpret_cast<const char*>(font->file.data()),
                  std::min<size_t>(font->file.size(), 4096)) +
      std::to_string(font->file.size()) + "/" + std::to_string(member));
  // The hash covers at most the first 4096 bytes, the file's size and the member number, so two
  // sizes of one face share it. `iUniq` differs for each object instead.
  object->iFile = object->iTTUniq;
  object->sizLogResPpi = {0, 0};
  // The widest advance in whole pixels and at least 1: 2400 units of a 2048-unit em at 32 pixels
  // give 37. The product is taken in 64 bits so it cannot overflow.
  object->cxMax = static_cast<ULONG>(
      std::max<int64_t>(1, int64_t{font->face->max_advance_width} * emPixels /
                               font->face->units_per_EM));
  ++all.nextUnique;
  all.fonts[object] = std::move(font);
  return object;
}

// Whether the engine of the reported Windows version makes simulated bold
// bitmaps itself: those of NT 4.0 and Windows 2000 leave it to the driver.
bool EngineEmboldens() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  // The structure's size has to be filled in before the call. If the version cannot be read, the
  // engine is taken to embolden.
  if (!GetVersionExA(&info)) return true;
  return !(info.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           ((info.dwMajorVersion == 4 && info.dwMinorVersion == 0) ||
            (info.dwMajorVersion == 5 && info.dwMinorVersion == 0)));
}

// Loads glyph `glyph` transformed into device space (y up, as FreeType
// has it), with the simulations; false when the face cannot.
bool LoadGlyph(TrueTypeFont& font, FT_UInt glyph) {
  // The caller must hold the font's lock, since this changes the face's size, transform and glyph
  // slot. What the slot held from an earlier load is lost.
  FT_Face face = font.face;
  if (glyph >= static_cast<FT_UInt>(face->num_glyphs)) return false;
  // A width of 0 means the same as the height, so the em is square.
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.emPixels)) != 0) return false;
  const double c = std::cos(font.angle), n = std::sin(font.angle);
  // Leaning adds a share of the height to x: with 0.316 a point 100 pixels above the baseline
  // moves 31.6 to the right before the rotation.
  const double shear = font.simItalic ? kItalicShear : 0;
  // Rotation after the shear: [c -n; n c] x [1 shear; 0 1].
  FT_Matrix m{static_cast<FT_Fixed>(std::lround(c * 65536)),
              static_cast<FT_Fixed>(std::lround((c * shear - n) * 65536)),
              static_cast<FT_Fixed>(std::lround(n * 65536)),
              static_cast<FT_Fixed>(std::lround((n * shear + c) * 65536))};
  // FreeType applies the transform while loading, so it must be set first. It stays on the face,
  // which is why each load sets it again.
  FT_Set_Transform(face, &m, nullptr);
  // Embedded bitmaps are refused because neither the transform nor the emboldening below works on
  // them.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (font.emboldenBitmaps) {
    // In 64ths of a pixel, and never below half a pixel: an em of 96 gives 128, while an em of 12
    // gives 16 and is raised to 32.
    const FT_Pos strength = static_cast<FT_Pos>(std::lround(font.emPixels * kBoldPerEm * 64));
    FT_Outline_Embolden(&face->glyph->outline, std::max<FT_Pos>(strength, 32));
  }
  return true;
}

// The advance of the loaded glyph in device space (y down), 28.4.
POINTFIX Advance(const TrueTypeFont& font) {
  // The unhinted advance along the baseline, turned by the angle.
  const double length = font.face->glyph->linearHoriAdvance / 65536.0;
  // Multiplying by 16 gives 28.4. An advance of 10 pixels is (160, 0) for level text and (0, -160)
  // at 90 degrees. Simulated bold does not widen it, as the linear advance is not changed by
  // emboldening.
  return {static_cast<FIX>(std::lround(length * std::cos(font.angle) * 16)),
          static_cast<FIX>(std::lround(-length * std::sin(font.angle) * 16))};
}

// The engine's rasteriser behind the object, for the driver's
// FONTOBJ_cGetGlyphs.
BOOL SourceGlyph(void* context, HGLYPH glyph, BOOL wantBits, WinPlatGlyphImage* out) {
  // The context is the font that Create put in the glyph source.
  auto* font = static_cast<TrueTypeFont*>(context);
  std::lock_guard guard(font->lock);
  if (!LoadGlyph(*font, glyph)) return FALSE;
  FT_GlyphSlot slot = font->face->glyph;
  const POINTFIX advance = Advance(*font);
  *out = WinPlatGlyphImage{};
  // The length along the baseline, whatever the angle; `ptfxD` holds the same advance as a turned
  // vector.
  out->fxD = static_cast<FIX>(std::lround(slot->linearHoriAdvance / 65536.0 * 16));
  out->ptfxD = advance;
  // A request for metrics alone succeeds with the bitmap fields left empty, and saves the
  // rendering.
  if (!wantBits) return TRUE;
  // A negative pitch means the rows are stored bottom up, which a start pointer and a positive
  // stride cannot describe to the caller.
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 ||
      slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO || slot->bitmap.pitch < 0)
    return FALSE;
  // FreeType gives the top edge as a height above the baseline; with y down it becomes negative.
  out->origin = {slot->bitmap_left, -slot->bitmap_top};
  out->size = {static_cast<LONG>(slot->bitmap.width), static_cast<LONG>(slot->bitmap.rows)};
  // Points into FreeType's glyph slot and is not a copy. The next glyph loaded from this font
  // overwrites it, so the bits must be used before then.
  out->rows = slot->bitmap.buffer;
  out->stride = slot->bitmap.pitch;
  return TRUE;
}

}  // namespace

WINAPI_DECL FONTOBJ* WinPlatCreateTrueTypeFontObj(LPCWSTR family, LONG emPixels, BOOL bold,
                                                  BOOL italic, LONG angle) {
  winplat::MachineFontFile machine;
  if (family == nullptr || *family == 0 ||
      !winplat::FindMachineFontFile(winplat::WideView(family), bold != 0, italic != 0, &machine)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  std::vector<BYTE> file;
  // The machine's font list named this file, so failing to read it is reported as bad data rather
  // than as a font not found.
  if (!ReadFile(machine.path, &file)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return Create(std::move(file), machine.member, emPixels, bold != 0, italic != 0, angle, &machine);
}

WINAPI_DECL FONTOBJ* WinPlatCreateTrueTypeFontObjFromFile(const char* path, ULONG member,
                                                          LONG emPixels, BOOL bold, BOOL italic,
                                                          LONG angle) {
  std::vector<BYTE> file;
  if (path == nullptr || !ReadFile(path, &file)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // A null machine record makes Create take the names and pitch from the face.
  return Create(std::move(file), member, emPixels, bold != 0, italic != 0, angle, nullptr);
}

WINAPI_DECL void WinPlatDeleteTrueTypeFontObj(FONTOBJ* object) {
  // Declared outside the block so the font outlives its map entry. Once it is unlinked Find no
  // longer returns it, and an unknown or already deleted object returns early.
  std::unique_ptr<TrueTypeFont> font;
  {
    Fonts& all = AllFonts();
    std::lock_guard guard(all.lock);
    auto it = all.fonts.find(object);
    if (it == all.fonts.end()) return;
    font = std::move(it->second);
    all.fonts.erase(it);
  }
  // The font object goes first, since its glyph source still refers to `font`. The fonts' lock is
  // free during this call.
  WinPlatDeleteFontObj(object);
  Fonts& all = AllFonts();
  std::lock_guard guard(all.lock);  // FT_Done_Face touches the library
  font.reset();
}

WINAPI_DECL IFIMETRICS* WinPlatTrueTypeFontMetrics(FONTOBJ* object) {
  TrueTypeFont* font = Find(object);
  // This is the font's own block, not a copy, so changes show in later calls and the pointer ends
  // with the object.
  return font == nullptr ? nullptr : reinterpret_cast<IFIMETRICS*>(font->metrics.data());
}

WINAPI_DECL LONG WinPlatTrueTypeGlyph(FONTOBJ* object, ULONG mode, HGLYPH glyph, GLYPHDATA* data,
                                      PVOID buffer, ULONG size) {
  TrueTypeFont* font = Find(object);
  if (font == nullptr || (mode != QFD_GLYPHANDBITMAP && mode != QFD_GLYPHANDOUTLINE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<LONG>(FD_ERROR);
  }
  std::lock_guard guard(font->lock);
  if (!LoadGlyph(*font, glyph)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<LONG>(FD_ERROR);
  }
  FT_GlyphSlot slot = font->face->glyph;
  FT_BBox box;
  // Measured now because rendering turns the slot's outline into a bitmap. The box encloses the
  // curves' control points, so it can be a little larger than the ink.
  FT_Outline_Get_CBox(&slot->outline, &box);
  const POINTFIX advance = Advance(*font);
  if (data != nullptr) {
    std::memset(data, 0, sizeof *data);
    data->hg = glyph;
    data->fxD = static_cast<FIX>(std::lround(slot->linearHoriAdvance / 65536.0 * 16));
    // From 64ths to 16ths of a pixel: 64 becomes 16, one pixel in both.
    data->fxA = static_cast<FIX>(box.xMin / 4);
    data->fxAB = static_cast<FIX>(box.xMax / 4);
    data->fxInkTop = static_cast<FIX>(box.yMax / 4);
    data->fxInkBottom = static_cast<FIX>(box.yMin / 4);
    // Rounded outward to whole pixels and flipped to y down. A `yMax` of 100 gives a top of -2,
    // and a `yMin` of -10 gives a bottom of 1.
    data->rclInk = {static_cast<LONG>(box.xMin >> 6), static_cast<LONG>(-((box.yMax + 63) >> 6)),
                    static_cast<LONG>((box.xMax + 63) >> 6), static_cast<LONG>(-(box.yMin >> 6))};
    // The 28.4 value goes into the upper half of the 64-bit field, leaving the lower half as
    // further fraction bits.
    data->ptqD.x = static_cast<LONGLONG>(advance.x) << 32;
    data->ptqD.y = static_cast<LONGLONG>(advance.y) << 32;
  }
  // Outline mode delivers only the GLYPHDATA; neither `buffer` nor `size` is looked at.
  if (mode == QFD_GLYPHANDOUTLINE) return 0;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 ||
      slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<LONG>(FD_ERROR);
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  // An empty glyph (a space) is one blank pixel, as the engine hands it.
  const uint64_t width = std::max<uint64_t>(bitmap.width, 1);
  const uint64_t rows = std::max<uint64_t>(bitmap.rows, 1);
  // One bit per pixel, rounded up to whole bytes: 10 pixels take 2 bytes.
  const uint64_t rowBytes = (width + 7) / 8;
  const uint64_t needed =
      std::max<uint64_t>(offsetof(GLYPHBITS, aj) + rowBytes * rows, sizeof(GLYPHBITS));
  // The size is returned as a signed 32-bit number, in which a larger one could be mistaken for an
  // error.
  if (needed > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return static_cast<LONG>(FD_ERROR);
  }
  if (data != nullptr) {
    font->glyphBits.assign(needed, 0);
    data->gdf.pgb = reinterpret_cast<GLYPHBITS*>(font->glyphBits.data());
  }
  // A null buffer asks for the size. This comes after rendering because the size depends on the
  // bitmap.
  if (buffer == nullptr) return static_cast<LONG>(needed);
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<LONG>(FD_ERROR);
  }
  std::vector<BYTE> out(needed, 0);
  auto* bits = reinterpret_cast<GLYPHBITS*>(out.data());
  bits->ptlOrigin = {slot->bitmap_left, -slot->bitmap_top};
  bits->sizlBitmap = {static_cast<LONG>(width), static_cast<LONG>(rows)};
  // Counts FreeType's rows and not the adjusted `rows`, so an empty glyph copies nothing and keeps
  // its zeroed pixel.
  for (uint64_t y = 0; y < bitmap.rows; ++y) {
    // FreeType's rows may be padded beyond `rowBytes`, so each is found by its pitch and only the
    // needed bytes are taken. The signed product also handles a negative pitch.
    const BYTE* from = bitmap.buffer + static_cast<int64_t>(y) * bitmap.pitch;
    std::memcpy(out.data() + offsetof(GLYPHBITS, aj) + y * rowBytes, from, rowBytes);
  }
  std::memcpy(buffer, out.data(), needed);
  if (data != nullptr) {
    // The GLYPHDATA gets a copy of its own, so it does not depend on how long the caller keeps
    // `buffer`.
    font->glyphBits = out;
    data->gdf.pgb = reinterpret_cast<GLYPHBITS*>(font->glyphBits.data());
  }
  return static_cast<LONG>(needed);
}

WINAPI_DECL ULONG WinPlatLayoutTrueTypeText(FONTOBJ* object, LPCWSTR text, ULONG count, LONG x,
                                            LONG y, HGLYPH* glyphs, POINTL* positions,
                                            POINTL* end) {
  TrueTypeFont* font = Find(object);
  if (font == nullptr || (count != 0 && (text == nullptr || glyphs == nullptr ||
                                         positions == nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard guard(font->lock);
  // The pen in 28.4, so rounding does not add up along the line.
  int64_t penX = int64_t{x} * 16, penY = int64_t{y} * 16;
  for (ULONG i = 0; i < count; ++i) {
    const WCHAR c = text[i];
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    // Characters are looked up one 16-bit unit at a time, so each half of a surrogate pair becomes
    // glyph 0, the missing glyph.
    const FT_UInt glyph = surrogate ? 0 : FT_Get_Char_Index(font->face, c);
    glyphs[i] = glyph;
    // Adding 8 sixteenths rounds to the nearest pixel: a pen at 168, which is 10.5, gives 11. The
    // pen itself keeps its fraction.
    positions[i] = {static_cast<LONG>((penX + 8) >> 4), static_cast<LONG>((penY + 8) >> 4)};
    // A glyph that cannot be loaded keeps its place in the output but does not move the pen, so
    // the next one lands on the same spot.
    if (LoadGlyph(*font, glyph)) {
      const POINTFIX advance = Advance(*font);
      penX += advance.x;
      penY += advance.y;
    }
  }
  if (end != nullptr) *end = {static_cast<LONG>((penX + 8) >> 4), static_cast<LONG>((penY + 8) >> 4)};
  return count;
}

WINAPI_DECL STROBJ* WinPlatCreateTrueTypeStrObj(FONTOBJ* object, LPCWSTR text, ULONG count, LONG x,
                                                LONG y, ULONG enumBatch) {
  TrueTypeFont* font = Find(object);
  if (font == nullptr || text == nullptr || count == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<HGLYPH> glyphs(count);
  std::vector<POINTL> positions(count);
  POINTL end{};
  // Called without the font's lock, because the layout takes it and a second lock by the same
  // thread would hang.
  if (WinPlatLayoutTrueTypeText(object, text, count, x, y, glyphs.data(), positions.data(), &end) !=
      count)
    return nullptr;
  const IFIMETRICS* ifi = reinterpret_cast<const IFIMETRICS*>(font->metrics.data());
  // The background: the pen's path with the font's ascent and descent.
  const double s = static_cast<double>(font->emPixels) / font->face->units_per_EM;
  // The metrics are in font units: an ascent of 1900 in a 2048-unit em at 32 pixels gives 30.
  const LONG up = static_cast<LONG>(std::lround(ifi->fwdWinAscender * s));
  const LONG down = static_cast<LONG>(std::lround(ifi->fwdWinDescender * s));
  WinPlatStrObjDesc desc{};
  desc.cGlyphs = count;
  desc.glyphs = glyphs.data();
  desc.chars = text;
  desc.positions = positions.data();
  // Only an angle of exactly 0 counts as horizontal; turned text relies on the given positions
  // alone.
  desc.flAccel = font->angle == 0 ? SO_HORIZONTAL | SO_FLAG_DEFAULT_PLACEMENT
                                  : SO_FLAG_DEFAULT_PLACEMENT;
  desc.ulCharInc = 0;
  // The minimum and maximum allow for text that runs left or up. From (100, 200) to (150, 200)
  // with an ascent of 30 and a descent of 7, the box is 70, 170, 180, 207; the ascent also pads
  // both sides for slanted or overhanging glyphs.
  desc.rclBkGround = {std::min(x, end.x) - up, std::min(y, end.y) - up, std::max(x, end.x) + up,
                      std::max(y, end.y) + down};
  // 42 is Windows' symbol code page, matching the character set that FillMetrics chose from the
  // font's maps.
  desc.codePage = ifi->jWinCharSet == SYMBOL_CHARSET ? 42 : 1252;
  desc.enumBatch = enumBatch;
  return WinPlatCreateStrObj(&desc);
}
