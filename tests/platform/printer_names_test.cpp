/*
 * Checks the rules for printer names, first on the validating function alone and then through
 * adding a printer. Both have to refuse a bad name with the same error, and a refused printer must
 * leave nothing behind in the temporary spooler state.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/printer_names.h"

namespace {

TEST(PrinterNamesTest, NamesWindowsRefuses) {
  const std::u16string longest(WinPlatMaxPrinterNameChars, u'p');
  struct Case {
    std::u16string name;
    bool valid;
  };
  // Blanks around a name are allowed, but a name of blanks alone is not. Backslash, comma and
  // control characters, 0x7F included, are refused, as is one character more than the maximum.
  const Case cases[] = {
      {u"Office", true},
      {u" Office 6000 ", true},
      {u"Büro/Étage 2 (A4)", true},
      {longest, true},
      {u"", false},
      {u" ", false},
      {u"     ", false},
      {longest + u"p", false},
      {u"\\\\server\\Office", false},
      {u"Office,Annex", false},
      {u"Office\tAnnex", false},
      {u"Office\nAnnex", false},
      {u"Office\x1F", false},
      {u"Office\x7F", false},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WinPlatIsValidPrinterName(c.name.c_str()) != FALSE, c.valid) << c.name.size();
    if (!c.valid) {
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME) << c.name.size();
    }
  }
  EXPECT_FALSE(WinPlatIsValidPrinterName(nullptr));
}

TEST(PrinterNamesTest, AddPrinterRefusesThemAndCreatesNothing) {
  TempSpoolerState state;
  ASSERT_TRUE(state.Ok());
  const std::u16string tooLong(WinPlatMaxPrinterNameChars + 1, u'x');
  for (const std::u16string& name : {tooLong, std::u16string(u"A,B"), std::u16string(u"  "),
                                     std::u16string(u"A\\B"), std::u16string(u"A\rB")}) {
    SetLastError(0);
    EXPECT_FALSE(AddTestPrinter(name.c_str(), u"MODEL.PDD")) << name.size();
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME) << name.size();
  }
  // An empty list still counts 1, not 0. The add after it shows that a name of exactly the maximum
  // length works.
  EXPECT_EQ(WinPlatEnumPrinters(nullptr, 0), 1u);  // no printers
  EXPECT_TRUE(AddTestPrinter(std::u16string(WinPlatMaxPrinterNameChars, u'x').c_str(), u"MODEL.PDD"));
}

}  // namespace
