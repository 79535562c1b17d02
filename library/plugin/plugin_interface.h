// The interface between the driver and a printer model's plug-in module: the
// functions a plug-in may export (every one optional), the names they are
// bound by, and the reasons a plug-in session is opened for.
//
// The bridge (library/plugin/oem_bridge.h) binds these by name; a plug-in declares
// its functions with the matching types, for example
//   extern "C" PLUGIN_EXPORT int OEM_ReadCustData(DriverDevmode* record);
//   static_assert(std::is_same_v<decltype(&OEM_ReadCustData), OemReadCustDataFn>);
//
// Every call passes the settings record the plug-in works on; the plug-in
// reads and writes it through the DDI exports of the module that called it.
#pragma once

#include <cstddef>

#include "interface/driver_devmode.h"
#include "winplat/types.h"

#define PLUGIN_EXPORT __attribute__((visibility("default")))

// Why a session is opened (the last argument of OEM_BeginSession).
enum PluginSessionReason : int {
  kSessionDocumentSheets = 0,   // document property sheets (mode-dependent: 0 or 4)
  kSessionDeviceSheets = 1,     // device property sheets
  kSessionStartDoc = 2,         // start of a document, document events
  kSessionInstall = 3,          // printer installation
  kSessionDocumentSheetsAlt = 4,
  kSessionReadData = 5,         // reading or updating the plug-in's data
  kSessionWriteData = 6,        // writing the plug-in's data
};

// ---- the entries, in the order of the bridge's slots ----

// Document ended abnormally.
typedef int (*OemAbortDocFn)(DriverDevmode* record);
// Opens a session: nonzero session value, 0 refuses the call that wanted it.
typedef LONG (*OemBeginSessionFn)(DriverDevmode* record, HMODULE instance,
                                  const WCHAR* printerName, LONG_PTR reserved, int reason);
// Device capability: *handled nonzero makes the answer final.
typedef int (*OemDevCapsFn)(HANDLE printer, const WCHAR* deviceName, WORD capability,
                            void* output, DriverDevmode* record, int* handled);
// Printer installed. The bridge passes 0 for the four reserved arguments.
typedef int (*OemDevInstallFn)(DriverDevmode* record, LONG_PTR reserved1,
                               const WCHAR* printerName, LONG_PTR reserved2,
                               LONG_PTR reserved3, LONG_PTR reserved4);
// Printer deleted (event 4 = PRINTER_EVENT_DELETE).
typedef int (*OemDevDeleteFn)(const WCHAR* printerName, int event, DWORD flags,
                              LONG_PTR parameter);
// Document ended; only the low 16 bits of the answer count.
typedef int (*OemEndDocFn)(DriverDevmode* record);
typedef int (*OemEndSessionFn)(DriverDevmode* record);
// Sizes of the plug-in's data behind the settings record (two parts).
typedef int (*OemGetCustDataSizeFn)();
typedef int (*OemGetCustDataSizeExFn)(const WCHAR* printerName, HANDLE printer);
// Property pages: a locked global block of `*count` 88-byte pages in *pages,
// owned by the caller afterwards.
typedef int (*OemGetPropertyPagesFn)(DriverDevmode* record, void** pages, int* count);
// The plug-in's own property-sheet functions, handed the whole sheet call
// (info is a PROPSHEETUI_INFO or null).
typedef LONG (*PluginDocumentPropertySheetsFn)(void* info, LONG_PTR parameter);
typedef LONG (*PluginDevicePropertySheetsFn)(void* info, LONG_PTR parameter);
// Bound and never called.
typedef LONG_PTR (*OemDriverDialogOldFn)(void* context, LONG_PTR parameter);
typedef LONG_PTR (*OemPropSheetFn)(void* context, LONG_PTR parameter);
// The plug-in fills its data in a new settings record.
typedef int (*OemInitCustDataFn)(DriverDevmode* record);
typedef int (*OemInitCustDataExFn)(DriverDevmode* record, HMODULE instance);
// Header and footer hooks: the plug-in writes its bytes itself (through
// PDLDeviceWrite) and answers how many.
typedef int (*OemCustHeaderFn)(DriverDevmode* record, DWORD hookValue, BYTE* pluginData);
typedef OemCustHeaderFn OemPDLCustJobHeaderFn;
typedef OemCustHeaderFn OemPDLCustPageHeaderFn;
typedef OemCustHeaderFn OemPJLCustJobFooterFn;
typedef OemCustHeaderFn OemPJLCustJobHeaderFn;
// The older header hooks: each call fills up to `capacity` bytes of `buffer`
// and answers how many (0 = done, negative = nothing this time).
typedef int (*OemLegacyHeaderFn)(DriverDevmode* record, BYTE* buffer, int capacity,
                                 DWORD hookValue, BYTE* pluginData);
typedef OemLegacyHeaderFn OemPCLCustJobHeaderOldFn;
typedef OemLegacyHeaderFn OemPCLCustPageHeaderOldFn;
typedef OemLegacyHeaderFn OemPJLCustJobFooterOldFn;
typedef OemLegacyHeaderFn OemPJLCustJobHeaderOldFn;
// The plug-in's data: read (attach), written (store), updated.
typedef int (*OemReadCustDataFn)(DriverDevmode* record);
// Start of a document: 1 lets the job go on (low 16 bits count).
typedef int (*OemStartDocFn)(DriverDevmode* record, const WCHAR* documentName);
typedef int (*OemWriteCustDataFn)(DriverDevmode* record);
typedef int (*OemUpdateCustDataFn)(DriverDevmode* record, LONG_PTR value);
// Watermark `number`'s parameters; nonzero when given. The text buffer holds
// 51 characters, the face buffer 33. The older entry has no weight.
typedef int (*OemGetWmarkParamsFn)(DriverDevmode* record, int number, WCHAR* text, WCHAR* face,
                                   int* flags, int* size, int* angle, int* red, int* green,
                                   int* blue, int* x, int* y, int* style);
typedef int (*OemGetWmarkParamsExFn)(DriverDevmode* record, int number, WCHAR* text,
                                     WCHAR* face, int* flags, int* weight, int* size, int* angle,
                                     int* red, int* green, int* blue, int* x, int* y, int* style);
// Insert pages: answers the next enumeration value (0 = no more).
typedef int (*OemGetIPPInfoFn)(DriverDevmode* record, int enumeration, int* page, int* tray,
                               int* option, int* count);
// Bound and never called.
typedef int (*OemGetDiskFontListFn)(DriverDevmode* record, void* list);
// Document event; only the low 16 bits of the answer count (1 = go on).
typedef int (*OemDocumentEventFn)(HANDLE printer, HDC dc, int escape, DWORD inputSize,
                                  void* input, DWORD outputSize, void* output);
typedef int (*OemBidiGetPrinterDataFn)(DriverDevmode* record, LONG_PTR value);
// Bound and never called.
typedef LONG_PTR (*OemDriverDialogFn)(void* context, LONG_PTR parameter);
// After the description was loaded for the record: nonzero accepts it.
typedef int (*OemGetConfigFn)(DriverDevmode* record, LONG_PTR value);
typedef int (*OemInitUIDataFn)(DriverDevmode* record);
// Bound and never called.
typedef int (*OemSetQZVListFn)(DriverDevmode* record, void* list);

// The write-back a plug-in uses to put bytes into the current job, served
// by the module the description's PlugIn keyword names.
typedef int (*PdlDeviceWriteFn)(DriverDevmode* record, const BYTE* bytes, DWORD count);
inline constexpr char kPdlDeviceWriteName[] = "PDLDeviceWrite";

// The slots of the bridge's record, one per entry name.
enum PluginSlot : int {
  kSlotAbortDoc,
  kSlotBeginSession,
  kSlotDevCaps,
  kSlotDevInstall,
  kSlotDevDelete,
  kSlotEndDoc,
  kSlotEndSession,
  kSlotGetCustDataSize,
  kSlotGetCustDataSizeEx,
  kSlotGetPropertyPages,
  kSlotDocumentPropertySheets,
  kSlotDevicePropertySheets,
  kSlotDriverDialogOld,
  kSlotPropSheet,
  kSlotInitCustData,
  kSlotInitCustDataEx,
  kSlotPDLCustJobHeader,
  kSlotPDLCustPageHeader,
  kSlotPJLCustJobFooter,
  kSlotPJLCustJobHeader,
  kSlotPCLCustJobHeaderOld,
  kSlotPCLCustPageHeaderOld,
  kSlotPJLCustJobFooterOld,
  kSlotPJLCustJobHeaderOld,
  kSlotReadCustData,
  kSlotStartDoc,
  kSlotWriteCustData,
  kSlotUpdateCustData,
  kSlotGetWmarkParams,
  kSlotGetWmarkParamsEx,
  kSlotGetIPPInfo,
  kSlotGetDiskFontList,
  kSlotDocumentEvent,
  kSlotBidiGetPrinterData,
  kSlotDriverDialog,
  kSlotGetConfig,
  kSlotInitUIData,
  kSlotSetQZVList,
  kPluginSlotCount
};

// The name each slot is bound by, and the older name tried when the module
// lacks it (null: none).
struct PluginEntryName {
  const char* name;
  const char* oldName;
};
inline constexpr PluginEntryName kPluginEntryNames[kPluginSlotCount] = {
    {"OEM_AbortDoc", nullptr},
    {"OEM_BeginSession", nullptr},
    {"OEM_DevCaps", "OEMDevCaps"},
    {"OEM_DevInstall", nullptr},
    {"OEM_DevDelete", nullptr},
    {"OEM_EndDoc", nullptr},
    {"OEM_EndSession", nullptr},
    {"OEM_GetCustDataSize", "OEMGetCustDataSize"},
    {"OEM_GetCustDataSizeEx", "OEMGetCustDataSizeEx"},
    {"OEM_GetPropertyPages", nullptr},
    {"DrvDocumentPropertySheets", nullptr},
    {"DrvDevicePropertySheets", nullptr},
    {"OEMDriverDialog", nullptr},
    {"OEMPropSheet", nullptr},
    // The older OEMInitCustData only when neither new name exists (the
    // bridge checks OEM_InitCustDataEx itself).
    {"OEM_InitCustData", "OEMInitCustData"},
    {"OEM_InitCustDataEx", nullptr},
    {"OEM_PDLCustJobHeader", nullptr},
    {"OEM_PDLCustPageHeader", nullptr},
    {"OEM_PJLCustJobFooter", nullptr},
    {"OEM_PJLCustJobHeader", nullptr},
    {"OEMPCLCustJobHeader", nullptr},
    {"OEMPCLCustPageHeader", nullptr},
    {"OEMPJLCustJobFooter", nullptr},
    {"OEMPJLCustJobHeader", nullptr},
    {"OEM_ReadCustData", "OEMReadCustData"},
    {"OEM_StartDoc", nullptr},
    {"OEM_WriteCustData", "OEMWriteCustData"},
    {"OEM_UpdateCustData", "OEMUpdateCustData"},
    {"OEM_GetWmarkParams", nullptr},
    {"OEM_GetWmarkParamsEx", nullptr},
    {"OEM_GetIPPInfo", nullptr},
    {"OEM_GetDiskFontList", nullptr},
    {"OEM_DocumentEvent", nullptr},
    {"OEM_BidiGetPrinterData", nullptr},
    {"OEM_DriverDialog", nullptr},
    {"OEM_GetConfig", nullptr},
    {"OEM_InitUIData", nullptr},
    {"OEM_SetQZVList", nullptr},
};

// The plug-in module of a description file: the path with its last three
// characters replaced by this (MODEL.PDD names MODEL.DLL beside it).
inline constexpr WCHAR kPluginModuleSuffix[] = u"DLL";

// The size of the plug-in's buffer for the older header hooks.
inline constexpr int kLegacyHeaderBufferSize = 1024;
