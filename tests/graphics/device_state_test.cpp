// Enabling, completing, resetting and disabling a device on the sample
// model: the settings record it owns, the fields a fresh device starts
// with, the languages it is made for, the reset that carries a document to
// a new device, and nothing left behind by any of them.
#include "graphics/render/device/device_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <vector>

#include "graphics/render/device/drawing_table.h"
#include "graphics/render/halftone/gray_tables.h"
#include "graphics/render/halftone/halftone_screens.h"
#include "graphics/support/sample_device.h"
#include "winplat/testing.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// Takes devices through enable, complete, reset and disable on the sample printer and reads their
// fields in between. A test stores a settings record with the printer, lets the enable build a
// PDEV from it, and gives the device back with Disable, also after a reset has moved its document
// away. The last tests register ReadDeviceOwnerLayout, through which GetLowSetting goes from a
// settings record to the layout of the device that owns it; that path holds only as long as the
// device is live.
class DeviceStateTest : public SampleDevice {
 protected:
  // The record must be stored first: the enable starts from the printer's stored settings and
  // gives no device without them.
  PDEV* EnableStored(SettingsBytes& settings) {
    Store(settings);
    return Enable();
  }
  // The engine's device handle is the PDEV pointer itself, so a cast is enough.
  static void Disable(PDEV* pdev) { DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev)); }
};

TEST_F(DeviceStateTest, FreshDeviceHoldsItsOwnSettingsAndResetState) {
  SettingsBytes settings;
  PDEV* pdev = EnableStored(settings);
  ASSERT_NE(pdev, nullptr) << GetLastError();
  EXPECT_TRUE(IsValidPDEV(pdev));
  EXPECT_EQ(pdev->Signature, 0x50434C58u);
  EXPECT_EQ(pdev->SignatureEnd, 0x50434C58u);
  EXPECT_EQ(pdev->PrinterHandle, printer_.handle());
  EXPECT_EQ(std::u16string(pdev->DescriptionPath), path_);
  ASSERT_NE(pdev->Devmode, nullptr);
  // This back pointer is what later leads from a settings record to its device's layout, so it
  // must name the device that holds the record.
  EXPECT_EQ(pdev->Devmode->OwnerContext, pdev);
  EXPECT_EQ(pdev->Devmode->DescriptionHandle, ProcessDescriptionBlock());
  EXPECT_EQ(pdev->Devmode->PluginData, nullptr);
  EXPECT_NE(pdev->XLBuffer, nullptr);
  EXPECT_NE(pdev->Drawing, nullptr);
  EXPECT_EQ(pdev->ModuleCount, 5u);
  EXPECT_EQ(pdev->PatternCount, 3u);
  EXPECT_EQ(pdev->StateFlags, 0u);
  EXPECT_EQ(pdev->DotStepX, 2);  // 720 / 600 + 1
  EXPECT_EQ(pdev->DotStepY, 2);
  EXPECT_EQ(pdev->Layout.PagesPerSide, 1);
  // The reference points into the device itself. Copying the layout to another device must set it
  // anew, as the reset test checks.
  EXPECT_EQ(pdev->Layout.PlacementRef, &pdev->Layout.Placement);
  EXPECT_EQ(pdev->NextPatternId, 1000);
  EXPECT_EQ(pdev->LastROP3, 0xFF);
  EXPECT_EQ(pdev->MiterLimit, 5);
  EXPECT_EQ(pdev->LineCap, 1);
  EXPECT_EQ(pdev->CurrentSoftFont, -1);
  EXPECT_EQ(pdev->TextCache350, -1);
  EXPECT_EQ(pdev->CharScale[0], 1.0f);
  EXPECT_EQ(pdev->PenWidth, -1);
  EXPECT_EQ(pdev->ResidentFontCount, 80u);
  // A4 prints from 12 to 583.3 points, which is 5713 units of 1/720 inch; 5713 * 600 / 720 is
  // 4760.8, truncated to 4760.
  EXPECT_EQ(pdev->Paper.PixelWidth, 4760);
  Disable(pdev);
}

TEST_F(DeviceStateTest, CallerRecordIsMergedOverTheStoredOne) {
  // The device goes by the driver's name, which an install takes from the
  // model's product text: the merge knows the printer by its model.
  SettingsBytes settings;
  std::memcpy(settings.get()->Public.dmDeviceName, u"Sample Office 6000", sizeof u"Sample Office 6000");
  Store(settings);
  SettingsBytes caller;
  // The flags name the orientation as the one field the caller sets, so the other fields stay as
  // stored.
  caller.get()->Public.dmFields = DM_ORIENTATION;
  caller.get()->Public.dmOrientation = 2;
  std::memcpy(caller.get()->Public.dmDeviceName, u"Sample Office 6000", sizeof u"Sample Office 6000");
  GDIINFO gdi{};
  PDEV* pdev = Enable(&gdi, nullptr, &caller.get()->Public);
  ASSERT_NE(pdev, nullptr) << GetLastError();
  EXPECT_EQ(pdev->Devmode->Public.dmOrientation, 2);
  EXPECT_EQ(caller.get()->Public.dmOrientation, 2);
  EXPECT_EQ(pdev->Paper.Width, 8419);  // A4 landscape
  // The turned sheet prints from 18 to 830 points: 8120 units, and 8120 * 600 / 720 is 6766.7,
  // truncated.
  EXPECT_EQ(gdi.ulHorzRes, 6766u);
  Disable(pdev);
}

// One language word with what is expected of it: whether the enable gives a device at all, and
// whether that device's drawing table has its entries filled in.
struct LanguageCase {
  WORD word;
  bool made;
  bool draws;
};

TEST_F(DeviceStateTest, LanguageWordDecidesTheDeviceAndItsDrawingTable) {
  // Bits 0x8000 and 0x4000 do not change the outcome: 0x8004 and 0x4004 act as 4, and 0x8008 acts
  // as 8. Words 1, 2 and 8 still give a device, but with an empty table.
  const LanguageCase cases[] = {{4, true, true},       {0x8004, true, true}, {0x4004, true, true},
                                {1, true, false},      {2, true, false},     {8, true, false},
                                {0x8008, true, false}, {0x10, false, false}, {0, false, false}};
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.word);
    SettingsBytes settings;
    settings.get()->LanguageWord = c.word;
    PDEV* pdev = EnableStored(settings);
    EXPECT_EQ(pdev != nullptr, c.made);
    if (pdev == nullptr) {
      EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
      continue;
    }
    // The table itself exists for each language that gives a device; what differs is whether its
    // entries are set.
    ASSERT_NE(pdev->Drawing, nullptr);
    EXPECT_EQ(pdev->Drawing->BitBlt != nullptr, c.draws);
    EXPECT_EQ(pdev->Drawing->FillRect != nullptr, c.draws);
    Disable(pdev);
  }
}

TEST_F(DeviceStateTest, CustomPaperGetsItsPaperSizeInTenthsOfAMillimetre) {
  SettingsBytes settings;
  settings.get()->PaperIndex = devtest::kUserDefined;
  settings.get()->CustomWidth = 8640;  // 12 inches
  settings.get()->CustomHeight = 11520;
  PDEV* pdev = EnableStored(settings);
  ASSERT_NE(pdev, nullptr);
  // 8640 / 720 is 12 inches, and 12 * 254 is 3048 tenths of a millimetre; 11520 is 16 inches,
  // giving 4064.
  EXPECT_EQ(pdev->Devmode->Public.dmPaperWidth, 3048);
  EXPECT_EQ(pdev->Devmode->Public.dmPaperLength, 4064);
  Disable(pdev);
}

TEST_F(DeviceStateTest, RecordsTheDeviceCannotWorkWithFailIt) {
  struct BadCase {
    const char* name;
    // Changes one thing in an otherwise usable record, so a refusal can come only from that
    // change.
    void (*spoil)(DriverDevmode*);
  };
  const BadCase cases[] = {
      {"no x resolution", [](DriverDevmode* r) { r->Public.dmPrintQuality = 0; }},
      {"negative y resolution", [](DriverDevmode* r) { r->Public.dmYResolution = -600; }},
      {"custom size of nothing",
       [](DriverDevmode* r) {
         // Custom paper has margins of 120 on each side, so a width of 100 leaves 100 - 240 = -140
         // to print on.
         r->PaperIndex = devtest::kUserDefined;
         r->CustomWidth = 100;
         r->CustomHeight = 100;
       }},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsBytes settings;
    c.spoil(settings.get());
    EXPECT_EQ(EnableStored(settings), nullptr);
  }
}

// A description paper whose pixels would not fit a 32-bit field.
TEST_F(DeviceStateTest, PaperTooLargeForDevicePixelsFailsTheDevice) {
  // The printer's description is edited in place: A4 becomes 200000000 points each way, with the
  // same 12 point margins.
  std::vector<uint8_t> bytes = bddtest::ReadAll(printer_.description());
  std::string text(bytes.begin(), bytes.end());
  text = std::regex_replace(text, std::regex(R"(\*PaperDimension A4: "[^"]*")"),
                            "*PaperDimension A4: \"200000000 200000000\"");
  text = std::regex_replace(text, std::regex(R"(\*ImageableArea A4: "[^"]*")"),
                            "*ImageableArea A4: \"12 12 199999988 199999988\"");
  bddtest::WriteAll(printer_.description(), {text.begin(), text.end()});
  {
    // The edited text is compiled again and written to the printer's data, so that the enables
    // below work with the new size.
    bddtest::OwnRecord record;
    ASSERT_EQ(BuildCompiledDescription(printer_.handle(), record.get(), path_.c_str()), 1);
    ASSERT_EQ(WriteBddPrinterData(printer_.handle(), record.get(), printer_.description().c_str()),
              1);
  }
  SettingsBytes settings;
  // The paper is 2000000000 units wide. At 1200 dpi that is 2000000000 * 1200 / 720, about 3.33
  // billion pixels and beyond 2147483647; at 600 dpi it is about 1.67 billion, which fits.
  settings.get()->ResolutionIndex = 1;
  settings.get()->Public.dmPrintQuality = 1200;
  settings.get()->Public.dmYResolution = 1200;
  PDEV* pdev = EnableStored(settings);
  EXPECT_EQ(pdev, nullptr);
  if (pdev != nullptr) Disable(pdev);
  // The same paper at 600 dpi still fits.
  SettingsBytes fits;
  pdev = EnableStored(fits);
  ASSERT_NE(pdev, nullptr);
  EXPECT_EQ(pdev->Paper.Width, 2000000000);
  Disable(pdev);
}

TEST_F(DeviceStateTest, PrinterWithoutStoredRecordGivesNoDevice) {
  // Nothing was stored for this printer, so there is no record to build a device from.
  EXPECT_EQ(Enable(), nullptr);
}

TEST_F(DeviceStateTest, EveryAllocationFailureLeavesNothingBehind) {
  SettingsBytes settings;
  Store(settings);
  // Each allocation of the enable in turn fails; the leak check of the run
  // sees anything a failed enable keeps.
  int failures = 0;
  // Each round lets one more allocation through than the last. The loop ends when n covers all
  // that an enable needs; the limit of 400 stops it if that never happens.
  for (LONG n = 0; n < 400; ++n) {
    WinPlatTestFailAllocationAfter(n);
    PDEV* pdev = Enable();
    // Switched off before anything else runs, so that neither the disable nor the clean-up below
    // meets the failure.
    WinPlatTestFailAllocationAfter(-1);
    if (pdev != nullptr) {
      Disable(pdev);
      break;
    }
    ++failures;
    // A failed load drops the description; make it current again.
    ReleaseDescriptionData(nullptr, 1);
    DropLoaderCache();
  }
  // The lower bound shows that the failures really reached the enable, the upper one that an
  // enable succeeded in the end.
  EXPECT_GT(failures, 5);
  EXPECT_LT(failures, 400);
}

TEST_F(DeviceStateTest, CompleteKeepsTheEngineDevice) {
  SettingsBytes settings;
  PDEV* pdev = EnableStored(settings);
  ASSERT_NE(pdev, nullptr);
  DrvCompletePDEV(reinterpret_cast<DHPDEV>(pdev), EngineDevice());
  EXPECT_EQ(pdev->EngineDevice, EngineDevice());
  // Neither call returns a value, so the last error is the one sign of a refusal and is cleared
  // before each.
  SetLastError(0);
  // A zeroed PDEV carries no signatures and must be turned away without being written to or freed.
  PDEV bogus{};
  DrvCompletePDEV(reinterpret_cast<DHPDEV>(&bogus), EngineDevice());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(bogus.EngineDevice, nullptr);
  SetLastError(0);
  DrvDisablePDEV(reinterpret_cast<DHPDEV>(&bogus));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  Disable(pdev);
}

TEST_F(DeviceStateTest, ResetOutsideADocumentOnlyRunsTheModules) {
  SettingsBytes settings;
  PDEV* a = EnableStored(settings);
  PDEV* b = Enable();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // No document is open on the old device, so the new one must keep this very record; inside a
  // document the records change hands instead.
  DriverDevmode* own = b->Devmode;
  EXPECT_EQ(DrvResetPDEV(reinterpret_cast<DHPDEV>(a), reinterpret_cast<DHPDEV>(b)), TRUE);
  EXPECT_EQ(b->Devmode, own);
  EXPECT_EQ(b->StateFlags, 0u);
  EXPECT_EQ(DrvResetPDEV(nullptr, reinterpret_cast<DHPDEV>(b)), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  Disable(a);
  Disable(b);
}

// A reset inside a laid-out page: the new device takes the old one's record
// (keeping its own paper and orientation) and the document's tables, and
// the old device keeps no pointer into them.
TEST_F(DeviceStateTest, ResetInsideAPageCarriesTheRecordAndTheDocument) {
  SettingsBytes settings;
  settings.get()->NupSetting = 2;
  settings.get()->Public.dmCopies = 7;
  PDEV* from = EnableStored(settings);
  ASSERT_NE(from, nullptr);
  SettingsBytes other;
  other.get()->Public.dmOrientation = 2;
  other.get()->PaperIndex = devtest::kLetter;
  other.get()->Public.dmCopies = 1;
  Store(other);
  PDEV* to = Enable();
  ASSERT_NE(to, nullptr);

  // The document as the page flow leaves it.
  from->StateFlags = kDocOpen | kPageOpen;
  from->DocumentPageCount = 3;
  from->PageFlags = kPageStarted | kDocumentHadPage;
  from->Layout.PagesPerSide = 2;
  from->Layout.FlagsWord = 0x801;
  from->Halftones = CreateHalftoneSet(from->Devmode);
  ASSERT_NE(from->Halftones, nullptr);
  ASSERT_EQ(AllocGrayTables(&from->GrayTables[0], &from->GrayTables[1], &from->GrayTables[2]), 1);
  const std::u16string name = u"Report";
  // The seven characters with the terminator take 14 of the 16 bytes. The test does not free the
  // block: the name goes with its device.
  from->DocumentName = static_cast<WCHAR*>(GlobalLock(GlobalAlloc(0x42, 16)));
  std::memcpy(from->DocumentName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  // These pointers are kept to tell a move from a copy: the halftones, gray tables and record must
  // arrive as the same blocks.
  HalftoneSet* set = from->Halftones;
  BYTE* gray = from->GrayTables[0];
  DriverDevmode* documentRecord = from->Devmode;

  ASSERT_EQ(DrvResetPDEV(reinterpret_cast<DHPDEV>(from), reinterpret_cast<DHPDEV>(to)), TRUE);
  EXPECT_EQ(to->Devmode, documentRecord);
  EXPECT_EQ(to->Devmode->Public.dmCopies, 7);
  EXPECT_EQ(to->Devmode->Public.dmOrientation, 2);  // the new device's paper and orientation
  EXPECT_EQ(to->Devmode->PaperIndex, devtest::kLetter);
  EXPECT_EQ(to->Devmode->OwnerContext, to);
  // The old device is left with a record of its own that names it as owner, so disabling it cannot
  // touch the record that moved.
  EXPECT_EQ(from->Devmode->OwnerContext, from);
  // The document's flags are carried over, with a mark added that tells a device continued by a
  // reset from a fresh one.
  EXPECT_EQ(to->StateFlags, kMadeByReset | kDocOpen | kPageOpen);
  EXPECT_EQ(to->DocumentPageCount, 3u);
  EXPECT_EQ(to->PageFlags, kPageStarted | kDocumentHadPage);
  EXPECT_EQ(to->Layout.FlagsWord, 0x801u);
  // A plain copy of the layout would leave this pointing into the old device, which is disabled
  // below.
  EXPECT_EQ(to->Layout.PlacementRef, &to->Layout.Placement);
  EXPECT_EQ(to->Halftones, set);
  EXPECT_EQ(to->GrayTables[0], gray);
  EXPECT_EQ(from->Halftones, nullptr);
  EXPECT_EQ(from->GrayTables[0], nullptr);
  ASSERT_NE(to->DocumentName, nullptr);
  // The name is copied, not moved, so both devices have a block of their own to release.
  EXPECT_NE(to->DocumentName, from->DocumentName);
  EXPECT_EQ(std::u16string(to->DocumentName), name);

  // The old device goes first, as the engine does; the new one still works
  // with what it carries.
  Disable(from);
  EXPECT_EQ(SelectHalftoneScreen(to, to->Halftones, 0), &to->Halftones->Screens[0]);
  EXPECT_EQ(BuildGrayTables(to->Devmode, to->GrayTables[0], to->GrayTables[1], to->GrayTables[2]),
            1);
  Disable(to);
}

// The settings identifiers of the owner's layout, on records owned by
// devices of this module; the module's reader is registered as its process
// attach does.
struct DeviceReaderRegistered {
  DeviceReaderRegistered() { ok = RegisterOwnerLayoutReader(ReadDeviceOwnerLayout); }
  // Unregistering at the end of the scope also covers a test that stops at a failed ASSERT, so no
  // reader is left for the tests after it.
  ~DeviceReaderRegistered() { UnregisterOwnerLayoutReader(ReadDeviceOwnerLayout); }
  bool ok;
};

// Reads the three identifiers that depend on the owner. 55 is the pages sent plus one, 117 the
// duplex mode and 118 the orientation. A layout with Duplex 3 reads as 2 and one with Duplex 2 as
// 3; Orientation 2 reads as 1.
std::vector<uint32_t> OwnerIds(DriverDevmode* record) {
  return {GetLowSetting(record, 55).value, GetLowSetting(record, 117).value,
          GetLowSetting(record, 118).value};
}

void LayOut(LayoutState& layout, LONG pagesPerSide) {
  layout.PagesPerSide = pagesPerSide;
  layout.Setup.Duplex = 3;       // short edge
  layout.Setup.Orientation = 2;  // landscape
}

TEST_F(DeviceStateTest, ALiveDeviceOwnsItsRecordsLayoutIdentifiers) {
  const DeviceReaderRegistered reader;
  ASSERT_TRUE(reader.ok);
  SettingsBytes settings;
  PDEV* pdev = EnableStored(settings);
  ASSERT_NE(pdev, nullptr) << GetLastError();
  DriverDevmode* record = pdev->Devmode;
  ASSERT_EQ(record->OwnerContext, pdev);
  // The record's own values differ from the layout's, so each answer shows which of the two it
  // came from.
  record->Public.dmDuplex = 1;
  record->Public.dmOrientation = 1;
  record->OrientationBits = 0;
  LayOut(pdev->Layout, 2);
  pdev->DocumentPageCount = 0;
  EXPECT_EQ(OwnerIds(record), (std::vector<uint32_t>{1, 2, 1})) << "first page, laid out";
  pdev->DocumentPageCount = 6;
  EXPECT_EQ(OwnerIds(record), (std::vector<uint32_t>{7, 2, 1})) << "six pages sent";
  // A negative count means no layout: duplex and orientation fall back to the record, while the
  // page number still comes from the device.
  pdev->Layout.PagesPerSide = -1;
  EXPECT_EQ(OwnerIds(record), (std::vector<uint32_t>{7, 1, 0})) << "no layout: the record's own";
  Disable(pdev);
}

TEST_F(DeviceStateTest, AForgedOrDisabledDeviceIsNoOwner) {
  constexpr uint32_t kNone = 0xFFFFFFFFu;
  const std::vector<uint32_t> noOwner{1, kNone, kNone};
  const DeviceReaderRegistered reader;
  ASSERT_TRUE(reader.ok);
  SettingsBytes settings;
  PDEV* pdev = EnableStored(settings);
  ASSERT_NE(pdev, nullptr) << GetLastError();
  LayOut(pdev->Layout, 2);
  // A copy held by the test, because the device's own record goes away with the device while this
  // one is still read afterwards.
  auto record = std::make_unique<DriverDevmode>(*pdev->Devmode);

  // A block that looks like a device, signatures and all, but that this
  // module never made.
  std::vector<BYTE> bytes(sizeof(PDEV), 0);
  auto* forged = reinterpret_cast<PDEV*>(bytes.data());
  // With both signatures in place the block's contents look right, so only the module's knowledge
  // of its own devices can turn it down. Its count of 4 would otherwise show up as page 5.
  forged->Signature = forged->SignatureEnd = kPdevSignature;
  LayOut(forged->Layout, 2);
  forged->DocumentPageCount = 4;
  record->OwnerContext = forged;
  EXPECT_EQ(OwnerIds(record.get()), noOwner) << "forged device";

  record->OwnerContext = pdev;
  EXPECT_EQ(OwnerIds(record.get()), (std::vector<uint32_t>{1, 2, 1})) << "live device";
  Disable(pdev);
  // The record outlived its device: nothing is read through the pointer.
  EXPECT_EQ(OwnerIds(record.get()), noOwner) << "disabled device";
  EXPECT_FALSE(IsLiveDevice(pdev));
}

TEST_F(DeviceStateTest, EachLiveDeviceAnswersForItsOwnRecord) {
  const DeviceReaderRegistered reader;
  ASSERT_TRUE(reader.ok);
  SettingsBytes settings;
  PDEV* from = EnableStored(settings);
  PDEV* to = Enable();
  ASSERT_NE(from, nullptr);
  ASSERT_NE(to, nullptr);
  EXPECT_TRUE(IsLiveDevice(from));
  EXPECT_TRUE(IsLiveDevice(to));
  LayOut(from->Layout, 2);
  // The two layouts differ in duplex alone, so an answer taken from the wrong device would show as
  // 2 and 3 exchanged.
  from->Layout.Setup.Duplex = 2;  // long edge
  LayOut(to->Layout, 2);
  EXPECT_EQ(GetLowSetting(from->Devmode, 117).value, 3u);
  EXPECT_EQ(GetLowSetting(to->Devmode, 117).value, 2u);
  Disable(from);
  EXPECT_EQ(GetLowSetting(to->Devmode, 117).value, 2u) << "the other device stays live";
  Disable(to);
}

}  // namespace
