// The model's lists as the printer interface hands them out: papers, input
// bins, resolutions and pages per sheet, read from the compiled description
// attached to a settings record (made current first). Each list answers its
// count; every output may be null (a count query) and otherwise receives
// exactly `count` entries:
//   paper:      ids (16-bit), sizes (two 32-bit values each, 1/720 inch,
//               portrait), names (kPaperNameChars characters each);
//   bin:        ids (16-bit bin codes), names (kBinNameChars each);
//   resolution: pairs (x and y dpi, 32-bit each), names (kResolutionNameChars
//               each).
// Names are zero-filled and cut to their slot, so a name that fills its slot
// has no terminator. Without a description every list is empty (0) and
// nothing is written.
#pragma once

#include "interface/driver_devmode.h"

inline constexpr int kPaperNameChars = 64;
inline constexpr int kBinNameChars = 24;
inline constexpr int kResolutionNameChars = 64;
inline constexpr int kNupChoices = 6;

int GetPaperList(DriverDevmode* record, WORD* ids, LONG* sizes, WCHAR* names, int* defaultIndex);
int GetBinList(DriverDevmode* record, WORD* ids, WCHAR* names, int* defaultIndex);
int GetResolutionList(DriverDevmode* record, LONG* pairs, WCHAR* names, int* defaultIndex);

// The pages-per-sheet choices 1, 2, 4, 6, 9, 16 as 32-bit values into
// `output` when given; always kNupChoices.
int GetNupList(DriverDevmode* record, DWORD* output);

// The position of a bin code among the model's bin codes, 0 when absent.
int FindBinIndex(DriverDevmode* record, WORD binCode);
// The position of `form` among the page display texts of a description
// block (exact comparison of the whole text), -1 when absent.
int FindModelPaperIndex(void* description, const WCHAR* form);
// The paper id of the custom page size.
inline bool IsCustomPaperId(int id) { return id == 256; }
