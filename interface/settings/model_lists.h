// The model's paper, input-bin and resolution lists, as the settings merge
// reads them. Each call answers the count; the outputs it is given (each may
// be null) receive one entry per item:
//   paper:      ids (16-bit), sizes (two 32-bit values each, 1/720 inch),
//               names (64 characters each), the default index;
//   bin:        ids (16-bit bin codes), names (24 characters each), default;
//   resolution: pairs (x and y dpi, 32-bit each), names (64 characters each),
//               default.
//
// Until the device-capabilities code provides them the lists are empty (0),
// unless a process installs a source that answers in their place.
#pragma once

#include "interface/driver_devmode.h"

int GetPaperList(DriverDevmode* record, WORD* ids, LONG* sizes, WCHAR* names, int* defaultIndex);
int GetBinList(DriverDevmode* record, WORD* ids, WCHAR* names, int* defaultIndex);
int GetResolutionList(DriverDevmode* record, LONG* pairs, WCHAR* names, int* defaultIndex);

struct ModelListSource {
  int (*PaperList)(DriverDevmode* record, WORD* ids, LONG* sizes, WCHAR* names, int* defaultIndex);
  int (*BinList)(DriverDevmode* record, WORD* ids, WCHAR* names, int* defaultIndex);
  int (*ResolutionList)(DriverDevmode* record, LONG* pairs, WCHAR* names, int* defaultIndex);
};

// Installs `source` (null entries answer an empty list); null removes it.
// The record is copied.
void SetModelListSource(const ModelListSource* source);
