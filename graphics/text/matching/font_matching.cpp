// Font matching scores, the substitution table lookup and the font-mode
// rules that pick a resident font for engine text.
#include "graphics/text/matching/font_matching.h"

#include <algorithm>
#include <array>

#include "graphics/render/device/pdev.h"
#include "graphics/text/matching/code_page_1252.h"
#include "graphics/text/resident/pdev_fonts.h"
#include "library/settings/font_subst.h"
#include "winplat/engine.h"
#include "winplat/spooler.h"

namespace {

// The module's printer-data value names; only the substitution table is
// read by text output.
// Far beyond any table the library writes: a larger value is not read.
constexpr DWORD kMaxPrinterDataValue = 1u << 20;

// The position in this array is the `row` argument of ReadDriverPrinterData, and ReadTTSubstTable
// asks for row 0, so the names cannot be reordered without changing the callers.
constexpr std::array<const WCHAR*, 4> kDriverPrinterData = {u"TTSubstTable", u"DraftMode",
                                                            u"DLFonts", u"OldPort"};

// Penalties of the mismatch score.
constexpr DWORD kCharSetDiffers = 0x8000;
// Each penalty is a bit of its own, so OR-ing works as adding and a heavier difference outweighs
// all the lighter ones together: every bit below this one adds up to 0x3EF0, still less than
// 0x4000.
constexpr DWORD kFamilyNameDiffers = 0x4000;
constexpr DWORD kPitchDiffers = 0x2000;
constexpr DWORD kFamilyKindDiffers = 0x1000;
constexpr DWORD kWeightDiffers = 0x800;
constexpr DWORD kBoldDiffers = 0x400;
constexpr DWORD kItalicDiffers = 0x200;
constexpr DWORD kAverageWidthDiffers = 0x80;
constexpr DWORD kMaxWidthDiffers = 0x40;
constexpr DWORD kCapHeightDiffers = 0x20;
constexpr DWORD kXHeightDiffers = 0x10;

constexpr USHORT kSelItalic = 0x01;
constexpr USHORT kSelBold = 0x20;

// Only the ASCII letters a to z are folded; accented letters in two different cases still compare
// as different.
char16_t FoldCase(char16_t c) {
  return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
}

bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

// The low two bits hold the pitch. Only the value 2 counts as variable, so an unspecified pitch
// (0) is treated like a fixed one (1).
bool VariablePitch(BYTE pitchAndFamily) {
  return (pitchAndFamily & 0x3) == 2;
}

// The view points into the metrics block itself, so it must not outlive `ifi`. A null or malformed
// block gives an empty name.
std::u16string_view FirstFamilyName(const IFIMETRICS* ifi) {
  const auto names = IfiFamilyNames(ifi);
  return names.empty() ? std::u16string_view() : names.front();
}

bool IsSymbolFamily(std::u16string_view family) {
  for (std::u16string_view s : {u"Symbol", u"Wingdings", u"SymbolPS", u"ITC Zapf Dingbats"}) {
    if (SameNameIgnoringCase(family, s)) return true;
  }
  return false;
}

// The penalties both scores share, in the order that allows an early answer.
bool ClassPenalties(const IFIMETRICS& r, const IFIMETRICS& e, DWORD best, DWORD* score) {
  // The score is compared with `best` after each penalty. A score equal to `best` still goes on,
  // and false means only that the font has already lost, with the partial score left in `*score`.
  if (r.jWinCharSet != e.jWinCharSet) *score |= kCharSetDiffers;
  if (*score > best) return false;
  if (VariablePitch(r.jWinPitchAndFamily) != VariablePitch(e.jWinPitchAndFamily)) {
    *score |= kPitchDiffers;
  }
  if (*score > best) return false;
  // The high four bits are the family kind, where 0 means unspecified and costs nothing: 0x12
  // against 0x22 compares 1 with 2 and is penalised, 0x02 against 0x22 is not.
  const BYTE rf = r.jWinPitchAndFamily >> 4, ef = e.jWinPitchAndFamily >> 4;
  if (rf != 0 && ef != 0 && rf != ef) *score |= kFamilyKindDiffers;
  return *score <= best;
}

// Gives 0 for regular, 1 for italic, 2 for bold and 3 for both. A style the engine simulates
// counts like one designed into the font, so an upright font with simulated italic looks for an
// italic resident font.
int Style(USHORT selection, FLONG simulations) {
  int style = 0;
  if ((selection & kSelItalic) != 0 || (simulations & FO_SIM_ITALIC) != 0) style |= 1;
  if ((selection & kSelBold) != 0 || (simulations & FO_SIM_BOLD) != 0) style |= 2;
  return style;
}

// The substitution table's answer: the resident font of the named family
// whose style is the wanted one, else the family's first font.
DWORD MatchBySubstTable(PDEV* pdev, const DeviceFontTable& table, const IFIMETRICS& engine,
                        std::u16string_view family, FLONG simulations, ULONG codePage) {
  // Narrower than the test in MatchDeviceFont: symbol text (code page 42) is never substituted
  // through the user's table.
  if (codePage != 0 && codePage != 1252) return 0;
  const auto value = ReadTTSubstTable(pdev->PrinterHandle);
  if (!value) return 0;
  const std::u16string resident = FindTTSubstitute(*value, family);
  if (resident.empty()) return 0;
  const int wanted = Style(engine.fsSelection, simulations);
  DWORD first = 0;
  const DWORD count = table.ResidentCount + table.ExtraCount;
  for (DWORD i = 1; i <= count; ++i) {
    const DeviceFontRecord* font = table.Records[i - 1];
    if (font == nullptr) continue;
    // The name must match the table's with letter case kept. `resident` is not empty here, so a
    // record without metrics, whose name reads as empty, never reaches the style test that
    // dereferences Ifi.
    if (FirstFamilyName(font->Ifi) != resident) {
      // The fonts of one family are taken to stand next to each other, so the first font of
      // another family after a match ends the search. Null records are skipped and do not end it.
      if (first != 0) break;
      continue;
    }
    if (Style(font->Ifi->fsSelection, 0) == wanted) return i;
    if (first == 0) first = i;
  }
  return first;
}

}  // namespace

// Walks a list of zero-terminated strings that an empty string closes: "A", 0, "B", 0, 0 gives the
// names A and B. The views point into the block and live only as long as it does.
std::vector<std::u16string_view> IfiFamilyNames(const IFIMETRICS* ifi) {
  std::vector<std::u16string_view> names;
  if (ifi == nullptr || ifi->cjThis < sizeof(IFIMETRICS)) return names;
  const uint64_t size = ifi->cjThis;
  const int64_t offset = ifi->dpwszFamilyName;
  // The offset is signed, so it is checked against the end of the fixed structure first; only then
  // can it be compared as unsigned without a negative value passing as a huge one.
  if (offset < int64_t(sizeof(IFIMETRICS)) || uint64_t(offset) >= size) return names;
  const auto* base = reinterpret_cast<const BYTE*>(ifi);
  // The division drops an odd last byte, so no character is read half outside the block.
  const uint64_t units = (size - uint64_t(offset)) / sizeof(WCHAR);
  const auto* text = reinterpret_cast<const WCHAR*>(base + offset);
  uint64_t at = 0;
  while (at < units && text[at] != 0) {
    const uint64_t start = at;
    while (at < units && text[at] != 0) ++at;
    if (at == units) break;  // a name without its terminator is not taken
    names.emplace_back(text + start, at - start);
    ++at;
  }
  return names;
}

// The result is exact only while it does not exceed `best`; a larger one may be partial and serves
// only to be rejected. Bold is not compared here, only weight.
DWORD ScoreDeviceFont(const DeviceFontRecord& resident, const IFIMETRICS& engine,
                      std::u16string_view engineFamily, DWORD best) {
  if (resident.Ifi == nullptr) return kNoScore;
  const IFIMETRICS& r = *resident.Ifi;
  DWORD score = 0;
  if (!ClassPenalties(r, engine, best, &score)) return score;

  const std::u16string_view residentFamily = FirstFamilyName(&r);
  // An engine font without a name can never count as a family match, so it takes the penalty
  // whatever the resident font is called.
  if (engineFamily.empty()) {
    score |= kFamilyNameDiffers;
  } else if (!residentFamily.empty()) {
    if (!SameNameIgnoringCase(residentFamily, engineFamily)) score |= kFamilyNameDiffers;
  } else if (!((engine.jWinPitchAndFamily & 0xF3) == 1 &&
               SameNameIgnoringCase(engineFamily, u"Courier"))) {
    // A resident font without a name is penalised unless the engine font is a fixed-pitch Courier
    // of unspecified family kind. The mask 0xF3 ignores bits 2 and 3, so 0x01 and 0x05 both
    // qualify, while 0x31 does not.
    score |= kFamilyNameDiffers;
  }
  // Zero means the metric is unknown and costs nothing, here and in the tests below. There is no
  // tolerance: a difference of one unit costs as much as a large one.
  if (r.fwdAveCharWidth != 0 && engine.fwdAveCharWidth != 0 &&
      r.fwdAveCharWidth != engine.fwdAveCharWidth) {
    score |= kAverageWidthDiffers;
  }
  if (r.fwdMaxCharInc != 0 && engine.fwdMaxCharInc != 0 &&
      r.fwdMaxCharInc != engine.fwdMaxCharInc) {
    score |= kMaxWidthDiffers;
  }
  if ((r.fsSelection & kSelItalic) != (engine.fsSelection & kSelItalic)) score |= kItalicDiffers;
  if (r.usWinWeight != 0 && engine.usWinWeight != 0 && r.usWinWeight != engine.usWinWeight) {
    score |= kWeightDiffers;
  }
  if (r.fwdCapHeight != 0 && engine.fwdCapHeight != 0 && r.fwdCapHeight != engine.fwdCapHeight) {
    score |= kCapHeightDiffers;
  }
  if (r.fwdXHeight != 0 && engine.fwdXHeight != 0 && r.fwdXHeight != engine.fwdXHeight) {
    score |= kXHeightDiffers;
  }
  return score;
}

// The name and code page decide whether the font qualifies at all; the penalties then only rank
// those that do. Widths and heights are left out, while bold, which ScoreDeviceFont ignores, is
// compared.
DWORD ScoreDeviceFontExact(const DeviceFontRecord& resident, const IFIMETRICS& engine,
                           std::u16string_view engineFamily, DWORD best, ULONG codePage) {
  if (resident.Ifi == nullptr || engineFamily.empty()) return kNoScore;
  const IFIMETRICS& r = *resident.Ifi;
  const auto names = IfiFamilyNames(&r);
  if (std::none_of(names.begin(), names.end(),
                   [&](std::u16string_view n) { return SameNameIgnoringCase(n, engineFamily); })) {
    return kNoScore;
  }
  if (codePage == 42) {
    // The names cannot be empty here, since none_of is true for an empty list and has already
    // returned. The font's first name must be a symbol family, even when the engine family matched
    // a later one.
    if (!IsSymbolFamily(names.front())) return kNoScore;
  } else if (codePage != 0 && codePage != 1252) {
    return kNoScore;
  }
  DWORD score = 0;
  if (!ClassPenalties(r, engine, best, &score)) return score;
  if ((r.fsSelection & kSelItalic) != (engine.fsSelection & kSelItalic)) score |= kItalicDiffers;
  if ((r.fsSelection & kSelBold) != (engine.fsSelection & kSelBold)) score |= kBoldDiffers;
  if (r.usWinWeight != 0 && engine.usWinWeight != 0 && r.usWinWeight != engine.usWinWeight) {
    score |= kWeightDiffers;
  }
  return score;
}

// Calls the spooler twice, first without a buffer to learn the size and then to read. A value that
// grows in between makes the second call fail and counts as unreadable.
std::optional<std::vector<BYTE>> ReadDriverPrinterData(HANDLE printer, int row) {
  if (printer == nullptr || row < 0 || size_t(row) >= kDriverPrinterData.size()) {
    return std::nullopt;
  }
  DWORD type = 0, needed = 0;
  const DWORD probe = GetPrinterDataW(printer, kDriverPrinterData[row], &type, nullptr, 0, &needed);
  if (probe == ERROR_FILE_NOT_FOUND || probe == ERROR_INVALID_NAME) return std::nullopt;
  // ERROR_MORE_DATA is the normal answer to a call without a buffer when the value holds data, so
  // it is not a failure.
  if (probe != ERROR_SUCCESS && probe != ERROR_MORE_DATA) return std::nullopt;
  if (needed > kMaxPrinterDataValue) return std::nullopt;
  std::vector<BYTE> value(needed, 0);
  // A value that exists but is empty comes back as an empty vector, distinct from nullopt.
  if (needed == 0) return value;
  DWORD got = 0;
  if (GetPrinterDataW(printer, kDriverPrinterData[row], &type, value.data(), needed, &got) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The value may have shrunk between the calls: only the bytes written count.
  value.resize(std::min(got, needed));
  return value;
}

std::optional<std::vector<BYTE>> ReadTTSubstTable(HANDLE printer) {
  return ReadDriverPrinterData(printer, 0);
}

std::u16string FindTTSubstitute(std::span<const BYTE> table, std::u16string_view engineFamily) {
  // The engine name is cut before comparing, so longer names that agree in their first
  // kFontNameChars units find the same entry. Should a name occur twice in the table, the first
  // pair wins.
  const std::u16string_view wanted = engineFamily.substr(0, kFontNameChars);
  for (const TTSubstPair& pair : ParseTTSubstTable(table)) {
    if (pair.trueTypeName == wanted) return pair.printerFontName;
  }
  return {};
}

DWORD MatchDeviceFont(PDEV* pdev, FLONG fontType, const IFIMETRICS* engine, ULONG codePage,
                      BYTE mode) {
  if (pdev == nullptr || engine == nullptr || (fontType & FO_TYPE_DEVICE) != 0) return 0;
  if (codePage != 0 && codePage != 42 && codePage != 1252) return 0;
  const DeviceFontTable table = PdevFontTable(*pdev);
  if (table.Records == nullptr) return 0;
  const std::u16string_view family = FirstFamilyName(engine);
  const FLONG simulations = fontType & (FO_SIM_BOLD | FO_SIM_ITALIC);

  if (mode == kFontModeUserSub) {
    return MatchBySubstTable(pdev, table, *engine, family, simulations, codePage);
  }
  // Of the remaining modes only these two search the fonts. ChooseResidentSubstitute handles
  // automatic matching by passing kFontModeSuppress, not its own mode.
  if (mode != kFontModeForceROM && mode != kFontModeSuppress) return 0;

  DWORD bestFont = 0;
  DWORD lowest = kNoScore;
  const DWORD count = table.ResidentCount + table.ExtraCount;
  for (DWORD i = 1; i <= count; ++i) {
    const DeviceFontRecord* font = table.Records[i - 1];
    if (font == nullptr) continue;
    // The lowest score so far goes in as the limit, which lets a font that has already lost be
    // dropped early.
    const DWORD score = mode == kFontModeSuppress
                            ? ScoreDeviceFontExact(*font, *engine, family, lowest, codePage)
                            : ScoreDeviceFont(*font, *engine, family, lowest);
    // The comparison is strict, so the lower font number wins a tie and kNoScore never wins:
    // scores 0x4000, 0x800, 0x800 select font 2.
    if (score < lowest) {
      bestFont = i;
      lowest = score;
    }
    if (score == 0) break;
  }
  return bestFont;
}

DWORD ChooseResidentSubstitute(PDEV* pdev, FLONG fontType, const IFIMETRICS* engine,
                               const STROBJ* text, ULONG codePage, LONG* cachedSubstitute) {
  if (pdev == nullptr || pdev->Devmode == nullptr || text == nullptr) return 0;
  if ((text->flAccel & (kSoDoNotSubstituteDeviceFont | kSoGlyphIndexTextOut)) != 0) return 0;
  if ((fontType & FO_TYPE_DEVICE) != 0) return 0;

  DWORD n = 0;
  switch (pdev->Devmode->FontMode) {
    case kFontModeAutoMatchROM:
      if (cachedSubstitute == nullptr) return 0;
      // A result of 0 is cached as well, so a font without a match is searched for only once; -1
      // alone means not yet computed.
      if (*cachedSubstitute == -1) {
        *cachedSubstitute =
            LONG(MatchDeviceFont(pdev, fontType, engine, codePage, kFontModeSuppress));
      }
      n = *cachedSubstitute > 0 ? DWORD(*cachedSubstitute) : 0;
      break;
    case kFontModeForceROM:
    case kFontModeUserSub:
    case kFontModeSuppress:
      n = MatchDeviceFont(pdev, fontType, engine, codePage, pdev->Devmode->FontMode);
      break;
    default:  // the engine's own font is always printed
      return 0;
  }
  // A resident font holds only the ANSI repertoire: any other character
  // would print as a different one, so such text keeps its own font.
  if (n == 0 || !AllCodesIn1252(codePage, text->pwszOrg, text->cGlyphs)) return 0;
  return n;
}
