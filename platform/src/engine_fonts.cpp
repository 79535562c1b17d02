// The engine's font objects with their transforms, the transform services a
// driver calls on them, and the glyph set of an 8-bit code page.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/engine_text_store.h"
#include "internal/engine_ttfont_store.h"
#include "internal/fail.h"
#include "winplat/fontxform.h"
#include "winplat/kernel.h"

namespace {

// The addresses of `font` and `xform` are the handles a driver holds, so an instance must stay
// where it was allocated until it is deleted.
struct EngineFont {
  FONTOBJ font{};
  XFORMOBJ xform{};
  XFORML matrix{};
  // False when the object was created without a matrix. `matrix` is then all zeros and no
  // transform object is offered for it.
  bool hasMatrix = false;
};

struct FontRegistry {
  // Guards both maps. It is not recursive, so code that runs under it must not call another
  // function here that takes it.
  std::mutex lock;
  // Objects are found by either of their two addresses; anything else the
  // caller passes is not the engine's and gets no answer.
  std::unordered_map<const FONTOBJ*, std::unique_ptr<EngineFont>> fonts;
  // Borrowed pointers into `fonts`, present only for objects with a matrix. An entry has to go
  // before its owner does.
  std::unordered_map<const XFORMOBJ*, EngineFont*> xforms;
};

// Never destroyed: a driver may still ask during process exit.
FontRegistry& Registry() {
  static FontRegistry* registry = new FontRegistry;
  return *registry;
}

// Copies the matrix out under the lock, so callers calculate without holding it. The pointer
// serves as a lookup key and is not dereferenced, so an unknown address just gives false.
bool MatrixOf(XFORMOBJ* xform, XFORML* matrix) {
  if (xform == nullptr) return false;
  FontRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  auto it = r.xforms.find(xform);
  if (it == r.xforms.end()) return false;
  *matrix = it->second->matrix;
  return true;
}

// A rounded coordinate when it fits 32 bits.
bool ToLong(double value, LONG* out) {
  // NaN would pass both range comparisons below, as each is false for it, and then reach the cast.
  if (!std::isfinite(value)) return false;
  // The range test uses the rounded value: 2147483647.4 still fits, while 2147483647.5 rounds up
  // to 2147483648 and is refused.
  const double rounded = std::round(value);  // halves away from zero
  if (rounded < std::numeric_limits<LONG>::min() || rounded > std::numeric_limits<LONG>::max())
    return false;
  *out = static_cast<LONG>(rounded);
  return true;
}

}  // namespace

WINAPI_DECL FONTOBJ* WinPlatCreateFontObj(ULONG face, FLONG fontType, const XFORML* matrix) {
  auto font = std::unique_ptr<EngineFont>(new (std::nothrow) EngineFont);
  if (font == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  font->font.iFace = face;
  font->font.flFontType = fontType;
  if (matrix != nullptr) {
    font->matrix = *matrix;
    font->hasMatrix = true;
  }
  FontRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  FONTOBJ* result = &font->font;
  // Must come before the move below, which leaves `font` empty. Moving the unique_ptr does not
  // move the object, so the addresses stay good.
  if (font->hasMatrix) r.xforms[&font->xform] = font.get();
  r.fonts[result] = std::move(font);
  return result;
}

WINAPI_DECL void WinPlatDeleteFontObj(FONTOBJ* font) {
  FontRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  auto it = r.fonts.find(font);
  if (it == r.fonts.end()) return;
  // The stores keyed by this object are cleared before its memory is freed, since a later object
  // could get the same address and inherit their records. Both calls run with the registry lock
  // held.
  winplat::ForgetTrueTypeFile(font);
  winplat::ForgetFontObjText(font);
  // Needs the object still alive to take its `xform` address, so it precedes the erase that
  // destroys it.
  r.xforms.erase(&it->second->xform);
  r.fonts.erase(it);
}

WINAPI_DECL XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* font) {
  FontRegistry& r = Registry();
  std::lock_guard guard(r.lock);
  auto it = r.fonts.find(font);
  if (it == r.fonts.end() || !it->second->hasMatrix) return nullptr;
  return &it->second->xform;
}

WINAPI_DECL ULONG XFORMOBJ_iGetXform(XFORMOBJ* xform, XFORML* matrix) {
  XFORML m{};
  if (!MatrixOf(xform, &m)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFFu;
  }
  if (matrix != nullptr) *matrix = m;
  // Tests run from the most general form down, so the first match is the class: a matrix that
  // scales by 2 and also moves is GX_SCALE, and GX_OFFSET is left for a pure move.
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  return m.eDx != 0 || m.eDy != 0 ? GX_OFFSET : GX_IDENTITY;
}

WINAPI_DECL BOOL XFORMOBJ_bApplyXform(XFORMOBJ* xform, ULONG mode, ULONG count, PVOID in,
                                      PVOID out) {
  XFORML m{};
  if (!MatrixOf(xform, &m) || mode > XF_INV_FXTOL ||
      (count != 0 && (in == nullptr || out == nullptr)))
    return winplat::FailWith(ERROR_INVALID_PARAMETER);
  double a = m.eM11, b = m.eM12, c = m.eM21, d = m.eM22, dx = m.eDx, dy = m.eDy;
  const bool inverse = mode == XF_INV_LTOL || mode == XF_INV_FXTOL;
  if (inverse) {
    const double det = a * d - b * c;
    // A matrix that flattens the plane has no inverse, and dividing by its determinant would give
    // infinities.
    if (det == 0) return winplat::FailWith(ERROR_INVALID_PARAMETER);
    const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
    // The inverse offset is the old one sent back through the inverted matrix. With a scale of 2
    // and dx 10, `ia` is 0.5 and `idx` -5, so 3 maps to 16 and 16 maps back to 3.
    const double idx = -(dx * ia + dy * ic), idy = -(dx * ib + dy * id);
    a = ia, b = ib, c = ic, d = id, dx = idx, dy = idy;
  }
  // Fixed-point coordinates count sixteenths of a unit. XF_LTOFX turns a result of 1.5 into 24,
  // and XF_INV_FXTOL reads 24 as 1.5.
  const double inScale = mode == XF_INV_FXTOL ? 1.0 / 16 : 1.0;
  const double outScale = mode == XF_LTOFX ? 16.0 : 1.0;
  // Both point types are two 32-bit values; all results are made before any
  // is stored, so `in` and `out` may be one array and a failure writes nothing.
  const auto* source = static_cast<const LONG*>(in);
  // Widened before doubling, so a large `count` does not wrap in 32 bits where size_t is wider.
  std::vector<LONG> result(size_t{count} * 2);
  for (size_t i = 0; i < count; ++i) {
    const double x = source[2 * i] * inScale, y = source[2 * i + 1] * inScale;
    if (!ToLong((x * a + y * c + dx) * outScale, &result[2 * i]) ||
        !ToLong((x * b + y * d + dy) * outScale, &result[2 * i + 1]))
      return winplat::FailWith(ERROR_ARITHMETIC_OVERFLOW);
  }
  if (count != 0) std::memcpy(out, result.data(), result.size() * sizeof(LONG));
  return TRUE;
}

WINAPI_DECL FD_GLYPHSET* EngComputeGlyphSet(INT codePage, INT firstCode, INT count) {
  // The sum is taken in 64 bits so that a huge `count` cannot overflow and slip under 256.
  if (firstCode < 0 || count <= 0 || int64_t{firstCode} + count > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const UINT page = codePage == 0 ? CP_ACP : static_cast<UINT>(codePage);
  std::vector<std::pair<WCHAR, HGLYPH>> map;
  for (INT code = firstCode; code < firstCode + count; ++code) {
    const char byte = static_cast<char>(code);
    WCHAR wide = 0;
    if (MultiByteToWideChar(page, 0, &byte, 1, &wide, 1) != 1) return nullptr;
    map.emplace_back(wide, static_cast<HGLYPH>(code));
  }
  // A character two codes give keeps the lower code.
  std::stable_sort(map.begin(), map.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  map.erase(std::unique(map.begin(), map.end(),
                        [](const auto& l, const auto& r) { return l.first == r.first; }),
            map.end());
  // A run is a stretch of consecutive characters. In Windows-1252 the codes 0x7F-0x81 give U+007F,
  // U+20AC and U+0081; sorted, no two are neighbours, so they need three runs.
  size_t runs = 0;
  for (size_t i = 0; i < map.size(); ++i)
    if (i == 0 || map[i].first != map[i - 1].first + 1) ++runs;
  // One block holds the header, then the runs, then the handles, so a single free releases
  // everything the set points to.
  const size_t handlesAt = offsetof(FD_GLYPHSET, awcrun) + runs * sizeof(WCRUN);
  const size_t total = handlesAt + map.size() * sizeof(HGLYPH);
  auto* set = static_cast<FD_GLYPHSET*>(GlobalAlloc(GPTR, total));
  if (set == nullptr) return nullptr;
  set->cjThis = static_cast<ULONG>(total);
  set->flAccel = GS_8BIT_HANDLES;
  set->cGlyphsSupported = static_cast<ULONG>(map.size());
  set->cRuns = static_cast<ULONG>(runs);
  auto* handles = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + handlesAt);
  WCRUN* run = nullptr;
  for (size_t i = 0; i < map.size(); ++i) {
    // Must stay the same test as the one that counted the runs; a further run here would write
    // over the handles.
    if (i == 0 || map[i].first != map[i - 1].first + 1) {
      run = run == nullptr ? set->awcrun : run + 1;
      run->wcLow = map[i].first;
      run->cGlyphs = 0;
      // The run's handles are a slice of the shared array, beginning at its first character.
      run->phg = handles + i;
    }
    ++run->cGlyphs;
    handles[i] = map[i].second;
  }
  return set;
}
