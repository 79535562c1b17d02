// Device contexts and the font families of this machine's TrueType files.
//
// A family is found by its file: the file names of the free metric-compatible
// faces give the Windows name they stand in for; any other TrueType file is
// listed under the family name its naming table gives (else the file name's
// stem). Every offset and length read from a font file is checked against the
// file's size before use; a file that is not a TrueType font is passed over.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/fail.h"
#include "internal/font_files.h"
#include "internal/gdi_dc.h"
#include "internal/text.h"
#include "winplat/gdi.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing_fonts.h"

namespace {

// Limits of the font folder walk and of a font file.
constexpr off_t kMaxFontFileBytes = 64 * 1024 * 1024;
constexpr int kMaxFolderDepth = 8;
constexpr size_t kMaxFontFiles = 4096;
constexpr uint32_t kMaxCollectionMembers = 64;
constexpr const char* kDefaultFontDirectory = "/usr/share/fonts";

// The free faces shown under the Windows family they are metric-compatible
// with, by the start of their file name (longer prefixes first).
struct WindowsFace {
  std::string_view filePrefix;
  std::u16string_view family;
  BYTE pitchAndFamily;
  BYTE charSet;
};
constexpr WindowsFace kWindowsFaces[] = {
    {"liberationsansnarrow", u"Arial Narrow", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET},
    {"liberationsans", u"Arial", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET},
    {"liberationserif", u"Times New Roman", VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET},
    {"liberationmono", u"Courier New", FIXED_PITCH | FF_MODERN, ANSI_CHARSET},
    {"carlito", u"Calibri", VARIABLE_PITCH | FF_SWISS, ANSI_CHARSET},
    {"caladea", u"Cambria", VARIABLE_PITCH | FF_ROMAN, ANSI_CHARSET},
};

struct FontFace {
  std::u16string family;
  std::u16string style;
  BYTE pitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  BYTE charSet = ANSI_CHARSET;
  bool bold = false;
  bool italic = false;
  std::string path;
  uint32_t member = 0;
};

struct DeviceContext {
  bool printer = false;
  // Pixels per inch; 0 for a printer whose settings do not say.
  LONG dpiX = 0;
  LONG dpiY = 0;
};

// A printer's resolution from the settings the context is made with, else
// from the printer's stored defaults.
void TakeResolution(HANDLE printer, const DEVMODEW* init, DeviceContext* dc) {
  std::vector<BYTE> info;
  if (init == nullptr) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2W)) return;
    info.resize(needed);
    if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return;
    init = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
    if (init == nullptr) return;
  }
  dc->dpiX = init->dmPrintQuality > 0 ? init->dmPrintQuality : 0;
  dc->dpiY = init->dmYResolution > 0 ? init->dmYResolution : dc->dpiX;
}

std::mutex g_dcLock;
std::map<HDC, std::unique_ptr<DeviceContext>> g_dcs;

std::mutex g_folderLock;
std::optional<std::string> g_testFolder;

std::string FontFolder() {
  std::lock_guard<std::mutex> guard(g_folderLock);
  if (g_testFolder) return *g_testFolder;
  const char* env = std::getenv("WINPLAT_FONT_DIR");
  return env != nullptr && *env != 0 ? std::string(env) : std::string(kDefaultFontDirectory);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The whole file when it is a regular file of a size a font may have.
bool ReadFontFile(const std::string& path, std::vector<uint8_t>* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 12 &&
            st.st_size <= kMaxFontFileBytes;
  if (ok) {
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < bytes->size()) {
      ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ok = got == bytes->size();
  }
  ::close(fd);
  return ok;
}

// Big-endian reads within the file; false when the bytes are not there.
struct FontBytes {
  const std::vector<uint8_t>& data;
  bool Has(uint64_t offset, uint64_t length) const {
    return offset <= data.size() && length <= data.size() - offset;
  }
  uint16_t U16(uint64_t at) const {
    return static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
  }
  uint32_t U32(uint64_t at) const {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
           (uint32_t{data[at + 2]} << 8) | uint32_t{data[at + 3]};
  }
};

constexpr uint32_t Tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
         (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

bool IsTrueTypeVersion(uint32_t version) {
  return version == 0x00010000u || version == Tag('t', 'r', 'u', 'e');
}

// The offsets of the TrueType fonts in the file: one for a font file, each
// member of a collection; none for anything else (OpenType with PostScript
// outlines included: it is not TrueType).
std::vector<uint32_t> FontOffsets(const FontBytes& f) {
  std::vector<uint32_t> out;
  const uint32_t version = f.U32(0);
  if (IsTrueTypeVersion(version)) {
    out.push_back(0);
  } else if (version == Tag('t', 't', 'c', 'f')) {
    const uint32_t count = f.U32(8);
    if (count == 0 || count > kMaxCollectionMembers || !f.Has(12, uint64_t{count} * 4)) return out;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t at = f.U32(12 + uint64_t{i} * 4);
      if (f.Has(at, 12) && IsTrueTypeVersion(f.U32(at))) out.push_back(at);
    }
  }
  return out;
}

// Name `nameId` of the font at `font` from its naming table: the Windows
// Unicode record (US English first), else a Macintosh Roman one; empty when
// there is none or the table does not hold together.
std::u16string NameOf(const FontBytes& f, uint64_t font, uint16_t nameId) {
  if (!f.Has(font, 12)) return {};
  const uint16_t tables = f.U16(font + 4);
  if (!f.Has(font + 12, uint64_t{tables} * 16)) return {};
  uint64_t nameAt = 0, nameLength = 0;
  for (uint16_t i = 0; i < tables; ++i) {
    const uint64_t entry = font + 12 + uint64_t{i} * 16;
    if (f.U32(entry) == Tag('n', 'a', 'm', 'e')) {
      nameAt = f.U32(entry + 8);
      nameLength = f.U32(entry + 12);
      break;
    }
  }
  if (nameLength < 6 || !f.Has(nameAt, nameLength)) return {};
  const uint64_t end = nameAt + nameLength;
  const uint16_t count = f.U16(nameAt + 2);
  const uint64_t storage = nameAt + f.U16(nameAt + 4);
  if (uint64_t{count} * 12 > nameLength - 6) return {};
  std::u16string best;
  int bestRank = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint64_t r = nameAt + 6 + uint64_t{i} * 12;
    const uint16_t platform = f.U16(r), encoding = f.U16(r + 2), language = f.U16(r + 4);
    if (f.U16(r + 6) != nameId) continue;
    const uint64_t length = f.U16(r + 8);
    const uint64_t at = storage + f.U16(r + 10);
    if (at > end || length > end - at || length == 0) continue;
    int rank = 0;
    std::u16string text;
    if (platform == 3 && (encoding == 1 || encoding == 0)) {
      rank = language == 0x409 ? 3 : 2;
      for (uint64_t k = 0; k + 1 < length; k += 2) text += static_cast<char16_t>(f.U16(at + k));
    } else if (platform == 1 && encoding == 0) {
      rank = 1;
      for (uint64_t k = 0; k < length; ++k) text += static_cast<char16_t>(f.data[at + k]);
    }
    if (rank > bestRank && !text.empty()) {
      best = std::move(text);
      bestRank = rank;
    }
  }
  return best;
}

// The index of the collection member at `offset` (0 for a single font).
uint32_t MemberIndex(const FontBytes& f, uint32_t offset) {
  if (f.U32(0) != Tag('t', 't', 'c', 'f')) return 0;
  const uint32_t count = f.U32(8);
  for (uint32_t i = 0; i < count && f.Has(12 + uint64_t{i} * 4, 4); ++i)
    if (f.U32(12 + uint64_t{i} * 4) == offset) return i;
  return 0;
}

std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// The faces of one file; none when it is no TrueType font.
void AddFileFaces(const std::string& path, std::string_view fileName,
                  std::vector<FontFace>* faces) {
  const std::string lower = Lower(fileName);
  if (!EndsWith(lower, ".ttf") && !EndsWith(lower, ".ttc")) return;
  std::vector<uint8_t> bytes;
  if (!ReadFontFile(path, &bytes)) return;
  const FontBytes f{bytes};
  const std::string stem = std::string(fileName.substr(0, fileName.size() - 4));
  const size_t dash = stem.find('-');
  const std::string styleFromName = dash == std::string::npos ? "Regular" : stem.substr(dash + 1);
  const WindowsFace* windows = nullptr;
  for (const WindowsFace& w : kWindowsFaces) {
    if (lower.compare(0, w.filePrefix.size(), w.filePrefix) == 0) {
      windows = &w;
      break;
    }
  }
  const std::vector<uint32_t> offsets = FontOffsets(f);
  for (uint32_t offset : offsets) {
    FontFace face;
    face.path = path;
    face.member = MemberIndex(f, offset);
    if (windows != nullptr) {
      face.family = std::u16string(windows->family);
      face.pitchAndFamily = windows->pitchAndFamily;
      face.charSet = windows->charSet;
    } else {
      face.family = NameOf(f, offset, 1);
      if (face.family.empty()) face.family = Widen(stem.substr(0, dash));
    }
    face.style = NameOf(f, offset, 2);
    if (face.style.empty()) face.style = Widen(styleFromName);
    const std::string style = Lower(winplat::ToUtf8(face.style));
    face.bold = style.find("bold") != std::string::npos;
    face.italic =
        style.find("italic") != std::string::npos || style.find("oblique") != std::string::npos;
    if (face.family.empty()) continue;
    if (face.family.size() >= LF_FACESIZE) face.family.resize(LF_FACESIZE - 1);
    faces->push_back(std::move(face));
  }
}

void WalkFolder(const std::string& folder, int depth, size_t* files,
                std::vector<FontFace>* faces) {
  if (depth > kMaxFolderDepth) return;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  // One order on every machine, whatever the directory's own.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (*files >= kMaxFontFiles) return;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      WalkFolder(path, depth + 1, files, faces);
    } else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) {
      ++*files;
      AddFileFaces(path, name, faces);
    }
  }
}

std::vector<FontFace> MachineFaces() {
  std::vector<FontFace> faces;
  size_t files = 0;
  WalkFolder(FontFolder(), 0, &files, &faces);
  std::stable_sort(faces.begin(), faces.end(), [](const FontFace& a, const FontFace& b) {
    return winplat::CompareFolded(a.family, b.family) < 0;
  });
  return faces;
}

// A face's full name as the enumeration gives it: the family, then the style
// unless it is the regular one.
std::u16string FullName(const FontFace& face) {
  std::u16string full = face.family;
  if (winplat::CompareFolded(face.style, u"Regular") != 0) full += u" " + face.style;
  return full;
}

void CopyName(std::u16string_view text, WCHAR* out, size_t capacity) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n * sizeof(WCHAR));
  out[n] = 0;
}

// What a callback receives for one face.
void Describe(const FontFace& face, ENUMLOGFONTW* font, NEWTEXTMETRICW* metrics) {
  std::memset(font, 0, sizeof *font);
  std::memset(metrics, 0, sizeof *metrics);
  LOGFONTW& lf = font->elfLogFont;
  lf.lfWeight = face.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = face.italic ? 1 : 0;
  lf.lfCharSet = face.charSet;
  lf.lfOutPrecision = 3;   // OUT_STROKE_PRECIS, as TrueType families report
  lf.lfClipPrecision = 2;  // CLIP_STROKE_PRECIS
  lf.lfQuality = 1;        // DRAFT_QUALITY
  lf.lfPitchAndFamily = face.pitchAndFamily;
  CopyName(face.family, lf.lfFaceName, LF_FACESIZE);
  CopyName(FullName(face), font->elfFullName, LF_FULLFACESIZE);
  CopyName(face.style, font->elfStyle, LF_FACESIZE);
  metrics->tmWeight = lf.lfWeight;
  metrics->tmItalic = lf.lfItalic;
  metrics->tmCharSet = face.charSet;
  // The tm bit is set for a variable pitch, as GDI has it.
  const bool fixed = (face.pitchAndFamily & 0x0F) == FIXED_PITCH;
  metrics->tmPitchAndFamily = static_cast<BYTE>((face.pitchAndFamily & 0xF0) | TMPF_TRUETYPE |
                                                TMPF_VECTOR | (fixed ? 0 : TMPF_FIXED_PITCH));
}

int StyleDistance(const FontFace& face, bool bold, bool italic) {
  return (face.bold != bold ? 2 : 0) + (face.italic != italic ? 1 : 0);
}

bool IsDeviceContext(HDC dc) {
  std::lock_guard<std::mutex> guard(g_dcLock);
  return dc != nullptr && g_dcs.count(dc) != 0;
}

}  // namespace

bool winplat::IsLiveDeviceContext(HDC dc) {
  return IsDeviceContext(dc);
}

bool winplat::DeviceContextResolution(HDC dc, LONG* x, LONG* y) {
  std::lock_guard<std::mutex> guard(g_dcLock);
  auto it = dc == nullptr ? g_dcs.end() : g_dcs.find(dc);
  if (it == g_dcs.end()) return false;
  *x = it->second->dpiX;
  *y = it->second->dpiY;
  return true;
}

namespace winplat {

std::vector<FontFileEntry> MachineFontFiles() {
  std::vector<FontFace> faces;
  size_t files = 0;
  WalkFolder(FontFolder(), 0, &files, &faces);
  // One entry per file in walk order; a collection's members are joined
  // with " & " in the file's own order, as the fonts key lists them.
  std::vector<FontFileEntry> out;
  std::map<std::string, size_t> byPath;
  for (const FontFace& face : faces) {
    auto [it, fresh] = byPath.emplace(face.path, out.size());
    if (fresh)
      out.push_back({FullName(face), face.path});
    else
      out[it->second].fullName += u" & " + FullName(face);
  }
  return out;
}

bool FindMachineFontFile(std::u16string_view family, bool bold, bool italic,
                         MachineFontFile* file) {
  const FontFace* best = nullptr;
  const std::vector<FontFace> faces = MachineFaces();
  for (const FontFace& face : faces) {
    if (!winplat::EqualFolded(face.family, family)) continue;
    if (best == nullptr || StyleDistance(face, bold, italic) < StyleDistance(*best, bold, italic))
      best = &face;
  }
  if (best == nullptr) return false;
  file->path = best->path;
  file->member = best->member;
  file->family = best->family;
  file->style = best->style;
  file->bold = best->bold;
  file->italic = best->italic;
  file->pitchAndFamily = best->pitchAndFamily;
  file->charSet = best->charSet;
  return true;
}

}  // namespace winplat

WINAPI_DECL void WinPlatTestSetFontDirectory(const char* hostPath) {
  std::lock_guard<std::mutex> guard(g_folderLock);
  if (hostPath == nullptr)
    g_testFolder.reset();
  else
    g_testFolder = std::string(hostPath);
}

WINAPI_DECL HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* init) {
  (void)port;
  const std::u16string_view name = winplat::WideView(driver);
  auto dc = std::make_unique<DeviceContext>();
  if (winplat::EqualFolded(name, u"WINSPOOL")) {
    HANDLE printer = nullptr;
    if (device == nullptr || *device == 0 || !OpenPrinterW(device, &printer, nullptr)) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return nullptr;
    }
    TakeResolution(printer, init, dc.get());
    ClosePrinter(printer);
    dc->printer = true;
  } else if (winplat::EqualFolded(name, u"DISPLAY")) {
    dc->dpiX = dc->dpiY = 96;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HDC handle = dc.get();
  std::lock_guard<std::mutex> guard(g_dcLock);
  g_dcs.emplace(handle, std::move(dc));
  return handle;
}

WINAPI_DECL BOOL DeleteDC(HDC dc) {
  {
    std::lock_guard<std::mutex> guard(g_dcLock);
    if (dc == nullptr || g_dcs.erase(dc) == 0) return winplat::FailWith(ERROR_INVALID_HANDLE);
  }
  winplat::ForgetDeviceContextFont(dc);
  return TRUE;
}

WINAPI_DECL int EnumFontFamiliesW(HDC dc, LPCWSTR family, FONTENUMPROCW proc, LPARAM value) {
  if (proc == nullptr || !IsDeviceContext(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const std::u16string_view wanted = winplat::WideView(family);
  const std::vector<FontFace> faces = MachineFaces();
  int answer = 1;
  std::set<std::u16string> seen;  // folded family names already listed
  for (const FontFace& face : faces) {
    if (wanted.empty()) {
      std::u16string key;
      for (char16_t c : face.family) key += winplat::FoldCase(c);
      if (!seen.insert(key).second) continue;
    } else if (!winplat::EqualFolded(face.family, wanted)) {
      continue;
    }
    ENUMLOGFONTW font;
    NEWTEXTMETRICW metrics;
    Describe(face, &font, &metrics);
    answer = proc(&font.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&metrics),
                  TRUETYPE_FONTTYPE, value);
    if (answer == 0) break;
  }
  return answer;
}
