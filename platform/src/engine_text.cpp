// The engine's text objects: string objects with their glyph enumeration,
// and the metrics and glyph sources of font objects.
#include "winplat/engine_text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "internal/engine_text_store.h"
#include "internal/fail.h"
#include "winplat/kernel.h"

namespace {

// A glyph as FONTOBJ_cGetGlyphs answers it: its GLYPHDATA and bitmap.
struct CachedGlyph {
  GLYPHDATA data{};
  std::vector<ULONGLONG> bits;  // a GLYPHBITS block
};

// Glyphs kept per font object, as the engine's font cache keeps them: a
// driver asks for the same glyph's data again and again.
constexpr size_t kGlyphCacheLimit = 4096;

// Everything kept for one font object. An entry appears when metrics or a glyph source is first
// set and lasts until ForgetFontObjText, so either part may be missing: empty metricsStore means
// no metrics, hasSource false means no glyphs can be asked for.
struct FontText {
  std::vector<ULONGLONG> metricsStore;  // the IFIMETRICS block, 8-byte aligned
  bool hasSource = false;
  WinPlatGlyphSource source{};
  // Filled by FONTOBJ_cGetGlyphs. Each glyph has its own heap block, because drivers hold pointers
  // to its GLYPHDATA and a rehash of the map must not move it.
  std::unordered_map<HGLYPH, std::unique_ptr<CachedGlyph>> glyphs;
};

// The lock covers the map and the contents of its entries. It is not recursive, so it is let go
// before a source's GetGlyph or Release runs.
struct FontTexts {
  std::mutex lock;
  // The key is just the address; the FONTOBJ is not read here. An entry must be forgotten before
  // its address serves another font, or the new font would inherit the old data.
  std::unordered_map<const FONTOBJ*, std::unique_ptr<FontText>> fonts;
};

FontTexts& Fonts() {
  static FontTexts* fonts = new FontTexts;  // never destroyed: asked during exit
  return *fonts;
}

// A STROBJ with the storage behind it. The pgp and pwszOrg pointers in str lead into positions and
// chars, so neither vector may be resized once the object has been handed out.
struct EngineString {
  STROBJ str{};
  std::vector<GLYPHPOS> positions;
  std::vector<WCHAR> chars;
  DWORD codePage = 0;
  ULONG batch = 0;  // 0: all in pgp
  size_t next = 0;  // enumeration position
};

struct Strings {
  std::mutex lock;
  // Keyed by the address of the str member inside the EngineString, which is the pointer callers
  // hold.
  std::unordered_map<const STROBJ*, std::unique_ptr<EngineString>> strings;
};

Strings& StringRegistry() {
  static Strings* strings = new Strings;  // never destroyed: asked during exit
  return *strings;
}

// A name at `offset` inside a block of `size` bytes: terminated inside it.
bool NameInside(const BYTE* block, ULONG size, PTRDIFF offset) {
  // Zero means the name is absent, which is allowed. Names are made of two-byte characters, so an
  // odd offset is refused.
  if (offset == 0) return true;
  if (offset < 0 || (uint64_t(ULONG(offset)) & 1) != 0) return false;
  // The 64-bit counter keeps at + 2 from wrapping. In a block of 100 bytes, a name at 96 is
  // searched at 96 and 98; if neither pair is zero, it has no end inside the block and fails.
  for (uint64_t at = ULONG(offset); at + 2 <= size; at += 2) {
    if (block[at] == 0 && block[at + 1] == 0) return true;
  }
  return false;
}

// Zero again stands for absent. Otherwise the start must lie before the end of the block: with
// size 100, offset 99 passes and 100 fails.
bool OffsetInside(ULONG size, PTRDIFF offset) {
  return offset == 0 || (offset > 0 && uint64_t(ULONG(offset)) < size);
}

// Release is optional in a source. The fields are cleared afterwards, so a second call does
// nothing. Call it without holding the font lock.
void ReleaseSource(FontText& t) {
  if (t.hasSource && t.source.Release != nullptr) t.source.Release(t.source.context);
  t.hasSource = false;
  t.source = {};
}

}  // namespace

namespace winplat {

void ForgetFontObjText(const FONTOBJ* font) {
  std::unique_ptr<FontText> gone;
  {
    FontTexts& f = Fonts();
    std::lock_guard guard(f.lock);
    auto it = f.fonts.find(font);
    if (it == f.fonts.end()) return;
    // Taking the entry out under the lock means no later lookup can find it while it is being torn
    // down. Its metrics and cached glyphs are freed on return, which ends the pointers handed out
    // for this font.
    gone = std::move(it->second);
    f.fonts.erase(it);
  }
  ReleaseSource(*gone);  // outside the lock: the source may call back in
}

}  // namespace winplat

WINAPI_DECL BOOL WinPlatSetFontObjIfiMetrics(FONTOBJ* font, const IFIMETRICS* metrics, ULONG size) {
  if (font == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  FontTexts& f = Fonts();
  // Null metrics remove only the metrics; the glyph source and cached glyphs stay. A font without
  // an entry also succeeds, and none is created for it.
  if (metrics == nullptr) {
    std::lock_guard guard(f.lock);
    auto it = f.fonts.find(font);
    if (it != f.fonts.end()) it->second->metricsStore.clear();
    return TRUE;
  }
  const auto* block = reinterpret_cast<const BYTE*>(metrics);
  // The size is tested first, because cjThis may be read only if the caller's buffer holds a whole
  // IFIMETRICS. From here on cjThis is the length that counts, and bytes beyond it are not copied.
  if (size < sizeof(IFIMETRICS) || metrics->cjThis < sizeof(IFIMETRICS) || metrics->cjThis > size)
    return winplat::FailWith(ERROR_INVALID_PARAMETER);
  const ULONG length = metrics->cjThis;
  if (!NameInside(block, length, metrics->dpwszFamilyName) ||
      !NameInside(block, length, metrics->dpwszStyleName) ||
      !NameInside(block, length, metrics->dpwszFaceName) ||
      !NameInside(block, length, metrics->dpwszUniqueName) ||
      !OffsetInside(length, metrics->dpFontSim) || !OffsetInside(length, metrics->dpCharSets))
    return winplat::FailWith(ERROR_INVALID_PARAMETER);
  std::vector<ULONGLONG> copy;
  try {
    // Rounds up to whole 8-byte words: a length of 201 takes 26 words, or 208 bytes, with the tail
    // left zero.
    copy.assign((size_t{length} + 7) / 8, 0);
  } catch (const std::bad_alloc&) {
    return winplat::FailWith(ERROR_NOT_ENOUGH_MEMORY);
  }
  std::memcpy(copy.data(), block, length);
  std::lock_guard guard(f.lock);
  auto& slot = f.fonts[font];
  if (slot == nullptr) slot.reset(new (std::nothrow) FontText);
  if (slot == nullptr) return winplat::FailWith(ERROR_NOT_ENOUGH_MEMORY);
  // Replaces any earlier block, so a pointer FONTOBJ_pifi returned before this call is no longer
  // valid.
  slot->metricsStore = std::move(copy);
  return TRUE;
}

// Hands out the stored block itself, not a copy. It lasts until the metrics are set again or the
// font is forgotten. Null means no metrics, and the last error is left alone.
WINAPI_DECL IFIMETRICS* FONTOBJ_pifi(FONTOBJ* font) {
  FontTexts& f = Fonts();
  std::lock_guard guard(f.lock);
  auto it = f.fonts.find(font);
  if (it == f.fonts.end() || it->second->metricsStore.empty()) return nullptr;
  return reinterpret_cast<IFIMETRICS*>(it->second->metricsStore.data());
}

// Attaches a glyph source, or detaches the current one when source is null. The old source is
// moved aside under the lock and released only after it, since Release may call back in.
WINAPI_DECL BOOL WinPlatSetFontObjGlyphSource(FONTOBJ* font, const WinPlatGlyphSource* source) {
  if (font == nullptr || (source != nullptr && source->GetGlyph == nullptr))
    return winplat::FailWith(ERROR_INVALID_PARAMETER);
  FontTexts& f = Fonts();
  FontText old;
  {
    std::lock_guard guard(f.lock);
    auto& slot = f.fonts[font];
    if (slot == nullptr) slot.reset(new (std::nothrow) FontText);
    if (slot == nullptr) return winplat::FailWith(ERROR_NOT_ENOUGH_MEMORY);
    old.hasSource = slot->hasSource;
    old.source = slot->source;
    slot->hasSource = source != nullptr;
    slot->source = source != nullptr ? *source : WinPlatGlyphSource{};
    // Cached images came from the previous source, so they go with it, along with the pointers
    // given out for them.
    slot->glyphs.clear();
  }
  ReleaseSource(old);
  return TRUE;
}

WINAPI_DECL ULONG FONTOBJ_cGetGlyphs(FONTOBJ* font, ULONG mode, ULONG count, HGLYPH* glyphs,
                                     PVOID* data) {
  if (data != nullptr) *data = nullptr;
  // One glyph per call, and only as a bitmap. Other modes or counts fail with 0 and *data already
  // null.
  if (mode != FO_GLYPHBITS || count != 1 || glyphs == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FontTexts& f = Fonts();
  WinPlatGlyphSource source{};
  {
    std::lock_guard guard(f.lock);
    auto it = f.fonts.find(font);
    if (it == f.fonts.end() || !it->second->hasSource) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    auto known = it->second->glyphs.find(glyphs[0]);
    if (known != it->second->glyphs.end()) {
      *data = &known->second->data;
      return 1;
    }
    // A copy of the source lets GetGlyph run without the lock, so it may use these functions
    // itself.
    source = it->second->source;
  }
  WinPlatGlyphImage image{};
  if (!source.GetGlyph(source.context, glyphs[0], TRUE, &image) || image.size.cx < 0 ||
      image.size.cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // One bit per pixel, rows padded to whole bytes: 10 pixels take 2 bytes.
  const uint64_t rowBytes = (uint64_t(image.size.cx) + 7) / 8;
  const uint64_t rows = uint64_t(image.size.cy);
  // An empty glyph, such as a space, needs no rows pointer. For others the stride must cover a
  // row, and the bitmap is capped at 256 MiB.
  if (rowBytes * rows != 0 &&
      (image.rows == nullptr || image.stride < 0 || uint64_t(image.stride) < rowBytes ||
       rowBytes * rows > 0x10000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // At least 4 bitmap bytes are reserved, even for an empty glyph.
  const size_t blockBytes = offsetof(GLYPHBITS, aj) + std::max<size_t>(rowBytes * rows, 4);
  std::unique_ptr<CachedGlyph> glyph(new (std::nothrow) CachedGlyph);
  try {
    if (glyph == nullptr) throw std::bad_alloc();
    glyph->bits.assign((blockBytes + 7) / 8, 0);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto* gb = reinterpret_cast<GLYPHBITS*>(glyph->bits.data());
  gb->ptlOrigin = image.origin;
  gb->sizlBitmap = image.size;
  BYTE* to = reinterpret_cast<BYTE*>(glyph->bits.data()) + offsetof(GLYPHBITS, aj);
  // The source's stride may be wider than a row; the copy is packed, so row r starts at r *
  // rowBytes.
  for (uint64_t r = 0; r < rows && rowBytes != 0; ++r)
    std::memcpy(to + r * rowBytes, image.rows + r * uint64_t(image.stride), rowBytes);
  GLYPHDATA& d = glyph->data;
  d.gdf.pgb = gb;
  d.hg = glyphs[0];
  d.fxD = image.fxD;
  d.fxA = 0;
  d.fxAB = image.fxD;
  // The fx fields have 4 fraction bits, hence the 16, and count upwards while bitmap y counts
  // down. An origin.y of -12 and height 16 give a top of 192 and a bottom of -64.
  d.fxInkTop = -image.origin.y * 16;
  d.fxInkBottom = (-image.origin.y - image.size.cy) * 16;
  d.rclInk = {image.origin.x, image.origin.y, image.origin.x + image.size.cx,
              image.origin.y + image.size.cy};
  // The 32 added fraction bits turn a value with 4 of them into one with 36.
  d.ptqD.x = LONGLONG(image.ptfxD.x) << 32;
  d.ptqD.y = LONGLONG(image.ptfxD.y) << 32;

  std::lock_guard guard(f.lock);
  // The font may have been forgotten while the lock was free, so it is looked up again.
  auto it = f.fonts.find(font);
  if (it == f.fonts.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  FontText& t = *it->second;
  // A full cache starts over; only the answer just given must stay valid.
  if (t.glyphs.size() >= kGlyphCacheLimit) t.glyphs.clear();
  // Taken before the move empties glyph; the heap object itself stays where it is.
  GLYPHDATA* answer = &glyph->data;
  try {
    t.glyphs[glyphs[0]] = std::move(glyph);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  *data = answer;
  return 1;
}

// Copies the glyphs, positions and characters, so the caller's arrays may go away afterwards. The
// characters are optional, but glyphs and positions are required unless cGlyphs is 0.
WINAPI_DECL STROBJ* WinPlatCreateStrObj(const WinPlatStrObjDesc* desc) {
  if (desc == nullptr ||
      (desc->cGlyphs != 0 && (desc->glyphs == nullptr || desc->positions == nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<EngineString> s(new (std::nothrow) EngineString);
  if (s == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    s->positions.resize(desc->cGlyphs);
    if (desc->chars != nullptr) s->chars.assign(desc->chars, desc->chars + desc->cGlyphs);
    s->chars.push_back(0);  // pwszOrg is terminated, like the engine's
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  for (ULONG i = 0; i < desc->cGlyphs; ++i) {
    s->positions[i].hg = desc->glyphs[i];
    s->positions[i].pgdf = nullptr;
    s->positions[i].ptl = desc->positions[i];
  }
  s->str.cGlyphs = desc->cGlyphs;
  s->str.flAccel = desc->flAccel;
  s->str.ulCharInc = desc->ulCharInc;
  s->str.rclBkGround = desc->rclBkGround;
  s->batch = desc->enumBatch;
  // With a batch size set, pgp stays null and the driver has to fetch the glyphs through
  // STROBJ_bEnum.
  s->str.pgp = desc->enumBatch == 0 && desc->cGlyphs != 0 ? s->positions.data() : nullptr;
  s->str.pwszOrg = desc->chars != nullptr ? s->chars.data() : nullptr;
  s->codePage = desc->codePage;
  // The address is read before s is moved into the registry; it stays valid, because only
  // ownership moves.
  STROBJ* result = &s->str;
  Strings& r = StringRegistry();
  std::lock_guard guard(r.lock);
  r.strings[result] = std::move(s);
  return result;
}

// Frees the string with its positions and text. A pointer that isn't registered is ignored.
WINAPI_DECL void WinPlatDeleteStrObj(STROBJ* str) {
  Strings& r = StringRegistry();
  std::lock_guard guard(r.lock);
  r.strings.erase(str);
}

WINAPI_DECL void STROBJ_vEnumStart(STROBJ* str) {
  Strings& r = StringRegistry();
  std::lock_guard guard(r.lock);
  auto it = r.strings.find(str);
  if (it != r.strings.end()) it->second->next = 0;
}

// Hands out the next batch and returns TRUE while more remain. With 5 glyphs and a batch of 2, the
// calls give 2 and TRUE, 2 and TRUE, then 1 and FALSE, so the batch that comes with FALSE must
// still be drawn. Later calls give 0 until STROBJ_vEnumStart rewinds.
WINAPI_DECL BOOL STROBJ_bEnum(STROBJ* str, ULONG* count, GLYPHPOS** positions) {
  if (count != nullptr) *count = 0;
  if (positions != nullptr) *positions = nullptr;
  Strings& r = StringRegistry();
  std::lock_guard guard(r.lock);
  auto it = r.strings.find(str);
  if (it == r.strings.end() || count == nullptr || positions == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    // DDI_ERROR is nonzero as a BOOL, so a caller must compare with it before testing for TRUE.
    return BOOL(DDI_ERROR);
  }
  EngineString& s = *it->second;
  const size_t total = s.positions.size();
  const size_t step = s.batch == 0 ? total : s.batch;
  const size_t n = std::min(step, total - s.next);
  *count = ULONG(n);
  *positions = n != 0 ? s.positions.data() + s.next : nullptr;
  s.next += n;
  return s.next < total ? TRUE : FALSE;
}

WINAPI_DECL DWORD STROBJ_dwGetCodePage(STROBJ* str) {
  Strings& r = StringRegistry();
  std::lock_guard guard(r.lock);
  auto it = r.strings.find(str);
  return it == r.strings.end() ? 0 : it->second->codePage;
}
