// The description queries of the settings code, answered by an installed
// source or as without a description.
#include "library/description_queries.h"

namespace {
DescriptionQuerySource g_source{};
}  // namespace

void SetDescriptionQuerySource(const DescriptionQuerySource* source) {
  g_source = source ? *source : DescriptionQuerySource{};
}

int GetJobProcessorModuleName(DriverDevmode* record, WCHAR* dest) {
  if (!dest) return 0;
  if (!g_source.JobProcessorModuleName) return 0;
  return g_source.JobProcessorModuleName(record, dest);
}

int GetPaperFeed(DriverDevmode* record, int paperIndex) {
  if (!g_source.PaperFeed || paperIndex < 0) return 0;
  return g_source.PaperFeed(record, paperIndex);
}

int GetPaperDisplayText(void* description, int index, WCHAR* out, size_t capacity) {
  if (!g_source.PaperDisplayText || !out || capacity == 0 || index < 0) return -1;
  return g_source.PaperDisplayText(description, index, out, capacity);
}
