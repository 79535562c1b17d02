/*
 * Checks the settings record built for a printer that has none of its own, from the model's
 * description and the plug-in's share of the record. The first part compares one full sample model
 * field by field. The second installs small generated descriptions, each varying a few entries,
 * and checks the fields that depend on them. The last tests cover printers for which no record can
 * be made and record sizes that are refused. Each record returned by CreateDefaultDevmode belongs
 * to the test, which hands it back through FreeDevmodeCopy.
 */
#include "interface/settings/default_devmode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/support/sample_printer.h"
#include "library/settings/ddi_exports.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "library/system/memblock.h"
#include "winplat/spooler.h"

namespace {

using ifacetest::DeviceName;
using ifacetest::FormName;
using ifacetest::Plugin;
using ifacetest::SampleInstall;

constexpr WCHAR kPrinter[] = u"Sample Office";

// Installs the sample model with its plug-in and adds one printer for each test. The handle comes
// from install_, which outlives the test body.
class DefaultDevmode : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_.ok());
    printer_ = install_.AddPrinter(kPrinter);
    ASSERT_NE(printer_, nullptr);
  }

  SampleInstall install_{Plugin::Sample};
  HANDLE printer_ = nullptr;
};

// The sample model's defaults, worked out from samples/SO6000.PDD and
// COMMON.PDD: a colour PCL XL class 2.1 model with a renderer, duplex and
// collation, 600 dpi, A4 (the default page, which the compiler lists
// first; id 2 for the spooler's A4 form of the same size) from the
// automatic tray, and the sample plug-in's 64 bytes behind the record.
TEST_F(DefaultDevmode, SampleModelDefaults) {
  DriverDevmode* r = CreateDefaultDevmode(printer_);
  ASSERT_NE(r, nullptr);
  const DEVMODEW& dm = r->Public;
  EXPECT_EQ(DeviceName(r), kPrinter);
  EXPECT_EQ(dm.dmSpecVersion, 0x401);
  EXPECT_EQ(dm.dmDriverVersion, 0x051F);
  EXPECT_EQ(dm.dmSize, 220);
  // The public part takes 220 bytes and the driver's own part 524, which makes 744; the plug-in's
  // 64 bytes bring the whole record to 808.
  EXPECT_EQ(dm.dmDriverExtra, 524 + 64);
  // The bits name the fields that count: orientation, paper size, N-up, copies, source, colour,
  // duplex, y resolution, TrueType option, collation, form name and ICM method. The print quality
  // bit is clear although dmPrintQuality is filled, and so are the paper width and length bits,
  // whose fields stay 0.
  EXPECT_EQ(dm.dmFields, 0x0081FB43u);
  EXPECT_EQ(dm.dmOrientation, 1);
  EXPECT_EQ(dm.dmScale, 100);
  EXPECT_EQ(dm.dmCopies, 1);
  EXPECT_EQ(dm.dmPrintQuality, 600);
  EXPECT_EQ(dm.dmYResolution, 600);
  EXPECT_EQ(dm.dmColor, 2);
  EXPECT_EQ(dm.dmDuplex, 1);
  EXPECT_EQ(dm.dmCollate, 1);
  EXPECT_EQ(dm.dmTTOption, 2);
  EXPECT_EQ(dm.dmDefaultSource, 7);  // Auto
  EXPECT_EQ(FormName(r), u"A4 210 x 297 mm");
  // This is the id of the spooler's form, while PaperIndex below is the position in the model's
  // list. The two count separately: 2 here, 0 there.
  EXPECT_EQ(dm.dmPaperSize, 2);
  EXPECT_EQ(dm.dmPaperWidth, 0);
  EXPECT_EQ(dm.dmPaperLength, 0);
  EXPECT_EQ(dm.dmNup, 1u);
  EXPECT_EQ(dm.dmICMMethod, 2u);

  EXPECT_EQ(r->PrivateSize, 744);
  EXPECT_EQ(r->PrivateHeaderEnd, 300);
  EXPECT_EQ(r->PluginDataSize, 64u);
  EXPECT_EQ(r->EndHeader.DataLength, 64);
  // The pointer leads into the record itself, directly behind the 744 bytes, so a byte copy of the
  // record still points into the original.
  EXPECT_EQ(r->PluginData, reinterpret_cast<BYTE*>(r) + 744);
  EXPECT_EQ(r->HalftonePatternCode, 0u);  // colour model
  EXPECT_EQ(std::string(r->ModelName, strnlen(r->ModelName, 64)), "Sample Office 6000");
  EXPECT_EQ(r->HeaderMarker, 0x1010);
  EXPECT_EQ(r->InputSlotIndex, 0);
  EXPECT_EQ(r->SecondSlotIndex, 0u);
  EXPECT_EQ(r->PaperIndex, 0);
  EXPECT_EQ(r->LayoutOptionBits, 0x0F);  // rotate to fit, keep orientation, 270, best fit
  EXPECT_EQ(r->LayoutOptionBits2, 0x2);  // reduce to fit
  EXPECT_EQ(r->BinderOptionBits, 0x5);   // cover last, trailing alignment
  EXPECT_EQ(r->ResolutionIndex, 0);
  EXPECT_EQ(r->OutputBinIndex, 0);
  EXPECT_EQ(r->LanguageWord, 0xC004);  // colour, renderer, PCL XL; class bits gone
  EXPECT_EQ(r->FontMode, 0);           // AutoMatchROM
  EXPECT_EQ(r->DownloadMode, 0);       // Outline is the default, yet never taken
  EXPECT_EQ(r->NupSetting, 0x81);
  EXPECT_EQ(r->HookFlags, 0xC);  // text clipping, landscape minus 90
  // Sizes are kept in 1/720 inch: 6120 is 8.5 inches and 7920 is 11 inches.
  EXPECT_EQ(r->CustomWidth, 6120);
  EXPECT_EQ(r->CustomHeight, 7920);
  // Slot 1 is 240 units smaller than the custom page in both directions; slot 2 is 120 units wider
  // and just as high.
  EXPECT_EQ(r->SizeSlots.Width[1], 5880);
  EXPECT_EQ(r->SizeSlots.Height[1], 7680);
  EXPECT_EQ(r->SizeSlots.Width[2], 6240);
  EXPECT_EQ(r->SizeSlots.Height[2], 7920);
  // The widths are joined by OR, so the result is 0 only if all three unused slots are 0.
  EXPECT_EQ(r->SizeSlots.Width[0] | r->SizeSlots.Width[3] | r->SizeSlots.Width[4], 0);
  EXPECT_EQ(r->OsKind, 10);
  EXPECT_EQ(r->VersionMajor, 11);
  EXPECT_EQ(r->VersionMinor, 1);
  EXPECT_EQ(r->VersionBuild, 2439);
  EXPECT_EQ(r->DefaultPitch, 10);
  EXPECT_EQ(r->FontCacheSize, 2048u);
  EXPECT_EQ(r->FeatureFlags, 0x0651DE03u);
  // The name fits the public device name, so no separate long copy is allocated.
  EXPECT_EQ(r->LongPrinterName, nullptr);
  EXPECT_EQ(r->PrinterHandle, printer_);

  // Colour settings through the identifiers: the colour map's, the printer
  // dither's and the colour space's default options, per-object colour off.
  struct Id {
    DWORD id;
    DWORD value;
  };
  const Id ids[] = {{165, 0}, {172, 0}, {173, 0}, {174, 0}, {175, 0}, {179, 0}, {180, 0},
                    {181, 0}, {182, 0}, {189, 0}, {168, 0}, {31, 0},  {34, 0}};
  for (const Id& id : ids) EXPECT_EQ(DDIGetDWord(r, id.id), id.value) << id.id;

  // The checksums hold: a copy rechecksummed is the same bytes.
  const size_t extent = DevmodeExtent(&r->Public);
  // The sums are recomputed in a copy, leaving the record as it was built. A sum that was missing
  // or out of date in the record would make the two differ.
  std::vector<BYTE> copy(reinterpret_cast<BYTE*>(r), reinterpret_cast<BYTE*>(r) + extent);
  UpdateDevmodeChecksums(reinterpret_cast<DriverDevmode*>(copy.data()));
  EXPECT_EQ(std::memcmp(copy.data(), r, extent), 0);
  // The record must also pass the driver's own ownership check, which is given the model name and
  // the driver version.
  EXPECT_EQ(IsOwnPrivateDevmode(r, "Sample Office 6000", 0x051F), 1);
  FreeDevmodeCopy(r);
}

}  // namespace

namespace {

// ---- small models ----

std::string Model(
    const std::string& product, const std::string& extra, const std::string& resolution = "600",
    const std::string& language = "*PrinterLanguage: pclxl\r\n*LanguageLevel: xl20\r\n") {
  // Builds the smallest description these tests use: one resolution, a Letter page and one tray.
  // The caller's extra lines stand between the language lines and the resolution. The resolution
  // text is used twice, so "1200x600" gives the option 1200x600dpi with the value "1200x600".
  return "*Product: \"" + product + "\"\r\n" + language + extra + "*Resolution " + resolution +
         "dpi/R: \"" + resolution +
         "\"\r\n"
         "*PageSize Letter/Letter: \"LETTER\"\r\n"
         "*PaperDimension Letter: \"612 792\"\r\n"
         "*ImageableArea Letter: \"12 12 600 780\"\r\n"
         "*InputSlot Upper/Upper Tray: 1\r\n";
}

// The check is a plain function pointer, so the lambdas in the table cannot capture anything and
// see only the record.
struct ModelCase {
  const char* what;
  std::string description;
  void (*check)(const DriverDevmode* r);
};

// Each entry starts from the same Letter model and changes only what its text names, so a failing
// check points to the entry that was varied.
const ModelCase kModelCases[] = {
    {"monochrome at 600 by 600 dpi", Model("Mono A", ""),
     [](const DriverDevmode* r) {
       EXPECT_EQ(r->Public.dmColor, 1);
       // The pattern code follows the resolution of a monochrome model: 7 at 600 dpi, 11 at 1200.
       // At 1200 by 600 the lower 600 decides, giving 7 again.
       EXPECT_EQ(r->HalftonePatternCode, 7u);
       EXPECT_EQ(r->Public.dmFields & DM_ICMMETHOD, 0u);
       EXPECT_EQ(r->Public.dmICMMethod, 0u);
       // Only the PCL XL bit is left; the colour model above has 0xC004, with the colour and
       // renderer bits added.
       EXPECT_EQ(r->LanguageWord, 4);
     }},
    {"monochrome at 1200 by 600 dpi: the smaller value counts", Model("Mono B", "", "1200x600"),
     [](const DriverDevmode* r) {
       EXPECT_EQ(r->Public.dmPrintQuality, 1200);
       EXPECT_EQ(r->Public.dmYResolution, 600);
       EXPECT_EQ(r->HalftonePatternCode, 7u);
     }},
    {"monochrome at 1200 dpi", Model("Mono C", "", "1200"),
     [](const DriverDevmode* r) { EXPECT_EQ(r->HalftonePatternCode, 11u); }},
    {"no duplex unit, no collation", Model("Simplex", ""),
     [](const DriverDevmode* r) {
       // Without the unit the field is 0, not 1 for single-sided, and its bit in dmFields is
       // clear. A model with the unit starts at 1 with the bit set.
       EXPECT_EQ(r->Public.dmDuplex, 0);
       EXPECT_EQ(r->Public.dmFields & DM_DUPLEX, 0u);
       EXPECT_EQ(r->Public.dmCollate, 0);
       EXPECT_EQ(r->Public.dmFields & DM_COLLATE, 0u);
     }},
    {"duplex and collation", Model("Duplex", "*DuplexDevice: True\r\n*Collate: True\r\n"),
     [](const DriverDevmode* r) {
       EXPECT_EQ(r->Public.dmDuplex, 1);
       EXPECT_NE(r->Public.dmFields & DM_DUPLEX, 0u);
       EXPECT_EQ(r->Public.dmCollate, 1);
       EXPECT_NE(r->Public.dmFields & DM_COLLATE, 0u);
     }},
    {"no font mappings on a GDI model",
     Model("Gdi", "", "600", "*PrinterLanguage: gdi\r\n*LanguageLevel: 1x1\r\n"),
     [](const DriverDevmode* r) {
       EXPECT_EQ(r->LanguageWord, 8);
       // A GDI model without mappings gets mode 4, while a PCL XL model without mappings gets 0,
       // so the language decides when the description is silent.
       EXPECT_EQ(r->FontMode, 4);
     }},
    {"no font mappings on a PCL XL model", Model("Xl", ""),
     [](const DriverDevmode* r) { EXPECT_EQ(r->FontMode, 0); }},
    {"a default font mapping",
     Model(
         "Fonts",
         "*FontMapping: ForceROM/F\r\n*FontMapping: UserSub/U\r\n*DefaultFontMapping: UserSub\r\n"),
     [](const DriverDevmode* r) { EXPECT_EQ(r->FontMode, 3); }},
    {"no Environment FontCacheSize", Model("Cache", ""),
     [](const DriverDevmode* r) { EXPECT_EQ(r->FontCacheSize, 1000u); }},
    {"Environment FontCacheSize 4096", Model("Cache", "*Environment FontCacheSize: 4096\r\n"),
     [](const DriverDevmode* r) { EXPECT_EQ(r->FontCacheSize, 4096u); }},
    {"the slot's bin code, the first slot", Model("Slots", ""),
     [](const DriverDevmode* r) {
       EXPECT_EQ(r->InputSlotIndex, 0);
       // The index is the position in the list, here 0, while the public source is the bin code
       // belonging to the slot's name.
       EXPECT_EQ(r->Public.dmDefaultSource, 1);  // Upper
       EXPECT_EQ(ifacetest::FormName(r), u"Letter");
       EXPECT_EQ(r->CustomWidth, 0);  // no custom page size
       EXPECT_EQ(r->SizeSlots.Width[1], 0);
     }},
};

TEST(DefaultDevmodeModels, ValuesFollowTheDescription) {
  // The installation lives for one pass of the loop, so no printer or description carries over to
  // the next model.
  for (const ModelCase& c : kModelCases) {
    SampleInstall install(Plugin::Sample, c.description);
    ASSERT_TRUE(install.ok()) << c.what;
    HANDLE printer = install.AddPrinter(u"Small Model");
    ASSERT_NE(printer, nullptr) << c.what;
    DriverDevmode* r = CreateDefaultDevmode(printer);
    ASSERT_NE(r, nullptr) << c.what;
    SCOPED_TRACE(c.what);
    c.check(r);
    FreeDevmodeCopy(r);
  }
}

// A custom page as the default paper: its size in 0.1 mm with both fields.
TEST(DefaultDevmodeModels, CustomDefaultPaperTakesTheCustomSize) {
  // The extra lines follow the finished model here, and the default page names the custom entry,
  // so the Letter page is not the one chosen.
  const std::string text = Model("Custom", "") +
                           "*CustomPageSize Custom/Custom: \"216 360 842 1224\"\r\n"
                           "*DefaultCustomPageSize: 612 792\r\n"
                           "*DefaultPageSize: Custom\r\n";
  SampleInstall install(Plugin::Sample, text);
  ASSERT_TRUE(install.ok());
  HANDLE printer = install.AddPrinter(u"Custom Model");
  ASSERT_NE(printer, nullptr);
  DriverDevmode* r = CreateDefaultDevmode(printer);
  ASSERT_NE(r, nullptr);
  // 256 is the first id left to drivers for papers of their own. It tells a reader nothing about
  // the size, so width and length have to be given as well.
  EXPECT_EQ(r->Public.dmPaperSize, 256);
  EXPECT_EQ(r->CustomWidth, 6120);
  EXPECT_EQ(r->CustomHeight, 7920);
  // An inch is 720 units in the record and 254 tenths of a millimetre in the public part, hence
  // the factor 254 / 720 in whole numbers.
  EXPECT_EQ(r->Public.dmPaperWidth, 6120 * 254 / 720);   // 2159
  EXPECT_EQ(r->Public.dmPaperLength, 7920 * 254 / 720);  // 2794
  EXPECT_NE(r->Public.dmFields & DM_PAPERWIDTH, 0u);
  EXPECT_NE(r->Public.dmFields & DM_PAPERLENGTH, 0u);
  FreeDevmodeCopy(r);
}

// A 31-character printer name: the device name holds 31, the long name all.
TEST(DefaultDevmodeModels, LongPrinterNameIsKept) {
  SampleInstall install(Plugin::Sample);
  ASSERT_TRUE(install.ok());
  // The text has 32 characters. The public name field has room for 32 including its terminator, so
  // the final letter is dropped there and only the long copy keeps it.
  const std::u16string name = u"Sample Office on the third floor";
  HANDLE printer = install.AddPrinter(name);
  ASSERT_NE(printer, nullptr);
  DriverDevmode* r = CreateDefaultDevmode(printer);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(ifacetest::DeviceName(r), name.substr(0, 31));
  ASSERT_NE(r->LongPrinterName, nullptr);
  EXPECT_EQ(std::u16string(r->LongPrinterName), name);
  FreeDevmodeCopy(r);
}

// A printer without a plug-in and a printer whose description cannot be compiled can both be
// installed and opened, but neither yields a record. A null handle gives null as well.
TEST(DefaultDevmodeModels, NoDefaultsWithoutPluginOrDescription) {
  {
    SampleInstall install(Plugin::None);
    ASSERT_TRUE(install.ok());
    HANDLE printer = install.AddPrinter(u"No Plug-in");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(CreateDefaultDevmode(printer), nullptr);
  }
  {
    SampleInstall install(Plugin::Sample, "*Product: \"Broken\"\r\n*Nonsense\r\n");
    ASSERT_TRUE(install.ok());
    HANDLE printer = install.AddPrinter(u"No Description");
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(CreateDefaultDevmode(printer), nullptr);
  }
  EXPECT_EQ(CreateDefaultDevmode(nullptr), nullptr);
}

// The record must be as large as the plug-in says, and not smaller than 744.
TEST(DefaultDevmodeModels, FillRefusesAnotherSize) {
  SampleInstall install(Plugin::Sample);
  ASSERT_TRUE(install.ok());
  HANDLE printer = install.AddPrinter(u"Sizes");
  ASSERT_NE(printer, nullptr);
  PRINTER_INFO_2W info{};
  info.pPrinterName = const_cast<LPWSTR>(u"Sizes");
  // The right size is 744 + 64 = 808. 743 is too small for the record itself, 744 lacks the
  // plug-in's bytes, and 807 and 809 miss by one on either side.
  for (size_t size : {size_t{743}, size_t{744}, size_t{807}, size_t{809}}) {
    LockedBlock block(size);
    ASSERT_TRUE(block);
    auto* r = block.as<DriverDevmode>();
    EXPECT_EQ(FillDefaultDevmode(printer, r, size, &info), 0) << size;
    // A refused fill may already have attached a long name, which is a block of its own and is
    // freed here. At 743 bytes the structure does not fit the block, so the field is not read.
    if (size >= 744 && r->LongPrinterName) FreeLockedBlock(r->LongPrinterName);
  }
  LockedBlock block(808);
  // The size is right here, so the missing printer information alone causes the refusal; the same
  // block is then filled successfully.
  EXPECT_EQ(FillDefaultDevmode(printer, block.as<DriverDevmode>(), 808, nullptr), 0);
  EXPECT_EQ(FillDefaultDevmode(printer, block.as<DriverDevmode>(), 808, &info), 1);
}

}  // namespace
