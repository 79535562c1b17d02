// The check of a job's settings before it prints (DevQueryPrintEx).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/events/printer_events.h"
#include "interface/settings/default_devmode.h"
#include "interface/support/sample_printer.h"
#include "library/settings/devmode_store.h"
#include "winplat/kernel.h"

namespace {

using ifacetest::Plugin;
using ifacetest::SampleInstall;

// The colour question is handed to ValidateDevmode as a function, so the table below can play a
// colour or a monochrome model without a printer or a description.
bool Colour(void*) {
  return true;
}
bool Mono(void*) {
  return false;
}

// A device mode that passes every test.
DEVMODEW Good() {
  // Fields not set below stay zero, dmFields among them. That is why a paper length of 0 does no
  // harm here: the table shows it fails once the length and width flags are both set.
  DEVMODEW dm{};
  dm.dmSpecVersion = 0x401;
  dm.dmSize = 220;
  // 220 public bytes and 524 private ones make the driver's whole record of 744 bytes.
  dm.dmDriverExtra = 524;
  dm.dmOrientation = 1;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmColor = 1;
  dm.dmDuplex = 1;
  dm.dmPrintQuality = 600;
  return dm;
}

// One change to a record that passes, and the code ValidateDevmode must then return; 0 stands for
// a pass.
struct CheckCase {
  const char* what;
  void (*change)(DEVMODEW& dm);
  bool colourModel;
  int code;
};

// Most rows spoil a single field, so the code points at that field. The row with orientation 3 and
// scale 0 spoils two and expects 19007, not 19006, which pins the orientation test before the
// scale test. Limits are tried from both sides: scale 1000 passes and 1001 fails.
const CheckCase kCases[] = {
    {"good", [](DEVMODEW&) {}, false, 0},
    {"orientation 0", [](DEVMODEW& d) { d.dmOrientation = 0; }, false, 19007},
    {"orientation 3 before a bad scale", [](DEVMODEW& d) { d.dmOrientation = 3, d.dmScale = 0; },
     false, 19007},
    {"paper length 0 with both fields",
     [](DEVMODEW& d) { d.dmFields = DM_PAPERLENGTH | DM_PAPERWIDTH, d.dmPaperWidth = 2100; }, false,
     19010},
    {"paper length 0 with one field", [](DEVMODEW& d) { d.dmFields = DM_PAPERLENGTH; }, false, 0},
    {"scale 0", [](DEVMODEW& d) { d.dmScale = 0; }, false, 19006},
    {"scale 1001", [](DEVMODEW& d) { d.dmScale = 1001; }, false, 19006},
    {"scale 1000", [](DEVMODEW& d) { d.dmScale = 1000; }, false, 0},
    {"copies 0", [](DEVMODEW& d) { d.dmCopies = 0; }, false, 19005},
    {"copies 10000", [](DEVMODEW& d) { d.dmCopies = 10000; }, false, 19005},
    {"colour 3", [](DEVMODEW& d) { d.dmColor = 3; }, false, 19003},
    {"colour on a monochrome model", [](DEVMODEW& d) { d.dmColor = 2; }, false, 19000},
    {"colour on a colour model", [](DEVMODEW& d) { d.dmColor = 2; }, true, 0},
    {"duplex 4", [](DEVMODEW& d) { d.dmDuplex = 4; }, false, 19002},
    {"duplex -1", [](DEVMODEW& d) { d.dmDuplex = -1; }, false, 19002},
    {"duplex 0, the driver's own simplex", [](DEVMODEW& d) { d.dmDuplex = 0; }, false, 0},
    {"a private part shorter than this driver's", [](DEVMODEW& d) { d.dmDriverExtra = 100; }, false,
     19001},
    {"plug-in data behind the private part", [](DEVMODEW& d) { d.dmDriverExtra = 524 + 64; }, false,
     0},
    {"no private part", [](DEVMODEW& d) { d.dmDriverExtra = 0; }, false, 0},
    {"print quality -1", [](DEVMODEW& d) { d.dmPrintQuality = -1; }, false, 19004},
};

TEST(DevmodeCheck, EachCodeInItsOrder) {
  for (const CheckCase& c : kCases) {
    DEVMODEW dm = Good();
    // The record is built anew for each row, so no change leaks into the next one.
    c.change(dm);
    EXPECT_EQ(ValidateDevmode(&dm, c.colourModel ? Colour : Mono, nullptr), c.code) << c.what;
  }
}

TEST(DevmodeCheck, QueryAnswers) {
  EXPECT_TRUE(DevQueryPrintEx(nullptr) == FALSE);
  DEVQUERYPRINT_INFO query{};
  query.cbSize = sizeof query;
  query.Level = 1;
  EXPECT_TRUE(DevQueryPrintEx(&query));  // no device mode
  DEVMODEW dm = Good();
  query.pDevMode = &dm;
  EXPECT_TRUE(DevQueryPrintEx(&query));
  // The table gives this change the code 19006; through DevQueryPrintEx it shows only as FALSE.
  dm.dmScale = 0;
  EXPECT_FALSE(DevQueryPrintEx(&query));
  dm = Good();
  dm.dmSize = 64;  // too short to hold the fields looked at
  EXPECT_FALSE(DevQueryPrintEx(&query));
  // The buffer starts with a mark and its length is passed as 8, so a text written by the failing
  // query would replace the x.
  WCHAR error[8] = {u'x'};
  query.pszErrorStr = error;
  query.cchErrorStr = 8;
  dm = Good();
  dm.dmCopies = 0;
  EXPECT_FALSE(DevQueryPrintEx(&query));
  EXPECT_EQ(error[0], u'x');  // the error text is never written
  EXPECT_EQ(query.cchNeeded, 0u);
}

// The driver's own defaults pass, on the colour sample model and on a
// monochrome model without duplex; colour on the monochrome model fails.
TEST(DevmodeCheck, TheDriversOwnDefaultsPass) {
  // This text has neither a colour entry nor a duplex entry, which leads to the default duplex of
  // 0 and the refusal of colour checked below.
  const std::string mono =
      "*Product: \"Mono\"\r\n*PrinterLanguage: pclxl\r\n*LanguageLevel: xl20\r\n"
      "*Resolution 600dpi/R: \"600\"\r\n*PageSize Letter/Letter: \"LETTER\"\r\n"
      "*PaperDimension Letter: \"612 792\"\r\n*ImageableArea Letter: \"12 12 600 780\"\r\n"
      "*InputSlot Upper/Upper: 1\r\n";
  for (const std::string& text : {std::string(), mono}) {
    SampleInstall install(Plugin::Sample, text);
    ASSERT_TRUE(install.ok());
    HANDLE printer = install.AddPrinter(u"Query Printer");
    ASSERT_NE(printer, nullptr);
    DriverDevmode* r = CreateDefaultDevmode(printer);
    ASSERT_NE(r, nullptr);
    DEVQUERYPRINT_INFO query{};
    // cbSize and Level stay zero in this query, unlike above, and the answer is still expected to
    // be TRUE.
    query.hPrinter = printer;
    query.pDevMode = &r->Public;
    EXPECT_TRUE(DevQueryPrintEx(&query)) << text.size();
    if (!text.empty()) {
      EXPECT_EQ(r->Public.dmDuplex, 0);
      // The query points at this same record, so the change needs no new query.
      r->Public.dmColor = 2;
      EXPECT_FALSE(DevQueryPrintEx(&query));
    }
    FreeDevmodeCopy(r);
  }
}

}  // namespace
