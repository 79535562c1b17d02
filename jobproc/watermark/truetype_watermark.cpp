/*
 * Downloads the font of a TrueType watermark into a PCL XL stream: it finds the face's file
 * through font enumeration and the registry, maps it, and writes a font header followed by the
 * glyphs the watermark text uses. DownloadWatermarkTrueTypeFont runs the steps in order and hands
 * the path and font offset, then one TrueTypeFile and one CmapSegments, from step to step. The
 * header step has to run before the characters, since it fills the cmap and sets the table flags
 * the character step tests. Glyph data is written straight from the mapped view, so the file is
 * closed last.
 */
#include "jobproc/watermark/truetype_watermark.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/text/softfont/softfont_format.h"
#include "winplat/kernel.h"
#include "winplat/registry.h"

namespace {

// Each value here pairs a font's display name, such as "Arial (TrueType)", with its file name,
// usually without a directory.
constexpr const WCHAR* kFontsKey = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr std::u16string_view kTrueTypeSuffix = u" (TrueType)";
constexpr std::u16string_view kArialValue = u"Arial (TrueType)";
// The character count of the watermark font's header, whatever the file has.
constexpr BYTE kWatermarkCharCountHigh = 0x01, kWatermarkCharCountLow = 0x01;
// Marks a byte of the character map that has had no glyph yet; used entries hold the glyph index
// plus one, so glyph 0 is stored as 1.
constexpr WORD kNoEntry = 0xFFFF;

// Lowers A-Z and the Latin-1 capitals by 32, as 0xC9 to 0xE9, leaving out the multiplication sign
// 0xD7 that sits among them. Other letters come back unchanged and so compare by exact code,
// whatever the system's locale.
char16_t Fold(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<char16_t>(c + 32);
  return c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Stops at the terminator or at `capacity`, whichever comes first, so a fixed field filled to its
// last character is still read within bounds. Null gives an empty view.
std::u16string_view View(const WCHAR* text, size_t capacity) {
  size_t n = 0;
  if (text != nullptr)
    while (n < capacity && text[n] != 0) ++n;
  return {text, n};
}

// Needs room for the terminator too: a text of exactly `capacity` characters is refused. On false
// `out` is left untouched.
bool CopyWide(std::u16string_view text, WCHAR* out, size_t capacity) {
  if (text.size() >= capacity) return false;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return true;
}

// A read-only view of a whole font file; the file's size bounds every read.
class FileImage {
 public:
  // Any failure leaves the object with ok() false. The file handle stays the caller's to close;
  // only the mapping and the view belong to this object.
  explicit FileImage(HANDLE file) {
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    const uint64_t size = uint64_t{high} << 32 | low;
    // A low half of 0xFFFFFFFF is either an error or a real size, and only GetLastError tells them
    // apart. The 12-byte minimum is the length of a font file's leading header, so callers may
    // read the first tag without a further check.
    if ((low == 0xFFFFFFFFu && GetLastError() != 0) || size < 12 ||
        size > kMaxWatermarkFontFileBytes)
      return;
    mapping_ = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_ == nullptr) return;
    view_ = static_cast<const BYTE*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, size));
    if (view_ != nullptr) size_ = size;
  }
  ~FileImage() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
  }
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;

  std::span<const BYTE> bytes() const { return {view_, static_cast<size_t>(size_)}; }
  bool ok() const { return view_ != nullptr; }
  // Hands the mapping over to a TrueTypeFile.
  void Release(HANDLE* mapping, const BYTE** view, uint64_t* size) {
    *mapping = mapping_;
    *view = view_;
    *size = size_;
    // Clearing both fields keeps the destructor from unmapping what the new owner now holds; ok()
    // is false from here on.
    mapping_ = nullptr;
    view_ = nullptr;
  }

 private:
  HANDLE mapping_ = nullptr;
  const BYTE* view_ = nullptr;
  uint64_t size_ = 0;
};

// The name compared: without a leading "@" (a vertical face's name).
std::u16string_view SearchedName(const WCHAR* fullName) {
  std::u16string_view name = View(fullName, kFontValueNameChars);
  if (!name.empty() && name[0] == u'@') name.remove_prefix(1);
  return name;
}

PDEV* Writer(JobContext* context) {
  return &context->Writer;
}

const BYTE* FontName(const JobContext* context) {
  return context->WatermarkFontName;
}

// One character record waiting to be written. Data is a view into the mapped font, not a copy, so
// it must be sent before CloseTrueTypeFile unmaps the file.
struct GlyphToSend {
  WORD Glyph;
  WORD Code;
  std::span<const BYTE> Data;
  SHORT LeftSideBearing;
  WORD AdvanceWidth;
};

// The glyph's data and metrics, checked to fit the file and the 16-bit
// character fields. False for a glyph that does not hold together.
bool PrepareGlyph(const TrueTypeFontInfo& info, WORD glyph, WORD code, GlyphToSend* out) {
  std::span<const BYTE> data;
  SHORT lsb = 0;
  WORD advance = 0;
  if (!TrueTypeGlyphData(info, glyph, &data) || !TrueTypeGlyphMetrics(info, glyph, &lsb, &advance))
    return false;
  // The character's length, head included, has to fit 16 bits. Adding in 64 bits keeps the sum
  // from wrapping before it is compared.
  if (uint64_t{data.size()} + kCharHeadSize > 0xFFFF) return false;
  *out = {glyph, code, data, lsb, advance};
  return true;
}

// The components of `glyph` below it, depth first, into `plan`: each that is
// not sent yet. False for a cycle, nesting deeper than the limit, too many
// glyphs, or a component that does not hold together.
bool PlanComponents(const TrueTypeFontInfo& info, std::span<const BYTE> data, int depth,
                    std::vector<WORD>& path, const std::vector<bool>& sent,
                    std::vector<GlyphToSend>& plan) {
  // `path` holds the glyphs from the character's own down to the one being expanded, and `plan`
  // gathers what to send. Nothing is written here, so a failure at any depth leaves the output as
  // it was.
  std::vector<WORD> components;
  if (!TrueTypeComponents(data, &components)) return false;
  if (depth > kMaxCompositeDepth) return false;
  for (WORD component : components) {
    // This has to come before the test for planned glyphs: the main glyph is itself in the plan,
    // so a component naming it again would otherwise be skipped as done instead of being refused
    // as a cycle.
    if (std::find(path.begin(), path.end(), component) != path.end()) return false;
    GlyphToSend g;
    if (!PrepareGlyph(info, component, kComponentCharCode, &g)) return false;
    const bool planned = std::any_of(plan.begin(), plan.end(),
                                     [&](const GlyphToSend& p) { return p.Glyph == component; });
    // A component already sent or planned had its own components planned
    // then: looking at them again for every composite that names it would
    // grow with the product of the component counts at each level.
    if (sent[component] || planned) continue;
    // An empty component is not sent, yet it doesn't spoil the composite. The limit counts the
    // main glyph too, as it is the plan's first entry.
    if (!g.Data.empty()) {
      if (plan.size() >= kMaxGlyphsPerChar) return false;
      plan.push_back(g);
    }
    // A glyph starts with a 10-byte header whose first field is the signed contour count; a
    // negative one, such as 0xFFFF read as -1, marks a composite whose own components must be
    // planned as well.
    if (g.Data.size() >= 10 && static_cast<SHORT>(TTU16(g.Data.data())) < 0) {
      path.push_back(component);
      const bool ok = PlanComponents(info, g.Data, depth + 1, path, sent, plan);
      path.pop_back();
      if (!ok) return false;
    }
  }
  return true;
}

// The length announced by ReadChar and again by the data length covers head and outline together,
// so the two writes that follow must add up to exactly `size`, or the printer would take the next
// operator from the wrong place. PrepareGlyph has already bounded it.
void SendGlyph(JobContext* context, const GlyphToSend& g) {
  std::array<BYTE, kCharHeadSize> head{};
  BuildTrueTypeCharHead(g.Data.size(), g.LeftSideBearing, g.AdvanceWidth, g.Glyph, &head);
  const DWORD size = static_cast<DWORD>(g.Data.size() + kCharHeadSize);
  XLReadChar(Writer(context), g.Code, size);
  XLWriteDataLength(Writer(context), size);
  XLWriteDirect(Writer(context), head.data(), kCharHeadSize);
  if (!g.Data.empty())
    XLWriteDirect(Writer(context), g.Data.data(), static_cast<DWORD>(g.Data.size()));
}

}  // namespace

// Returns 1 to go on to the next font and 0 to stop, so the first font whose weight equals the
// wanted one exactly and whose italic state agrees is kept. With no such font, Found stays as the
// caller set it.
int FontEnumMatchProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType,
                      LPARAM value) {
  (void)metrics, (void)fontType;
  auto* search = reinterpret_cast<FontSearchRecord*>(value);
  if (font == nullptr || search == nullptr) return 0;
  if (font->lfWeight != search->Weight || (font->lfItalic != 0) != (search->Italic != 0)) return 1;
  // The callback is handed the family's ENUMLOGFONTW.
  const auto* full = reinterpret_cast<const ENUMLOGFONTW*>(font);
  CopyWide(View(full->elfFullName, LF_FULLFACESIZE), search->FullName, std::size(search->FullName));
  CopyWide(View(full->elfStyle, LF_FACESIZE), search->StyleName, std::size(search->StyleName));
  search->CharSet = font->lfCharSet;
  search->Found = 1;
  return 0;
}

// Goes by the extension alone, in any case: 1 for a single font, 2 for a collection, 0 for
// everything else, including names shorter than four characters.
int GetFontFileKind(const WCHAR* path) {
  const std::u16string_view p = View(path, kFontPathChars);
  if (p.size() < 4) return 0;
  const std::u16string_view tail = p.substr(p.size() - 4);
  if (EqualIgnoringCase(tail, u".ttf")) return 1;
  if (EqualIgnoringCase(tail, u".ttc")) return 2;
  return 0;
}

// A name with a slash of either kind is taken as a full path. A bare one is placed in the fonts
// folder: "arial.ttf" becomes "C:\Windows\fonts\arial.ttf" when Windows is in C:\Windows.
int BuildFontFilePath(const WCHAR* fileName, WCHAR* path, size_t capacity) {
  const std::u16string_view name = View(fileName, kFontValueDataChars);
  if (name.find_first_of(u"/\\") != std::u16string_view::npos)
    return CopyWide(name, path, capacity) ? 1 : 0;
  WCHAR windows[kFontPathChars];
  const UINT n = GetWindowsDirectoryW(windows, static_cast<UINT>(std::size(windows)));
  // GetWindowsDirectoryW returns the size it needs when the buffer is too small, so a result at or
  // above the capacity means the buffer holds no usable path.
  if (n == 0 || n >= std::size(windows)) return 0;
  std::u16string full(windows, n);
  full += u"\\fonts\\";
  full += name;
  return CopyWide(full, path, capacity) ? 1 : 0;
}

// Turns INVALID_HANDLE_VALUE into null, so callers have a single failure value to test, the same
// one an empty TrueTypeFile holds.
HANDLE OpenFontFile(const WCHAR* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool MatchFontFullName(HANDLE file, DWORD fontOffset, const WCHAR* fullName) {
  FileImage image(file);
  return image.ok() &&
         TrueTypeFontHasFullName(image.bytes(), fontOffset, SearchedName(fullName), true);
}

// Maps the file only for the search and leaves the handle open for the caller. `*fontOffset` is
// written only on success: 0 for a single font, the member's offset for a collection.
bool FindFontInFile(HANDLE file, const WCHAR* fullName, DWORD* fontOffset) {
  FileImage image(file);
  if (!image.ok()) return false;
  const std::span<const BYTE> bytes = image.bytes();
  const std::u16string_view name = SearchedName(fullName);
  if (TTU32(bytes.data()) != 0x74746366u) {  // "ttcf"
    if (!TrueTypeFontHasFullName(bytes, 0, name, true)) return false;
    *fontOffset = 0;
    return true;
  }
  uint64_t offset = 0;
  // Offsets are searched in 64 bits but kept in 32, so a larger one is refused rather than cut
  // short.
  if (!FindCollectionMemberByName(bytes, name, &offset, true) || offset > 0xFFFFFFFFu) return false;
  *fontOffset = static_cast<DWORD>(offset);
  return true;
}

// Returns 1 with the file's path in `path`, trying three sources in turn: the registry value with
// the font's name, a search inside the font files, and Arial. Besides `path` it fills `search`,
// whose FontOffset the caller needs to open a collection member, and the Arial case rewrites the
// definition's face.
int FindTrueTypeFontFile(JobContext* context, WCHAR* path, WatermarkDefinition* definition,
                         FontSearchRecord* search) {
  (void)context;
  if (path == nullptr || definition == nullptr || search == nullptr) return 0;
  path[0] = 0;
  search->FontOffset = 0;
  const std::u16string_view face = View(definition->Face, kWatermarkFaceChars + 1);
  // Marlett is looked up by its fixed file name, with no enumeration or registry search.
  if (EqualIgnoringCase(face, u"Marlett"))
    return BuildFontFilePath(u"Marlett.ttf", path, kFontPathChars);

  search->Weight = definition->Weight;
  search->Italic = definition->Italic;
  search->Found = 0;
  search->FullName[0] = 0;
  search->StyleName[0] = 0;
  if (HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr)) {
    const std::u16string faceText(face);
    EnumFontFamiliesW(screen, faceText.c_str(), FontEnumMatchProc,
                      reinterpret_cast<LPARAM>(search));
    DeleteDC(screen);
  }
  // Enumeration turns a family and style into a full name, so "Arial" at bold weight can become
  // "Arial Bold" and the value sought "Arial Bold (TrueType)". Without a match the face itself is
  // used. The string is a copy, which keeps it apart from the later change to the definition's
  // face.
  const std::u16string searched(search->Found ? View(search->FullName, std::size(search->FullName))
                                              : face);
  const std::u16string wantedValue = searched + std::u16string(kTrueTypeSuffix);

  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFontsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  // Walks the values, calling `visit` with the name and data of each whole
  // one until it answers true.
  auto walk = [&](auto&& visit) {
    for (DWORD index = 0;; ++index) {
      WCHAR name[kFontValueNameChars];
      WCHAR data[kFontValueDataChars];
      // Both sizes are set anew on each turn, because RegEnumValueW overwrites them with the
      // lengths it found.
      DWORD nameChars = std::size(name);
      DWORD dataBytes = sizeof data;
      DWORD type = 0;
      const LONG status = RegEnumValueW(key, index, name, &nameChars, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &dataBytes);
      if (status == ERROR_MORE_DATA) continue;  // a value that does not fit is not used
      if (status != ERROR_SUCCESS) return false;
      if (type != REG_SZ || dataBytes < sizeof(WCHAR)) continue;
      // Registry strings need not end in a terminator, so the view is bounded by the bytes
      // returned. An odd count is rounded down: 11 bytes give 5 characters.
      const size_t dataChars = std::min<size_t>(dataBytes / sizeof(WCHAR), std::size(data));
      if (visit(View(name, std::min<size_t>(nameChars, std::size(name))), View(data, dataChars)))
        return true;
    }
  };

  std::u16string fileName;
  bool pathSet = false;
  // a: the value named after the face.
  bool found = walk([&](std::u16string_view name, std::u16string_view data) {
    if (!EqualIgnoringCase(name, wantedValue)) return false;
    fileName = data;
    return true;
  });
  // b: a font file that holds a font of that full name.
  if (!found) {
    // This opens every listed .ttf and .ttc file until one matches, which is why the cheap
    // comparison of names goes first. Files that can't be opened or don't hold the name are passed
    // over.
    found = walk([&](std::u16string_view, std::u16string_view data) {
      const std::u16string candidate(data);
      if (GetFontFileKind(candidate.c_str()) == 0) return false;
      WCHAR full[kFontPathChars];
      if (!BuildFontFilePath(candidate.c_str(), full, std::size(full))) return false;
      HANDLE file = OpenFontFile(full);
      if (file == nullptr) return false;
      DWORD offset = 0;
      const bool holds = FindFontInFile(file, searched.c_str(), &offset);
      CloseHandle(file);
      if (!holds) return false;
      // The path is already complete here, so it is copied with its terminator and `pathSet` keeps
      // the end of the function from building it again from `fileName`.
      std::copy(full, full + View(full, std::size(full)).size() + 1, path);
      search->FontOffset = offset;
      pathSet = true;
      return true;
    });
  }
  // c: Arial in its place.
  if (!found) {
    found = walk([&](std::u16string_view name, std::u16string_view data) {
      if (!EqualIgnoringCase(name, kArialValue)) return false;
      fileName = data;
      // The definition's face is changed along with the file, so the caller's definition names the
      // font really used.
      CopyWide(u"Arial", definition->Face, kWatermarkFaceChars + 1);
      return true;
    });
  }
  RegCloseKey(key);
  if (!found) return 0;
  if (!pathSet && !BuildFontFilePath(fileName.c_str(), path, kFontPathChars)) return 0;
  return 1;
}

// On success `file` owns the file handle, the mapping and the view, and CloseTrueTypeFile must
// release them. On failure it is left empty and nothing stays open.
int OpenTrueTypeFile(TrueTypeFile* file, const WCHAR* path, DWORD fontOffset) {
  *file = TrueTypeFile{};
  HANDLE handle = OpenFontFile(path);
  if (handle == nullptr) return 0;
  FileImage image(handle);
  TrueTypeFontInfo info;
  if (!image.ok() || !IndexTrueTypeTables(image.bytes(), fontOffset, &info)) {
    CloseHandle(handle);
    return 0;
  }
  file->File = handle;
  // Ownership moves only after the tables are indexed; until then each failure path is cleaned up
  // by the image's destructor and the one CloseHandle.
  image.Release(&file->Mapping, &file->View, &file->Size);
  file->Info = info;
  return 1;
}

// Takes null for either argument and empties both records, so a second call does nothing. The cmap
// is cleared as well because its segment pointer leads into the view being unmapped.
void CloseTrueTypeFile(TrueTypeFile* file, CmapSegments* cmap) {
  if (cmap != nullptr) *cmap = CmapSegments{};
  if (file == nullptr) return;
  if (file->View != nullptr) UnmapViewOfFile(file->View);
  if (file->Mapping != nullptr) CloseHandle(file->Mapping);
  if (file->File != nullptr) CloseHandle(file->File);
  *file = TrueTypeFile{};
}

// Copies nothing: it only records that the table is present and long enough for its fields to be
// used. The functions for hhea, maxp and OS/2 work alike, and the writers below test these flags.
int ReadHeadTable(TrueTypeFile* file) {
  file->HeadRead = file->Info.has(kTTHead) && file->Info.lengths[kTTHead] >= kHeadCopySize;
  return file->HeadRead;
}

int ReadHheaTable(TrueTypeFile* file) {
  file->HheaRead = file->Info.has(kTTHhea) && file->Info.lengths[kTTHhea] >= kHheaCopySize;
  return file->HheaRead;
}

int ReadMaxpTable(TrueTypeFile* file) {
  file->MaxpRead = file->Info.has(kTTMaxp) && file->Info.lengths[kTTMaxp] >= kMaxpCopySize;
  return file->MaxpRead;
}

int ReadOS2Table(TrueTypeFile* file) {
  // Version 0 of the table, the smallest there is.
  file->OS2Read = file->Info.has(kTTOS2) && file->Info.lengths[kTTOS2] >= 78;
  return file->OS2Read;
}

int ReadCmapFormat4(TrueTypeFile* file, CmapSegments* cmap) {
  *cmap = CmapSegments{};
  cmap->Valid = IndexCmapFormat4(file->Info, 1, &cmap->Index) ? 1 : 0;
  return cmap->Valid;
}

// Takes one character as one or two bytes of the system's ANSI code page and returns its glyph, or
// 0, the missing glyph, when the input or the cmap is unusable.
WORD MapCharToGlyph(const CmapSegments* cmap, const BYTE* bytes, size_t count) {
  if (cmap == nullptr || !cmap->Valid || bytes == nullptr || count == 0 || count > 2) return 0;
  const CmapIndex& index = cmap->Index;
  WORD value = 0;
  if (index.EncodingId == 1) {
    // The cmap is keyed by Unicode here, so the bytes are converted first. There is room for a
    // single UTF-16 unit, so bytes that make two characters fail and give glyph 0.
    WCHAR wide = 0;
    if (MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes),
                            static_cast<int>(count), &wide, 1) != 1)
      return 0;
    value = wide;
  } else {
    // In format 4 the start codes follow the end codes and a 2-byte pad: with 3 segments they
    // begin 3 * 2 + 2 = 8 bytes in. A first start code of 0xF000 or more means the font keeps its
    // characters in that private range, so byte 0x41 is looked up as 0xF041.
    const BYTE* startCodes = index.Segments + size_t{index.SegmentCount} * 2 + 2;
    const bool symbolFont = TTU16(startCodes) >= 0xF000;
    value = symbolFont ? static_cast<WORD>(bytes[0] | 0xF000) : bytes[0];
  }
  return CmapLookup(index, value);
}

// Zeroes the bytes from `length` up to `paddedLength`: for 10 and 12, bytes 10 and 11. Nothing is
// written when no padding is needed.
void WriteFontPadding(BYTE* out, size_t length, size_t paddedLength) {
  if (paddedLength > length) ZeroFillRange(out, length, paddedLength);
}

// Returns the header's size, or 0 with nothing written, since all checks come before the first
// operator.
DWORD WriteWatermarkTrueTypeHeader(JobContext* context, const WatermarkDefinition* definition,
                                   TrueTypeFile* file, CmapSegments* cmap) {
  (void)definition;
  if (context == nullptr || file == nullptr || file->View == nullptr || cmap == nullptr) return 0;
  // Without a usable cmap every character maps to glyph 0; the font is
  // still sent.
  ReadCmapFormat4(file, cmap);
  if (!ReadHeadTable(file) || !ReadHheaTable(file) || !ReadMaxpTable(file) ||
      !file->Info.has(kTTHmtx))
    return 0;
  std::vector<BYTE> block;
  if (!BuildTrueTypeFontHeader(file->Info, &block)) return 0;
  // The count is stored high byte first, giving 0x0101, and must be set before the block is
  // written out.
  block[6] = kWatermarkCharCountHigh;
  block[7] = kWatermarkCharCountLow;
  // The header goes in one ReadFontHeader, whose length is 16 bits: a longer
  // one is refused whole rather than sent in part.
  if (block.size() > 0xFFFF) return 0;
  const WORD size = static_cast<WORD>(block.size());
  XLBeginFontHeader(Writer(context), FontName(context), kWatermarkFontNameBytes, 0);
  XLReadFontHeader(Writer(context), size);
  XLWriteDataLength(Writer(context), size);
  XLWriteDirect(Writer(context), block.data(), size);
  XLOperator(Writer(context), xl::EndFontHeader);
  return size;
}

// Sends one glyph without BeginChar and EndChar, which the caller has to write around it. A
// composite's components are not sent along. False, with `size` untouched, for a glyph that is
// unusable or empty.
bool WriteWatermarkTrueTypeGlyph(JobContext* context, WORD code, WORD glyph,
                                 const TrueTypeFile* file, DWORD* size) {
  GlyphToSend g;
  if (!PrepareGlyph(file->Info, glyph, code, &g) || g.Data.empty()) return false;
  SendGlyph(context, g);
  if (size != nullptr) *size = static_cast<DWORD>(g.Data.size() + kCharHeadSize);
  return true;
}

// Returns the bytes of character data written, heads included but operators not. It relies on the
// flags set by WriteWatermarkTrueTypeHeader and returns 0 when they are missing.
DWORD WriteWatermarkTrueTypeChars(JobContext* context, const WatermarkDefinition* definition,
                                  TrueTypeFile* file, CmapSegments* cmap) {
  if (context == nullptr || definition == nullptr || file == nullptr || file->View == nullptr)
    return 0;
  const TrueTypeFontInfo& info = file->Info;
  if (!file->HeadRead || !file->HheaRead || !file->MaxpRead || !info.has(kTTLoca) ||
      !info.has(kTTGlyf))
    return 0;
  std::array<WORD, 256> map;
  map.fill(kNoEntry);
  // Glyphs already among the font's characters, by glyph index: a
  // component is sent only when it is not.
  std::vector<bool> sent(0x10000, false);
  bool begun = false;
  DWORD total = 0;
  const std::u16string_view text = View(definition->Text, kWatermarkTextChars + 1);
  for (char16_t c : text) {
    char ansi[2] = {};
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, &c, 1, ansi, 2, nullptr, &usedDefault);
    // A character that doesn't convert into the two bytes gives 0 and is left out.
    if (n <= 0 || ansi[0] == 0) continue;
    const BYTE b = static_cast<BYTE>(ansi[0]);
    const WORD g =
        MapCharToGlyph(cmap, reinterpret_cast<const BYTE*>(ansi), static_cast<size_t>(n));
    // Skips a character whose byte was last mapped to this same glyph: in "ABA" the second A sends
    // nothing.
    if (map[b] == static_cast<WORD>(g + 1)) continue;
    map[b] = static_cast<WORD>(g + 1);

    GlyphToSend main;
    // A glyph outside the font, or without data (the space), is no
    // character of the font.
    if (!PrepareGlyph(info, g, static_cast<WORD>(c), &main) || main.Data.empty()) continue;
    // The main glyph is planned even if it was sent before as a component: that copy went out
    // under kComponentCharCode, while the text needs it under its own UTF-16 code.
    std::vector<GlyphToSend> plan{main};
    if (main.Data.size() >= 10 && static_cast<SHORT>(TTU16(main.Data.data())) < 0) {
      std::vector<WORD> path{g};
      // A composite that cannot be sent whole ends the characters, with
      // nothing of it sent.
      if (!PlanComponents(info, main.Data, 1, path, sent, plan)) break;
    }
    for (const GlyphToSend& p : plan) {
      // BeginChar waits for the first glyph really sent, so a text of spaces writes neither
      // BeginChar nor EndChar.
      if (!begun) {
        XLBeginChar(Writer(context), FontName(context), kWatermarkFontNameBytes);
        begun = true;
      }
      SendGlyph(context, p);
      sent[p.Glyph] = true;
      total += static_cast<DWORD>(p.Data.size() + kCharHeadSize);
    }
  }
  // Also reached after the break above, so the glyphs sent before a refused composite are still
  // closed properly.
  if (begun) XLOperator(Writer(context), xl::EndChar);
  return total;
}

int DownloadWatermarkTrueTypeFont(JobContext* context, WatermarkDefinition* definition) {
  if (context == nullptr || definition == nullptr) return 0;
  WCHAR path[kFontPathChars];
  FontSearchRecord search{};
  if (!FindTrueTypeFontFile(context, path, definition, &search)) return 0;
  TrueTypeFile file{};
  CmapSegments cmap{};
  if (!OpenTrueTypeFile(&file, path, search.FontOffset)) return 0;
  const DWORD header = WriteWatermarkTrueTypeHeader(context, definition, &file, &cmap);
  // Once the header is out the font exists in the stream, so the result is 1 even when no
  // character could be sent.
  if (header != 0) WriteWatermarkTrueTypeChars(context, definition, &file, &cmap);
  CloseTrueTypeFile(&file, &cmap);
  return header != 0 ? 1 : 0;
}
