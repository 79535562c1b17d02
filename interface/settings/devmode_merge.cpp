// The merge of a caller's settings record into the printer's current
// settings.
#include "interface/settings/devmode_merge.h"

#include <cstring>

#include "interface/caps/model_lists.h"
#include "interface/settings/stored_devmode.h"
#include "library/compiled/description_queries.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"

namespace {

// A match on this id makes MergePublicDevmode take the caller's paper width and length as well,
// even when their own field bits are not set.
constexpr SHORT kCustomPaperId = 256;
// One character short of the field, so that a form name written to dmFormName keeps its
// terminator.
constexpr size_t kFormNameChars = CCHFORMNAME - 1;  // 31
constexpr size_t kDeviceNameChars = CCHDEVICENAME;
constexpr size_t kModelNameBytes = sizeof(DriverDevmode::ModelName);
// Ends the walk in IsModelPaperName should the description never answer a negative length.
constexpr int kMaxDisplayTexts = 0x10000;

// A model list read into a temporary block: `count` entries of T, or none.
template <typename T>
struct ListCopy {
  LockedBlock block;
  // Stays 0 until a read has fully succeeded, so a loop over it never touches a missing block.
  int count = 0;
  const T* items() const { return block.as<const T>(); }
};

// Reads a list whose entries are `perItem` values of T. The count is asked
// first; the list is kept only when the second call answers the same count.
template <typename T, typename Fill>
ListCopy<T> ReadList(int count, size_t perItem, Fill fill) {
  // A failed allocation, a changed count and an empty model list all come back as count 0; callers
  // then simply find no match. Three resolutions, at two LONGs each, need 3 * 2 * 4 = 24 bytes.
  ListCopy<T> list;
  if (count <= 0) return list;
  list.block.reset(AllocLockedBlock(size_t(count) * perItem * sizeof(T)));
  if (!list.block) return list;
  if (fill(static_cast<T*>(list.block.get())) != count) {
    list.block.reset();
    return list;
  }
  list.count = count;
  return list;
}

// Entry i is a pair: the horizontal value at 2 * i and the vertical one at 2 * i + 1.
ListCopy<LONG> ReadResolutions(DriverDevmode* settings) {
  return ReadList<LONG>(GetResolutionList(settings, nullptr, nullptr, nullptr), 2,
                        [&](LONG* p) { return GetResolutionList(settings, p, nullptr, nullptr); });
}
ListCopy<WORD> ReadPaperIds(DriverDevmode* settings) {
  return ReadList<WORD>(GetPaperList(settings, nullptr, nullptr, nullptr, nullptr), 1,
                        [&](WORD* p) { return GetPaperList(settings, p, nullptr, nullptr, nullptr); });
}
ListCopy<WORD> ReadBinIds(DriverDevmode* settings) {
  return ReadList<WORD>(GetBinList(settings, nullptr, nullptr, nullptr), 1,
                        [&](WORD* p) { return GetBinList(settings, p, nullptr, nullptr); });
}

// Position of a 16-bit id in a list, or -1.
int FindId(const ListCopy<WORD>& list, SHORT id) {
  for (int i = 0; i < list.count; ++i) {
    // The device mode holds ids signed and the lists hold them unsigned. Without the cast an id
    // with the top bit set would be widened to a negative int and never equal its list entry.
    if (list.items()[i] == static_cast<WORD>(id)) return i;
  }
  return -1;
}

bool InRange(long value, long low, long high) { return value >= low && value <= high; }

// The limit is tested before the character is read, so a field filled to its end without a
// terminator is not overrun.
size_t BoundedLength(const WCHAR* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// A fixed text field of a packed record copied out, terminated.
template <size_t N>
void ReadTextField(const void* record, size_t offset, WCHAR (&out)[N + 1]) {
  std::memcpy(out, static_cast<const BYTE*>(record) + offset, N * sizeof(WCHAR));
  out[N] = 0;
}

void MergeFormName(const DEVMODEW* caller, DriverDevmode* settings) {
  WCHAR name[CCHFORMNAME + 1];
  ReadTextField<CCHFORMNAME>(caller, offsetof(DEVMODEW, dmFormName), name);
  // A name that fills all 32 characters is cut to 31 here, before it is looked up.
  size_t length = BoundedLength(name, kFormNameChars);
  if (!IsModelPaperName(settings->DescriptionHandle, name, length)) return;
  // The whole zero-padded field is written, so no tail of a longer earlier name remains behind the
  // new one.
  WCHAR field[CCHFORMNAME] = {};
  std::memcpy(field, name, length * sizeof(WCHAR));
  std::memcpy(reinterpret_cast<BYTE*>(settings) + offsetof(DEVMODEW, dmFormName), field,
              sizeof field);
}

}  // namespace

// -1 stands for "nothing matched", because 0 is a valid list position.
void ResetMergeIndices(MergeIndices* indices) {
  if (!indices) return;
  indices->Resolution = -1;
  indices->Paper = -1;
}

int IsModelPaperName(void* description, const WCHAR* name, size_t length) {
  if (!name || length == 0 || length > kFormNameChars) return 0;
  WCHAR text[kFormNameChars + 1];
  for (int i = 0; i < kMaxDisplayTexts; ++i) {
    int n = GetPaperDisplayText(description, i, text, sizeof text / sizeof text[0]);
    if (n < 0) return 0;
    size_t have = BoundedLength(text, kFormNameChars);
    // The comparison is case-sensitive and covers only the given length, so a display text that
    // begins with the name is accepted too.
    if (have >= length && std::memcmp(text, name, length * sizeof(WCHAR)) == 0) return 1;
  }
  return 0;
}

// A value moves only when both records set its dmFields bit and, where a range or model list
// applies, it passes that test; otherwise the printer's value mostly stays. The printer's dmFields
// is left as it is. 0 means that nothing was merged.
int MergePublicDevmode(DEVMODEW* caller, DriverDevmode* settings, MergeIndices* indices) {
  if (!caller || !settings) return 0;
  if (caller->dmSize != DevmodePublicSize || caller->dmSpecVersion != DM_SPECVERSION) return 0;
  DEVMODEW& out = settings->Public;
  const DWORD callerFields = caller->dmFields;
  const DWORD ownFields = out.dmFields;
  // With several bits, one of them set on each side is enough, and it need not be the same one.
  auto both = [&](DWORD bits) { return (callerFields & bits) && (ownFields & bits); };

  if (both(DM_ORIENTATION) && InRange(caller->dmOrientation, 1, 2))
    out.dmOrientation = caller->dmOrientation;
  if (both(DM_COPIES)) {
    // The correction is written into the caller's own record too, which is why that parameter is
    // not const.
    if (caller->dmCopies <= 0) caller->dmCopies = 1;
    out.dmCopies = caller->dmCopies;
  }
  if (both(DM_SCALE)) out.dmScale = caller->dmScale;
  // Negative print qualities are the platform's symbolic ones (draft to high) and are not looked
  // up. A positive one must match a model pair in both directions: 600 x 600 does not match an
  // entry of 1200 x 600.
  if (both(DM_PRINTQUALITY | DM_YRESOLUTION) && caller->dmPrintQuality > 0) {
    ListCopy<LONG> pairs = ReadResolutions(settings);
    for (int i = 0; i < pairs.count; ++i) {
      if (pairs.items()[2 * i] == caller->dmPrintQuality &&
          pairs.items()[2 * i + 1] == caller->dmYResolution) {
        out.dmPrintQuality = caller->dmPrintQuality;
        out.dmYResolution = caller->dmYResolution;
        if (indices) indices->Resolution = i;
        break;
      }
    }
  }
  if (both(DM_TTOPTION) && InRange(caller->dmTTOption, 1, 4)) out.dmTTOption = caller->dmTTOption;
  // Unlike the other ranged fields, a bad value here does not keep the printer's setting but
  // selects 1, single-sided.
  if (both(DM_DUPLEX)) out.dmDuplex = InRange(caller->dmDuplex, 1, 3) ? caller->dmDuplex : 1;
  if (both(DM_COLLATE) && InRange(caller->dmCollate, 0, 1)) out.dmCollate = caller->dmCollate;

  bool customMatched = false;
  if (both(DM_PAPERSIZE)) {
    ListCopy<WORD> ids = ReadPaperIds(settings);
    int at = FindId(ids, caller->dmPaperSize);
    if (at >= 0) {
      out.dmPaperSize = caller->dmPaperSize;
      if (indices) indices->Paper = at;
      customMatched = caller->dmPaperSize == kCustomPaperId;
    }
  }
  if (customMatched || both(DM_PAPERWIDTH)) out.dmPaperWidth = caller->dmPaperWidth;
  if (customMatched || both(DM_PAPERLENGTH)) out.dmPaperLength = caller->dmPaperLength;

  if (both(DM_DEFAULTSOURCE) && FindId(ReadBinIds(settings), caller->dmDefaultSource) >= 0)
    out.dmDefaultSource = caller->dmDefaultSource;
  if (both(DM_COLOR) && InRange(caller->dmColor, 1, 2)) out.dmColor = caller->dmColor;
  if (both(DM_FORMNAME)) MergeFormName(caller, settings);
  if (both(DM_LOGPIXELS)) out.dmLogPixels = caller->dmLogPixels;
  if (both(DM_BITSPERPEL)) out.dmBitsPerPel = caller->dmBitsPerPel;
  if (both(DM_PELSWIDTH)) out.dmPelsWidth = caller->dmPelsWidth;
  if (both(DM_PELSHEIGHT)) out.dmPelsHeight = caller->dmPelsHeight;
  if (both(DM_DISPLAYFLAGS)) out.dmDisplayFlags = caller->dmDisplayFlags;
  // Only bit 2 is kept: 60 (0x3C) becomes 4, 75 (0x4B) becomes 0.
  if (both(DM_DISPLAYFREQUENCY)) out.dmDisplayFrequency = caller->dmDisplayFrequency & 0x4;
  if (both(DM_ICMMETHOD) && InRange(caller->dmICMMethod, 1, 4)) out.dmICMMethod = caller->dmICMMethod;
  // For this field and the next two, 256 is where the platform's device-specific values start;
  // only that first one is taken besides the standard range.
  if (both(DM_ICMINTENT) && (InRange(caller->dmICMIntent, 1, 4) || caller->dmICMIntent == 256))
    out.dmICMIntent = caller->dmICMIntent;
  if (both(DM_MEDIATYPE) && (InRange(caller->dmMediaType, 1, 3) || caller->dmMediaType == 256))
    out.dmMediaType = caller->dmMediaType;
  if (both(DM_DITHERTYPE) && (InRange(caller->dmDitherType, 1, 10) || caller->dmDitherType == 256))
    out.dmDitherType = caller->dmDitherType;
  // dmNup shares its storage with dmDisplayFlags in the platform's DEVMODEW, so a value taken here
  // replaces the flags merged above.
  if (both(DM_NUP) && InRange(caller->dmNup, 1, 2)) out.dmNup = caller->dmNup;
  return 1;
}

int MergePrivateDevmode(const DriverDevmode* caller, DriverDevmode* settings) {
  MergePrivateBlocks(settings, caller);
  return 1;
}

// Expects the public fields to be merged already: the paper and slot positions are looked up from
// the ids now in `settings`, and an id missing from its list gives position 0. The resolution
// index and paper feed change only when the merge recorded a match.
void UpdateDevmodeIndices(DriverDevmode* settings, const MergeIndices* indices) {
  if (!settings) return;
  if (indices && indices->Resolution != -1)
    settings->ResolutionIndex = static_cast<WORD>(indices->Resolution);
  if (indices && indices->Paper != -1)
    settings->PaperFeedValue = static_cast<SHORT>(GetPaperFeed(settings, indices->Paper));
  int paper = FindId(ReadPaperIds(settings), settings->Public.dmPaperSize);
  settings->PaperIndex = static_cast<WORD>(paper < 0 ? 0 : paper);
  int slot = FindId(ReadBinIds(settings), settings->Public.dmDefaultSource);
  settings->InputSlotIndex = static_cast<WORD>(slot < 0 ? 0 : slot);
}

// The long name, or dmDeviceName when there is none, is compared without regard to case; failing
// that, the model name must match exactly. dmDeviceName holds at most 32 characters, so a
// 40-character printer name cannot match through it.
int IsDevmodeForPrinter(const DriverDevmode* settings, const WCHAR* printerName) {
  if (!settings || !printerName) return 0;
  const size_t nameLength = static_cast<size_t>(lstrlenW(printerName));
  if (settings->LongPrinterName) {
    const WCHAR* longName = settings->LongPrinterName;
    if (static_cast<size_t>(lstrlenW(longName)) == nameLength && lstrcmpiW(longName, printerName) == 0)
      return 1;
  } else {
    WCHAR device[kDeviceNameChars + 1];
    ReadTextField<kDeviceNameChars>(settings, offsetof(DEVMODEW, dmDeviceName), device);
    if (BoundedLength(device, kDeviceNameChars) == nameLength && lstrcmpiW(device, printerName) == 0)
      return 1;
  }
  WCHAR model[kModelNameBytes + 1] = {};
  int modelBytes = static_cast<int>(strnlen(settings->ModelName, kModelNameBytes));
  int chars = modelBytes ? MultiByteToWideChar(CP_ACP, 0, settings->ModelName, modelBytes, model,
                                               static_cast<int>(kModelNameBytes))
                         : 0;
  if (chars <= 0) return 0;
  // MultiByteToWideChar adds no terminator when it is given an explicit byte count.
  model[chars] = 0;
  return lstrcmpW(model, printerName) == 0;
}

// The name check is made on the printer's settings, not on the caller's record, and is skipped
// without a caller. A refused public merge is not an error: the printer's settings come back
// unchanged.
DriverDevmode* GetDevmodeForCaller(DEVMODEW* caller, HANDLE printer, const WCHAR* printerName,
                                   const WCHAR* descriptionPath, MergeIndices* indices) {
  DriverDevmode* settings = GetPrinterDevmode(printer, descriptionPath, printerName);
  if (!settings) return nullptr;
  if (caller) {
    if (!IsDevmodeForPrinter(settings, printerName)) return FreeDevmodeCopy(settings);
    MergePublicDevmode(caller, settings, indices);
  }
  return settings;
}

// Kind 1 merges the public part only, kind 2 the private part as well; other kinds give null. The
// result is a separate record, to be freed with FreeDevmodeCopy.
DriverDevmode* MergeDevmode(DEVMODEW* caller, HANDLE printer, const WCHAR* printerName, int kind,
                            const WCHAR* descriptionPath) {
  if (kind != 1 && kind != 2) return nullptr;
  MergeIndices indices;
  ResetMergeIndices(&indices);
  DriverDevmode* settings =
      GetDevmodeForCaller(caller, printer, printerName, descriptionPath, &indices);
  if (!settings) return nullptr;
  if (kind == 2 && caller) {
    const auto* callerRecord = reinterpret_cast<const DriverDevmode*>(caller);
    // Private fields only behind a public part of this version's size.
    if (caller->dmSize == DevmodePublicSize &&
        IsOwnPrivateDevmode(callerRecord, settings->ModelName, GetDevmodeDriverVersion())) {
      MergePrivateDevmode(callerRecord, settings);
      // The plug-in data lies right behind the 744-byte record, so the pointer is derived from
      // this record's own address; an extent of exactly 744 means there is none.
      settings->PluginData = DevmodeExtent(&settings->Public) > DriverDevmodeSize
                                 ? reinterpret_cast<BYTE*>(settings) + DriverDevmodeSize
                                 : nullptr;
      // Runs after the private merge, so the positions written here are the ones that stand.
      UpdateDevmodeIndices(settings, &indices);
    }
  }
  // Must stay the last change for both kinds: CopyDevmodeToCaller drops private blocks whose
  // checksum does not hold when it copies into a caller's shape.
  UpdateDevmodeChecksums(settings);
  return settings;
}
