// The sample model installed as a printer, its compiled description stored
// in printer data as the other modules leave it, and a settings record of
// our own stored as the printer's, so a device can be enabled on it the way
// the graphics engine does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/render/description/description_loader.h"
#include "graphics/render/device/driver_functions.h"
#include "graphics/render/device/pdev.h"
#include "interface/settings/stored_devmode.h"
#include "library/compiled/bdd_cache.h"
#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "lifecycle/support/bdd_test_printer.h"
#include "winplat/engine.h"

namespace devtest {

inline constexpr char kModel[] = "Sample Office 6000";
// Paper indices of the sample model: its default paper comes first.
inline constexpr int kA4 = 0;
inline constexpr int kLetter = 1;
inline constexpr int kUserDefined = 11;

// The settings record a test stores: 600 dpi PCL XL mono, portrait A4.
struct SettingsBytes {
  std::vector<BYTE> bytes = std::vector<BYTE>(DriverDevmodeSize);
  SettingsBytes() {
    DriverDevmode* r = get();
    r->Public.dmSpecVersion = DM_SPECVERSION;
    r->Public.dmSize = DevmodePublicSize;
    r->Public.dmDriverExtra = static_cast<WORD>(DriverDevmodeSize - DevmodePublicSize);
    r->Public.dmFields =
        DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_DUPLEX;
    r->Public.dmOrientation = 1;
    r->Public.dmPrintQuality = 600;
    r->Public.dmYResolution = 600;
    r->Public.dmCopies = 1;
    r->Public.dmDuplex = 1;
    r->PrivateSize = static_cast<WORD>(DriverDevmodeSize);
    r->PrivateHeaderEnd = static_cast<WORD>(DevmodeFirstBlockOffset);
    std::strncpy(r->ModelName, kModel, sizeof r->ModelName);
    r->HeaderMarker = DevmodeHeaderMarker;
    r->LanguageWord = 4;
    r->OsKind = 10;
    r->DefaultPitch = 10;
    r->HalftonePatternCode = 8;
    r->ResolutionIndex = 0;
    r->PaperIndex = kA4;
    InitPrivateBlockTable(r);
  }
  DriverDevmode* get() { return reinterpret_cast<DriverDevmode*>(bytes.data()); }
};

class SampleDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(printer_.ready());
    ASSERT_EQ(InitDescriptionData(), 1);
    SetDescriptionCurrentFn(MakeGraphicsDescriptionCurrent);
    SetCurrentSettingsFn(GetDefaultDevmodeForPdev);
    path_ = bddtest::Wide(printer_.description());
    bddtest::OwnRecord record;
    ASSERT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), path_.c_str()), 1);
    ASSERT_EQ(WriteBddPrinterData(printer_.handle(), record.get(), printer_.description().c_str()),
              1);
    liveEngineObjects_ = WinPlatEngLiveObjects();
  }
  void TearDown() override {
    EXPECT_EQ(WinPlatEngLiveObjects(), liveEngineObjects_) << "a surface or palette was left";
    ReleaseDescriptionData(nullptr, 1);
    DropLoaderCache();
    ShutdownDescriptionData();
    SetDescriptionCurrentFn(nullptr);
    SetCurrentSettingsFn(nullptr);
  }

  // The paper id the description gives paper `index` (for dmPaperSize).
  int PaperIdOf(int index) {
    SettingsBytes probe;
    probe.get()->PrinterHandle = printer_.handle();
    if (LoadPrinterDescription(probe.get(), path_.c_str()) == 0) return -1;
    const int id = GetPaperId(probe.get(), index);
    probe.get()->DescriptionHandle = nullptr;
    return id;
  }

  // Stores `settings` as the printer's record, with its paper id filled in
  // from its paper index and its checksums made.
  void Store(SettingsBytes& settings) {
    DriverDevmode* r = settings.get();
    if (r->Public.dmPaperSize == 0)
      r->Public.dmPaperSize = static_cast<SHORT>(PaperIdOf(r->PaperIndex));
    UpdateDevmodeChecksums(r);
    PRINTER_INFO_2W info{};
    info.pDevMode = &r->Public;
    ASSERT_TRUE(SetPrinterW(printer_.handle(), 2, reinterpret_cast<LPBYTE>(&info), 0));
  }

  // DrvEnablePDEV as the engine calls it, on the stored record.
  PDEV* Enable(GDIINFO* gdi = nullptr, DEVINFO* dev = nullptr, DEVMODEW* caller = nullptr) {
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    HSURF patterns[3] = {};
    WCHAR name[] = u"Sample";
    DHPDEV pdev =
        DrvEnablePDEV(caller, nullptr, 3, patterns, sizeof(GDIINFO),
                      reinterpret_cast<ULONG*>(gdi != nullptr ? gdi : &gdiInfo), sizeof(DEVINFO),
                      dev != nullptr ? dev : &devInfo, EngineDevice(), name, printer_.handle());
    return reinterpret_cast<PDEV*>(pdev);
  }
  static HDEV EngineDevice() { return reinterpret_cast<HDEV>(uintptr_t{0x5E5E0}); }

  bddtest::SamplePrinter printer_;
  std::u16string path_;
  ULONG liveEngineObjects_ = 0;
};

}  // namespace devtest
