// The description queries that the settings code reads: the module named by
// the description's PlugIn keyword, the paper feed of a paper and the page
// display texts.
//
// Until the description data block exists these answer what they answer
// without a description (no module name, feed 0, no texts). A process may
// install a source that answers in their place; the description code will
// take this over.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"

// The PlugIn module name, at most 64 characters and a terminator, in `dest`
// (room for 65). Answers the characters copied; 0 without a description.
int GetJobProcessorModuleName(DriverDevmode* record, WCHAR* dest);

// The feed of paper `paperIndex` (1 long edge first, 0 short edge first,
// -1 other); 0 without a description or for an index out of range.
int GetPaperFeed(DriverDevmode* record, int paperIndex);

// Page display text `index` of the description, terminated, cut to
// `capacity` - 1 characters. Answers its length, or -1 when there is no such
// text (index out of range, no description).
int GetPaperDisplayText(void* description, int index, WCHAR* out, size_t capacity);

struct DescriptionQuerySource {
  int (*JobProcessorModuleName)(DriverDevmode* record, WCHAR* dest);
  int (*PaperFeed)(DriverDevmode* record, int paperIndex);
  int (*PaperDisplayText)(void* description, int index, WCHAR* out, size_t capacity);
};

// Installs `source` (null entries keep the answer without a description);
// null removes it. The record is copied.
void SetDescriptionQuerySource(const DescriptionQuerySource* source);
