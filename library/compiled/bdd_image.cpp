// Readers and writers of the two persisted images of the compiled description.
//
// A stored image is outside data: another process, an older build or a
// damaged disk may have written it. Nothing of it reaches the record before
// the whole image has been checked: the header length, the section headers,
// every descriptor, the sum of the array sizes against the bytes present, and
// the contents that readers index by (text terminators, matrix cell runs).
#include "library/compiled/bdd_image.h"

#include <cstring>

#include "library/compiled/bdd_arrays.h"
#include "library/compiled/bdd_fixup.h"
#include "library/system/memblock.h"
#include "winplat/kernel.h"

namespace {

namespace A = BddArrayIndex;

// ---- limits ----

// No description comes near this; an image above it is damaged, and none is
// written that its reader would refuse.
constexpr uint64_t kMaxImageBytes = uint64_t{256} << 20;
// Offset of the header length in the record.
constexpr size_t kHeaderLengthOffset = offsetof(BddHeader, FirstArrayOffset);

uint16_t ReadU16(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// The element size readers assume for an array of fixed elements; 0 for the
// arrays whose elements are texts or whose size is given by the total.
constexpr int32_t FixedElementSize(int k) {
  switch (k) {
    case A::PaperRecords:
      return BddPaperElementSize;
    case A::Resolutions:
      return sizeof(BddResolution);
    case A::ThresholdMatrices:
      return sizeof(ThresholdMatrixRecord);
    case A::PagePixels:
      return sizeof(PagePixelEntry);
    default:
      return BddArrayTable[k].Kind == BddElementKind::Word ? 2 : 0;
  }
}

bool IsText(int k) {
  const BddElementKind kind = BddArrayTable[k].Kind;
  return kind == BddElementKind::WideText || kind == BddElementKind::NarrowText;
}

// One descriptor's numbers against the rules of its array.
bool DescriptorSound(const BddArray& a, int k) {
  const int64_t count = a.Count, size = a.ElementSize, total = a.TotalBytes;
  if (count < 0 || size < 0 || total < 0) return false;
  // Only the fix-up the array's kind has: a mark on any other array would let
  // the fix-up rewrite contents that the checks below have passed.
  if (a.PendingFixup != BddFixupNone && a.PendingFixup != BddArrayTable[k].Fixup) return false;
  if (count == 0) return a.DefaultIndex == 0 && total == 0;
  if (a.DefaultIndex < 0 || a.DefaultIndex >= count) return false;
  switch (k) {
    case A::ThresholdCells:
      // One element holding every cell.
      return count == 1 && size == total;
    case A::PagePixels:
      // Portrait block, then landscape block.
      return size == FixedElementSize(k) && total == 2 * size * count;
    default:
      break;
  }
  if (total != size * count) return false;
  if (const int32_t fixed = FixedElementSize(k); fixed != 0) return size == fixed;
  if (BddArrayTable[k].Kind == BddElementKind::WideText) return size >= 2 && size % 2 == 0;
  if (BddArrayTable[k].Kind == BddElementKind::NarrowText) return size >= 1;
  return true;
}

// Every text ends inside its element: the last byte of a narrow element and
// the last unit of a widened one are 0.
bool TextsTerminated(const BddArray& a, int k, const uint8_t* data) {
  const size_t size = static_cast<size_t>(a.ElementSize);
  const bool widened =
      BddArrayTable[k].Kind == BddElementKind::WideText && a.PendingFixup == BddFixupNone;
  for (int i = 0; i < a.Count; ++i) {
    const uint8_t* end = data + size * static_cast<size_t>(i + 1);
    if (end[-1] != 0) return false;
    if (widened && end[-2] != 0) return false;
  }
  return true;
}

// Each matrix record names width x height cells inside array 37.
bool MatricesInCells(const BddArray& matrices, const uint8_t* data, int64_t cellBytes) {
  for (int i = 0; i < matrices.Count; ++i) {
    ThresholdMatrixRecord m;
    std::memcpy(&m, data + sizeof m * static_cast<size_t>(i), sizeof m);
    if (m.Width == 0 && m.Height == 0) continue;
    if (m.Width <= 0 || m.Height <= 0 || m.CellOffset < 0) return false;
    const int64_t end = int64_t{m.CellOffset} + int64_t{m.Width} * m.Height;
    if (end > cellBytes) return false;
  }
  return true;
}

// The contents of the arrays laid end to end from `data`, in index order.
bool ContentsSound(const BddArray* d, const uint8_t* data) {
  const uint8_t* at[BddArrayCount];
  const uint8_t* cursor = data;
  for (int k = 0; k < BddArrayCount; ++k) {
    at[k] = cursor;
    cursor += static_cast<size_t>(d[k].TotalBytes);
  }
  for (int k = 0; k < BddArrayCount; ++k)
    if (IsText(k) && d[k].Count > 0 && !TextsTerminated(d[k], k, at[k])) return false;
  const BddArray& matrices = d[A::ThresholdMatrices];
  return MatricesInCells(matrices, at[A::ThresholdMatrices], d[A::ThresholdCells].TotalBytes);
}

// The section headers of the record's layout that lie within the first
// `upto` bytes of the image are exactly the ones LayoutBddBlocks writes.
bool SectionHeadersMatch(const uint8_t* image, size_t upto) {
  BddHeader layout;
  std::memset(&layout, 0, sizeof layout);
  LayoutBddBlocks(layout);
  const auto* expected = reinterpret_cast<const uint8_t*>(&layout);
  for (size_t offset : {BddSection0Offset, BddSection1Offset, BddSection2Offset, BddSection3Offset,
                        BddEndSectionOffset}) {
    if (offset + sizeof(BddSectionHeader) > upto) break;
    if (std::memcmp(image + offset, expected + offset, sizeof(BddSectionHeader)) != 0) return false;
  }
  return true;
}

void ForgetBlocks(BddArray* arrays) {
  for (int k = 0; k < BddArrayCount; ++k) {
    arrays[k].Reserved = 0;
    arrays[k].Handle = nullptr;
    arrays[k].Data = nullptr;
  }
}

// A record as the block setup leaves it: zero, laid out, cleared.
void ResetRecord(BddHeader* record) {
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  LayoutBddBlocks(*record);
  ClearBddSections(*record);
}

// Gives the record's arrays their blocks and copies their contents from
// `data`; on failure frees them and leaves a fresh record.
int FillArrays(BddHeader* record, const uint8_t* data) {
  BddArray* arrays = record->Arrays;
  int ok = AllocBddArrays(arrays, BddArrayCount) && LockBddArrays(arrays, BddArrayCount);
  if (ok) {
    size_t offset = 0;
    for (int k = 0; k < BddArrayCount; ++k) {
      const size_t total = static_cast<size_t>(arrays[k].TotalBytes);
      if (total == 0) continue;
      std::memcpy(arrays[k].Data, data + offset, total);
      offset += total;
    }
  }
  UnlockBddArrays(arrays, BddArrayCount);
  if (!ok) {
    FreeBddArrays(arrays, BddArrayCount);
    ResetRecord(record);
  }
  return ok;
}

// Maps the record's unmapped arrays for a writer and unmaps just those again,
// so a caller's own mapping survives.
class MappedArrays {
 public:
  explicit MappedArrays(BddHeader* record) : record_(record) {
    for (int k = 0; k < BddArrayCount; ++k) {
      BddArray& a = record_->Arrays[k];
      if (a.Handle == nullptr || a.Data != nullptr) continue;
      a.Data = GlobalLock(a.Handle);
      if (a.Data == nullptr) {
        ok_ = false;
        return;
      }
      mine_[k] = true;
    }
  }
  ~MappedArrays() {
    for (int k = 0; k < BddArrayCount; ++k) {
      if (!mine_[k]) continue;
      GlobalUnlock(record_->Arrays[k].Handle);
      record_->Arrays[k].Data = nullptr;
    }
  }
  MappedArrays(const MappedArrays&) = delete;
  MappedArrays& operator=(const MappedArrays&) = delete;
  bool ok() const { return ok_; }

 private:
  BddHeader* record_;
  bool ok_ = true;
  bool mine_[BddArrayCount] = {};
};

// The record's array contents end to end at `out`; false when an array with
// a total has no data.
bool CopyContents(const BddHeader* record, uint8_t* out) {
  for (int k = 0; k < BddArrayCount; ++k) {
    const BddArray& a = record->Arrays[k];
    const size_t total = static_cast<size_t>(a.TotalBytes);
    if (total == 0) continue;
    if (a.Data == nullptr) return false;
    std::memcpy(out, a.Data, total);
    out += total;
  }
  return true;
}

// The record's descriptors as they are stored, into `out`, checked; their
// sum in *sum. The compiler sets a group's default index on every array of
// the group, also on one left empty; no element of an empty array can be
// read, so its default is stored as 0.
bool StorableDescriptors(const BddHeader* record, BddArray* out, uint64_t* sum) {
  if (record->Version != BddFormatVersion || record->FirstArrayOffset != BddFirstArrayOffset)
    return false;
  if (!SectionHeadersMatch(reinterpret_cast<const uint8_t*>(record), BddHeaderSize)) return false;
  std::memcpy(static_cast<void*>(out), record->Arrays, sizeof(BddArray) * BddArrayCount);
  for (int k = 0; k < BddArrayCount; ++k)
    if (out[k].Count == 0) out[k].DefaultIndex = 0;
  return CheckBddDescriptors(out, kMaxImageBytes, sum) != 0;
}

// A resolved paper id of 0 would be kept as it is by every later load.
bool PaperIdsResolved(const BddHeader* record) {
  const BddArray& ids = record->Arrays[A::PaperIds];
  if (ids.PendingFixup != BddFixupNone) return true;
  for (int i = 0; i < ids.Count; ++i)
    if (BddWordAt(*record, A::PaperIds, i, 0) == 0) return false;
  return true;
}

}  // namespace

int CheckBddDescriptors(const BddArray* descriptors, uint64_t available, uint64_t* total) {
  if (total != nullptr) *total = 0;
  if (descriptors == nullptr) return 0;
  uint64_t sum = 0;
  for (int k = 0; k < BddArrayCount; ++k) {
    if (!DescriptorSound(descriptors[k], k)) return 0;
    // At most 53 totals below 2^31 each: the sum cannot wrap.
    sum += static_cast<uint64_t>(descriptors[k].TotalBytes);
  }
  if (sum > available) return 0;
  if (total != nullptr) *total = sum;
  return 1;
}

int LoadBddPrinterDataImage(BddHeader* record, const uint8_t* image, size_t length) {
  if (record == nullptr || image == nullptr || length < BddPrinterDataPrefix) return 0;
  if (ReadU16(image, 0) != BddFormatVersion ||
      ReadU16(image, kHeaderLengthOffset) != BddFirstArrayOffset)
    return 0;
  if (!SectionHeadersMatch(image, BddFirstArrayOffset)) return 0;

  BddArray stored[BddArrayCount];
  std::memset(static_cast<void*>(stored), 0, sizeof stored);
  for (int k = 0; k < BddArrayCount; ++k)
    std::memcpy(&stored[k], image + BddFirstArrayOffset + BddStoredDescriptorSize * k,
                BddStoredDescriptorSize);
  if (!CheckBddDescriptors(stored, length - BddPrinterDataPrefix, nullptr)) return 0;
  const uint8_t* data = image + BddPrinterDataPrefix;
  if (!ContentsSound(stored, data)) return 0;

  ResetRecord(record);
  // Only the first H bytes hold section headers: the unpack sees the image
  // up to the end of the descriptors, so its section walk never takes array
  // data for a header.
  uint8_t prefix[BddPrinterDataPrefix];
  std::memcpy(prefix, image, sizeof prefix);
  if (UnpackBddHeader(record, prefix, sizeof prefix) != BddPrinterDataPrefix) {
    ResetRecord(record);
    return 0;
  }
  return FillArrays(record, data);
}

int LoadBddFileImage(BddHeader* record, const uint8_t* image, size_t length) {
  if (record == nullptr || image == nullptr || length < BddHeaderSize) return 0;
  BddHeader header;
  std::memcpy(static_cast<void*>(&header), image, sizeof header);
  if (header.Version != BddFormatVersion || header.FirstArrayOffset != BddFirstArrayOffset)
    return 0;
  if (!SectionHeadersMatch(image, BddHeaderSize)) return 0;
  ForgetBlocks(header.Arrays);
  BddArray stored[BddArrayCount];
  std::memcpy(static_cast<void*>(stored), header.Arrays, sizeof stored);
  if (!CheckBddDescriptors(stored, length - BddHeaderSize, nullptr)) return 0;
  const uint8_t* data = image + BddHeaderSize;
  if (!ContentsSound(stored, data)) return 0;

  header.ParseState = nullptr;
  std::memcpy(static_cast<void*>(record), &header, sizeof header);
  return FillArrays(record, data);
}

uint8_t* BuildBddPrinterDataImage(BddHeader* record, size_t* length) {
  if (length != nullptr) *length = 0;
  if (record == nullptr || length == nullptr) return nullptr;
  BddArray stored[BddArrayCount];
  uint64_t sum = 0;
  if (!StorableDescriptors(record, stored, &sum) || sum == 0) return nullptr;
  if (sum > kMaxImageBytes - BddPrinterDataPrefix) return nullptr;
  MappedArrays mapped(record);
  if (!mapped.ok() || !PaperIdsResolved(record)) return nullptr;

  const size_t size = BddPrinterDataPrefix + static_cast<size_t>(sum);
  LockedBlock image(size);
  auto* bytes = image.as<uint8_t>();
  if (bytes == nullptr) return nullptr;
  std::memcpy(bytes, record, BddFirstArrayOffset);
  for (int k = 0; k < BddArrayCount; ++k)
    std::memcpy(bytes + BddFirstArrayOffset + BddStoredDescriptorSize * k, &stored[k],
                BddStoredDescriptorSize);
  if (!CopyContents(record, bytes + BddPrinterDataPrefix)) return nullptr;
  // What is stored must load again; a record that would not is not stored.
  if (!ContentsSound(stored, bytes + BddPrinterDataPrefix)) return nullptr;
  *length = size;
  return static_cast<uint8_t*>(image.release());
}

uint8_t* BuildBddFileImage(BddHeader* record, size_t* length) {
  if (length != nullptr) *length = 0;
  if (record == nullptr || length == nullptr) return nullptr;
  BddArray stored[BddArrayCount];
  uint64_t sum = 0;
  if (!StorableDescriptors(record, stored, &sum)) return nullptr;
  if (sum > kMaxImageBytes - BddHeaderSize) return nullptr;
  MappedArrays mapped(record);
  if (!mapped.ok() || !PaperIdsResolved(record)) return nullptr;

  const size_t size = BddHeaderSize + static_cast<size_t>(sum);
  LockedBlock image(size);
  auto* bytes = image.as<uint8_t>();
  if (bytes == nullptr) return nullptr;
  BddHeader header;
  std::memcpy(static_cast<void*>(&header), record, sizeof header);
  header.Version = BddFormatVersion;
  header.ParseState = nullptr;
  std::memcpy(static_cast<void*>(header.Arrays), stored, sizeof stored);
  ForgetBlocks(header.Arrays);
  std::memcpy(bytes, &header, sizeof header);
  if (!CopyContents(record, bytes + BddHeaderSize)) return nullptr;
  if (!ContentsSound(header.Arrays, bytes + BddHeaderSize)) return nullptr;
  *length = size;
  return static_cast<uint8_t*>(image.release());
}
