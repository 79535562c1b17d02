// Rebuilding a compiled description's record from a stored image: the fixed
// part, the section chain and the stored descriptors, each read only where
// the image really holds it.
#include <algorithm>
#include <cstring>

#include "library/compiled/bdd_fixup.h"

namespace {

// The fixed part of a stored image that is copied as it stands.
constexpr size_t kFixedPartBytes = BddSection0Offset;

// Where the record keeps the data of each section; ids the record does not
// have end the merge.
struct RecordSection {
  int16_t Id;
  size_t DataOffset;
  size_t DataLength;
};
constexpr RecordSection kRecordSections[] = {
    {0, offsetof(BddHeader, Section0Data), sizeof(BddHeader::Section0Data)},
    {1, offsetof(BddHeader, CustomCover), 2 * sizeof(CustomSizeBlock)},
    {2, offsetof(BddHeader, Arrays), sizeof(BddHeader::Arrays)},
    {3, offsetof(BddHeader, ParseState), sizeof(HANDLE) + sizeof(BddHeader::Reserved2347)},
    {BddEndSectionId, 0, 0},
};
static_assert(kRecordSections[0].DataOffset == 170 && kRecordSections[0].DataLength == 32);
static_assert(kRecordSections[1].DataOffset == 218 && kRecordSections[1].DataLength == 128);
static_assert(kRecordSections[2].DataOffset == 362 && kRecordSections[2].DataLength == 1961);
static_assert(kRecordSections[3].DataOffset == 2339 && kRecordSections[3].DataLength == 16);

const RecordSection* FindRecordSection(int16_t id) {
  for (const RecordSection& s : kRecordSections)
    if (s.Id == id) return &s;
  return nullptr;
}

}  // namespace

void MergeBddSections(const uint8_t* image, size_t length, BddHeader* record) {
  if (image == nullptr || record == nullptr) return;
  auto* bytes = reinterpret_cast<uint8_t*>(record);
  const size_t limit = std::min(length, BddSectionLimit);
  size_t at = BddSection0Offset;
  while (at + sizeof(BddSectionHeader) <= limit) {
    BddSectionHeader header;
    std::memcpy(&header, image + at, sizeof header);
    if ((header.Id < 0 || header.Id > 4) && header.Id != BddEndSectionId) return;
    if (header.DataOffset < 0 || header.DataLength < 0) return;
    const size_t dataOffset = static_cast<size_t>(header.DataOffset);
    const size_t dataLength = static_cast<size_t>(header.DataLength);
    const size_t end = dataOffset + dataLength;
    if (end >= BddSectionLimit) return;
    const RecordSection* own = FindRecordSection(header.Id);
    if (own == nullptr || own->DataLength != dataLength) return;
    if (header.Id == BddEndSectionId) return;
    // The descriptors are not read here, so only the sections copied need
    // their data inside the image.
    if (header.Id != 2) {
      if (end > length) return;
      std::memcpy(bytes + own->DataOffset, image + dataOffset, dataLength);
    }
    // The chain must move forward, or a damaged image could loop the walk.
    if (end <= at) return;
    at = end;
  }
}

size_t UnpackBddHeader(BddHeader* record, const uint8_t* image, size_t length) {
  if (record == nullptr || image == nullptr || length < kFixedPartBytes) return 0;
  uint16_t first = 0;
  std::memcpy(&first, image + offsetof(BddHeader, FirstArrayOffset), sizeof first);
  const size_t descriptorsEnd =
      static_cast<size_t>(first) + BddArrayCount * BddStoredDescriptorSize;
  if (first < kFixedPartBytes || descriptorsEnd > length) return 0;

  std::memcpy(static_cast<void*>(record), image, kFixedPartBytes);
  // The record's own descriptors sit where its layout has them, whatever
  // offset the image used for its stored ones.
  record->FirstArrayOffset = static_cast<uint16_t>(BddFirstArrayOffset);
  MergeBddSections(image, length, record);
  for (int k = 0; k < BddArrayCount; ++k) {
    BddArray& array = record->Arrays[k];
    std::memcpy(static_cast<void*>(&array),
                image + first + static_cast<size_t>(k) * BddStoredDescriptorSize,
                BddStoredDescriptorSize);
    array.Reserved = 0;
    array.Handle = nullptr;
    array.Data = nullptr;
  }
  // A handle from another process's run would only dangle here.
  record->ParseState = nullptr;
  return descriptorsEnd;
}
