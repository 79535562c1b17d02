// Document events: the application's record merged with the printer's
// settings, handed back at the pre event and freed at the post event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/events/printer_events.h"
#include "interface/support/sample_printer.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"

namespace {

using ifacetest::FormName;
using ifacetest::Plugin;
using ifacetest::SampleInstall;

constexpr WCHAR kPrinter[] = u"Document Printer";

// An application's public device mode for the printer.
DEVMODEW AppRecord(SHORT copies, const std::u16string& form = u"") {
  DEVMODEW dm{};
  std::memcpy(dm.dmDeviceName, kPrinter, sizeof kPrinter);
  dm.dmSpecVersion = 0x401;
  dm.dmSize = 220;
  dm.dmFields = DM_COPIES | (form.empty() ? 0 : DM_FORMNAME);
  dm.dmCopies = copies;
  std::memcpy(reinterpret_cast<BYTE*>(&dm) + offsetof(DEVMODEW, dmFormName), form.c_str(),
              (form.size() + 1) * sizeof(WCHAR));
  return dm;
}

class DocumentEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(install_.ok());
    ASSERT_NE(install_.controls().answers, nullptr);
    printer_ = install_.AddPrinter(kPrinter);
    ASSERT_NE(printer_, nullptr);
    ASSERT_TRUE(DrvPrinterEvent(kPrinter, PRINTER_EVENT_INITIALIZE, 0, 0));
    install_.controls().reset();
  }
  std::string Log() const { return install_.controls().Log(); }
  void Answer(const char* values) { install_.controls().answers("OEM_DocumentEvent", values); }

  // A create-DC pre event for `app`; the record handed out, or null.
  int CreatePre(DEVMODEW* app, DriverDevmode** out) {
    DOCEVENT_CREATEDCPRE in{const_cast<LPWSTR>(u"drv"), const_cast<LPWSTR>(kPrinter), app, FALSE};
    *out = reinterpret_cast<DriverDevmode*>(0x1);  // shows whether it is written
    return DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in,
                            sizeof *out, out);
  }
  int Post(int escape, DriverDevmode* record) {
    return DrvDocumentEvent(printer_, nullptr, escape, sizeof record, &record, 0, nullptr);
  }

  SampleInstall install_{Plugin::Scripted};
  HANDLE printer_ = nullptr;
};

TEST_F(DocumentEvents, CreateDcMergesHandsBackAndFrees) {
  DEVMODEW app = AppRecord(3);
  DriverDevmode* merged = nullptr;
  ASSERT_EQ(CreatePre(&app, &merged), DOCUMENTEVENT_SUCCESS);
  ASSERT_NE(merged, nullptr);
  ASSERT_NE(merged, reinterpret_cast<DriverDevmode*>(0x1));
  EXPECT_EQ(merged->Public.dmCopies, 3);
  EXPECT_EQ(merged->PrinterHandle, printer_);
  EXPECT_EQ(merged->PluginData, reinterpret_cast<BYTE*>(merged) + 744);
  EXPECT_EQ(ifacetest::DeviceName(merged), kPrinter);
  EXPECT_EQ(IsOwnPrivateDevmode(merged, "Sample Office 6000", 0x051F), 1);
  EXPECT_NE(Log().find("OEM_DocumentEvent escape=1 in=32 out=8"), std::string::npos) << Log();

  EXPECT_EQ(Post(DOCUMENTEVENT_CREATEDCPOST, merged), DOCUMENTEVENT_SUCCESS);
  EXPECT_NE(Log().find("OEM_DocumentEvent escape=2 in=8 out=0"), std::string::npos) << Log();
  // Handed back twice: freed once only (a second free would fail the run).
  EXPECT_EQ(Post(DOCUMENTEVENT_CREATEDCPOST, merged), DOCUMENTEVENT_SUCCESS);
  DriverDevmode* foreign = reinterpret_cast<DriverDevmode*>(&app);  // not one of ours
  EXPECT_EQ(Post(DOCUMENTEVENT_RESETDCPOST, foreign), DOCUMENTEVENT_SUCCESS);
}

TEST_F(DocumentEvents, ResetDcTakesTheRecordTheInputPointsTo) {
  DEVMODEW app = AppRecord(4);
  DEVMODEW* in = &app;
  DriverDevmode* merged = nullptr;
  ASSERT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_RESETDCPRE, sizeof in, &in,
                             sizeof merged, &merged),
            DOCUMENTEVENT_SUCCESS);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->Public.dmCopies, 4);
  EXPECT_EQ(Post(DOCUMENTEVENT_RESETDCPOST, merged), DOCUMENTEVENT_SUCCESS);
}

// The plug-in refuses: its answer is passed on as a signed number and no
// merged record is left behind.
TEST_F(DocumentEvents, RefusalLeavesNoRecord) {
  for (const char* answer : {"0", "65535", "2"}) {
    Answer(answer);
    DEVMODEW app = AppRecord(3);
    DriverDevmode* merged = nullptr;
    const int expected = std::string(answer) == "65535" ? -1 : std::atoi(answer);
    EXPECT_EQ(CreatePre(&app, &merged), expected) << answer;
    EXPECT_EQ(merged, nullptr) << answer;
  }
}

TEST_F(DocumentEvents, NoRecordOrNoOutputHandsOutNothing) {
  DriverDevmode* merged = nullptr;
  EXPECT_EQ(CreatePre(nullptr, &merged), DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(merged, reinterpret_cast<DriverDevmode*>(0x1));  // untouched
  DEVMODEW app = AppRecord(3);
  DOCEVENT_CREATEDCPRE in{nullptr, nullptr, &app, FALSE};
  EXPECT_EQ(
      DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof in, &in, 0, nullptr),
      DOCUMENTEVENT_SUCCESS);
  // An input record too short to hold the device mode's field.
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_CREATEDCPRE, 8, &in, sizeof merged,
                             &merged),
            DOCUMENTEVENT_SUCCESS);
  EXPECT_EQ(Log(), "");
}

TEST_F(DocumentEvents, OtherEscapesGoToThePlugin) {
  Answer("65535");
  int value = 0;
  EXPECT_EQ(DrvDocumentEvent(printer_, nullptr, DOCUMENTEVENT_STARTDOC, 4, &value, 0, nullptr), -1);
  EXPECT_NE(Log().find("OEM_DocumentEvent escape=5 in=4 out=0"), std::string::npos) << Log();
  EXPECT_EQ(DrvDocumentEvent(nullptr, nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr),
            DOCUMENTEVENT_FAILURE);
}

// The settings now come attached to the description, so the merge takes a
// form name that starts one of the model's paper names.
TEST_F(DocumentEvents, FormNameOfTheModelIsMerged) {
  struct Row {
    std::u16string form, merged;
  };
  const Row rows[] = {{u"A4", u"A4"}, {u"Letter", u"Letter"}, {u"Tabloid", u"A4 210 x 297 mm"}};
  for (const Row& row : rows) {
    DEVMODEW app = AppRecord(1, row.form);
    DriverDevmode* merged = nullptr;
    ASSERT_EQ(CreatePre(&app, &merged), DOCUMENTEVENT_SUCCESS);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(FormName(merged), row.merged);
    EXPECT_EQ(Post(DOCUMENTEVENT_CREATEDCPOST, merged), DOCUMENTEVENT_SUCCESS);
  }
}

}  // namespace
