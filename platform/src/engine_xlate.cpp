// Translation objects for hosts: the object first, its own copy of the
// table after it, so one free releases both.
#include "winplat/engine_xlate.h"

#include <cstddef>
#include <new>
#include <vector>

namespace {

struct Xlate {
  XLATEOBJ object{};
  std::vector<ULONG> table;
};
static_assert(offsetof(Xlate, object) == 0);

}  // namespace

XLATEOBJ* WinPlatCreateXlate(FLONG flags, const ULONG* table, ULONG count) {
  if (count > 0 && table == nullptr) return nullptr;
  auto* x = new (std::nothrow) Xlate;
  if (x == nullptr) return nullptr;
  try {
    x->table.assign(table, table + count);
  } catch (const std::bad_alloc&) {
    delete x;
    return nullptr;
  }
  x->object.flXlate = count > 0 ? (flags | XO_TABLE) : (flags & ~XO_TABLE);
  x->object.cEntries = count;
  x->object.pulXlate = count > 0 ? x->table.data() : nullptr;
  return &x->object;
}

void WinPlatDeleteXlate(XLATEOBJ* xlate) {
  delete reinterpret_cast<Xlate*>(xlate);
}
