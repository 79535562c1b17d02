// DrvDeviceCapabilities: what the spooler and applications ask of the
// printer (papers, bins, resolutions, copies, duplex, ...). The plug-in is
// asked first and may answer any capability itself; otherwise the answer
// comes from the application's record merged into the printer's current
// settings and from the model's description.
#pragma once

#include "interface/driver_devmode.h"

// Capability codes (the Windows DC_* values).
enum DeviceCapability : WORD {
  DC_FIELDS = 1,
  DC_PAPERS = 2,
  DC_PAPERSIZE = 3,
  DC_MINEXTENT = 4,
  DC_MAXEXTENT = 5,
  DC_BINS = 6,
  DC_DUPLEX = 7,
  DC_SIZE = 8,
  DC_EXTRA = 9,
  DC_VERSION = 10,
  DC_DRIVER = 11,
  DC_BINNAMES = 12,
  DC_ENUMRESOLUTIONS = 13,
  DC_FILEDEPENDENCIES = 14,
  DC_TRUETYPE = 15,
  DC_PAPERNAMES = 16,
  DC_ORIENTATION = 17,
  DC_COPIES = 18,
  DC_BINADJUST = 19,
  DC_EMF_COMPLIANT = 20,
  DC_DATATYPE_PRODUCED = 21,
  DC_COLLATE = 22,
  DC_MANUFACTURER = 23,
  DC_MODEL = 24,
  DC_PERSONALITY = 25,
  DC_PRINTRATE = 26,
  DC_PRINTRATEUNIT = 27,
  DC_PRINTERMEM = 28,
  DC_MEDIAREADY = 29,
  DC_STAPLE = 30,
  DC_PRINTRATEPPM = 31,
  DC_COLORDEVICE = 32,
  DC_NUP = 33,
};

// The answer for one capability, -1 when it is not supported or no
// settings can be had. `output` receives the list entries of the list
// capabilities (nothing when null: a count query) and must hold as many
// entries as the count query answers. The application's record, when
// given, is merged as for any other call (only a 220-byte version-0x401
// device mode contributes, and its private part only when it is this
// driver's).
extern "C" __attribute__((visibility("default"))) DWORD DrvDeviceCapabilities(
    HANDLE printer, const WCHAR* deviceName, WORD capability, void* output, DEVMODEW* devmode);
