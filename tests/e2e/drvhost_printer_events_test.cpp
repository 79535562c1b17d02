// printer add ends as the spooler's does, with the driver initialising the
// printer (its default settings stored, the model's forms added, printer
// data written); printer remove tells the driver first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "interface/driver_devmode.h"
#include "winplat/host.h"
#include "winplat/spooler.h"

namespace {

using e2e::Result;
namespace fs = std::filesystem;

using e2e::kBuiltModules;
using e2e::kBuiltSamples;

class DrvhostPrinterEvents : public e2e::DrvhostTest {
 protected:
  // The state directory is process-wide, so it is cleared before the base fixture is torn down and
  // cannot carry over into the next test.
  void TearDown() override {
    WinPlatSetStateDirectory(nullptr);
    DrvhostTest::TearDown();
  }
  Result Add(const std::string& name) { return AddSamplePrinter(name, kBuiltModules); }

  // What the spooler keeps of a printer, read in this process.
  struct Kept {
    bool exists = false;
    // Stays empty when the printer has no DEVMODE.
    std::vector<BYTE> settings;
    // Holds only values that exist and are not empty. The tests look them up with operator[], so a
    // missing value compares as an empty vector and fails the check.
    std::map<std::u16string, std::vector<BYTE>> data;
    std::map<std::u16string, int> forms;  // name -> times listed
  };
  // Each spooler query is made twice: first without a buffer to learn the size, then with one of
  // that size. A printer that cannot be opened returns with exists false and the rest empty.
  Kept Read(const std::u16string& printer) {
    Kept kept;
    WinPlatSetStateDirectory(state_.c_str());
    HANDLE h = nullptr;
    if (OpenPrinterW(printer.c_str(), &h, nullptr)) {
      kept.exists = true;
      DWORD needed = 0;
      GetPrinterW(h, 2, nullptr, 0, &needed);
      std::vector<BYTE> info(needed);
      if (needed && GetPrinterW(h, 2, info.data(), needed, &needed)) {
        const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
        if (dm) {
          const auto* b = reinterpret_cast<const BYTE*>(dm);
          // The driver's private bytes lie directly behind the dmSize public ones, so both lengths
          // are needed to copy the whole block. The copy outlives info, which pDevMode points
          // into.
          kept.settings.assign(b, b + dm->dmSize + dm->dmDriverExtra);
        }
      }
      for (const char16_t* value : {u"Model", u"SPLUserModePrinterDriver", u"BDD_Data"}) {
        DWORD type = 0, size = 0;
        GetPrinterDataW(h, value, &type, nullptr, 0, &size);
        std::vector<BYTE> bytes(size);
        // GetPrinterDataW returns an error code rather than a BOOL, so 0 is success here, unlike
        // the calls around it.
        if (size && GetPrinterDataW(h, value, &type, bytes.data(), size, &size) == 0)
          kept.data[value] = bytes;
      }
      DWORD returned = 0;
      needed = 0;
      EnumFormsW(h, 1, nullptr, 0, &needed, &returned);
      std::vector<BYTE> forms(needed);
      if (needed && EnumFormsW(h, 1, forms.data(), needed, &needed, &returned)) {
        for (DWORD i = 0; i < returned; ++i) {
          FORM_INFO_1W f;
          std::memcpy(&f, forms.data() + i * sizeof f, sizeof f);
          // pName points into the forms buffer; the map key copies the string while that buffer is
          // alive.
          ++kept.forms[f.pName];
        }
      }
      ClosePrinter(h);
    }
    WinPlatSetStateDirectory(nullptr);
    return kept;
  }
};

// The bytes of a string as printer data holds them, terminator included: u"Office" gives 7 units,
// 14 bytes.
std::vector<BYTE> Text(const std::u16string& text) {
  std::vector<BYTE> out(reinterpret_cast<const BYTE*>(text.c_str()),
                        reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1));
  return out;
}

TEST_F(DrvhostPrinterEvents, AddStoresDefaultsAddsFormsAndWritesPrinterData) {
  for (const char* f : {"SO6000.PDD", "SO6000.DLL", "COMMON.PDD"})
    ASSERT_TRUE(fs::exists(kBuiltSamples + "/" + f)) << f;
  Result add = Add("Office");
  ASSERT_EQ(add.exit, 0) << add.err;

  Kept kept = Read(u"Office");
  ASSERT_TRUE(kept.exists);
  // An ASSERT, since the casts and fixed offsets below read inside these 808 bytes.
  ASSERT_EQ(kept.settings.size(), 744u + 64u);  // the sample plug-in's 64 bytes behind
  const auto* r = reinterpret_cast<const DriverDevmode*>(kept.settings.data());
  EXPECT_EQ(r->PrivateSize, 744);
  // 18 is the length of the text without its terminator.
  EXPECT_EQ(std::memcmp(r->ModelName, "Sample Office 6000", 18), 0);
  WCHAR name[CCHDEVICENAME] = {};
  // A DEVMODEW begins with its device name, which must be the printer's own name and not the
  // model's.
  std::memcpy(name, kept.settings.data(), sizeof name);
  EXPECT_EQ(std::u16string(name), u"Office");
  for (size_t i = 620; i < 728; ++i) ASSERT_EQ(kept.settings[i], 0) << i;

  EXPECT_EQ(kept.data[u"Model"], Text(u"Office"));
  EXPECT_EQ(kept.data[u"SPLUserModePrinterDriver"], Text(u"KVUMSTUB.DLL"));
  EXPECT_FALSE(kept.data[u"BDD_Data"].empty());
  for (const char16_t* form :
       {u"A4 210 x 297 mm", u"Letter 8.5 x 11 in", u"Envelope C5 162 x 229 mm"})
    EXPECT_EQ(kept.forms[form], 1) << std::string(form, form + 6);

  // A second printer of the model adds no form again.
  ASSERT_EQ(Add("Office Two").exit, 0);
  Kept second = Read(u"Office Two");
  // The maps compare counts as well as names, so a form added twice would show as 2 against 1.
  EXPECT_EQ(second.forms, kept.forms);
  EXPECT_EQ(second.data[u"Model"], Text(u"Office Two"));
  EXPECT_EQ(second.settings.size(), 808u);

  Result remove = Run({"printer", "remove", "Office"});
  EXPECT_EQ(remove.exit, 0) << remove.err;
  EXPECT_EQ(remove.err, "");
  EXPECT_FALSE(Read(u"Office").exists);
  EXPECT_TRUE(Read(u"Office Two").exists);
}

// A printer the driver cannot initialise (its printer interface module has
// no printer events) is not kept.
TEST_F(DrvhostPrinterEvents, AddFailsWhenTheDriverCannotInitialise) {
  const std::string modules = (dir_ / "modules").string();
  fs::create_directories(modules);
  for (const char* m : {"TORVAqe.DLL", "MELSKOqe.DLL"})
    fs::copy_file(kBuiltModules + "/" + m, modules + "/" + m);
  // A copy of another module under the interface module's name: the file is found, but lacks the
  // DrvPrinterEvent entry the error below names.
  fs::copy_file(kBuiltModules + "/MELSKOqe.DLL", modules + "/PRANDEqe.DLL");
  Result add = Run({"printer", "add", "Broken", "--description", kBuiltSamples + "/SO6000.PDD",
                    "--modules", modules});
  EXPECT_EQ(add.exit, 1);
  EXPECT_NE(add.err.find("has no DrvPrinterEvent"), std::string::npos) << add.err;
  // The failed add must leave nothing behind, checked both through the spooler calls and through
  // the list command.
  EXPECT_FALSE(Read(u"Broken").exists);
  EXPECT_EQ(Run({"printer", "list"}).out, "");
}

}  // namespace
