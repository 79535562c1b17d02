// Text steps as the graphics engine makes them of an application's
// ExtTextOut: the font realised at the device's resolution, the string laid
// out into glyph handles and device positions, DrvTextOut called with the
// brush's colour as the foreground.
#include "host/drvhost/text_draw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "host/drvhost/drvhost.h"
#include "winplat/engine.h"
#include "winplat/engine_freetype.h"
#include "winplat/engine_text.h"
#include "winplat/fontxform.h"
#include "winplat/kernel.h"

namespace drvhost {
namespace {

using DrvTextOutFn = BOOL (*)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                              BRUSHOBJ*, POINTL*, MIX);
using DrvQueryFontFn = IFIMETRICS* (*)(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*);
using DrvQueryFontTreeFn = PVOID (*)(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*);
using DrvQueryAdvanceWidthsFn = BOOL (*)(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG);

constexpr MIX kCopyPen = 0x0D0D;
// Ends the search through the printer's fonts even if the driver answers for every number it is
// asked.
constexpr ULONG kMaxDeviceFonts = 1024;
constexpr double kPi = 3.14159265358979323846;

// Reads a string stored at a byte offset from the start of the metrics record. An offset that
// falls inside the fixed part or past cjThis gives an empty name; testing the lower bound first
// makes the cast to ULONG sound.
std::u16string NameAt(const IFIMETRICS* ifi, PTRDIFF offset) {
  if (offset < static_cast<PTRDIFF>(sizeof(IFIMETRICS)) ||
      static_cast<ULONG>(offset) >= ifi->cjThis)
    return {};
  const auto* text =
      reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(ifi) + offset);
  std::u16string name;
  // Limits the read to the record, so a name without a terminator ends at its edge: 20 bytes left
  // allow 10 characters.
  const size_t room = (ifi->cjThis - static_cast<ULONG>(offset)) / sizeof(WCHAR);
  for (size_t i = 0; i < room && text[i] != 0; ++i) name += text[i];
  return name;
}

// Folds ASCII letters only, so accented letters must match exactly.
bool SameFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

// The glyph handle of a character in an engine glyph set, or `otherwise`.
HGLYPH HandleOf(const FD_GLYPHSET* set, WCHAR c, HGLYPH otherwise) {
  for (ULONG r = 0; r < set->cRuns; ++r) {
    const WCRUN& run = set->awcrun[r];
    // The sum is made in int, so a run that reaches the top of the 16-bit range does not wrap. A
    // run without a handle table uses the character code itself as the handle.
    if (c >= run.wcLow && c < run.wcLow + run.cGlyphs)
      return run.phg != nullptr ? run.phg[c - run.wcLow] : static_cast<HGLYPH>(c);
  }
  return otherwise;
}

}  // namespace

// The two kinds of font come from different create calls, and the `device` flag picks the matching
// delete.
EngineTextFonts::~EngineTextFonts() {
  for (auto& [line, realised] : fonts_) {
    if (realised.device)
      WinPlatDeleteFontObj(realised.font);
    else
      WinPlatDeleteTrueTypeFontObj(realised.font);
  }
}

// Looks in the cache, then among the machine's TrueType families, then among the printer's fonts.
// A failure is not cached, so the next step that names the font tries again. The returned pointer
// stays valid while other fonts are added, because std::map does not move its elements.
const EngineTextFonts::Realised* EngineTextFonts::Realise(const JobFont& line, std::string& error) {
  // The script line number is left out, so two font lines with equal values share one realisation.
  const Key key{line.family, line.hundredthsOfPoint, line.bold, line.italic, line.angle};
  if (auto it = fonts_.find(key); it != fonts_.end()) return &it->second;
  const LONG dpi = static_cast<LONG>(device_.gdi().ulLogPixelsY);
  // There are 7200 hundredths of a point to the inch, and adding 3600 rounds to the nearest pixel.
  // At 600 dpi, 10.5 points is 1050 * 600 = 630000, plus 3600, divided by 7200, which gives 88.
  // The 64-bit product keeps a large size from overflowing before the range test.
  const int64_t em = (int64_t{line.hundredthsOfPoint} * dpi + 3600) / 7200;
  if (dpi <= 0 || em < 1 || em > WINPLAT_MAX_EM_PIXELS) {
    error = "the font of line " + std::to_string(line.line) + " is " + std::to_string(em) +
            " pixels high at " + std::to_string(dpi) + " dpi, outside 1-" +
            std::to_string(WINPLAT_MAX_EM_PIXELS);
    return nullptr;
  }
  const std::u16string family = Wide(line.family);
  Realised realised;
  realised.emPixels = static_cast<LONG>(em);
  realised.font = WinPlatCreateTrueTypeFontObj(family.c_str(), realised.emPixels, line.bold,
                                               line.italic, line.angle);
  // Only "file not found" means that the machine lacks the family and leads on to the printer's
  // fonts. Any other error concerns a family that could not be read, so it is reported and not
  // hidden behind a printer font.
  if (realised.font == nullptr && GetLastError() != ERROR_FILE_NOT_FOUND) {
    error = "the TrueType family '" + line.family + "' of line " + std::to_string(line.line) +
            " cannot be read: " + ErrorReason(GetLastError());
    return nullptr;
  }
  if (realised.font == nullptr) {
    // A printer-resident font by its full name, as the driver lists it.
    auto queryFont = device_.Function<DrvQueryFontFn>(INDEX_DrvQueryFont);
    const IFIMETRICS* found = nullptr;
    ULONG face = 0;
    bool refused = queryFont == nullptr;
    // Every font the driver answers for, not only the cFonts it lists for
    // enumeration: a script names any resident font of the model.
    for (ULONG n = 1; queryFont != nullptr && n <= kMaxDeviceFonts && found == nullptr; ++n) {
      ULONG_PTR id = 0;
      const IFIMETRICS* ifi = queryFont(device_.pdev(), 0, n, &id);
      if (ifi == nullptr) {
        // A model in device-record mode lists no fonts to the engine at all.
        refused = n == 1;
        break;
      }
      if (SameFolded(NameAt(ifi, ifi->dpwszFaceName), family)) {
        found = ifi;
        face = n;
      }
    }
    if (found == nullptr) {
      error = "line " + std::to_string(line.line) + " names '" + line.family +
              "', which is neither a TrueType family of this machine nor a font of the printer" +
              (refused ? " (the driver lists no printer fonts to the engine on this model)" : "");
      return nullptr;
    }
    // The transform from the font's units to device pixels, turned by the
    // angle (y grows downwards on the page).
    const double s = static_cast<double>(em) / std::max<int>(found->fwdUnitsPerEm, 1);
    // The angle is in tenths of a degree, so 900 becomes half of pi.
    const double a = line.angle / 1800.0 * kPi;
    // At 90 degrees this is {0, -s, s, 0}: a step along the font's x axis moves up the page,
    // towards smaller y.
    const XFORML matrix{static_cast<FLOATL>(s * std::cos(a)), static_cast<FLOATL>(-s * std::sin(a)),
                        static_cast<FLOATL>(s * std::sin(a)), static_cast<FLOATL>(s * std::cos(a)),
                        0, 0};
    FLONG type = FO_TYPE_DEVICE;
    realised.font = WinPlatCreateFontObj(face, type, &matrix);
    realised.device = true;
    if (realised.font == nullptr ||
        !WinPlatSetFontObjIfiMetrics(realised.font, found, found->cjThis)) {
      // The font is not in the cache yet, so the destructor would not free it.
      if (realised.font != nullptr) WinPlatDeleteFontObj(realised.font);
      error = "the printer font '" + line.family + "' cannot be realised";
      return nullptr;
    }
  }
  // From here the cache owns the font object, and the destructor releases it.
  return &fonts_.emplace(key, realised).first->second;
}

// Builds the string from what the driver reports: characters become glyph handles through its
// glyph set, the handles give advance widths, and the widths add up to one device position for
// each glyph.
STROBJ* EngineTextFonts::DeviceString(const Realised& font, const JobFont& line,
                                      const std::u16string& text, POINTL origin,
                                      std::string& error) {
  auto queryTree = device_.Function<DrvQueryFontTreeFn>(INDEX_DrvQueryFontTree);
  auto widths = device_.Function<DrvQueryAdvanceWidthsFn>(INDEX_DrvQueryAdvanceWidths);
  ULONG_PTR id = 0;
  const auto* set = queryTree == nullptr ? nullptr
                                         : static_cast<const FD_GLYPHSET*>(queryTree(
                                               device_.pdev(), 0, font.font->iFace, QFT_GLYPHSET, &id));
  if (set == nullptr || widths == nullptr) {
    error = "the driver gives no glyph set or widths for the printer font '" + line.family + "'";
    return nullptr;
  }
  const auto count = static_cast<ULONG>(text.size());
  std::vector<HGLYPH> glyphs(count);
  // A character the font lacks is drawn as a question mark, or as handle 0 when the set has no
  // question mark either.
  const HGLYPH fallback = HandleOf(set, u'?', 0);
  for (ULONG i = 0; i < count; ++i) glyphs[i] = HandleOf(set, text[i], fallback);
  std::vector<USHORT> advance(count);
  if (!widths(device_.pdev(), font.font, QAW_GETWIDTHS, glyphs.data(), advance.data(), count)) {
    error = "DrvQueryAdvanceWidths failed for the printer font '" + line.family + "'";
    return nullptr;
  }
  // The pen in 28.4 along the font's angle.
  const double a = line.angle / 1800.0 * kPi;
  // The pen is kept unrounded and only the stored positions are rounded, so errors do not add up
  // along the line. From 0, advances of 100 (6.25 pixels) put the glyphs at 0, 6, 13 and 19.
  double x = origin.x * 16.0, y = origin.y * 16.0;
  std::vector<POINTL> positions(count);
  for (ULONG i = 0; i < count; ++i) {
    positions[i] = {static_cast<LONG>(std::lround(x / 16)), static_cast<LONG>(std::lround(y / 16))};
    x += advance[i] * std::cos(a);
    // Subtracted because y grows downwards while a positive angle turns the text upwards.
    y -= advance[i] * std::sin(a);
  }
  const IFIMETRICS* ifi = FONTOBJ_pifi(font.font);
  WinPlatStrObjDesc desc{};
  desc.cGlyphs = count;
  desc.glyphs = glyphs.data();
  desc.chars = text.c_str();
  desc.positions = positions.data();
  // The horizontal flag is given only at angle 0, since the glyphs of turned text do not share one
  // y position.
  desc.flAccel = line.angle == 0 ? SO_HORIZONTAL | SO_FLAG_DEFAULT_PLACEMENT
                                 : SO_FLAG_DEFAULT_PLACEMENT;
  // Spans from the origin to the final pen position, one em above and a quarter em below: 100
  // above and 25 below for an em of 100.
  desc.rclBkGround = {origin.x, origin.y - font.emPixels, static_cast<LONG>(std::lround(x / 16)),
                      origin.y + font.emPixels / 4};
  // Symbol fonts get the symbol code page, 42; a font without metrics is treated as ordinary text.
  desc.codePage = ifi != nullptr && ifi->jWinCharSet == SYMBOL_CHARSET ? 42 : 1252;
  return WinPlatCreateStrObj(&desc);
}

// Realises the font before building the string, since the string is laid out with it. The string
// object lives for this one call, while the font stays in the cache for later steps.
std::string EngineTextFonts::Draw(const JobStep& step, CLIPOBJ* clip, BRUSHOBJ* foreground) {
  const std::string where = " at line " + std::to_string(step.line);
  auto textOut = device_.Function<DrvTextOutFn>(INDEX_DrvTextOut);
  if (textOut == nullptr) return "the driver's function table lacks DrvTextOut";
  if (step.font == nullptr) return "a text step without a font" + where;
  std::string error;
  const Realised* font = Realise(*step.font, error);
  if (font == nullptr) return error;
  const POINTL origin{step.rect.left, step.rect.top};
  STROBJ* text =
      font->device ? DeviceString(*font, *step.font, step.text, origin, error)
                   : WinPlatCreateTrueTypeStrObj(font->font, step.text.c_str(),
                                                 static_cast<ULONG>(step.text.size()), origin.x,
                                                 origin.y, 0);
  // `error` is still empty when the create call itself returned null, so a general message stands
  // in.
  if (text == nullptr)
    return error.empty() ? "the text's string object could not be made" + where : error + where;
  POINTL brushOrigin{0, 0};
  // Cleared so that a code left by an earlier call is not taken for DrvTextOut's reason.
  SetLastError(0);
  const BOOL drawn = textOut(device_.surfaceObject(), text, font->font, clip, nullptr, nullptr,
                             foreground, nullptr, &brushOrigin, kCopyPen);
  WinPlatDeleteStrObj(text);
  if (drawn) return {};
  return "DrvTextOut failed" + where + ": " + ErrorReason(GetLastError());
}

}  // namespace drvhost
