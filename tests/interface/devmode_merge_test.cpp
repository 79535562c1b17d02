/*
 * Merges a caller's device mode into a printer's settings and checks field by field what is taken,
 * corrected or ignored. The fixture compiles a small model description and numbers its papers, and
 * the merge matches paper, slot, resolution and form name against the lists that come from it. The
 * first tests call the steps alone: MergePublicDevmode fills MergeIndices, and
 * UpdateDevmodeIndices turns them and the public fields into the record's list positions. The
 * later ones run MergeDevmode on an open printer with a stored record, where private blocks come
 * along only if the caller's record is this driver's own and their checksums hold. Test records
 * must therefore be summed again after a private field changes.
 */
#include "interface/settings/devmode_merge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interface/caps/model_lists.h"
#include "library/compiled/description_data.h"
#include "library/settings/devmode_core.h"
#include "library/settings/devmode_store.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"
#include "lifecycle/support/process_description.h"

namespace {

// The same text is the Product of the description and the model name in the records; private parts
// are taken only while the two agree.
constexpr char kModel[] = "Sample Office 6000";
constexpr WCHAR kPrinter[] = u"Merge Test Printer";

// The model: three papers, Letter fed long edge first, A4 with a feed word
// the parser doesn't know (-1) and a page named Custom without a feed (0);
// two input slots (bin codes 7 and 15) and three resolutions. The fixture
// gives the papers the ids 1, 9 and 256, as a spooler's forms would.
const std::string kModelDescription =
    "*Product: \"Sample Office 6000\"\r\n"
    "*Resolution 300dpi/300 dpi: \"300\"\r\n"
    "*Resolution 600dpi/600 dpi: \"600\"\r\n"
    "*Resolution 1200x600dpi/1200 x 600 dpi: \"1200x600\"\r\n"
    "*PageSize Letter/Letter: \"LETTER\"\r\n"
    "*PaperDimension Letter: \"612 792\"\r\n"
    "*ImageableArea Letter: \"12 12 600 780\"\r\n"
    "*PaperFeed Letter: LongEdge\r\n"
    "*PageSize A4/A4: \"A4\"\r\n"
    "*PaperDimension A4: \"595.3 841.9\"\r\n"
    "*ImageableArea A4: \"12 12 583.3 829.9\"\r\n"
    "*PaperFeed A4: Sideways\r\n"
    "*PageSize Custom/Custom Size: \"CUSTOM\"\r\n"
    "*PaperDimension Custom: \"612 792\"\r\n"
    "*ImageableArea Custom: \"12 12 600 780\"\r\n"
    "*InputSlot Auto/Auto: 1\r\n"
    "*InputSlot FormSource/Form Source: 2\r\n";

// The model's lists as the description gives them.
constexpr WORD kPaperIds[] = {1, 9, 256};
// The position in a list is what the merge keeps as an index: bin 15 is slot index 1.
constexpr WORD kBinIds[] = {7, 15};
// Pairs of horizontal and vertical resolution, so six numbers make three entries and 1200 by 600
// is index 2.
constexpr LONG kResolutions[] = {300, 300, 600, 600, 1200, 600};

// The paper ids of the process description set to kPaperIds.
void NumberPapers() {
  // Overwrites the paper ids in the compiled description in place. It has to run after the
  // description is compiled and before a test asks for the paper list.
  BddHeader* header = LockDescriptionData(ProcessDescriptionBlock());
  ASSERT_NE(header, nullptr);
  BddArray ids;  // packed in the record: read as a copy
  std::memcpy(static_cast<void*>(&ids), &header->Arrays[BddArrayIndex::PaperIds], sizeof ids);
  UnlockDescriptionData(ProcessDescriptionBlock());
  // The copy below writes three ids without looking at the block's size, so the count is checked
  // first.
  ASSERT_EQ(ids.Count, 3);
  auto* data = static_cast<BYTE*>(GlobalLock(ids.Handle));
  ASSERT_NE(data, nullptr);
  std::memcpy(data, kPaperIds, sizeof kPaperIds);
  GlobalUnlock(ids.Handle);
}

// The text fields of the packed device mode, through bytes.
void SetText(DEVMODEW& dm, size_t offset, const std::u16string& text) {
  // The terminator is copied too, so u"Letter" takes 14 bytes. The text and its terminator must
  // fit the field, which leaves 31 characters for a device or form name.
  std::memcpy(reinterpret_cast<BYTE*>(&dm) + offset, text.c_str(), 2 * (text.size() + 1));
}
void SetFormName(DEVMODEW& dm, const std::u16string& text) {
  SetText(dm, offsetof(DEVMODEW, dmFormName), text);
}
std::u16string FormName(const DEVMODEW& dm) {
  // One character more than the field holds, so a name that fills the field without a terminator
  // still ends.
  WCHAR text[CCHFORMNAME + 1] = {};
  std::memcpy(text, reinterpret_cast<const BYTE*>(&dm) + offsetof(DEVMODEW, dmFormName),
              2 * CCHFORMNAME);
  return text;
}

// A public part with every field at a baseline value.
void FillPublic(DEVMODEW& dm, DWORD fields) {
  // The merge accepts this pair of version and size; a caller with another value in either one
  // contributes nothing.
  dm.dmSpecVersion = 0x401;
  dm.dmSize = 220;
  // The flags decide which of the values below the merge may look at, so a value that is present
  // but not flagged stays without effect.
  dm.dmFields = fields;
  dm.dmOrientation = 1;
  dm.dmPaperSize = 1;
  dm.dmPaperLength = 2794;
  dm.dmPaperWidth = 2159;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = 7;
  dm.dmPrintQuality = 300;
  dm.dmColor = 1;
  dm.dmDuplex = 1;
  dm.dmYResolution = 300;
  dm.dmTTOption = 2;
  dm.dmCollate = 0;
  SetFormName(dm, u"Letter");
  dm.dmNup = 1;
}

// A whole record of this driver for the model, with 16 bytes of plug-in data.
std::vector<BYTE> MakeRecord(const WCHAR* deviceName = kPrinter, const char* model = kModel) {
  std::vector<BYTE> bytes(DriverDevmodeSize + 16);
  auto* r = reinterpret_cast<DriverDevmode*>(bytes.data());
  // Every flag the tests use is set here, so in the field table the caller's flags alone decide
  // what is considered.
  FillPublic(r->Public, 0x07FFFFFF);
  SetText(r->Public, offsetof(DEVMODEW, dmDeviceName), deviceName);
  // Asked from the driver and not written as a number, so that the record counts as this driver's
  // own.
  r->Public.dmDriverVersion = GetDevmodeDriverVersion();
  r->Public.dmDriverExtra = 524 + 16;
  r->PrivateSize = 744;
  r->PrivateHeaderEnd = 300;
  r->PluginDataSize = 16;
  // Copied without a terminator; the vector starts out zeroed, which ends the name.
  std::memcpy(r->ModelName, model, strlen(model));
  r->HeaderMarker = 0x1010;
  InitPrivateBlockTable(r);
  // Follows InitPrivateBlockTable so that this length of 16 is the one the record keeps.
  r->EndHeader.DataLength = 16;
  r->LanguageWord = 4;
  // Attached as the description code attaches a record it has served.
  r->DescriptionHandle = ProcessDescriptionBlock();
  for (size_t i = 744; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(i);
  // A test that changes a private field afterwards has to repeat this call, or the block holding
  // it is skipped.
  UpdateDevmodeChecksums(r);
  return bytes;
}

// The pointer goes into the vector's own storage and holds only as long as the vector lives and is
// not resized.
DriverDevmode* Dm(std::vector<BYTE>& bytes) { return reinterpret_cast<DriverDevmode*>(bytes.data()); }

// Compiles the model description for each test. The spooler state is made on request, because the
// tests of the single steps need no printer.
class DevmodeMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::make_unique<desctest::DescriptionFile>(kModelDescription);
    description_ = std::make_unique<desctest::ProcessDescription>(file_->path());
    ASSERT_TRUE(description_->compiled());
    NumberPapers();
  }
  void TearDown() override {
    // The handle is closed while the state it was opened in still exists, and the state itself
    // goes last.
    if (printer_) ClosePrinter(printer_);
    description_.reset();
    WinPlatTestResetControls();  // also when the test made no state
    state_.reset();
  }

  // A fresh spooler state with the printer and, when given, its stored record.
  void MakePrinter(std::vector<BYTE>* stored) {
    // emplace would replace an earlier state while printer_ still held a handle from it, so a test
    // calls this once.
    ASSERT_TRUE(state_.emplace().Ok());
    ASSERT_TRUE(AddTestPrinter(kPrinter, u"SO6000.PDD", 3, u"LPT1:", u"Sample Driver"));
    ASSERT_TRUE(OpenTestPrinter(kPrinter, &printer_));
    // Without a record the printer exists but has no settings, which is the case
    // NoStoredSettingsNoMerge needs.
    if (stored) {
      PRINTER_INFO_2W info{};
      info.pPrinterName = const_cast<WCHAR*>(kPrinter);
      // The spooler is given the public part's address; dmSize and dmDriverExtra in it tell how
      // far the record reaches.
      info.pDevMode = &Dm(*stored)->Public;
      ASSERT_TRUE(SetPrinterW(printer_, 2, reinterpret_cast<LPBYTE>(&info), 0));
    }
  }

  std::optional<TempSpoolerState> state_;  // made by MakePrinter
  HANDLE printer_ = nullptr;
  std::unique_ptr<desctest::DescriptionFile> file_;
  std::unique_ptr<desctest::ProcessDescription> description_;
};

// The lists the merge matches against are the description's.
TEST_F(DevmodeMerge, ListsComeFromTheDescription) {
  std::vector<BYTE> settings = MakeRecord();
  WORD papers[3] = {}, bins[2] = {};
  LONG resolutions[6] = {};
  // The getters return the number of entries and accept nullptr for lists that are not wanted. The
  // merge results below rely on these exact positions.
  ASSERT_EQ(GetPaperList(Dm(settings), papers, nullptr, nullptr, nullptr), 3);
  ASSERT_EQ(GetBinList(Dm(settings), bins, nullptr, nullptr), 2);
  ASSERT_EQ(GetResolutionList(Dm(settings), resolutions, nullptr, nullptr), 3);
  EXPECT_EQ(std::vector<WORD>(papers, papers + 3), std::vector<WORD>(kPaperIds, kPaperIds + 3));
  EXPECT_EQ(std::vector<WORD>(bins, bins + 2), std::vector<WORD>(kBinIds, kBinIds + 2));
  EXPECT_EQ(std::vector<LONG>(resolutions, resolutions + 6),
            std::vector<LONG>(kResolutions, kResolutions + 6));
}

// ---- the public part ----

struct PublicCase {
  // One field of the caller's record and what becomes of it. The check also sees the caller's
  // record, because the merge may correct a value there as well.
  const char* what;
  DWORD fields;  // the caller's dmFields
  void (*set)(DEVMODEW& caller);
  void (*check)(const DEVMODEW& out, const DEVMODEW& caller, const MergeIndices& indices);
};

// Both records start from FillPublic, so "not taken" means the baseline value is still there.
// Fields without a range test are copied as they come, such as scale 37. The display frequency is
// masked instead: 7 keeps only its bit of value 4.
const PublicCase kPublicCases[] = {
    {"orientation 2 taken", DM_ORIENTATION, [](DEVMODEW& c) { c.dmOrientation = 2; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmOrientation, 2); }},
    {"orientation 3 not taken", DM_ORIENTATION, [](DEVMODEW& c) { c.dmOrientation = 3; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmOrientation, 1); }},
    {"copies 5 taken", DM_COPIES, [](DEVMODEW& c) { c.dmCopies = 5; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmCopies, 5); }},
    {"copies -3 becomes 1 in both", DM_COPIES, [](DEVMODEW& c) { c.dmCopies = -3; },
     [](const DEVMODEW& o, const DEVMODEW& c, const MergeIndices&) {
       // The merge writes the corrected count back into the caller's record before taking it over.
       EXPECT_EQ(o.dmCopies, 1);
       EXPECT_EQ(c.dmCopies, 1);
     }},
    {"copies not flagged", DM_ORIENTATION, [](DEVMODEW& c) { c.dmCopies = 9; },
     [](const DEVMODEW& o, const DEVMODEW& c, const MergeIndices&) {
       // Without the flag neither side is touched: 9 stays with the caller and 1 in the settings.
       EXPECT_EQ(o.dmCopies, 1);
       EXPECT_EQ(c.dmCopies, 9);
     }},
    {"scale always", DM_SCALE, [](DEVMODEW& c) { c.dmScale = 37; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmScale, 37); }},
    {"resolution of the list taken", DM_PRINTQUALITY,
     [](DEVMODEW& c) {
       c.dmPrintQuality = 1200;
       c.dmYResolution = 600;
     },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices& i) {
       EXPECT_EQ(o.dmPrintQuality, 1200);
       EXPECT_EQ(o.dmYResolution, 600);
       // The index is the position of the pair 1200 and 600, not of the single numbers.
       EXPECT_EQ(i.Resolution, 2);
     }},
    {"resolution flagged by DM_YRESOLUTION", DM_YRESOLUTION,
     [](DEVMODEW& c) {
       c.dmPrintQuality = 600;
       c.dmYResolution = 600;
     },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices& i) {
       EXPECT_EQ(o.dmPrintQuality, 600);
       // The vertical flag alone is enough to have the pair looked up.
       EXPECT_EQ(i.Resolution, 1);
     }},
    {"resolution not in the list", DM_PRINTQUALITY,
     [](DEVMODEW& c) {
       c.dmPrintQuality = 600;
       c.dmYResolution = 300;
     },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices& i) {
       // 600 and 300 both occur in the list, but not as one pair. Neither number is taken then, so
       // the settings never hold a resolution the model lacks.
       EXPECT_EQ(o.dmPrintQuality, 300);
       EXPECT_EQ(o.dmYResolution, 300);
       EXPECT_EQ(i.Resolution, -1);
     }},
    {"negative print quality", DM_PRINTQUALITY, [](DEVMODEW& c) { c.dmPrintQuality = -3; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices& i) {
       // Negative values are the quality levels of the Windows device mode and not dots per inch,
       // so the list has no match for them.
       EXPECT_EQ(o.dmPrintQuality, 300);
       EXPECT_EQ(i.Resolution, -1);
     }},
    {"tt option 4 taken", DM_TTOPTION, [](DEVMODEW& c) { c.dmTTOption = 4; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmTTOption, 4); }},
    {"tt option 5 not taken", DM_TTOPTION, [](DEVMODEW& c) { c.dmTTOption = 5; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmTTOption, 2); }},
    {"duplex 3 taken", DM_DUPLEX, [](DEVMODEW& c) { c.dmDuplex = 3; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDuplex, 3); }},
    {"duplex 7 stores 1", DM_DUPLEX, [](DEVMODEW& c) { c.dmDuplex = 7; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDuplex, 1); }},
    {"collate 1 taken", DM_COLLATE, [](DEVMODEW& c) { c.dmCollate = 1; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmCollate, 1); }},
    {"collate 2 not taken", DM_COLLATE, [](DEVMODEW& c) { c.dmCollate = 2; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmCollate, 0); }},
    {"paper of the list taken", DM_PAPERSIZE,
     [](DEVMODEW& c) {
       c.dmPaperSize = 9;
       c.dmPaperWidth = 2100;
     },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices& i) {
       EXPECT_EQ(o.dmPaperSize, 9);
       EXPECT_EQ(o.dmPaperWidth, 2159);  // not flagged
       // A4 is second in the list, hence index 1.
       EXPECT_EQ(i.Paper, 1);
     }},
    {"paper not in the list", DM_PAPERSIZE, [](DEVMODEW& c) { c.dmPaperSize = 5; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices& i) {
       EXPECT_EQ(o.dmPaperSize, 1);
       EXPECT_EQ(i.Paper, -1);
     }},
    {"custom paper brings width and length", DM_PAPERSIZE,
     [](DEVMODEW& c) {
       c.dmPaperSize = 256;
       c.dmPaperWidth = 1000;
       c.dmPaperLength = 1500;
     },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices& i) {
       // Only the paper size is flagged, yet width and length come along, unlike with paper 9
       // above, because the custom page has no dimensions of its own to rely on.
       EXPECT_EQ(o.dmPaperSize, 256);
       EXPECT_EQ(o.dmPaperWidth, 1000);
       EXPECT_EQ(o.dmPaperLength, 1500);
       EXPECT_EQ(i.Paper, 2);
     }},
    {"width flagged alone", DM_PAPERSIZE | DM_PAPERWIDTH,
     [](DEVMODEW& c) {
       c.dmPaperSize = 9;
       c.dmPaperWidth = 2100;
       c.dmPaperLength = 2970;
     },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) {
       // With its own flag the width is taken for any listed paper; the length of 2970 lacks a
       // flag and stays at 2794.
       EXPECT_EQ(o.dmPaperWidth, 2100);
       EXPECT_EQ(o.dmPaperLength, 2794);
     }},
    {"bin of the list taken", DM_DEFAULTSOURCE, [](DEVMODEW& c) { c.dmDefaultSource = 15; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDefaultSource, 15); }},
    {"bin not in the list", DM_DEFAULTSOURCE, [](DEVMODEW& c) { c.dmDefaultSource = 8; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDefaultSource, 7); }},
    {"color 2 taken", DM_COLOR, [](DEVMODEW& c) { c.dmColor = 2; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmColor, 2); }},
    {"color 3 not taken", DM_COLOR, [](DEVMODEW& c) { c.dmColor = 3; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmColor, 1); }},
    {"form name of the model taken", DM_FORMNAME, [](DEVMODEW& c) { SetFormName(c, u"A4"); },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) {
       EXPECT_EQ(FormName(o), u"A4");
     }},
    {"form name that starts a display text", DM_FORMNAME,
     [](DEVMODEW& c) { SetFormName(c, u"Custom"); },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) {
       // The name is compared for its own length only, so "Custom" matches the display text
       // "Custom Size".
       EXPECT_EQ(FormName(o), u"Custom");
     }},
    {"form name longer than every display text", DM_FORMNAME,
     [](DEVMODEW& c) { SetFormName(c, u"Letter Extra"); },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) {
       // 12 characters cannot be the start of "Letter" with 6 or "Custom Size" with 11, so the old
       // name stays.
       EXPECT_EQ(FormName(o), u"Letter");
     }},
    {"form name in other case", DM_FORMNAME, [](DEVMODEW& c) { SetFormName(c, u"a4"); },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) {
       // The comparison is exact in case: a4 does not match A4.
       EXPECT_EQ(FormName(o), u"Letter");
     }},
    {"display fields always", DM_LOGPIXELS | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT,
     [](DEVMODEW& c) {
       c.dmLogPixels = 96;
       c.dmBitsPerPel = 24;
       c.dmPelsWidth = 800;
       c.dmPelsHeight = 600;
     },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) {
       EXPECT_EQ(o.dmLogPixels, 96);
       EXPECT_EQ(o.dmBitsPerPel, 24u);
       EXPECT_EQ(o.dmPelsWidth, 800u);
       EXPECT_EQ(o.dmPelsHeight, 600u);
     }},
    {"display flags always", DM_DISPLAYFLAGS, [](DEVMODEW& c) { c.dmDisplayFlags = 77; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDisplayFlags, 77u); }},
    {"display frequency keeps bit 4", DM_DISPLAYFREQUENCY, [](DEVMODEW& c) { c.dmDisplayFrequency = 7; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDisplayFrequency, 4u); }},
    {"icm method 4 taken", DM_ICMMETHOD, [](DEVMODEW& c) { c.dmICMMethod = 4; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmICMMethod, 4u); }},
    {"icm method 5 not taken", DM_ICMMETHOD, [](DEVMODEW& c) { c.dmICMMethod = 5; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmICMMethod, 0u); }},
    {"icm intent 256 taken", DM_ICMINTENT, [](DEVMODEW& c) { c.dmICMIntent = 256; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmICMIntent, 256u); }},
    {"icm intent 5 not taken", DM_ICMINTENT, [](DEVMODEW& c) { c.dmICMIntent = 5; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmICMIntent, 0u); }},
    {"media type 3 taken", DM_MEDIATYPE, [](DEVMODEW& c) { c.dmMediaType = 3; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmMediaType, 3u); }},
    {"media type 4 not taken", DM_MEDIATYPE, [](DEVMODEW& c) { c.dmMediaType = 4; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmMediaType, 0u); }},
    {"dither type 10 taken", DM_DITHERTYPE, [](DEVMODEW& c) { c.dmDitherType = 10; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDitherType, 10u); }},
    {"dither type 11 not taken", DM_DITHERTYPE, [](DEVMODEW& c) { c.dmDitherType = 11; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmDitherType, 0u); }},
    {"nup 2 taken", DM_NUP, [](DEVMODEW& c) { c.dmNup = 2; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmNup, 2u); }},
    {"nup 3 not taken", DM_NUP, [](DEVMODEW& c) { c.dmNup = 3; },
     [](const DEVMODEW& o, const DEVMODEW&, const MergeIndices&) { EXPECT_EQ(o.dmNup, 1u); }},
};

TEST_F(DevmodeMerge, PublicFieldTable) {
  for (const PublicCase& row : kPublicCases) {
    SCOPED_TRACE(row.what);
    // A fresh record for each row, so a field taken in one row cannot pass for the baseline in the
    // next.
    std::vector<BYTE> settings = MakeRecord();
    const DWORD fieldsBefore = Dm(settings)->Public.dmFields;
    DEVMODEW caller{};
    FillPublic(caller, row.fields);
    row.set(caller);
    MergeIndices indices;
    // Sets both indices to -1, which after the merge still means that nothing was matched.
    ResetMergeIndices(&indices);
    EXPECT_EQ(MergePublicDevmode(&caller, Dm(settings), &indices), 1);
    row.check(Dm(settings)->Public, caller, indices);
    // The caller's flags select fields but are not copied; the settings keep their own.
    EXPECT_EQ(Dm(settings)->Public.dmFields, fieldsBefore);
  }
}

TEST_F(DevmodeMerge, FieldMustBeFlaggedInBothRecords) {
  std::vector<BYTE> settings = MakeRecord();
  // The caller flags these fields below, but the settings no longer do, and both are needed. Scale
  // stays flagged on both sides and so acts as the control: 50 is taken.
  Dm(settings)->Public.dmFields &= ~(DM_ORIENTATION | DM_PRINTQUALITY | DM_YRESOLUTION);
  DEVMODEW caller{};
  FillPublic(caller, DM_ORIENTATION | DM_PRINTQUALITY | DM_SCALE);
  caller.dmOrientation = 2;
  caller.dmPrintQuality = 600;
  caller.dmYResolution = 600;
  caller.dmScale = 50;
  // The indices are optional; a caller that does not need them passes nullptr.
  EXPECT_EQ(MergePublicDevmode(&caller, Dm(settings), nullptr), 1);
  EXPECT_EQ(Dm(settings)->Public.dmOrientation, 1);
  EXPECT_EQ(Dm(settings)->Public.dmPrintQuality, 300);
  EXPECT_EQ(Dm(settings)->Public.dmScale, 50);
}

TEST_F(DevmodeMerge, OtherDevmodeVersionsContributeNothing) {
  // The plus signs turn the lambdas into plain function pointers, which gives the list a single
  // type. One change breaks the size and the other the version, so each is shown to be enough for
  // a refusal.
  for (auto change : {+[](DEVMODEW& c) { c.dmSize = 212; }, +[](DEVMODEW& c) { c.dmSpecVersion = 0x400; }}) {
    std::vector<BYTE> settings = MakeRecord();
    const std::vector<BYTE> before = settings;
    DEVMODEW caller{};
    FillPublic(caller, DM_COPIES | DM_ORIENTATION);
    caller.dmCopies = 4;
    caller.dmOrientation = 2;
    change(caller);
    EXPECT_EQ(MergePublicDevmode(&caller, Dm(settings), nullptr), 0);
    // The whole record is compared, private part included, so a refusal may not leave a half-done
    // merge.
    EXPECT_EQ(settings, before);
  }
}

TEST_F(DevmodeMerge, EmptyListsTakeNoListField) {
  // The description goes before the record is made, so the lists the merge asks for are empty.
  description_.reset();
  std::vector<BYTE> settings = MakeRecord();
  DEVMODEW caller{};
  FillPublic(caller, DM_PRINTQUALITY | DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_FORMNAME);
  caller.dmPrintQuality = 600;
  caller.dmYResolution = 600;
  caller.dmPaperSize = 9;
  caller.dmDefaultSource = 15;
  SetFormName(caller, u"A4");
  MergeIndices indices;
  ResetMergeIndices(&indices);
  // Still 1: empty lists make single fields fail to match, but they are no failure of the merge.
  EXPECT_EQ(MergePublicDevmode(&caller, Dm(settings), &indices), 1);
  const DEVMODEW& out = Dm(settings)->Public;
  EXPECT_EQ(out.dmPrintQuality, 300);
  EXPECT_EQ(out.dmPaperSize, 1);
  EXPECT_EQ(out.dmDefaultSource, 7);
  EXPECT_EQ(FormName(out), u"Letter");
  EXPECT_EQ(indices.Resolution, -1);
  EXPECT_EQ(indices.Paper, -1);
}

TEST_F(DevmodeMerge, UnterminatedFormNameIsCutToThirtyOneCharacters) {
  std::vector<BYTE> settings = MakeRecord();
  DEVMODEW caller{};
  FillPublic(caller, DM_FORMNAME);
  // Read without a limit, such a name would run on into the fields behind it. 'L' also starts
  // "Letter", so a comparison of too few characters would wrongly match.
  const std::u16string full(CCHFORMNAME, u'L');  // all 32 characters, no terminator
  std::memcpy(reinterpret_cast<BYTE*>(&caller) + offsetof(DEVMODEW, dmFormName), full.data(),
              2 * CCHFORMNAME);
  // No display text starts with 31 'L's.
  EXPECT_EQ(MergePublicDevmode(&caller, Dm(settings), nullptr), 1);
  EXPECT_EQ(FormName(Dm(settings)->Public), u"Letter");
  void* description = Dm(settings)->DescriptionHandle;
  // The last argument is the number of characters compared: "Let" starts "Letter", while "Lex"
  // starts nothing. An empty name would start every text, so it is refused by itself.
  EXPECT_EQ(IsModelPaperName(description, u"Let", 3), 1);
  EXPECT_EQ(IsModelPaperName(description, u"Lex", 3), 0);
  EXPECT_EQ(IsModelPaperName(description, u"", 0), 0);
  EXPECT_EQ(IsModelPaperName(nullptr, u"Let", 3), 0);  // no description, no paper names
}

TEST_F(DevmodeMerge, IndexUpdateFollowsListPositions) {
  std::vector<BYTE> settings = MakeRecord();
  DriverDevmode* s = Dm(settings);
  s->Public.dmPaperSize = 256;
  s->Public.dmDefaultSource = 15;
  s->PaperFeedValue = 5;
  // Resolution 2 and paper 1, while the record names paper 256 at position 2. The two differ on
  // purpose to show where each result comes from.
  MergeIndices indices{2, 1};
  // The resolution and the feed are taken through the indices: paper 1 is A4, whose feed is -1.
  // The paper and slot positions are looked up from the public fields instead, 256 at position 2
  // and bin 15 at position 1.
  UpdateDevmodeIndices(s, &indices);
  EXPECT_EQ(s->ResolutionIndex, 2);
  EXPECT_EQ(s->PaperFeedValue, -1);
  EXPECT_EQ(s->PaperIndex, 2);
  EXPECT_EQ(s->InputSlotIndex, 1);

  s->Public.dmPaperSize = 70;
  s->Public.dmDefaultSource = 99;
  s->ResolutionIndex = 7;
  // Both indices are -1 now, so the resolution index of 7 and the feed from the first round stay.
  // Paper 70 and bin 99 are in no list, and their positions fall back to 0.
  ResetMergeIndices(&indices);
  UpdateDevmodeIndices(s, &indices);
  EXPECT_EQ(s->ResolutionIndex, 7);
  EXPECT_EQ(s->PaperFeedValue, -1);
  EXPECT_EQ(s->PaperIndex, 0);
  EXPECT_EQ(s->InputSlotIndex, 0);
}

TEST_F(DevmodeMerge, RecordBelongsToPrinterByNameOrModel) {
  // The device name differs from the model name here, so each match below can come from one of
  // them only.
  std::vector<BYTE> settings = MakeRecord(u"Office Printer");
  EXPECT_EQ(IsDevmodeForPrinter(Dm(settings), u"office PRINTER"), 1);
  // The whole name must match, not just its start.
  EXPECT_EQ(IsDevmodeForPrinter(Dm(settings), u"Office Printer 2"), 0);
  EXPECT_EQ(IsDevmodeForPrinter(Dm(settings), u"Sample Office 6000"), 1);
  EXPECT_EQ(IsDevmodeForPrinter(Dm(settings), u"sample office 6000"), 0);  // exact for the model
  EXPECT_EQ(IsDevmodeForPrinter(Dm(settings), nullptr), 0);

  // 40 characters do not fit the 32 of dmDeviceName, so the full name is reached through
  // LongPrinterName.
  std::u16string longName(40, u'x');
  std::vector<WCHAR> block(longName.begin(), longName.end());
  block.push_back(0);
  Dm(settings)->LongPrinterName = block.data();
  EXPECT_EQ(IsDevmodeForPrinter(Dm(settings), std::u16string(40, u'X').c_str()), 1);
  // Once a long name is present it takes the place of the device name, which matched before.
  EXPECT_EQ(IsDevmodeForPrinter(Dm(settings), u"Office Printer"), 0);
  // The text belongs to the local vector, so the record must not keep its address.
  Dm(settings)->LongPrinterName = nullptr;
}

// ---- the whole merge against the printer's stored settings ----

TEST_F(DevmodeMerge, MergeTakesPublicAndPrivatePartsOfOwnRecord) {
  std::vector<BYTE> stored = MakeRecord();
  MakePrinter(&stored);
  std::vector<BYTE> caller = MakeRecord();
  DriverDevmode* c = Dm(caller);
  // These values differ from the stored record, so each of them found after the merge came from
  // the caller.
  c->Public.dmCopies = 3;
  c->Public.dmPaperSize = 9;
  c->Public.dmPrintQuality = 600;
  c->Public.dmYResolution = 600;
  c->LanguageWord = 0x8004;
  c->LayoutOptionBits = 0x5;
  c->SizeSlots.Width[1] = 7200;
  // The first plug-in byte. MakeRecord put 744 cut to a byte there, 0xE8, so 0xAB is a real
  // change.
  caller[744] = 0xAB;
  // Without new sums the changed blocks would be skipped, as
  // SpoiledBlockZeroIsSkippedWhileTheRestComes shows.
  UpdateDevmodeChecksums(c);

  DriverDevmode* merged = MergeDevmode(&c->Public, printer_, kPrinter, 2, nullptr);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->Public.dmCopies, 3);
  EXPECT_EQ(merged->LanguageWord, 0x8004);
  EXPECT_EQ(merged->LayoutOptionBits, 0x5);
  EXPECT_EQ(merged->SizeSlots.Width[1], 7200);
  EXPECT_EQ(reinterpret_cast<BYTE*>(merged)[744], 0xAB);
  // The pointer must lead into the merged record itself; the caller's address would die with the
  // caller's record.
  EXPECT_EQ(merged->PluginData, reinterpret_cast<BYTE*>(merged) + 744);
  EXPECT_EQ(merged->PrinterHandle, printer_);
  // 600 by 600 is the second pair and A4 the second paper, so both indices are 1, and the feed is
  // A4's -1.
  EXPECT_EQ(merged->ResolutionIndex, 1);
  EXPECT_EQ(merged->PaperIndex, 1);
  EXPECT_EQ(merged->PaperFeedValue, -1);
  // The merge has to renew the checksums too, or its own result would be refused as input to a
  // later one.
  EXPECT_EQ(IsOwnPrivateDevmode(merged, kModel, GetDevmodeDriverVersion()), 1);
  // The merged record is a new one that the caller of MergeDevmode owns and has to free.
  FreeDevmodeCopy(merged);
}

// The indices of a merged record of this driver name the paper and slot its
// public part names, in the model's lists.
TEST_F(DevmodeMerge, MergedRecordKeepsValidPaperAndSlotIndex) {
  // The expected positions follow the model's lists: paper 256 is third, index 2, and bin 7 is
  // first, index 0.
  const struct {
    SHORT paper, bin;
    WORD paperIndex, slotIndex;
  } cases[] = {{9, 15, 1, 1}, {256, 7, 2, 0}, {1, 15, 0, 1}};
  std::vector<BYTE> stored = MakeRecord();
  MakePrinter(&stored);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    std::vector<BYTE> caller = MakeRecord();
    Dm(caller)->Public.dmPaperSize = c.paper;
    Dm(caller)->Public.dmDefaultSource = c.bin;
    // The caller's own indices are stale: the merge works them out anew.
    Dm(caller)->PaperIndex = 7;
    Dm(caller)->InputSlotIndex = 7;
    // The stale indices are part of a summed block, so the sums are renewed to have that block
    // accepted and its indices really overwritten.
    UpdateDevmodeChecksums(Dm(caller));
    DriverDevmode* merged = MergeDevmode(&Dm(caller)->Public, printer_, kPrinter, 2, nullptr);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->Public.dmPaperSize, c.paper);
    EXPECT_EQ(merged->Public.dmDefaultSource, c.bin);
    EXPECT_EQ(merged->PaperIndex, c.paperIndex);
    EXPECT_EQ(merged->InputSlotIndex, c.slotIndex);
    FreeDevmodeCopy(merged);
  }
}

// A record whose public part is not this version's size is read no further:
// its private part is not taken, even with a matching private header.
TEST_F(DevmodeMerge, PrivatePartNeedsAPublicPartOfThisVersion) {
  std::vector<BYTE> stored = MakeRecord();
  MakePrinter(&stored);
  std::vector<BYTE> caller = MakeRecord();
  Dm(caller)->LayoutOptionBits = 0x5;
  // The sums are right at this point, so only the public size changed below can keep the private
  // part out.
  UpdateDevmodeChecksums(Dm(caller));
  // The same bytes, but the public part claims 212 bytes and the private
  // part 8 more, so the record's extent is unchanged.
  Dm(caller)->Public.dmSize = 212;
  // The extent is the same either way: 220 + 540 and 212 + 548 both give 760.
  Dm(caller)->Public.dmDriverExtra = static_cast<WORD>(Dm(caller)->Public.dmDriverExtra + 8);
  DriverDevmode* merged = MergeDevmode(&Dm(caller)->Public, printer_, kPrinter, 2, nullptr);
  ASSERT_NE(merged, nullptr);
  // 0x5 here would mean that the private part was read at the usual place in spite of the wrong
  // public size.
  EXPECT_EQ(merged->LayoutOptionBits, Dm(stored)->LayoutOptionBits);
  FreeDevmodeCopy(merged);
}

TEST_F(DevmodeMerge, SpoiledBlockZeroIsSkippedWhileTheRestComes) {
  std::vector<BYTE> stored = MakeRecord();
  MakePrinter(&stored);
  std::vector<BYTE> caller = MakeRecord();
  DriverDevmode* c = Dm(caller);
  c->LayoutOptionBits = 0x5;
  caller[744] = 0xAB;
  UpdateDevmodeChecksums(c);
  // The sum no longer fits, and the block has to be refused as a whole: the new value must not
  // arrive.
  c->FontMode = 3;  // after the checksums: block 0 no longer matches

  DriverDevmode* merged = MergeDevmode(&c->Public, printer_, kPrinter, 2, nullptr);
  ASSERT_NE(merged, nullptr);
  // Blocks are judged one by one. The stored value stays for the spoiled block, while the layout
  // bits and the plug-in byte, which lie in other blocks, still come from the caller.
  EXPECT_EQ(merged->FontMode, Dm(stored)->FontMode);
  EXPECT_EQ(merged->LayoutOptionBits, 0x5);
  EXPECT_EQ(reinterpret_cast<BYTE*>(merged)[744], 0xAB);
  FreeDevmodeCopy(merged);
}

TEST_F(DevmodeMerge, KindOneAndForeignRecordsMergeThePublicPartOnly) {
  std::vector<BYTE> stored = MakeRecord();
  MakePrinter(&stored);
  for (int kind : {1, 2}) {
    // Two ways to the same result: kind 1 with a record of the right model, and kind 2 with a
    // record of another one.
    std::vector<BYTE> caller = MakeRecord(kPrinter, kind == 1 ? kModel : "Other Model");
    DriverDevmode* c = Dm(caller);
    c->Public.dmCopies = 4;
    c->LanguageWord = 0x8004;
    // A4 would lead to paper index 1 if the indices were worked out, so the check below can tell
    // that they were not.
    c->Public.dmPaperSize = 9;
    UpdateDevmodeChecksums(c);
    DriverDevmode* merged = MergeDevmode(&c->Public, printer_, kPrinter, kind, nullptr);
    ASSERT_NE(merged, nullptr) << kind;
    EXPECT_EQ(merged->Public.dmCopies, 4) << kind;
    // 4 is the stored value; the caller's 0x8004 is in the private part, which is not taken here.
    EXPECT_EQ(merged->LanguageWord, 4) << kind;
    EXPECT_EQ(merged->PaperIndex, Dm(stored)->PaperIndex) << kind;  // no index update
    FreeDevmodeCopy(merged);
  }
}

TEST_F(DevmodeMerge, MergeFailures) {
  std::vector<BYTE> stored = MakeRecord();
  MakePrinter(&stored);
  std::vector<BYTE> caller = MakeRecord();
  // The settings are the handle's printer's, not the named one's: a caller's
  // record is refused.
  EXPECT_EQ(MergeDevmode(&Dm(caller)->Public, printer_, u"Another Printer", 2, nullptr), nullptr);
  // Without a caller's record the call succeeds, so the refusal above is due to the name and not
  // to the printer or its settings.
  DriverDevmode* plain = MergeDevmode(nullptr, printer_, kPrinter, 2, nullptr);
  ASSERT_NE(plain, nullptr);
  FreeDevmodeCopy(plain);
  // Kinds 1 and 2 are accepted. The numbers on either side of them fail even when there is nothing
  // to merge.
  EXPECT_EQ(MergeDevmode(nullptr, printer_, kPrinter, 3, nullptr), nullptr);
  EXPECT_EQ(MergeDevmode(nullptr, printer_, kPrinter, 0, nullptr), nullptr);
}

TEST_F(DevmodeMerge, NoStoredSettingsNoMerge) {
  // The printer opens normally but has no stored record, and there is nothing to merge into. The
  // caller's complete record does not take its place, and a call without one fails as well.
  MakePrinter(nullptr);
  std::vector<BYTE> caller = MakeRecord();
  EXPECT_EQ(MergeDevmode(&Dm(caller)->Public, printer_, kPrinter, 2, nullptr), nullptr);
  EXPECT_EQ(MergeDevmode(nullptr, printer_, kPrinter, 1, nullptr), nullptr);
}

}  // namespace
