// The TrueType file images attached to engine font objects.
#include "winplat/engine_ttfont.h"

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "internal/engine_ttfont_store.h"
#include "winplat/kernel.h"

namespace {

// Keeps a private copy of a font file's bytes for each font object, found by the object's address
// under one lock. WinPlatSetFontObjTrueTypeFile stores or replaces the copy, and
// FONTOBJ_pvTrueTypeFontFile returns a pointer straight into it. That pointer ends when the file
// is set again or ForgetTrueTypeFile drops the entry.
struct TrueTypeFiles {
  std::mutex lock;
  std::unordered_map<const FONTOBJ*, std::unique_ptr<std::vector<BYTE>>> files;
};

// Never destroyed: a driver may still ask during process exit.
TrueTypeFiles& Files() {
  static TrueTypeFiles* files = new TrueTypeFiles;
  return *files;
}

}  // namespace

namespace winplat {

void ForgetTrueTypeFile(const FONTOBJ* font) {
  TrueTypeFiles& f = Files();
  std::lock_guard guard(f.lock);
  f.files.erase(font);
}

}  // namespace winplat

WINAPI_DECL PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* font, ULONG* size) {
  if (size != nullptr) *size = 0;
  TrueTypeFiles& f = Files();
  std::lock_guard guard(f.lock);
  auto it = f.files.find(font);
  // No file is reported as null with size 0, without touching the last error.
  if (it == f.files.end() || it->second->empty()) return nullptr;
  if (size != nullptr) *size = static_cast<ULONG>(it->second->size());
  return it->second->data();
}

WINAPI_DECL BOOL WinPlatSetFontObjTrueTypeFile(FONTOBJ* font, const void* data, ULONG size) {
  if (font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Null data or zero size detaches the file. This happens before the lock is taken here, because
  // ForgetTrueTypeFile takes the same one.
  if (data == nullptr || size == 0) {
    winplat::ForgetTrueTypeFile(font);
    return TRUE;
  }
  auto copy = std::unique_ptr<std::vector<BYTE>>(new (std::nothrow) std::vector<BYTE>);
  if (copy == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  const BYTE* bytes = static_cast<const BYTE*>(data);
  copy->assign(bytes, bytes + size);
  TrueTypeFiles& f = Files();
  std::lock_guard guard(f.lock);
  f.files[font] = std::move(copy);
  return TRUE;
}
