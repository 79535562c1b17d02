// The life of a device state: its settings, resets and freeing.
#pragma once

#include "graphics/render/device/pdev.h"
#include "library/settings/setting_access.h"

// The device's working settings record (caller's record merged with the
// printer's current one, or the printer's alone), owned by the device and
// attached to the compiled description; 0 when there is none.
int InitPdevSettings(PDEV* pdev, DEVMODEW* caller, const WCHAR* deviceName);
// Forgets every cached PCL XL state; with `withLayout` also starts the layout
// record again from the pages-per-side setting.
void ResetDrawingState(PDEV* pdev, int withLayout);
// ResetDrawingState, then the converter cache, row buffers, blit descriptor
// and the downloaded-font store pointers.
void ResetPdevState(PDEV* pdev, int withLayout);
// Frees everything the device holds and the device itself.
void FreePDEV(PDEV* pdev);
// The record's public paper size from its custom size when the paper is the
// custom paper and either is 0.
void FillCustomPaperSize(PDEV* pdev);

// The devices of this module from their settings until they are freed; a
// settings record's OwnerContext is read as a device only when it is one of
// them.
void RegisterLiveDevice(PDEV* pdev);
void UnregisterLiveDevice(PDEV* pdev);
bool IsLiveDevice(const void* owner);
// The owner reader of this module's devices (registered at process attach).
bool ReadDeviceOwnerLayout(const void* owner, OwnerLayoutView* out);
