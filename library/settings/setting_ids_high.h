// The numeric settings 165 to 258: the kind-3 colour record and the colour
// lists (colour maps, printer dithers, colour spaces), the FeatureFlags bits
// from 0x40000 up, the sheet, layout and binder settings, and the custom print
// and cover sizes. The answer type and the shared colour and custom-size
// rules are in setting_access.h.
#pragma once

#include <cstdint>

#include "interface/driver_devmode.h"
#include "library/settings/setting_access.h"

inline constexpr uint32_t kFirstHighSettingId = 165;
inline constexpr uint32_t kLastHighSettingId = 258;

// {false, -1} for an identifier this range does not define; {true, -1} for
// a defined one on a missing or unusable record.
SettingAnswer GetHighSetting(DriverDevmode* record, uint32_t id);
// {false, 0} for an identifier this range does not define or does not let
// be written; {true, 0} (nothing changed) for a missing or unusable record.
SettingAnswer SetHighSetting(DriverDevmode* record, uint32_t id, int32_t value);
