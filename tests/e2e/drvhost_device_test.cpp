// drvhost's `device` on the installed sample model, in separate processes on
// a temporary spooler state: the device for Letter and A4 in both
// orientations, its GDIINFO and DEVINFO by field, settings changed through
// the settings exports, and clear failures for refused settings and a
// printer without settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "interface/driver_devmode.h"
#include "library/settings/devmode_core.h"
#include "winplat/host.h"
#include "winplat/spooler.h"

namespace {

using e2e::Result;
namespace fs = std::filesystem;

const std::string kPrinter = "Sample Office 6000";
// Paper ids are the numbers of the state's built-in forms, in the order
// `printer add` creates them.
constexpr SHORT kLetterForm = 1;
constexpr SHORT kA4Form = 3;

class DrvhostDeviceTest : public e2e::DrvhostTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp only returns from that function; the wrapper makes
    // this one stop as well, before it installs a printer on a half-made fixture.
    ASSERT_NO_FATAL_FAILURE(DrvhostTest::SetUp());
    Result add = AddSamplePrinter(kPrinter);
    ASSERT_EQ(add.exit, 0) << add.err;
  }

  // Stores the printer's settings as an application's first record of this
  // driver: 600 dpi PCL XL mono, portrait, on the description's default paper.
  void StoreSettings(SHORT paperSize = kA4Form) {
    // The vector starts as zeros, so a field left unset below reads as 0 and the 18-character
    // device name is followed by its terminator.
    std::vector<BYTE> bytes(DriverDevmodeSize);
    auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
    const std::u16string name(kPrinter.begin(), kPrinter.end());
    std::memcpy(r->Public.dmDeviceName, name.data(), name.size() * sizeof(WCHAR));
    r->Public.dmSpecVersion = DM_SPECVERSION;
    r->Public.dmDriverVersion = GetDevmodeDriverVersion();
    r->Public.dmSize = DevmodePublicSize;
    // dmSize and dmDriverExtra together must give DriverDevmodeSize, because a reader finds the
    // driver's private part dmSize bytes into the record.
    r->Public.dmDriverExtra = static_cast<WORD>(DriverDevmodeSize - DevmodePublicSize);
    // A DEVMODE member counts only when its bit is set here, so the six bits match the six
    // settings filled in below.
    r->Public.dmFields =
        DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION | DM_DUPLEX;
    r->Public.dmOrientation = 1;
    r->Public.dmPaperSize = paperSize;
    r->Public.dmCopies = 1;
    r->Public.dmDuplex = 1;
    r->Public.dmPrintQuality = 600;
    r->Public.dmYResolution = 600;
    r->PrivateSize = static_cast<WORD>(DriverDevmodeSize);
    r->PrivateHeaderEnd = static_cast<WORD>(DevmodeFirstBlockOffset);
    // The field is not terminated when full, so a name of its whole size fits.
    std::memcpy(r->ModelName, kPrinter.data(), std::min(kPrinter.size(), sizeof r->ModelName));
    r->HeaderMarker = DevmodeHeaderMarker;
    r->LanguageWord = 4;
    r->OsKind = 10;
    r->DefaultPitch = 10;
    r->HalftonePatternCode = 8;
    InitPrivateBlockTable(r);
    // Comes after the last field and the block table: a change made later would leave the
    // checksums describing the older bytes.
    UpdateDevmodeChecksums(r);

    // The record goes through the spooler calls of this test process, so they are pointed at the
    // fixture's state directory first and released from it at the end, before a drvhost process
    // reads the same state.
    ASSERT_TRUE(WinPlatSetStateDirectory(state_.c_str()));
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer, &admin));
    PRINTER_INFO_2W info{};
    info.pDevMode = &r->Public;
    // EXPECT and not ASSERT, so that a refused record still gets its handle closed and the state
    // directory reset. The record is passed as a pointer into `bytes`, which must stay alive until
    // the call returns.
    EXPECT_TRUE(SetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(&info), 0));
    ClosePrinter(printer);
    WinPlatSetStateDirectory(nullptr);
  }
};

struct PaperCase {
  const char* name;
  SHORT paperSize;
  std::vector<std::string> sets;
  std::string paper, printable, surface;
};

// Sizes are whole pixels, cut down: 210 mm at 600 dpi is 4960.6 and gives 4960. The surface covers
// the printable area, not the paper, so 100 pixels off each side leave 4760 in portrait. Landscape
// margins can differ by side: for A4, 7015 - 150 - 6766 leaves 99 on the right.
const PaperCase kPapers[] = {
    {"A4Portrait",
     kA4Form,
     {},
     "paper: 4960 x 7015 pixels at 600 x 600 dpi",
     "printable area: 4760 x 6815 pixels at (100, 100)",
     "surface: 4760 x 6815, format 5"},
    {"A4Landscape",
     kA4Form,
     {"--set", "22=1"},
     "paper: 7015 x 4960 pixels at 600 x 600 dpi",
     "printable area: 6766 x 4708 pixels at (150, 100)",
     "surface: 6766 x 4708, format 5"},
    {"LetterPortrait",
     kLetterForm,
     {},
     "paper: 5100 x 6600 pixels at 600 x 600 dpi",
     "printable area: 4900 x 6400 pixels at (100, 100)",
     "surface: 4900 x 6400, format 5"},
    {"LetterLandscape",
     kLetterForm,
     {"--set", "22=1"},
     "paper: 6600 x 5100 pixels at 600 x 600 dpi",
     "printable area: 6400 x 4860 pixels at (100, 120)",
     "surface: 6400 x 4860, format 5"},
};

TEST_F(DrvhostDeviceTest, DeviceForLetterAndA4InBothOrientations) {
  for (const PaperCase& c : kPapers) {
    SCOPED_TRACE(c.name);
    StoreSettings(c.paperSize);
    std::vector<std::string> args{"device", kPrinter};
    args.insert(args.end(), c.sets.begin(), c.sets.end());
    Result r = Run(args);
    ASSERT_EQ(r.exit, 0) << r.err << r.out;
    EXPECT_NE(r.out.find(c.paper + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.printable + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.surface + ", hooks 0x24EB\n"), std::string::npos) << r.out;
    // Compares two truths: the echo of the setting must appear when the case passes --set and must
    // be absent when it does not.
    EXPECT_EQ(r.out.find("set 22 = 1\n") != std::string::npos, !c.sets.empty());
  }
}

TEST_F(DrvhostDeviceTest, FieldsAndScreensAreNamed) {
  StoreSettings();
  Result r = Run({"device", kPrinter});
  ASSERT_EQ(r.exit, 0) << r.err;
  // The texts are looked for one by one, so their order is not checked; a closing newline, where
  // there is one, pins the end of the value. Some numbers follow from the A4 page: 4760 pixels at
  // 600 dpi are 201.5 mm, given as 202, and ulAspectXY is the diagonal of 600 by 600, 848.5, cut
  // to 848.
  for (const char* line :
       {"driver: version 0x20000, 29 functions\n",
        "GDIINFO\n",
        "  ulVersion = 0x51F\n",
        "  ulTechnology = 2\n",
        "  ulHorzSize = 202\n",
        "  ulLogPixelsX = 600\n",
        "  flTextCaps = 0x19F7\n",
        "  ulAspectXY = 848\n",
        "  ciDevice.Red = (6380, 3350, 0)\n",
        "  ulHTPatternSize = 8\n",
        "  ulHTOutputFormat = 6\n",
        "DEVINFO\n",
        "  flGraphicsCaps = 0xA51F\n",
        "  lfDefaultFont = \"Courier\" height -83 width 0 weight 400 italic 0 charset 0 pitch "
        "and family 0x31\n",
        "  lfAnsiVarFont = \"CG Times\"",
        "  cFonts = 4\n",
        "  iDitherFormat = 5\n",
        "  hpalDefault = PAL_RGB palette\n",
        "halftone screens: 6\n",
        "  0: KVN_Fine \"Fine\" (built-in screen 0, 16 x 16)\n",
        "  3: KVN_Gray64 \"64 Gray Levels\" (built-in screen 7, 8 x 8)\n",
        "  4: Bayer8 \"Ordered 8 x 8\" (threshold matrix of the description)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(DrvhostDeviceTest, DefaultSettingsServeAndARefusedSettingFails) {
  // The settings store builds the defaults a printer without stored ones has.
  Result defaults = Run({"device", kPrinter});
  EXPECT_EQ(defaults.exit, 0) << defaults.err;
  EXPECT_NE(defaults.out.find("GDIINFO"), std::string::npos) << defaults.out;
  StoreSettings();
  // Exit 1 means the request was understood and failed, as with a refused value or an unknown
  // printer; exit 2 means the arguments themselves are wrong, as with a --set that has no value.
  Result refused = Run({"device", kPrinter, "--set", "22=9"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("setting 22 refused the value 9"), std::string::npos) << refused.err;
  Result usage = Run({"device", kPrinter, "--set", "22"});
  EXPECT_EQ(usage.exit, 2);
  Result missing = Run({"device", "No Such Printer"});
  EXPECT_EQ(missing.exit, 1);
}

}  // namespace
