// The model's lists, answered by an installed source or empty.
#include "interface/settings/model_lists.h"

namespace {
// Value-initialized, so all three entries start null and each query answers 0 until a source is
// set.
ModelListSource g_source{};
}  // namespace

void SetModelListSource(const ModelListSource* source) {
  g_source = source ? *source : ModelListSource{};
}

int GetPaperList(DriverDevmode* record, WORD* ids, LONG* sizes, WCHAR* names, int* defaultIndex) {
  // With no entry installed the outputs are left untouched, so a caller must go by the count and
  // not read the default index.
  if (!g_source.PaperList) return 0;
  return g_source.PaperList(record, ids, sizes, names, defaultIndex);
}

int GetBinList(DriverDevmode* record, WORD* ids, WCHAR* names, int* defaultIndex) {
  if (!g_source.BinList) return 0;
  return g_source.BinList(record, ids, names, defaultIndex);
}

int GetResolutionList(DriverDevmode* record, LONG* pairs, WCHAR* names, int* defaultIndex) {
  if (!g_source.ResolutionList) return 0;
  return g_source.ResolutionList(record, pairs, names, defaultIndex);
}
