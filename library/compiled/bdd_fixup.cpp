// Post-load fix-ups of the compiled description: dispatch by kind, the
// widening of texts, and the array copy.
#include "library/compiled/bdd_fixup.h"

#include <algorithm>
#include <cstring>

#include "library/compiled/bdd_arrays.h"
#include "library/system/memblock.h"
#include "winplat/kernel.h"

namespace {

// Small texts are widened through a stack buffer; larger elements get a block.
constexpr size_t kWidenScratchBytes = 128;

}  // namespace

int WidenArrayStrings(BddArray* array) {
  if (array == nullptr || array->Data == nullptr || array->ElementSize <= 0) return 1;
  const size_t elementSize = static_cast<size_t>(array->ElementSize);
  // A converted text of n bytes takes n + 1 UTF-16 units in the element, so
  // at most this many bytes of the 8-bit text can be kept.
  const size_t units = elementSize / 2;
  const size_t keep = units == 0 ? 0 : units - 1;

  char stackScratch[kWidenScratchBytes];
  LockedBlock blockScratch;
  char* scratch = stackScratch;
  if (keep > sizeof stackScratch) {
    blockScratch.reset(AllocLockedBlock(elementSize));
    if (!blockScratch) return 0;
    scratch = blockScratch.as<char>();
  }

  for (int i = 0; i < array->Count; ++i) {
    std::span<uint8_t> element = BddElement(*array, i);
    if (element.empty()) break;
    const auto* text = reinterpret_cast<const char*>(element.data());
    const size_t length = std::min(strnlen(text, element.size()), keep);
    std::memcpy(scratch, text, length);
    std::memset(element.data(), 0, element.size());
    if (units == 0) continue;
    auto* wide = reinterpret_cast<WCHAR*>(element.data());
    int produced = 0;
    if (length > 0) {
      produced = MultiByteToWideChar(CP_ACP, 0, scratch, static_cast<int>(length), wide,
                                     static_cast<int>(keep));
      if (produced < 0 || static_cast<size_t>(produced) > keep) produced = 0;
    }
    // The element may be unaligned for WCHAR inside a packed block: write
    // the terminator as bytes.
    std::memset(element.data() + static_cast<size_t>(produced) * sizeof(WCHAR), 0, sizeof(WCHAR));
  }
  return 1;
}

void WidenArrayStringsFixup(BddArray* array, BddHeader* record, HANDLE printer) {
  (void)record;
  (void)printer;
  WidenArrayStrings(array);
}

const BddFixupTable LibraryBddFixups = {FixupPaperIds, WidenArrayStringsFixup};

void RunBddFixupWith(BddArray* array, BddHeader* record, HANDLE printer,
                     const BddFixupTable* table) {
  if (array == nullptr) return;
  if (table == nullptr) table = &LibraryBddFixups;
  BddFixupFn fixup = nullptr;
  switch (array->PendingFixup) {
    case BddFixupNone:
      return;
    case BddFixupPaperIds:
      fixup = table->paperIds;
      break;
    case BddFixupWidenTexts:
      fixup = table->widenTexts;
      break;
    default:
      break;
  }
  // The mark goes before the routine runs: a kind that can't run now would
  // not run better at the next load of the same record.
  array->PendingFixup = BddFixupNone;
  if (fixup != nullptr) fixup(array, record, printer);
}

void RunBddFixup(BddArray* array, BddHeader* record, HANDLE printer) {
  RunBddFixupWith(array, record, printer, &LibraryBddFixups);
}

int RunBddFixupsWith(BddHeader* record, HANDLE printer, const BddFixupTable* table) {
  if (record == nullptr) return 0;
  if (!LockBddArrays(record->Arrays, BddArrayCount)) {
    UnlockBddArrays(record->Arrays, BddArrayCount);
    return 0;
  }
  for (int k = 0; k < BddArrayCount; ++k)
    RunBddFixupWith(&record->Arrays[k], record, printer, table);
  UnlockBddArrays(record->Arrays, BddArrayCount);
  return 1;
}

int RunBddFixups(BddHeader* record, HANDLE printer) {
  return RunBddFixupsWith(record, printer, &LibraryBddFixups);
}

BddArray* CloneBddArray(const BddArray* array, BddHeader* record, HANDLE printer) {
  if (array == nullptr || array->TotalBytes < 0) return nullptr;
  const size_t total = static_cast<size_t>(array->TotalBytes);
  if (total > 0 && array->Data == nullptr) return nullptr;
  auto* block = static_cast<uint8_t*>(AllocLockedBlock(sizeof(BddArray) + total));
  if (block == nullptr) return nullptr;
  auto* clone = reinterpret_cast<BddArray*>(block);
  std::memcpy(clone, array, sizeof(BddArray));
  clone->Handle = nullptr;
  clone->Data = block + sizeof(BddArray);
  if (total > 0) std::memcpy(clone->Data, array->Data, total);
  RunBddFixup(clone, record, printer);
  return clone;
}

void FreeBddArrayClone(BddArray* clone) {
  FreeLockedBlock(clone);
}

std::u16string ReadWideElementText(std::span<const uint8_t> element, bool widenPending) {
  std::u16string text;
  if (widenPending) {
    const auto* narrow = reinterpret_cast<const char*>(element.data());
    const int length = static_cast<int>(strnlen(narrow, element.size()));
    if (length == 0) return text;
    text.resize(static_cast<size_t>(length));
    const int produced = MultiByteToWideChar(CP_ACP, 0, narrow, length, text.data(), length);
    text.resize(static_cast<size_t>(std::clamp(produced, 0, length)));
    return text;
  }
  for (size_t at = 0; at + sizeof(char16_t) <= element.size(); at += sizeof(char16_t)) {
    char16_t unit;
    std::memcpy(&unit, element.data() + at, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}
