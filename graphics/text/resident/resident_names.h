// The static name tables of the printer's resident fonts, indexed by the
// resident font number i (1 to 80).
#pragma once

#include <string_view>

#include "winplat/types.h"

inline constexpr DWORD kResidentFontCount = 80;
inline constexpr size_t kResidentFontNameEntries = 2 * (kResidentFontCount + 2);
inline constexpr size_t kResidentXLNameLength = 16;
inline constexpr size_t kFamilyAliasListCount = 30;

extern const char* const ResidentFontNames[kResidentFontNameEntries];
extern const char ResidentFontXLNames[kResidentFontCount][kResidentXLNameLength + 1];
extern const DWORD ResidentFontTypefaces[kResidentFontCount];

struct FamilyAliasList {
  const char* Face;   // the metric resource's face name, compared case-sensitively
  const char* Names;  // multi-string: the family name, then its other names, "" last
};
extern const FamilyAliasList FamilyAliasLists[kFamilyAliasListCount];

// Full and style name of font i; null for a number outside 1..80.
const char* ResidentFontFullName(DWORD i);
const char* ResidentFontStyleName(DWORD i);

// The alias list whose face is exactly `face`, or null.
const FamilyAliasList* FindFamilyAliasList(std::string_view face);
