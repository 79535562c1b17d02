// The table of kernel objects behind HANDLE values (files, mappings,
// mutexes). A handle holds a shared reference, so an object that one thread
// closes stays alive while another thread is still using it.
#pragma once

#include <memory>

#include "winplat/kernel.h"

namespace winplat {

enum class ObjectKind { File, Mapping, Mutex };

struct KernelObject {
  explicit KernelObject(ObjectKind k) : kind(k) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  const ObjectKind kind;
};

// A new handle for the object; null when the table is full.
HANDLE InsertObject(std::shared_ptr<KernelObject> object);
// The object of a handle, or null (last error ERROR_INVALID_HANDLE) when the
// handle is not open or is of another kind.
std::shared_ptr<KernelObject> LookupObject(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupAs(HANDLE handle, ObjectKind kind) {
  std::shared_ptr<KernelObject> object = LookupObject(handle);
  if (object == nullptr) return nullptr;
  if (object->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(object);
}

// Maps an errno value to the Windows error code the callers expect.
DWORD ErrorFromErrno(int error);

}  // namespace winplat
