// Module resources: numbered (type, id) blocks that a module registers while
// it is loaded. A resource handle is the address of its table entry and its
// data stays with the module, so loading and freeing change nothing.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "internal/fail.h"
#include "winplat/engine.h"
#include "winplat/kernel.h"

namespace {

struct Resource {
  const void* data = nullptr;
  DWORD size = 0;
};

using Key = std::tuple<uintptr_t, WORD, WORD>;  // module, type, id

struct ResourceTable {
  std::mutex lock;
  // Entries are heap objects so their addresses stay put while others come
  // and go.
  std::map<Key, std::unique_ptr<Resource>> entries;
};

// Never destroyed: module destructors unregister during exit.
ResourceTable& Table() {
  static ResourceTable* table = new ResourceTable;
  return *table;
}

bool IsNumber(LPCWSTR name) {
  return name != nullptr && IS_INTRESOURCE(name);
}
WORD NumberOf(LPCWSTR name) {
  return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
}

// The entry of a handle, when it is one of the table's.
const Resource* EntryOf(ResourceTable& t, HMODULE module, const void* handle) {
  for (auto& [key, entry] : t.entries)
    if (entry.get() == handle &&
        (module == nullptr || std::get<0>(key) == reinterpret_cast<uintptr_t>(module)))
      return entry.get();
  return nullptr;
}

}  // namespace

WINAPI_DECL BOOL WinPlatRegisterResource(HMODULE module, WORD type, WORD id, const void* data,
                                         DWORD size) {
  if (module == nullptr || data == nullptr) return winplat::FailWith(ERROR_INVALID_PARAMETER);
  ResourceTable& t = Table();
  std::lock_guard guard(t.lock);
  auto& entry = t.entries[{reinterpret_cast<uintptr_t>(module), type, id}];
  entry = std::make_unique<Resource>(Resource{data, size});
  return TRUE;
}

WINAPI_DECL void WinPlatUnregisterResources(HMODULE module) {
  ResourceTable& t = Table();
  std::lock_guard guard(t.lock);
  const auto key = reinterpret_cast<uintptr_t>(module);
  for (auto it = t.entries.begin(); it != t.entries.end();)
    it = std::get<0>(it->first) == key ? t.entries.erase(it) : std::next(it);
}

WINAPI_DECL HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (module == nullptr || !IsNumber(name) || !IsNumber(type)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  ResourceTable& t = Table();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find({reinterpret_cast<uintptr_t>(module), NumberOf(type), NumberOf(name)});
  if (it != t.entries.end()) return it->second.get();
  bool typeKnown = false;
  for (auto& [key, entry] : t.entries)
    typeKnown = typeKnown || (std::get<0>(key) == reinterpret_cast<uintptr_t>(module) &&
                              std::get<1>(key) == NumberOf(type));
  SetLastError(typeKnown ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

WINAPI_DECL HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  ResourceTable& t = Table();
  std::lock_guard guard(t.lock);
  if (EntryOf(t, module, resource) == nullptr) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return resource;
}

WINAPI_DECL LPVOID LockResource(HGLOBAL resource) {
  ResourceTable& t = Table();
  std::lock_guard guard(t.lock);
  const Resource* entry = EntryOf(t, nullptr, resource);
  return entry != nullptr ? const_cast<void*>(entry->data) : nullptr;
}

WINAPI_DECL DWORD SizeofResource(HMODULE module, HRSRC resource) {
  ResourceTable& t = Table();
  std::lock_guard guard(t.lock);
  const Resource* entry = EntryOf(t, module, resource);
  return entry != nullptr ? entry->size : 0;
}

WINAPI_DECL BOOL FreeResource(HGLOBAL) {
  return FALSE;
}

WINAPI_DECL PVOID EngFindResource(HANDLE module, int name, int type, ULONG* size) {
  HRSRC found =
      FindResourceW(static_cast<HMODULE>(module), MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(type));
  if (found == nullptr) return nullptr;
  if (size != nullptr) *size = SizeofResource(static_cast<HMODULE>(module), found);
  return LockResource(LoadResource(static_cast<HMODULE>(module), found));
}
