// Shared pieces of the numeric settings: the guard that locks the
// description attached to a settings record, the answer type of one
// identifier, the two identifier ranges, the list behind a list identifier,
// and the algorithms that more than one range uses (screening choice, colour
// option, adjustments, custom size limits, the owner's layout seam).
//
// Every getter and setter here works on the record it is given and on the
// description its DescriptionHandle names, as it is: nothing is made current
// first and nothing is loaded.
#pragma once

#include <cstdint>
#include <span>

#include "interface/driver_devmode.h"
#include "library/compiled/bdd_format.h"
#include "winplat/types.h"

// ---- the record ----

inline constexpr WORD kDriverPrivateSize = 744;
inline constexpr uint32_t kSettingUndefined = 0xFFFFFFFFu;  // -1: bad record, undefined, missing

// A record the identifiers may read and write: present, marked with the
// driver's private size, and at least that long by its own dmSize +
// dmDriverExtra.
bool IsUsableSettingsRecord(const DriverDevmode* record);

// ---- the attached description ----

// The description attached to a record, locked for the guard's life (no
// EnsureDescriptionData). Arrays are mapped on first use and stay mapped
// until the guard goes; every element read is bounded by the descriptor and
// by the array's block.
class AttachedDescription {
 public:
  explicit AttachedDescription(const DriverDevmode* record);
  ~AttachedDescription();
  AttachedDescription(const AttachedDescription&) = delete;
  AttachedDescription& operator=(const AttachedDescription&) = delete;

  explicit operator bool() const { return record_ != nullptr; }
  const BddHeader* get() const { return record_; }
  BddHeader* mutableRecord() { return record_; }

  // Unlocks early (before a plug-in call); the guard then answers as empty.
  void Release();

  // Array k's count, 0 without description or for k out of range.
  int32_t Count(int array) const;
  // Array k's default index, -1 without description or for k out of range.
  int32_t DefaultIndex(int array) const;
  // 0 <= index < Count(array).
  bool IsValidIndex(int array, int64_t index) const;
  // Element `index` of array k, bounded; empty when refused or unmapped.
  std::span<const uint8_t> Element(int array, int index) const;
  // A u16 element (arrays 4, 8, 19, 29, 32, 35, 46).
  bool U16(int array, int index, uint16_t* out) const;
  // Paper n's record of one orientation (array 2: portrait at n, landscape
  // at Count + n).
  bool Paper(int paper, bool landscape, PaperRecord* out) const;
  // Array 12's element.
  bool Resolution(int index, BddResolution* out) const;
  // The index of the first u16 element of array k equal to `value`; -1 when
  // none.
  int FindU16(int array, uint16_t value) const;

 private:
  const uint8_t* Mapped(int array) const;

  HGLOBAL block_ = nullptr;
  BddHeader* record_ = nullptr;
  mutable HGLOBAL mapped_[BddArrayCount] = {};
  mutable const uint8_t* data_[BddArrayCount] = {};
};

// ---- identifiers ----

// One identifier's answer: found == false for an identifier the range does
// not define (or, for a set, does not allow). `value` is the answer itself
// (for a get the 32-bit value, -1 where a row says so; for a set the row's
// result).
struct SettingAnswer {
  bool found;
  uint32_t value;
};

// 9-118. Gets answer {true, -1} for an unusable record; sets answer
// {true, 0} and change nothing.
SettingAnswer GetLowSetting(DriverDevmode* record, uint32_t id);
SettingAnswer SetLowSetting(DriverDevmode* record, uint32_t id, int32_t value);
// 165-258 (setting_ids_high.cpp).
SettingAnswer GetHighSetting(DriverDevmode* record, uint32_t id);
SettingAnswer SetHighSetting(DriverDevmode* record, uint32_t id, int32_t value);

// ---- lists behind list identifiers ----

// The arrays behind one list identifier: count and default from
// `countArray`, option names from `nameArray`, display texts from
// `displayArray` and, when that copy yields nothing, from `fallbackArray`
// (-1 = no fallback).
struct SettingListArrays {
  uint32_t listId;
  int countArray;
  int nameArray;
  int displayArray;
  int fallbackArray;
};
// Null when the identifier names no list.
const SettingListArrays* FindSettingList(uint32_t listId);
// The count array behind a list identifier; -1 when the id has none.
int SettingListArray(uint32_t listId);

// ---- colour settings ----

// Kinds 3, 0, 1, 2 are stored in that order.
ColorSettingsRecord& ColorSettingsOfKind(DriverDevmode* record, int kind);
inline constexpr WORD kScreenKindMask = 0x000F;
inline constexpr WORD kScreenKindColor = 10;         // colour screening 0-4
inline constexpr WORD kScreenKindDriverDither = 5;   // index into array 35
inline constexpr WORD kScreenKindPrinterDither = 6;  // index into array 50
inline constexpr WORD kLanguageColorBit = 0x8000;

// Screening choice of kind k (sets 28-30, 107-109, 167, 170): 1 stored, 0
// refused. Reads the driver-dither count with the description locked.
uint32_t SetScreeningChoice(DriverDevmode* record, int kind, int32_t value);
// Colour option of kind k (24-26, 166): -1 while the colour-map list is
// not empty, else the byte / 0-7 stored (1) or refused (0).
uint32_t GetColorOptionRule(DriverDevmode* record, int kind);
uint32_t SetColorOptionRule(DriverDevmode* record, int kind, int32_t value);
// Adjustments (31-36, 168, 169): `second` picks AdjustB. The get answers the
// byte minus 100 as a 32-bit value; the set takes -100..100 (1) or refuses
// (0).
uint32_t GetAdjustment(DriverDevmode* record, int kind, bool second);
uint32_t SetAdjustment(DriverDevmode* record, int kind, bool second, int32_t value);

// ---- custom size blocks ----

// Field f of a custom size block as identifiers 57-66 order them: 0 minimum
// width, 1 minimum height, 2 maximum width, 3 maximum height, 4 default
// width, 5 default height, 6 left, 7 top, 8 right, 9 bottom margin (area B
// when `fullBleed`). -1 for f out of range.
uint32_t CustomSizeBlockField(const CustomSizeBlock& block, int field, bool fullBleed);
// A nonzero length clamped to the block's nonzero minimum, else to its
// nonzero maximum (width limits when `height` is false).
uint16_t ClampCustomLength(const CustomSizeBlock& block, bool height, uint16_t length);
inline constexpr DWORD kFeatureFullBleedMargins = 0x2000000;

// A paper's geometry for the record's orientation, in 1/720 inch, with the
// feed of its record (1, 0 or -1): the custom size and its alias take the
// record's CustomWidth/CustomHeight (a zero one filled from paper n's own
// record, in `record`) and the custom page margins; other papers their
// record's area, the landscape record when the description has them and the
// record is landscape. Full-bleed areas when FeatureFlags asks for them.
struct RecordPaperGeometry {
  int32_t width, height, printableWidth, printableHeight, x, y;
  int32_t feed;
};
bool ReadPaperGeometry(const AttachedDescription& d, DriverDevmode& record, int n,
                       RecordPaperGeometry* out);


// ---- the owner seam ----

// The job context's page number (55) and the page layout's duplex,
// orientation and PagesPerSide (117, 118) belong to whoever owns the record
// through its OwnerContext: a device of the graphics module or a job of the
// job processor. This library knows neither, so each module registers a
// reader that recognises its own live owners; an owner no reader accepts
// (none, stale, foreign) reads as absent: present is false.
struct OwnerLayoutView {
  bool present;
  int32_t pageNumber;
  int32_t pagesPerSide;
  int32_t duplex;
  int32_t orientation;
};
OwnerLayoutView ReadOwnerLayout(const DriverDevmode* record);

// Fills *out and answers true only when `owner` is one of the registering
// module's live owners; it must not touch `owner` before checking that.
using OwnerLayoutReader = bool (*)(const void* owner, OwnerLayoutView* out);
// A reader is registered once however often it is given; false when the
// table is full.
bool RegisterOwnerLayoutReader(OwnerLayoutReader reader);
void UnregisterOwnerLayoutReader(OwnerLayoutReader reader);
