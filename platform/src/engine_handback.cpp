// The engine's drawing of handed-back bitmap transfers, recorded.
#include "winplat/engine_handback.h"

#include <mutex>
#include <vector>

#include "winplat/kernel.h"

namespace {

// Turns the engine's four transfer calls into entries of one list that a caller can count, read
// back and clear. Each call works out its kind, its ROP4 and whether it needs a source, then goes
// through Record, which checks the arguments and appends the outcome. The list and the failure
// switch share g_lock, and no pixel is touched.
std::mutex g_lock;
std::vector<WinPlatHandback> g_records;
bool g_fail = false;

// The engine refuses a transfer without a target surface or rectangle, and
// one that needs a source without it; otherwise it draws (here: records).
BOOL Record(ULONG kind, ULONG rop4, SURFOBJ* target, SURFOBJ* source, bool needsSource,
            const RECTL* rect, SURFOBJ* mask) {
  // Refused calls leave before the append, so the list holds accepted transfers and those that
  // g_fail made fail.
  if (target == nullptr || rect == nullptr || (needsSource && source == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  const BOOL result = g_fail ? FALSE : TRUE;
  // The rectangle is copied, while the source is kept as a bare pointer, good for comparison once
  // its surface may be gone. Of the mask only its presence is kept.
  g_records.push_back({kind, rop4, *rect, source, mask != nullptr ? TRUE : FALSE, result});
  if (!result) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return result;
}

// Whether a ROP4 reads the source: the ternary operations of both bytes
// differ when the source bit changes.
bool NeedsSource(ULONG rop4) {
  const ULONG fore = rop4 & 0xFF, back = (rop4 >> 8) & 0xFF;
  // The source is index bit 1 of the operation table, so a shift by two lines up source-on results
  // with source-off ones. 0xCC gives 0x33 against 0x00 and needs a source; 0xF0 gives 0x30 both
  // times and does not.
  return ((fore >> 2) & 0x33) != (fore & 0x33) || ((back >> 2) & 0x33) != (back & 0x33);
}

}  // namespace

BOOL EngBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ*, XLATEOBJ*,
               RECTL* targetRect, POINTL*, POINTL*, BRUSHOBJ*, POINTL*, ROP4 rop4) {
  return Record(WINPLAT_HANDBACK_BITBLT, rop4, target, source, NeedsSource(rop4), targetRect, mask);
}

BOOL EngStretchBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ*, XLATEOBJ*,
                   COLORADJUSTMENT*, POINTL*, RECTL* targetRect, RECTL* sourceRect, POINTL*,
                   ULONG) {
  if (sourceRect == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Record(WINPLAT_HANDBACK_STRETCHBLT, 0xCCCC, target, source, true, targetRect, mask);
}

BOOL EngStretchBltROP(SURFOBJ* target, SURFOBJ* source, SURFOBJ* mask, CLIPOBJ*, XLATEOBJ*,
                      COLORADJUSTMENT*, POINTL*, RECTL* targetRect, RECTL* sourceRect, POINTL*,
                      ULONG, BRUSHOBJ*, DWORD rop4) {
  // A pattern-only operation such as 0xF0F0 passes without a source rectangle.
  if (sourceRect == nullptr && NeedsSource(rop4)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Record(WINPLAT_HANDBACK_STRETCHBLTROP, rop4, target, source, NeedsSource(rop4), targetRect,
                mask);
}

BOOL EngCopyBits(SURFOBJ* target, SURFOBJ* source, CLIPOBJ*, XLATEOBJ*, RECTL* targetRect,
                 POINTL*) {
  return Record(WINPLAT_HANDBACK_COPYBITS, 0xCCCC, target, source, true, targetRect, nullptr);
}

ULONG WinPlatHandbackCount(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  return static_cast<ULONG>(g_records.size());
}

BOOL WinPlatHandbackAt(ULONG index, WinPlatHandback* out) {
  std::lock_guard<std::mutex> hold(g_lock);
  // The index is checked under the lock because a clear may come between the count and this call.
  if (out == nullptr || index >= g_records.size()) return FALSE;
  *out = g_records[index];
  return TRUE;
}

void WinPlatClearHandbacks(void) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_records.clear();
}

void WinPlatFailHandbacks(BOOL fail) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_fail = fail != FALSE;
}
