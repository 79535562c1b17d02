// Setting identifiers 9 to 118 on the sample model's compiled description.
// Every set case compares the whole record image before and after, so each
// byte a setter changes is named by the case and every other byte is checked
// to be as it was. Expected values are worked out from samples/SO6000.PDD
// (lengths in 1/720 inch; 0.1 mm = length x 254 / 720).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "library/compiled/description_data.h"
#include "library/settings/setting_access.h"
#include "lifecycle/support/process_description.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"

namespace {

namespace A = BddArrayIndex;
namespace fs = std::filesystem;
using desctest::DescriptionFile;
using desctest::ProcessDescription;

#ifndef BYVAL
// Turns a record field into a temporary copy of its own type. gtest's comparison macros take their
// arguments by reference, and a reference cannot be bound to a member of a packed structure, so a
// field goes through this before it reaches EXPECT_EQ directly.
#define BYVAL(field) (static_cast<std::remove_cvref_t<decltype(field)>>(field))
#endif

// The answer of all one bits, which is -1 seen as a signed number. Both tables use it where an
// identifier has no value to give or a set is turned down with something other than 0.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Sample paper indices.
enum : int { kA4 = 0, kLetter = 1, kLegal = 2, kA3 = 6, kAlias = 11, kCustom = 12, kPapers = 15 };

// A record of this driver with every private byte set to a pattern, so a
// setter that writes a byte it should not is seen; the run-time block is
// cleared but for the attached description.
std::unique_ptr<DriverDevmode> NewRecord(HGLOBAL description) {
  // The order of the steps counts: the pattern covers the whole record, the run-time block is then
  // cleared, and the named fields come last because they would be overwritten by either fill.
  auto record = std::make_unique<DriverDevmode>();
  auto* bytes = reinterpret_cast<uint8_t*>(record.get());
  // The step of 13 is odd, so 256 bytes in a row are all different: 0x5B, 0x68, 0x75 and so on. A
  // byte copied from a neighbour therefore shows up, and two adjacent bytes can never both be
  // zero, which keeps untouched multi-byte fields nonzero.
  for (size_t i = 0; i < sizeof(DriverDevmode); ++i) bytes[i] = static_cast<uint8_t>(0x5B + i * 13);
  // Clears from the start of Block3Header up to, but not including, EndHeader. Pointers and
  // handles such as OwnerContext must be null unless a test sets them, because pattern bytes would
  // look like a real address.
  std::memset(bytes + offsetof(DriverDevmode, Block3Header), 0,
              offsetof(DriverDevmode, EndHeader) - offsetof(DriverDevmode, Block3Header));
  // The two public sizes add up to DriverDevmodeSize, and PrivateSize below repeats that total. A
  // record that breaks one of the three is refused, as
  // ForeignOrShortRecordsAreRefusedWithoutATouch checks, so each of them must be right here.
  record->Public.dmSize = 220;
  record->Public.dmDriverExtra = DriverDevmodeSize - 220;
  record->PrivateSize = DriverDevmodeSize;
  // The record only borrows this handle. The fixture's ProcessDescription stands for the block,
  // and nothing here frees it when the record goes.
  record->DescriptionHandle = description;
  // From here on the fields that the setters use as input get known values, since the pattern
  // would give indexes far outside the sample's lists. A4 portrait with the first resolution and
  // bin is what a table row without a prepare step starts from.
  record->Public.dmOrientation = 1;
  record->OrientationBits = 0;
  record->PaperIndex = kA4;
  record->ResolutionIndex = 0;
  record->OutputBinIndex = 0;
  record->FontMode = 0;
  // The colour screening rows rely on this word. The monochrome rows replace it with 0x0004, which
  // drops the high bits and keeps the low ones, and then get another set of allowed values.
  record->LanguageWord = 0xA004;
  record->FeatureFlags = 0;
  return record;
}

// Takes the raw bytes, padding included. For this reason the tests copy records with memcpy: a
// structure assignment need not carry padding over, and the comparison would then report bytes
// that no setter touched.
std::vector<uint8_t> Image(const DriverDevmode& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return {bytes, bytes + sizeof record};
}

// Every byte that differs, by offset.
void ExpectImage(const DriverDevmode& actual, const DriverDevmode& expected,
                 const std::string& what) {
  // Compares in bytes and not by field, so a write that spills into a neighbouring field is caught
  // even if the case does not name that field.
  const std::vector<uint8_t> a = Image(actual), e = Image(expected);
  // ADD_FAILURE does not stop the loop, so one run lists the full set of wrong bytes. The unary
  // plus turns a byte into an int, without which the stream would print it as a character; the
  // offset is written before std::hex and stays decimal.
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != e[i])
      ADD_FAILURE() << what << ": byte " << i << " is 0x" << std::hex << +a[i] << ", expected 0x"
                    << +e[i];
}

// ---- description edits ----

BddHeader* LockedDescription() {
  // The pointer is good until UnlockDescription, so each successful call needs its partner.
  // Callers check for null before they use it.
  return LockDescriptionData(ProcessDescriptionBlock());
}
// Takes the block from ProcessDescriptionBlock again rather than from the caller, so the process
// block must not be exchanged between lock and unlock.
void UnlockDescription() {
  UnlockDescriptionData(ProcessDescriptionBlock());
}

// Overwrites sizeof(value) bytes of element i in array k, starting `at` bytes into the element. T
// decides how much is written, so callers name it: PutElement<uint16_t>(h, A::PaperIds, kA3, 258)
// writes two bytes, where a plain 258 would be taken as an int and write four. The function
// returns void because gtest's ASSERT macros need that.
template <typename T>
void PutElement(BddHeader& h, int k, int i, const T& value, size_t at = 0) {
  // The header holds a handle for each array and not a pointer, so the array's own memory has to
  // be locked as well, even though the header is already locked by the caller.
  BddArray& array = h.Arrays[k];
  auto* data = static_cast<uint8_t*>(GlobalLock(array.Handle));
  ASSERT_NE(data, nullptr);
  // The limit is the size of the whole array. With two-byte elements, element 6 would start at
  // byte 12 and need at least 14 bytes in total.
  ASSERT_LE(static_cast<size_t>(i) * array.ElementSize + at + sizeof value,
            static_cast<size_t>(array.TotalBytes));
  // memcpy puts no alignment demand on the target, which matters because `at` may point anywhere
  // inside an element.
  std::memcpy(data + static_cast<size_t>(i) * array.ElementSize + at, &value, sizeof value);
  GlobalUnlock(array.Handle);
}

// A field of paper record `slot` of array 2 (portrait 0..count-1, landscape
// count..2*count-1).
void PutPaperInt(BddHeader& h, int slot, size_t at, int32_t value) {
  // `at` is an offset within a PaperRecord, normally from offsetof. The stride is
  // sizeof(PaperRecord) and not the array's ElementSize as in PutElement, so that the slot counts
  // single records through both halves of the array.
  BddArray& array = h.Arrays[A::PaperRecords];
  auto* data = static_cast<uint8_t*>(GlobalLock(array.Handle));
  ASSERT_NE(data, nullptr);
  // In the sample with its 15 papers, A3's portrait record is slot 6 and its landscape record slot
  // 15 + 6 = 21.
  const size_t offset = static_cast<size_t>(slot) * sizeof(PaperRecord) + at;
  ASSERT_LE(offset + sizeof value, static_cast<size_t>(array.TotalBytes));
  std::memcpy(data + offset, &value, sizeof value);
  GlobalUnlock(array.Handle);
}

// Runs one change on the compiled description while its header is locked. The change lasts until
// the process block is compiled again, so tests compile first, edit second and use the record
// last. A null edit leaves the description as compiled. A failed ASSERT returns from this helper
// and marks the test as failed, but the caller goes on.
void EditDescription(void (*edit)(BddHeader&)) {
  if (edit == nullptr) return;
  BddHeader* h = LockedDescription();
  ASSERT_NE(h, nullptr);
  edit(*h);
  UnlockDescription();
}

using Edit = void (*)(DriverDevmode&);
using DescriptionEdit = void (*)(BddHeader&);

// Takes the description away from the record alone; the process block stays compiled. The rows
// that also edit the header, such as 69 with LanguageId 7, show that the setting is then answered
// without a look at that block.
void NoDescription(DriverDevmode& r) {
  r.DescriptionHandle = nullptr;
}
// Sets the count to zero and leaves the array's memory alone. With no colour maps, 24 to 26 work
// on the built-in modes, where 0 and 7 are accepted and -1 and 8 are refused; with maps present
// the same identifiers answer kNone.
void NoColorMaps(BddHeader& h) {
  h.Arrays[A::ColorMapDisplayNames].Count = 0;
}
// Leaves the monochrome screening setters with an empty list, for which 0 is still accepted and 1
// is not.
void NoDriverDithers(BddHeader& h) {
  h.Arrays[A::DitherIds].Count = 0;
}

// Each test has its own spooler state (the watermark tests install a printer
// with the scriptable test plug-in) and the sample model in the process block.
class SettingIdsLow : public ::testing::Test {
 protected:
  // ASSERT is used so that no test body runs on a spooler state or a description that could not be
  // made.
  void SetUp() override {
    ASSERT_TRUE(state_.Ok());
    ASSERT_TRUE(description_.compiled());
  }
  // gtest calls this before it destroys the fixture's members, so the plug-in is unloaded while
  // the spooler state it was copied into still exists. Tests that did not call InstallPlugin have
  // a null module and skip the call.
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // Asks for the block's handle at the moment of the call. Tests that compile another description
  // do so first and make their record afterwards.
  std::unique_ptr<DriverDevmode> Record() { return NewRecord(description_.block()); }

  // Printer "P" with the full test plug-in as its module.
  void InstallPlugin() {
    // Builds the driver directory by hand: a description file, a printer that points to it, and
    // the plug-in library under the same base name beside it. It can run once per test, since
    // copy_file fails when its target is already there.
    const std::string driverDir = PrinterDriverDirectory();
    ASSERT_FALSE(driverDir.empty());
    fs::create_directories(driverDir + "/3");
    const std::string pdd = driverDir + "/3/MODEL.PDD";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the printer is added. This one line is not the description under test; that one comes
    // from CompileIntoProcessBlock.
    std::ofstream(pdd) << "*PDD-KVN: 1.0\n";
    // Widens the path one char at a time, which gives the right UTF-16 text for ASCII paths.
    const std::u16string data(pdd.begin(), pdd.end());
    ASSERT_TRUE(AddTestPrinter(u"P", data.c_str()));
    const std::string dll = driverDir + "/3/MODEL.DLL";
    fs::copy_file(std::string(DRV_BUILD_DIR) + "/tests/fixtures/plugin/FULLPLUG.DLL", dll);
    const std::u16string wideDll(dll.begin(), dll.end());
    // Loads the copy in the driver directory and not the one in the build tree. The script and the
    // log live in the loaded module, so the test has to talk to the same module that the settings
    // code calls for printer "P".
    module_ = LoadLibraryW(wideDll.c_str());
    ASSERT_NE(module_, nullptr);
    // The three exports are the test's side of the plug-in: one scripts an answer, one returns the
    // calls seen so far as text, and one starts afresh.
    answers_ = reinterpret_cast<void (*)(const char*, const char*)>(
        GetProcAddress(module_, "TestPluginAnswers"));
    log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(module_, "TestPluginLog"));
    reset_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "TestPluginReset"));
    // Also proves early that the export was found: a null pointer would stop the test here and not
    // halfway through a case.
    reset_();
  }

  // A record of printer "P" on the description in the process block.
  std::unique_ptr<DriverDevmode> PluginRecord() {
    // Starts from the normal record and changes what the plug-in calls depend on. The name must be
    // cleared first, because the pattern would otherwise follow the "P" without a terminating
    // zero.
    auto record = Record();
    std::memset(record->Public.dmDeviceName, 0, sizeof record->Public.dmDeviceName);
    record->Public.dmDeviceName[0] = u'P';
    // Both session values appear in the plug-in's log, so they are set to 0 to match the expected
    // "session=0 saved=0".
    record->PluginSession = 0;
    record->SavedPluginSession = 0;
    return record;
  }

  ProcessDescription description_;
  TempSpoolerState state_;  // after the description: made after it, gone before it
  // Null until InstallPlugin has loaded the library; TearDown decides by it whether there is
  // something to free.
  HMODULE module_ = nullptr;
  // Arguments are the name of a plug-in function and the answer it shall give, as in
  // answers_("OEM_GetWmarkParamsEx", "0").
  void (*answers_)(const char*, const char*) = nullptr;
  const char* (*log_)() = nullptr;
  void (*reset_)() = nullptr;
};

// ---- sets ----

struct SetCase {
  // Begins with the identifier and goes into the trace, so a failing byte can be tied to its row.
  const char* name;
  uint32_t id;
  int32_t value;
  // Runs before the expected image is copied, so what it changes is part of both records and does
  // not have to be repeated in `expect`.
  Edit prepare;           // the starting record (null: the base record)
  DescriptionEdit model;  // a change to the description first (null: none)
  // The value SetLowSetting returns, which has no single meaning across identifiers. Mostly 1 is
  // stored and 0 refused, but 49 answers the duplex value itself, 73 answers the stored byte, and
  // some refusals answer kNone.
  uint32_t result;
  // Applied to a copy of the prepared record, so it names the changes alone. A null here together
  // with a result of 1 means that the set was accepted and still changed nothing, as for 67 with
  // 0.
  Edit expect;  // the record after the set (null: unchanged)
};

// Rows do not build on each other, since the test compiles the description and makes the record
// anew for each one. The lambdas capture nothing and so convert to plain function pointers. Many
// rows test how a 32-bit value is narrowed: 65537 for the copies becomes 1 and is stored, while
// 32768 becomes -32768 as a signed 16-bit number and is refused. Others prepare neighbouring bits,
// so that a setter which writes the whole word instead of its own bits is noticed.
const SetCase kSetCases[] = {
    // Paper selection.
    {"10 n = paper count", 10, kPapers, nullptr, nullptr, 0, nullptr},
    {"10 negative", 10, -1, nullptr, nullptr, 0, nullptr},
    {"10 without description", 10, kLetter, NoDescription, nullptr, 0, nullptr},
    {"10 a spooler form clears the size bits", 10, kLetter,
     [](DriverDevmode& r) { r.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH; }, nullptr, 1,
     [](DriverDevmode& r) {
       // Letter has a standard paper number, 2, so the size is told by that number alone. The
       // width and length bits are switched on beforehand to make their removal visible.
       r.Public.dmPaperSize = 2;
       r.PaperIndex = kLetter;
       r.PaperFeedValue = 1;
       r.Public.dmFields &= ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
     }},
    {"10 custom size fills both zero custom fields and nothing around them", 10, kCustom,
     [](DriverDevmode& r) {
       // Zero means that no custom size has been chosen yet, and the setter then takes the model's
       // default. The two bits are cleared so that setting them shows in the image.
       r.CustomWidth = 0;
       r.CustomHeight = 0;
       r.Public.dmFields &= ~(DM_PAPERWIDTH | DM_PAPERLENGTH);
     },
     nullptr, 1,
     [](DriverDevmode& r) {
       // 256 is DMPAPER_USER, the Windows number for a user-defined size.
       r.Public.dmPaperSize = 256;
       r.PaperIndex = kCustom;
       r.PaperFeedValue = 0;
       // The model's default of 612 x 792 points in units of 1/720 inch, thus ten times each
       // number. In tenths of a millimetre the width is 6120 x 254 / 720 = 2159 and the length
       // 7920 x 254 / 720 = 2794, both without a remainder.
       r.CustomWidth = 6120;
       r.CustomHeight = 7920;
       r.Public.dmPaperWidth = 2159;
       r.Public.dmPaperLength = 2794;
       r.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
     }},
    {"10 custom size keeps a nonzero custom height", 10, kCustom,
     [](DriverDevmode& r) {
       r.CustomWidth = 0;
       // Width and height are filled independently: the zero width gets the default, while this
       // height is already a choice of the user and stays.
       r.CustomHeight = 5000;
     },
     nullptr, 1,
     [](DriverDevmode& r) {
       r.Public.dmPaperSize = 256;
       r.PaperIndex = kCustom;
       r.PaperFeedValue = 0;
       r.CustomWidth = 6120;
       r.Public.dmPaperWidth = 2159;
       // 5000 x 254 / 720 is 1763.9. The conversion cuts the fraction off and does not round, so
       // 1764 would be wrong.
       r.Public.dmPaperLength = 1763;
       r.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
     }},
    {"10 id 256 on a plain paper takes both sizes from the custom paper's record", 10, kCustom,
     [](DriverDevmode& r) {
       r.CustomWidth = 0;
       // Nonzero, and yet replaced in this row. Once the model names another paper as its custom
       // page, index 12 no longer counts as the custom size itself, and the rule that keeps a
       // nonzero height does not apply.
       r.CustomHeight = 5000;
     },
     [](BddHeader& h) { h.CustomPage.PaperIndex = kLetter; }, 1,
     [](DriverDevmode& r) {
       r.Public.dmPaperSize = 256;
       r.PaperIndex = kCustom;
       r.PaperFeedValue = 0;
       // Both numbers are Letter's, 8.5 x 11 inches, because the model edit made Letter the custom
       // page. They happen to equal the default custom size; the overwritten height of 5000 is
       // what tells this path from the previous one.
       r.CustomWidth = 6120;
       r.CustomHeight = 7920;
       r.Public.dmPaperWidth = 2159;
       r.Public.dmPaperLength = 2794;
       r.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
     }},
    {"10 id 256 without a custom paper clears both sizes", 10, kCustom,
     [](DriverDevmode& r) {
       r.CustomWidth = 0;
       // A nonzero start value makes it visible that the height is cleared and not merely left at
       // zero.
       r.CustomHeight = 5000;
     },
     [](BddHeader& h) { h.CustomPage.PaperIndex = -1; }, 1,
     [](DriverDevmode& r) {
       // The set still counts as done: the paper is selected, both size bits are on and the answer
       // is 1, only with sizes of zero. The row after this one differs in that its custom page
       // index, 99, lies past the 15 papers; there the set is refused and the record stays as it
       // was.
       r.Public.dmPaperSize = 256;
       r.PaperIndex = kCustom;
       r.PaperFeedValue = 0;
       r.CustomWidth = 0;
       r.CustomHeight = 0;
       r.Public.dmPaperWidth = 0;
       r.Public.dmPaperLength = 0;
       r.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
     }},
    {"10 custom size that cannot be determined changes nothing", 10, kCustom,
     [](DriverDevmode& r) { r.CustomWidth = 0; }, [](BddHeader& h) { h.CustomPage.PaperIndex = 99; },
     0, nullptr},
    {"10 the alias takes the custom size and names the form", 10, kAlias,
     [](DriverDevmode& r) {
       // Both sizes are nonzero and inside the model's limits, so they are kept and merely
       // converted.
       r.CustomWidth = 7000;
       r.CustomHeight = 8000;
       // Fills the name with characters other than zero, so that leftovers behind the new name
       // would be seen.
       std::memset(r.Public.dmFormName, 0x41, sizeof r.Public.dmFormName);
     },
     nullptr, 1,
     [](DriverDevmode& r) {
       // The alias has the number 257, not 256, but it is served by the same custom fields.
       r.Public.dmPaperSize = 257;
       r.PaperIndex = kAlias;
       r.PaperFeedValue = 0;
       // 7000 x 254 / 720 = 2469.4 and 8000 x 254 / 720 = 2822.2, both cut to whole tenths of a
       // millimetre.
       r.Public.dmPaperWidth = 2469;
       r.Public.dmPaperLength = 2822;
       r.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
       const std::u16string name = u"User-Defined Size";
       // The name has 17 characters, 34 bytes. Clearing the field first supplies the terminating
       // zero and states that the setter leaves zeros in the rest of the field.
       std::memset(r.Public.dmFormName, 0, sizeof r.Public.dmFormName);
       std::memcpy(r.Public.dmFormName, name.data(), name.size() * 2);
     }},
    {"10 a size without a spooler form takes the landscape record", 10, kA3,
     [](DriverDevmode& r) { r.Public.dmOrientation = 2; },
     [](BddHeader& h) {
       // A3 gets a number that belongs to no spooler form, which sends the setter to the
       // description's own paper record for the size and the name.
       PutElement<uint16_t>(h, A::PaperIds, kA3, 258);
       // A3's landscape record gets a width of its own.
       PutPaperInt(h, kPapers + kA3, offsetof(PaperRecord, Width), 9000);
     },
     1,
     [](DriverDevmode& r) {
       r.Public.dmPaperSize = 258;
       r.PaperIndex = kA3;
       r.PaperFeedValue = 0;
       r.Public.dmPaperWidth = 3175;   // 9000 x 254 / 720
       // The height was not edited, so this also shows that width and length are taken from the
       // landscape record as they stand and are not swapped for the orientation.
       r.Public.dmPaperLength = 4200;  // 11906 x 254 / 720
       r.Public.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
       // With no spooler form to supply a name, the paper's display name from the description is
       // used.
       const std::u16string name = u"A3 297 x 420 mm";
       std::memset(r.Public.dmFormName, 0, sizeof r.Public.dmFormName);
       std::memcpy(r.Public.dmFormName, name.data(), name.size() * 2);
     }},

    // List selections.
    {"17 low 16 bits without a list test", 17, 0x10009, nullptr, nullptr, 1,
     [](DriverDevmode& r) { r.MediaTypeIndex = 9; }},
    {"17 without description", 17, 1, NoDescription, nullptr, 0, nullptr},
    {"18 slot with its bin code", 18, 4, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // The index is kept for the driver and the matching bin code goes into the public field.
       // Index 4 is the last of the five slots; the next row tries 5 and is refused.
       r.InputSlotIndex = 4;
       r.Public.dmDefaultSource = 256;
     }},
    {"18 beyond the slots", 18, 5, nullptr, nullptr, 0, nullptr},
    {"18 negative", 18, -1, nullptr, nullptr, 0, nullptr},
    {"19 low 16 bits", 19, 0x20003, nullptr, nullptr, 1, [](DriverDevmode& r) { r.OutputBinIndex = 3; }},
    {"20 resolution and both dpi", 20, 2, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // One index sets three fields: the choice itself and the horizontal and vertical dpi of
       // that entry, here 1200 x 600. Identifiers 112 and 113 read the same pair from the
       // description.
       r.ResolutionIndex = 2;
       r.Public.dmPrintQuality = 1200;
       r.Public.dmYResolution = 600;
     }},
    {"20 beyond the resolutions", 20, 3, nullptr, nullptr, 0, nullptr},

    // Copies and orientation.
    {"21 65537 stores 1", 21, 65537, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Public.dmCopies = 1; }},
    {"21 32768 is negative", 21, 32768, nullptr, nullptr, 0, nullptr},
    {"21 zero", 21, 0, nullptr, nullptr, 0, nullptr},
    {"22 portrait", 22, 0, [](DriverDevmode& r) { r.OrientationBits = 0xFF; }, nullptr, 1,
     [](DriverDevmode& r) {
       // The value of 22 is built from two facts: 0 and 1 are portrait and landscape, and adding 2
       // turns the page. OrientationBits stores them the other way round, with bit 1 for landscape
       // and bit 0 for turned. It starts at 0xFF here to show that the whole byte is replaced.
       r.Public.dmOrientation = 1;
       r.OrientationBits = 0;
     }},
    {"22 landscape", 22, 1, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // Landscape is written in two places that must agree: dmOrientation 2 for other programs
       // and bit 1 in the private byte.
       r.Public.dmOrientation = 2;
       r.OrientationBits = 2;
     }},
    {"22 portrait turned", 22, 2, nullptr, nullptr, 1, [](DriverDevmode& r) { r.OrientationBits = 1; }},
    {"22 landscape turned", 22, 3, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // 3 is landscape (2) plus turned (1).
       r.Public.dmOrientation = 2;
       r.OrientationBits = 3;
     }},
    {"22 4 stores portrait unturned", 22, 4,
     [](DriverDevmode& r) {
       // Starts from landscape turned, as the base record is already portrait and would hide the
       // change.
       r.Public.dmOrientation = 2;
       r.OrientationBits = 3;
     },
     nullptr, 0,
     [](DriverDevmode& r) {
       // The answer is 0, as for a refused value, yet the record does change. A caller cannot take
       // 0 from this identifier to mean that nothing was written.
       r.Public.dmOrientation = 1;
       r.OrientationBits = 0;
     }},
    {"23 18", 23, 18, nullptr, nullptr, 1, [](DriverDevmode& r) { r.HalftonePatternCode = 18; }},
    {"23 19", 23, 19, nullptr, nullptr, 0, nullptr},

    // Colour records: kind 0 is ColorSettings[1], kind 2 ColorSettings[3].
    {"24 with colour maps", 24, 3, nullptr, nullptr, kNone, nullptr},
    {"24 built-in mode 7", 24, 7, nullptr, NoColorMaps, 1,
     [](DriverDevmode& r) { r.ColorSettings[1].ColorOption = 7; }},
    {"26 built-in mode 8", 26, 8, nullptr, NoColorMaps, 0, nullptr},
    {"25 built-in mode -1", 25, -1, nullptr, NoColorMaps, 0, nullptr},
    {"25 built-in mode 0", 25, 0, nullptr, NoColorMaps, 1,
     [](DriverDevmode& r) { r.ColorSettings[2].ColorOption = 0; }},
    {"28 colour screening 4", 28, 4, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // 28 to 30 choose the screening of ColorSettings[1] to [3], and 108 and 109 reach the same
       // fields as 29 and 30. Besides the option itself, the low four bits of ModeWord are set,
       // here to 10, and the upper twelve are kept. On a colour record 4 is accepted and 5 is not.
       r.ColorSettings[1].ScreenOption = 4;
       r.ColorSettings[1].ModeWord = static_cast<WORD>((r.ColorSettings[1].ModeWord & 0xFFF0) | 10);
     }},
    {"28 colour screening 5", 28, 5, nullptr, nullptr, 0, nullptr},
    {"30 monochrome driver dither 5", 30, 5, [](DriverDevmode& r) { r.LanguageWord = 0x0004; },
     nullptr, 1,
     [](DriverDevmode& r) {
       // On a monochrome record the option is an index into the driver's dithers, 0 to 5 in the
       // sample, and the low four bits of ModeWord become 5 instead of 10.
       r.ColorSettings[3].ScreenOption = 5;
       r.ColorSettings[3].ModeWord = static_cast<WORD>((r.ColorSettings[3].ModeWord & 0xFFF0) | 5);
     }},
    {"30 monochrome beyond the dithers", 30, 6, [](DriverDevmode& r) { r.LanguageWord = 0x0004; },
     nullptr, 0, nullptr},
    {"30 monochrome negative", 30, -1, [](DriverDevmode& r) { r.LanguageWord = 0x0004; }, nullptr,
     0, nullptr},
    {"108 monochrome without dithers takes 0", 108, 0, [](DriverDevmode& r) { r.LanguageWord = 4; },
     NoDriverDithers, 1,
     [](DriverDevmode& r) {
       // The mode bits are 5 here too, so an empty dither list changes which options are accepted
       // but not how the choice is recorded.
       r.ColorSettings[2].ScreenOption = 0;
       r.ColorSettings[2].ModeWord = static_cast<WORD>((r.ColorSettings[2].ModeWord & 0xFFF0) | 5);
     }},
    {"108 monochrome without dithers refuses 1", 108, 1, [](DriverDevmode& r) { r.LanguageWord = 4; },
     NoDriverDithers, 0, nullptr},
    {"31 101", 31, 101, nullptr, nullptr, 0, nullptr},
    {"31 -100 stores 0", 31, -100, nullptr, nullptr, 1,
     [](DriverDevmode& r) { r.ColorSettings[1].AdjustA = 0; }},
    {"36 100 stores 200", 36, 100, nullptr, nullptr, 1,
     [](DriverDevmode& r) { r.ColorSettings[3].AdjustB = 200; }},

    // Plain fields and bit groups.
    {"40 any value", 40, -7, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Setting40 = 0xFFFFFFF9u; }},
    {"41 4000", 41, 4000, nullptr, nullptr, 1, [](DriverDevmode& r) { r.GrayCurve = 4000; }},
    {"41 4001", 41, 4001, nullptr, nullptr, 0, nullptr},
    {"42 a mapping code", 42, 4, nullptr, nullptr, 1, [](DriverDevmode& r) { r.FontMode = 4; }},
    {"42 5", 42, 5, nullptr, nullptr, 0, nullptr},
    {"42 a code no mapping has", 42, 3, nullptr,
     [](BddHeader& h) { PutElement<uint16_t>(h, A::FontMappingCodes, 4, 9); }, 0, nullptr},
    {"43 3", 43, 3, nullptr, nullptr, 0, nullptr},
    {"43 16 keeps the frame bit", 43, 16, [](DriverDevmode& r) { r.NupSetting = 0xC1; }, nullptr, 1,
     [](DriverDevmode& r) { r.NupSetting = 0xD0; }},
    {"44 nonzero sets the frames", 44, 5, [](DriverDevmode& r) { r.NupSetting = 0x01; }, nullptr, 1,
     [](DriverDevmode& r) { r.NupSetting = 0x81; }},
    {"44 0 clears them", 44, 0, [](DriverDevmode& r) { r.NupSetting = 0xC4; }, nullptr, 1,
     [](DriverDevmode& r) { r.NupSetting = 0x44; }},
    {"45 10 keeps the high byte", 45, 10, [](DriverDevmode& r) { r.LayoutKind = 0x3707; }, nullptr, 1,
     [](DriverDevmode& r) { r.LayoutKind = 0x370A; }},
    {"45 11", 45, 11, nullptr, nullptr, 0, nullptr},
    {"46 low 16 bits", 46, 0x12345, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Setting46 = 0x2345; }},
    {"47 outline leaves FontMode", 47, 1, [](DriverDevmode& r) { r.DownloadMode = 0; }, nullptr, 1,
     [](DriverDevmode& r) { r.DownloadMode = 1; }},
    {"47 2", 47, 2, nullptr, nullptr, kNone, nullptr},
    {"47 a code the download list lacks", 47, 0, nullptr,
     [](BddHeader& h) { PutElement<uint16_t>(h, A::DownloadCodes, 1, 1); }, 0, nullptr},
    {"48 class 6 keeps the record-mode bit", 48, 6, [](DriverDevmode& r) { r.LanguageWord = 0x4001; },
     nullptr, 1, [](DriverDevmode& r) { r.LanguageWord = 0xC004; }},
    {"48 11", 48, 11, nullptr, nullptr, 0, nullptr},
    {"49 0 answers 0 though it clears duplex", 49, 0,
     [](DriverDevmode& r) {
       // Starts with duplex on and long edge chosen, so that both the flag and the value have
       // something to lose.
       r.Public.dmFields |= DM_DUPLEX;
       r.Public.dmDuplex = 2;
     },
     nullptr, 0,
     [](DriverDevmode& r) {
       // Value 0 removes the duplex choice altogether: the field goes to 0 and its bit in dmFields
       // goes with it. The answer 0 is the duplex value and not a refusal; a value that is
       // refused, such as 4, answers kNone.
       r.Public.dmFields &= ~DM_DUPLEX;
       r.Public.dmDuplex = 0;
     }},
    {"49 2 is short edge", 49, 2, [](DriverDevmode& r) { r.Public.dmFields &= ~DM_DUPLEX; }, nullptr, 2,
     [](DriverDevmode& r) {
       // The identifier and the Windows field number the edges the opposite way: 2 here is short
       // edge, which dmDuplex calls 3, and 3 here is long edge, which dmDuplex calls 2. The set
       // also switches on the DM_DUPLEX bit.
       r.Public.dmFields |= DM_DUPLEX;
       r.Public.dmDuplex = 3;
     }},
    {"49 4", 49, 4, nullptr, nullptr, kNone, nullptr},
    {"50 1 answers 1", 50, 1, [](DriverDevmode& r) { r.Public.dmFields |= DM_COLLATE; }, nullptr, 1,
     [](DriverDevmode& r) { r.Public.dmCollate = 1; }},
    {"50 2 leaves dmCollate", 50, 2, [](DriverDevmode& r) { r.Public.dmFields |= DM_COLLATE; },
     nullptr, kNone, nullptr},
    {"50 without DM_COLLATE", 50, 1, [](DriverDevmode& r) { r.Public.dmFields &= ~DM_COLLATE; },
     nullptr, 0, nullptr},
    {"52 1 on 0x0C leaves 0x0E", 52, 1, [](DriverDevmode& r) { r.HookFlags = 0x0C; }, nullptr, 1,
     [](DriverDevmode& r) { r.HookFlags = 0x0E; }},
    {"52 0 clears both bits", 52, 0, [](DriverDevmode& r) { r.HookFlags = 0x0F; }, nullptr, 1,
     [](DriverDevmode& r) { r.HookFlags = 0x0C; }},
    {"52 2 sets both bits", 52, 2, [](DriverDevmode& r) { r.HookFlags = 0x0C; }, nullptr, 1,
     [](DriverDevmode& r) { r.HookFlags = 0x0F; }},
    {"52 3 sets bit 0 only", 52, 3, [](DriverDevmode& r) { r.HookFlags = 0x0E; }, nullptr, 1,
     [](DriverDevmode& r) { r.HookFlags = 0x0D; }},
    {"52 7 changes nothing", 52, 7, [](DriverDevmode& r) { r.HookFlags = 0x0D; }, nullptr, 1, nullptr},
    {"53 2", 53, 2, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Public.dmICMMethod = 2; }},
    {"53 3", 53, 3, nullptr, nullptr, 0, nullptr},
    {"54 4", 54, 4, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Public.dmICMIntent = 4; }},
    {"54 5", 54, 5, nullptr, nullptr, 0, nullptr},

    // Custom page size.
    {"67 0 changes nothing", 67, 0, nullptr, nullptr, 1, nullptr},
    {"67 below the minimum stores the minimum", 67, 100, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // 100 is raised to the model's smallest width, 2160, which is 3 inches or 762 tenths of a
       // millimetre. A size out of range is corrected and answered with 1, not refused; a plain 0
       // is the exception and leaves the record alone.
       r.CustomWidth = 2160;
       r.Public.dmPaperWidth = 762;
     }},
    {"67 above the maximum stores the maximum", 67, 9000, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // 9000 is lowered to 8420, and 8420 x 254 / 720 = 2970.4 becomes 2970.
       r.CustomWidth = 8420;
       r.Public.dmPaperWidth = 2970;
     }},
    {"68 low 16 bits", 68, 0x10000 + 5000, nullptr, nullptr, 1,
     [](DriverDevmode& r) {
       // The value is cut to 16 bits first, so 0x10000 + 5000 is treated as 5000 and not as a size
       // above the maximum. These setters write the size in both units and leave the paper
       // selection and dmFields alone.
       r.CustomHeight = 5000;
       r.Public.dmPaperLength = 1763;
     }},
    {"68 without description", 68, 5000, NoDescription, nullptr, 0, nullptr},

    {"71 nonzero sets bit 2", 71, 9, [](DriverDevmode& r) { r.HookFlags = 0x09; }, nullptr, 1,
     [](DriverDevmode& r) { r.HookFlags = 0x0D; }},
    {"73 answers the byte", 73, 0x1FE, nullptr, nullptr, 0xFE, [](DriverDevmode& r) { r.Setting73 = 0xFE; }},
    {"76 a slot", 76, 4, nullptr, nullptr, 1, [](DriverDevmode& r) { r.SecondSlotIndex = 4; }},
    {"76 beyond the slots", 76, 5, nullptr, nullptr, 0, nullptr},
    {"77 1", 77, 1, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Setting77 = 1; }},
    {"77 2", 77, 2, nullptr, nullptr, 0, nullptr},
    {"86 low 16 bits", 86, 0x7FFFF, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Setting86 = 0xFFFF; }},
    {"90 low 16 bits", 90, 3, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Setting90 = 3; }},
    {"91 3", 91, 3, [](DriverDevmode& r) { r.FeatureFlags = 0x101; }, nullptr, 1,
     [](DriverDevmode& r) { r.FeatureFlags = 0x131; }},
    {"91 4", 91, 4, nullptr, nullptr, 0, nullptr},
    {"92 1", 92, 1, nullptr, nullptr, 1, [](DriverDevmode& r) { r.FeatureFlags = 0x8; }},
    {"92 2", 92, 2, nullptr, nullptr, 0, nullptr},
    {"93 1 sets 0x80 only", 93, 1, [](DriverDevmode& r) { r.FeatureFlags = 0x41; }, nullptr, 1,
     [](DriverDevmode& r) { r.FeatureFlags = 0x81; }},
    {"93 2 sets 0x40 only", 93, 2, [](DriverDevmode& r) { r.FeatureFlags = 0x80; }, nullptr, 1,
     [](DriverDevmode& r) { r.FeatureFlags = 0x40; }},
    {"93 -1", 93, -1, nullptr, nullptr, 0, nullptr},
    {"94 low 8 bits", 94, 0x1AB, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Setting94 = 0xAB; }},
    {"95 nonzero", 95, 2, nullptr, nullptr, 1, [](DriverDevmode& r) { r.FeatureFlags = 0x20000; }},
    {"96 low 16 bits", 96, 0x10002, nullptr, nullptr, 1, [](DriverDevmode& r) { r.Setting96 = 2; }},
    {"97 1", 97, 1, [](DriverDevmode& r) { r.CoverWordA = 0x0203; }, nullptr, 1,
     [](DriverDevmode& r) { r.CoverWordA = 0x1203; }},
    {"97 2", 97, 2, nullptr, nullptr, 0, nullptr},
    {"98 a slot replaces the low byte", 98, 4, [](DriverDevmode& r) { r.CoverWordA = 0x15FF; },
     nullptr, 1, [](DriverDevmode& r) { r.CoverWordA = 0x1504; }},
    {"98 beyond the slots", 98, 5, nullptr, nullptr, 0, nullptr},
    {"98 without description", 98, 0, NoDescription, nullptr, 0, nullptr},
    {"99 5 replaces bits 8-10", 99, 5, [](DriverDevmode& r) { r.CoverWordA = 0x1FFF; }, nullptr, 1,
     [](DriverDevmode& r) { r.CoverWordA = 0x1DFF; }},
    {"99 6", 99, 6, [](DriverDevmode& r) { r.CoverWordA = 0x1FFF; }, nullptr, 0, nullptr},
    {"102 3 in cover word B", 102, 3, [](DriverDevmode& r) { r.CoverWordB = 0; }, nullptr, 1,
     [](DriverDevmode& r) { r.CoverWordB = 0x0300; }},
    {"103 0 clears", 103, 0, [](DriverDevmode& r) { r.FeatureFlags = 0x1FF; }, nullptr, 1,
     [](DriverDevmode& r) { r.FeatureFlags = 0x0FF; }},
    {"106 1 with printer dithering", 106, 1, nullptr, nullptr, 1,
     [](DriverDevmode& r) { r.FeatureFlags = 0x200; }},
    {"106 1 on a model without 0x8 leaves the bit clear", 106, 1, nullptr,
     [](BddHeader& h) { h.Flags &= ~BddFlag::PrinterDithering; }, 1, nullptr},
    {"106 0 on a model without 0x10 leaves the bit set", 106, 0,
     [](DriverDevmode& r) { r.FeatureFlags = 0x200; },
     [](BddHeader& h) { h.Flags &= ~BddFlag::DriverDithering; }, 1, nullptr},
    {"106 2", 106, 2, nullptr, nullptr, 0, nullptr},
    {"106 without description", 106, 1, NoDescription, nullptr, 0, nullptr},
    {"114 index 1 stores its code", 114, 1, nullptr, nullptr, 1, [](DriverDevmode& r) { r.FontMode = 5; }},
    {"114 beyond the mappings", 114, 6, nullptr, nullptr, 0, nullptr},

    // Read-only identifiers.
    {"9", 9, 1, nullptr, nullptr, 0, nullptr},
    {"11", 11, 1, nullptr, nullptr, 0, nullptr},
    {"27", 27, 1, nullptr, nullptr, 0, nullptr},
    {"51", 51, 1, nullptr, nullptr, 0, nullptr},
    {"55", 55, 1, nullptr, nullptr, 0, nullptr},
    {"57", 57, 1, nullptr, nullptr, 0, nullptr},
    {"72", 72, 1, nullptr, nullptr, 0, nullptr},
    {"80", 80, 1, nullptr, nullptr, 0, nullptr},
    {"83", 83, 1, nullptr, nullptr, 0, nullptr},
    {"104", 104, 1, nullptr, nullptr, 0, nullptr},
    {"111", 111, 1, nullptr, nullptr, 0, nullptr},
    {"112", 112, 1, nullptr, nullptr, 0, nullptr},
    {"115", 115, 1, nullptr, nullptr, 0, nullptr},
    {"117", 117, 1, nullptr, nullptr, 0, nullptr},
};

// SetsChangeExactlyTheirBytes takes its expected `found` from this list, so a read-only identifier
// that gets a row in kSetCases must be entered here as well. Being absent from the list does not
// mean that an identifier can be set; 12 to 15, for example, appear in the get table alone.
constexpr uint32_t kReadOnlyIds[] = {9,  11, 16, 27,  51,  55,  56,  57,  66,  69,  72,  78, 80,
                                     82, 83, 84, 104, 105, 111, 112, 113, 115, 116, 117, 118};

// For each row the description is compiled, edited, and only then used by a new record. The
// expected image is the prepared record plus the row's named changes, so the final comparison
// covers the wanted bytes and the unwanted ones in one step.
TEST_F(SettingIdsLow, SetsChangeExactlyTheirBytes) {
  for (const SetCase& c : kSetCases) {
    SCOPED_TRACE(c.name);
    // Each case on an unedited description.
    ASSERT_EQ(desctest::CompileIntoProcessBlock(desctest::SampleModelPath()), 1);
    EditDescription(c.model);
    auto record = Record();
    if (c.prepare != nullptr) c.prepare(*record);
    // Copied after prepare and before the set. Any later and the setter's own writes would end up
    // in the expectation.
    DriverDevmode expected;
    std::memcpy(static_cast<void*>(&expected), record.get(), sizeof expected);
    if (c.expect != nullptr) c.expect(expected);
    const SettingAnswer answer = SetLowSetting(record.get(), c.id, c.value);
    const auto& readOnly = kReadOnlyIds;
    // `found` tells whether the identifier has a setter at all, not whether the value was
    // accepted. A refused value, such as 19 for identifier 23, is still found.
    EXPECT_EQ(answer.found,
              std::find(std::begin(readOnly), std::end(readOnly), c.id) == std::end(readOnly));
    EXPECT_EQ(answer.value, c.result);
    ExpectImage(*record, expected, c.name);
  }
}

// Covers the listed identifiers that have no row in the set table. For these a caller learns from
// `found`, and not from the value, that there is nothing to set.
TEST_F(SettingIdsLow, ReadOnlyIdentifiersAreNotFoundForASet) {
  for (uint32_t id : kReadOnlyIds) {
    auto record = Record();
    EXPECT_FALSE(SetLowSetting(record.get(), id, 1).found) << id;
  }
}

// ---- gets ----

struct GetCase {
  const char* name;
  uint32_t id;
  Edit prepare;
  DescriptionEdit model;
  // The 32-bit answer. Signed fields arrive sign-extended: dmCopies of -3 is 0xFFFFFFFD.
  uint32_t value;
};

// Reading is not simply the reverse of setting, and these rows fix the differences. A stored value
// outside the known range is often read as a default: FontMode 5 reads 0 through 42, although 114
// finds the same code as index 1, and a LayoutKind of 11 reads 9 while 12 reads 0. Packed fields
// are read without their neighbours, so NupSetting 0xC9 gives 9 for 43. The HookFlags pair is
// renumbered: bit 1 alone reads 1, both bits read 2 and bit 0 alone reads 3.
const GetCase kGetCases[] = {
    {"9 signed", 9, [](DriverDevmode& r) { r.PluginSession = -5; }, nullptr, 0xFFFFFFFBu},
    {"10", 10, [](DriverDevmode& r) { r.PaperIndex = 0x1234; }, nullptr, 0x1234},
    // A4 portrait: 595.3 x 841.9 pt, area 12 12 583.3 829.9.
    {"11 width", 11, nullptr, nullptr, 5953},
    {"12 height", 12, nullptr, nullptr, 8419},
    {"13 printable width", 13, nullptr, nullptr, 5713},
    {"14 printable height", 14, nullptr, nullptr, 8179},
    {"15 left", 15, nullptr, nullptr, 120},
    {"16 top", 16, nullptr, nullptr, 120},
    {"13 landscape record", 13, [](DriverDevmode& r) { r.Public.dmOrientation = 2; }, nullptr, 5650},
    {"16 landscape record", 16, [](DriverDevmode& r) { r.Public.dmOrientation = 2; }, nullptr, 180},
    {"13 full bleed", 13, [](DriverDevmode& r) { r.FeatureFlags = kFeatureFullBleedMargins; }, nullptr,
     5953},
    {"15 full bleed", 15, [](DriverDevmode& r) { r.FeatureFlags = kFeatureFullBleedMargins; }, nullptr, 0},
    {"13 custom size", 13,
     [](DriverDevmode& r) {
       r.PaperIndex = kCustom;
       // The printable width is 7000 less the custom page's left and right margins of 120 each:
       // 6760. CustomHeight keeps its nonzero pattern, so the filling of a zero height, tested
       // further down, does not come into play and the record stays unchanged.
       r.CustomWidth = 7000;
     },
     nullptr, 6760},
    {"11 beyond the papers", 11, [](DriverDevmode& r) { r.PaperIndex = kPapers; }, nullptr, kNone},
    {"11 without description", 11, NoDescription, nullptr, kNone},
    {"111 long edge", 111, nullptr, nullptr, 1},
    {"111 short edge", 111, [](DriverDevmode& r) { r.PaperIndex = kLegal; }, nullptr, 0},
    {"111 another word", 111, nullptr, [](BddHeader& h) { PutPaperInt(h, kA4, offsetof(PaperRecord, Feed), 7); },
     kNone},
    {"111 beyond the papers", 111, [](DriverDevmode& r) { r.PaperIndex = kPapers; }, nullptr, kNone},
    {"17", 17, [](DriverDevmode& r) { r.MediaTypeIndex = 40; }, nullptr, 40},
    {"18", 18, [](DriverDevmode& r) { r.InputSlotIndex = 3; }, nullptr, 3},
    {"19", 19, [](DriverDevmode& r) { r.OutputBinIndex = 2; }, nullptr, 2},
    {"20", 20, [](DriverDevmode& r) { r.ResolutionIndex = 1; }, nullptr, 1},
    {"21 signed", 21, [](DriverDevmode& r) { r.Public.dmCopies = -3; }, nullptr, 0xFFFFFFFDu},
    {"22 portrait", 22, [](DriverDevmode& r) { r.OrientationBits = 2; }, nullptr, 0},
    {"22 landscape", 22, [](DriverDevmode& r) { r.Public.dmOrientation = 2; }, nullptr, 1},
    {"22 portrait turned", 22, [](DriverDevmode& r) { r.OrientationBits = 3; }, nullptr, 2},
    {"22 landscape turned", 22,
     [](DriverDevmode& r) {
       // Landscape comes from dmOrientation. Bit 1 of OrientationBits is not consulted, which is
       // why this row leaves it clear and the plain portrait row sets it.
       r.Public.dmOrientation = 2;
       // Only bit 0, the turn, is read from this byte. It adds 2 to the answer, giving 3 for a
       // turned landscape page.
       r.OrientationBits = 1;
     },
     nullptr, 3},
    {"22 another orientation", 22, [](DriverDevmode& r) { r.Public.dmOrientation = 7; }, nullptr, 0},
    {"23", 23, [](DriverDevmode& r) { r.HalftonePatternCode = 13; }, nullptr, 13},
    {"24 with colour maps", 24, nullptr, nullptr, kNone},
    {"25 without colour maps", 25, [](DriverDevmode& r) { r.ColorSettings[2].ColorOption = 6; },
     NoColorMaps, 6},
    {"27", 27, nullptr, nullptr, 1},
    {"29", 29, [](DriverDevmode& r) { r.ColorSettings[2].ScreenOption = 33; }, nullptr, 33},
    {"109 is 30", 109, [](DriverDevmode& r) { r.ColorSettings[3].ScreenOption = 44; }, nullptr, 44},
    {"31 -100", 31, [](DriverDevmode& r) { r.ColorSettings[1].AdjustA = 0; }, nullptr, 0xFFFFFF9Cu},
    {"35 100", 35, [](DriverDevmode& r) { r.ColorSettings[2].AdjustB = 200; }, nullptr, 100},
    {"40", 40, [](DriverDevmode& r) { r.Setting40 = 0x89ABCDEF; }, nullptr, 0x89ABCDEF},
    {"41", 41, [](DriverDevmode& r) { r.GrayCurve = 4000; }, nullptr, 4000},
    {"42 below 5", 42, [](DriverDevmode& r) { r.FontMode = 4; }, nullptr, 4},
    {"42 5 reads 0", 42, [](DriverDevmode& r) { r.FontMode = 5; }, nullptr, 0},
    {"43", 43, [](DriverDevmode& r) { r.NupSetting = 0xC9; }, nullptr, 9},
    {"44 set", 44, [](DriverDevmode& r) { r.NupSetting = 0x81; }, nullptr, 1},
    {"44 clear", 44, [](DriverDevmode& r) { r.NupSetting = 0x41; }, nullptr, 0},
    {"45 low byte", 45, [](DriverDevmode& r) { r.LayoutKind = 0x0305; }, nullptr, 5},
    {"45 11 reads 9", 45, [](DriverDevmode& r) { r.LayoutKind = 11; }, nullptr, 9},
    {"45 12 reads 0", 45, [](DriverDevmode& r) { r.LayoutKind = 12; }, nullptr, 0},
    {"46", 46, [](DriverDevmode& r) { r.Setting46 = 0xFFFF; }, nullptr, 0xFFFF},
    {"47", 47, [](DriverDevmode& r) { r.DownloadMode = 1; }, nullptr, 1},
    {"48 record mode ignored", 48, [](DriverDevmode& r) { r.LanguageWord = 0x4004; }, nullptr, 5},
    {"48 colour XL", 48, [](DriverDevmode& r) { r.LanguageWord = 0x8004; }, nullptr, 6},
    {"48 another word", 48, [](DriverDevmode& r) { r.LanguageWord = 0x20; }, nullptr, 11},
    {"49 dmDuplex 2 is long edge", 49, [](DriverDevmode& r) { r.Public.dmDuplex = 2; }, nullptr, 3},
    {"49 dmDuplex 3 is short edge", 49, [](DriverDevmode& r) { r.Public.dmDuplex = 3; }, nullptr, 2},
    {"49 dmDuplex 7", 49, [](DriverDevmode& r) { r.Public.dmDuplex = 7; }, nullptr, 0},
    {"50 signed", 50, [](DriverDevmode& r) { r.Public.dmCollate = -2; }, nullptr, 0xFFFFFFFEu},
    {"51", 51, [](DriverDevmode& r) { r.Setting51 = 0xAA; }, nullptr, 0xAA},
    {"52 bits 2", 52, [](DriverDevmode& r) { r.HookFlags = 0x0E; }, nullptr, 1},
    {"52 bits 1", 52, [](DriverDevmode& r) { r.HookFlags = 0x0D; }, nullptr, 3},
    {"52 bits 3", 52, [](DriverDevmode& r) { r.HookFlags = 0x03; }, nullptr, 2},
    {"53 2", 53, [](DriverDevmode& r) { r.Public.dmICMMethod = 2; }, nullptr, 2},
    {"53 3 reads 0", 53, [](DriverDevmode& r) { r.Public.dmICMMethod = 3; }, nullptr, 0},
    {"54 256 reads 0", 54, [](DriverDevmode& r) { r.Public.dmICMIntent = 256; }, nullptr, 0},
    {"55 without owner", 55, nullptr, nullptr, 1},
    {"56 custom", 56, [](DriverDevmode& r) { r.Public.dmPaperSize = 256; }, nullptr, 1},
    {"56 a form", 56, [](DriverDevmode& r) { r.Public.dmPaperSize = 9; }, nullptr, 0},
    {"57 minimum width", 57, nullptr, nullptr, 2160},
    {"58 minimum height", 58, nullptr, nullptr, 3600},
    {"59 maximum width", 59, nullptr, nullptr, 8420},
    {"60 maximum height", 60, nullptr, nullptr, 12240},
    {"61 default width", 61, nullptr, nullptr, 6120},
    {"62 default height", 62, nullptr, nullptr, 7920},
    {"63 left margin", 63, nullptr, nullptr, 120},
    {"66 bottom margin", 66, nullptr, nullptr, 120},
    {"65 area B", 65, [](DriverDevmode& r) { r.FeatureFlags = kFeatureFullBleedMargins; }, nullptr, 0},
    {"64 top margin of area A", 64, nullptr, [](BddHeader& h) { h.CustomPage.Margins.Top = 77; }, 77},
    {"59 without description", 59, NoDescription, nullptr, kNone},
    {"67", 67, [](DriverDevmode& r) { r.CustomWidth = 6000; }, nullptr, 6000},
    {"68", 68, [](DriverDevmode& r) { r.CustomHeight = 0xFFFF; }, nullptr, 0xFFFF},
    {"69", 69, nullptr, nullptr, 9},
    {"69 without description", 69, NoDescription, [](BddHeader& h) { h.LanguageId = 7; }, 9},
    {"69 another language", 69, nullptr, [](BddHeader& h) { h.LanguageId = 7; }, 7},
    {"70 English texts", 70, nullptr, nullptr, 0},
    {"70 other texts", 70, nullptr, [](BddHeader& h) { h.Flags |= BddFlag::NonEnglishTexts; }, 1},
    {"71", 71, [](DriverDevmode& r) { r.HookFlags = 0x04; }, nullptr, 1},
    {"72 low 32 bits", 72,
     [](DriverDevmode& r) { r.PrinterHandle = reinterpret_cast<HANDLE>(uintptr_t{0x123456789}); },
     nullptr, 0x23456789},
    {"73", 73, [](DriverDevmode& r) { r.Setting73 = 0x80; }, nullptr, 0x80},
    {"74", 74, [](DriverDevmode& r) { r.WatermarkIndex = 12; }, nullptr, 12},
    {"76", 76, [](DriverDevmode& r) { r.SecondSlotIndex = 0x10002; }, nullptr, 0x10002},
    {"77 1", 77, [](DriverDevmode& r) { r.Setting77 = 1; }, nullptr, 1},
    {"77 2 reads -1", 77, [](DriverDevmode& r) { r.Setting77 = 2; }, nullptr, kNone},
    {"78", 78, nullptr, nullptr, kCustom},
    {"78 no custom size", 78, nullptr, [](BddHeader& h) { h.CustomPage.PaperIndex = -1; }, kNone},
    {"78 without description", 78, NoDescription, nullptr, kNone},
    {"80", 80, [](DriverDevmode& r) { r.VersionMajor = 11; }, nullptr, 11},
    {"81", 81, [](DriverDevmode& r) { r.VersionMinor = 1; }, nullptr, 1},
    {"82", 82, [](DriverDevmode& r) { r.VersionBuild = 2439; }, nullptr, 2439},
    {"83", 83, [](DriverDevmode& r) { r.FeatureFlags = 0x1; }, nullptr, 1},
    {"84", 84, [](DriverDevmode& r) { r.FeatureFlags = 0x1; }, nullptr, 0},
    {"85", 85, nullptr, nullptr, 0},
    {"85 without description", 85, NoDescription, [](BddHeader& h) { h.Flags |= 0x4; }, 0},
    {"88", 88, [](DriverDevmode& r) { r.Setting88 = 0x8001; }, nullptr, 0x8001},
    {"91", 91, [](DriverDevmode& r) { r.FeatureFlags = 0x20; }, nullptr, 2},
    {"92", 92, [](DriverDevmode& r) { r.FeatureFlags = 0x8; }, nullptr, 1},
    {"93 0x40 only", 93, [](DriverDevmode& r) { r.FeatureFlags = 0x40; }, nullptr, 2},
    {"93 0x80 only", 93, [](DriverDevmode& r) { r.FeatureFlags = 0x80; }, nullptr, 1},
    {"93 both", 93, [](DriverDevmode& r) { r.FeatureFlags = 0xC0; }, nullptr, 3},
    {"94", 94, [](DriverDevmode& r) { r.Setting94 = 0xFF; }, nullptr, 0xFF},
    {"95", 95, [](DriverDevmode& r) { r.FeatureFlags = 0x20000; }, nullptr, 1},
    {"96", 96, [](DriverDevmode& r) { r.Setting96 = 0x1234; }, nullptr, 0x1234},
    {"97", 97, [](DriverDevmode& r) { r.CoverWordA = 0x1000; }, nullptr, 1},
    {"98", 98, [](DriverDevmode& r) { r.CoverWordA = 0x1234; }, nullptr, 0x34},
    {"99 without the switch bit", 99, [](DriverDevmode& r) { r.CoverWordA = 0x1500; }, nullptr, 5},
    {"99 6 reads 0", 99, [](DriverDevmode& r) { r.CoverWordA = 0x0600; }, nullptr, 0},
    {"99 high bits read 0", 99, [](DriverDevmode& r) { r.CoverWordA = 0x2300; }, nullptr, 0},
    {"100", 100, [](DriverDevmode& r) { r.CoverWordB = 0x1000; }, nullptr, 1},
    {"101", 101, [](DriverDevmode& r) { r.CoverWordB = 0x0102; }, nullptr, 2},
    {"102", 102, [](DriverDevmode& r) { r.CoverWordB = 0x0300; }, nullptr, 3},
    {"103", 103, [](DriverDevmode& r) { r.FeatureFlags = 0x100; }, nullptr, 1},
    {"104 printer or driver", 104, nullptr, nullptr, 2},
    {"104 printer only", 104, nullptr, [](BddHeader& h) { h.Flags &= ~BddFlag::DriverDithering; }, 1},
    {"104 driver only", 104, nullptr, [](BddHeader& h) { h.Flags &= ~BddFlag::PrinterDithering; }, 0},
    {"104 without description", 104, NoDescription, nullptr, 0},
    {"105", 105, nullptr, nullptr, 1},
    {"105 without description", 105, NoDescription, nullptr, 0},
    {"106", 106, [](DriverDevmode& r) { r.FeatureFlags = 0x200; }, nullptr, 1},
    {"112", 112, [](DriverDevmode& r) { r.ResolutionIndex = 2; }, nullptr, 1200},
    {"113", 113, [](DriverDevmode& r) { r.ResolutionIndex = 2; }, nullptr, 600},
    {"112 beyond the list", 112, [](DriverDevmode& r) { r.ResolutionIndex = 3; }, nullptr, kNone},
    {"113 without description", 113, NoDescription, nullptr, kNone},
    {"114 code 5 is index 1", 114, [](DriverDevmode& r) { r.FontMode = 5; }, nullptr, 1},
    {"114 no entry", 114, [](DriverDevmode& r) { r.FontMode = 9; }, nullptr, kNone},
    {"114 empty list", 114, nullptr, [](BddHeader& h) { h.Arrays[A::FontMappingDisplayNames].Count = 0; },
     kNone},
    {"115 Reverse bin", 115, [](DriverDevmode& r) { r.OutputBinIndex = 1; }, nullptr, 1},
    {"115 Normal bin", 115, nullptr, nullptr, 0},
    {"115 beyond the bins", 115, [](DriverDevmode& r) { r.OutputBinIndex = 4; }, nullptr, 0},
    {"116 staples from the bottom", 116, [](DriverDevmode& r) { r.OutputBinIndex = 3; }, nullptr, 1},
    {"116 Reverse bin", 116, [](DriverDevmode& r) { r.OutputBinIndex = 1; }, nullptr, 0},
    {"116 without description", 116, [](DriverDevmode& r) {
       // Bin 3 answers 1 in the row with a description. The same bin here makes sure that the 0
       // comes from the missing description and not from the bin.
       r.OutputBinIndex = 3;
       r.DescriptionHandle = nullptr;
     }, nullptr, 0},
    {"117 without owner", 117, nullptr, nullptr, kNone},
    {"118 without owner", 118, nullptr, nullptr, kNone},
};

// Follows the same steps as the test for sets, with the prepared record itself as the expectation,
// since a read shall leave no trace. The one read that does write is kept out of the table and has
// the next test to itself.
TEST_F(SettingIdsLow, GetsAnswerTheirRowAndChangeNothing) {
  for (const GetCase& c : kGetCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(desctest::CompileIntoProcessBlock(desctest::SampleModelPath()), 1);
    EditDescription(c.model);
    auto record = Record();
    if (c.prepare != nullptr) c.prepare(*record);
    DriverDevmode before;
    std::memcpy(static_cast<void*>(&before), record.get(), sizeof before);
    const SettingAnswer answer = GetLowSetting(record.get(), c.id);
    // An identifier without a value to give, answered by kNone, still counts as found. The two are
    // told apart in this way from identifiers that do not exist.
    EXPECT_TRUE(answer.found);
    EXPECT_EQ(answer.value, c.value);
    ExpectImage(*record, before, c.name);
  }
}

// Reading the geometry of a custom-sized paper can change the record: a zero height is replaced by
// the model's default before the answer is worked out. The table test cannot hold this case, as it
// demands that a read changes nothing.
TEST_F(SettingIdsLow, CustomGeometryFillsAZeroCustomHeightFirst) {
  auto record = Record();
  // The alias is used here and the custom paper in the table, so both indexes are shown to take
  // their geometry from the custom fields.
  record->PaperIndex = kAlias;
  record->CustomWidth = 7000;
  record->CustomHeight = 0;
  DriverDevmode expected;
  std::memcpy(static_cast<void*>(&expected), record.get(), sizeof expected);
  // The default height, the same 7920 that identifier 62 reports.
  expected.CustomHeight = 7920;
  // The height is asked for first, while the field is still zero, so this read has to do the
  // filling.
  EXPECT_EQ(GetLowSetting(record.get(), 12).value, 7920u);
  // The default height less the top and bottom margins of 120 each, so 7680.
  EXPECT_EQ(GetLowSetting(record.get(), 14).value, 7920u - 240);
  EXPECT_EQ(GetLowSetting(record.get(), 11).value, 7000u);
  EXPECT_EQ(GetLowSetting(record.get(), 16).value, 120u);
  // Checked after four reads: the height is the sole change, and neither the width nor the public
  // size fields were touched along the way.
  ExpectImage(*record, expected, "custom geometry");
}

// The adjustments run from -100 to 100 and are stored with 100 added, so -100 is kept as 0 and 100
// as 200. A round trip alone would also pass if both directions forgot the offset; the table rows
// for 31, 35 and 36 fix the stored numbers.
TEST_F(SettingIdsLow, AdjustmentReadsBackWhatItStored) {
  auto record = Record();
  EXPECT_EQ(SetLowSetting(record.get(), 31, -100).value, 1u);
  // The stored 0 comes back as -100, which is 0xFFFFFF9C in the unsigned answer.
  EXPECT_EQ(GetLowSetting(record.get(), 31).value, static_cast<uint32_t>(-100));
  EXPECT_EQ(SetLowSetting(record.get(), 33, 42).value, 1u);
  EXPECT_EQ(GetLowSetting(record.get(), 33).value, 42u);
}

// Identifier 85 is unlike its neighbours: its value lives in the flags of the shared description
// header. Setting it through one record is seen by each record attached to the same description,
// and no record image changes.
TEST_F(SettingIdsLow, HeaderFlag85ChangesTheDescriptionForEveryRecord) {
  // Two records on one block, used in turn as writer and reader, so that no answer can come from
  // something kept in the writing record.
  auto first = Record(), second = Record();
  DriverDevmode before;
  std::memcpy(static_cast<void*>(&before), first.get(), sizeof before);
  EXPECT_EQ(SetLowSetting(first.get(), 85, 1).value, 1u);
  ExpectImage(*first, before, "85 writes the description, not the record");
  EXPECT_EQ(GetLowSetting(second.get(), 85).value, 1u);
  {
    // Looks at the header directly, to show which flag was set and that the read above did not
    // come from elsewhere. The lock is given back before the next setting call.
    BddHeader* h = LockedDescription();
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h->Flags & BddFlag::HideRomFonts, 0u);
    UnlockDescription();
  }
  // Values other than 0 and 1 are refused, and the next line checks that the flag is still on
  // afterwards.
  EXPECT_EQ(SetLowSetting(second.get(), 85, 2).value, 0u);
  EXPECT_EQ(GetLowSetting(first.get(), 85).value, 1u);
  EXPECT_EQ(SetLowSetting(second.get(), 85, 0).value, 1u);
  EXPECT_EQ(GetLowSetting(first.get(), 85).value, 0u);
  // Without its description the record has no header to write to, so the set answers 0 even for a
  // valid value.
  second->DescriptionHandle = nullptr;
  EXPECT_EQ(SetLowSetting(second.get(), 85, 1).value, 0u);
}

// dmFormName has room for 32 characters, the last of which must be the terminating zero. The
// display name is longer than that, so the copy has to stop after 31.
TEST_F(SettingIdsLow, FormNameIsCutToThirtyOneCharacters) {
  DescriptionFile file(
      "*Resolution 600dpi/600 dpi: \"600\"\r\n"
      "*PageSize Long/A Display Name Far Longer Than Any Form Name: \"LONG\"\r\n"
      "*PaperDimension Long: \"612 792\"\r\n"
      "*ImageableArea Long: \"12 12 600 780\"\r\n"
      "*InputSlot Auto/Auto: 1\r\n");
  // Replaces the sample in the process block, so the record made below refers to this one-paper
  // model, and its paper index 0 is now "Long".
  ASSERT_EQ(desctest::CompileIntoProcessBlock(file.path()), 1);
  // 300 stands for no spooler form, which makes the setter take the name from the description, as
  // in the A3 row of the set table.
  EditDescription([](BddHeader& h) { PutElement<uint16_t>(h, A::PaperIds, 0, 300); });
  auto record = Record();
  // The field holds no zero beforehand, so a terminator found at the end was put there by the
  // setter.
  std::memset(record->Public.dmFormName, 0x41, sizeof record->Public.dmFormName);
  ASSERT_EQ(SetLowSetting(record.get(), 10, 0).value, 1u);
  // Built from exactly 32 characters instead of up to the first zero, so that the terminator is
  // part of the comparison and a missing one cannot lead the read beyond the field.
  const std::u16string name(record->Public.dmFormName, record->Public.dmFormName + 32);
  // "A Display Name Far Longer Than " is 31 characters with its final blank; the zero is the
  // thirty-second.
  EXPECT_EQ(name, std::u16string(u"A Display Name Far Longer Than ") + char16_t{0});
  EXPECT_EQ(BYVAL(record->Public.dmPaperSize), 300);
}

// ---- records and identifiers the range does not serve ----

TEST_F(SettingIdsLow, UndefinedIdentifiersAreNotFound) {
  // The list takes numbers below 9, gaps inside the range such as 37 to 39 and 110, numbers above
  // 118, and the two extremes that would go wrong in a signed comparison. The record is intact, so
  // the answer depends on the identifier alone.
  auto record = Record();
  DriverDevmode before;
  std::memcpy(static_cast<void*>(&before), record.get(), sizeof before);
  for (uint32_t id : {0u, 1u, 5u, 8u, 37u, 38u, 39u, 75u, 79u, 110u, 119u, 140u, 164u, 165u, 258u,
                      259u, 0x80000000u, 0xFFFFFFFFu}) {
    // The default values differ: a failed read gives kNone, and a failed set gives 0.
    const SettingAnswer get = GetLowSetting(record.get(), id);
    EXPECT_FALSE(get.found) << id;
    EXPECT_EQ(get.value, kNone) << id;
    const SettingAnswer set = SetLowSetting(record.get(), id, 1);
    EXPECT_FALSE(set.found) << id;
    EXPECT_EQ(set.value, 0u) << id;
  }
  ExpectImage(*record, before, "undefined identifiers");
}

// Each damage breaks one size field and leaves the other two right, so the three checks are tested
// apart from each other. 743 is too small as a private size, and 220 + 523 comes to the same 743
// through the public fields.
TEST_F(SettingIdsLow, ForeignOrShortRecordsAreRefusedWithoutATouch) {
  const Edit damages[] = {
      [](DriverDevmode& r) { r.PrivateSize = 743; },
      [](DriverDevmode& r) { r.Public.dmDriverExtra = 523; },
      [](DriverDevmode& r) { r.Public.dmSize = 0; },
  };
  for (const Edit damage : damages) {
    auto record = Record();
    damage(*record);
    DriverDevmode before;
    std::memcpy(static_cast<void*>(&before), record.get(), sizeof before);
    // Walks through the whole range, undefined numbers included. For that reason the values alone
    // are compared here and not `found`.
    for (uint32_t id = 9; id <= 118; ++id) {
      const SettingAnswer get = GetLowSetting(record.get(), id);
      EXPECT_EQ(get.value, kNone) << id;
      EXPECT_EQ(SetLowSetting(record.get(), id, 1).value, 0u) << id;
    }
    ExpectImage(*record, before, "refused record");
  }
  // A null record gives the same answers as a refused one.
  EXPECT_EQ(GetLowSetting(nullptr, 10).value, kNone);
  EXPECT_EQ(SetLowSetting(nullptr, 10, 1).value, 0u);
}

// ---- watermark selection, with the scriptable test plug-in ----

std::string ThresholdDescription(int threshold) {
  // Adds the threshold as one more line to the minimal model, so the threshold is the only thing
  // in which the descriptions of the cases differ.
  return desctest::MinimalDescription("Marked") +
         "*Environment WMarkThreshhold: " + std::to_string(threshold) + "\r\n";
}

// Selecting a watermark asks the plug-in for its font size and compares it with the model's
// threshold. At 24 points, thresholds of 24 and 20 switch on flag 0x8000000, so an equal size
// counts as reached, while 25 switches it off. The flag is also cleared when the plug-in answers
// "0" and when the watermark number is 0, for which it is not even asked.
TEST_F(SettingIdsLow, WatermarkFontSizeAtTheThresholdDiscardsSoftFonts) {
  InstallPlugin();
  // The test plug-in gives every watermark a font size of 24 points.
  struct Case {
    int threshold;
    // The first case uses 0x10003 to show two widths at once: the plug-in is asked for the full
    // number, 65539, but the record and the answer keep the low 16 bits, 3.
    int32_t value;
    const char* pluginAnswer;
    // Chosen against the expected result: the flag starts on where it must be cleared and off
    // where it must be set. The small bits 0x1 and 0x2 belong to other settings and must survive.
    DWORD startFlags;
    uint32_t result;
    DWORD flags;
    // The plug-in's complete log for the case. An empty text means that no call was made, and one
    // line means exactly one call.
    const char* log;
  } cases[] = {
      {24, 0x10003, "1", 0x1, 3, 0x8000001,
       "OEM_GetWmarkParamsEx number=65539 session=0 saved=0\n"},
      {20, 2, "1", 0, 2, 0x8000000, "OEM_GetWmarkParamsEx number=2 session=0 saved=0\n"},
      {25, 2, "1", 0x8000000, 2, 0, "OEM_GetWmarkParamsEx number=2 session=0 saved=0\n"},
      {20, 2, "0", 0x8000000, 2, 0, "OEM_GetWmarkParamsEx number=2 session=0 saved=0\n"},
      {20, 0, "1", 0x8000002, 0, 0x2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.threshold) + "/" + std::to_string(c.value) + "/" +
                 c.pluginAnswer);
    // The reset has to come before the answer is scripted, and it empties the log so that the text
    // compared below belongs to this case alone.
    reset_();
    answers_("OEM_GetWmarkParamsEx", c.pluginAnswer);
    DescriptionFile file(ThresholdDescription(c.threshold));
    // The library stays loaded for the whole test, while the description changes with each case.
    // The record is made after this, on the new description.
    ASSERT_EQ(desctest::CompileIntoProcessBlock(file.path()), 1);
    auto record = PluginRecord();
    record->FeatureFlags = c.startFlags;
    DriverDevmode expected;
    std::memcpy(static_cast<void*>(&expected), record.get(), sizeof expected);
    expected.FeatureFlags = c.flags;
    // The cast does the same narrowing as the setter: 0x10003 becomes 3.
    expected.WatermarkIndex = static_cast<WORD>(c.value);
    EXPECT_EQ(SetLowSetting(record.get(), 74, c.value).value, c.result);
    ExpectImage(*record, expected, "watermark");
    EXPECT_EQ(std::string(log_()), c.log);
  }
}

// A model need not name a threshold. It then counts as 999 points, so a watermark of ordinary size
// does not reach it.
TEST_F(SettingIdsLow, MissingWatermarkThresholdMeans999) {
  InstallPlugin();
  DescriptionFile file(desctest::MinimalDescription("Marked"));
  ASSERT_EQ(desctest::CompileIntoProcessBlock(file.path()), 1);
  auto record = PluginRecord();
  // Starts with the flag on, since a clear flag at the end would otherwise prove nothing.
  record->FeatureFlags = 0x8000000;
  EXPECT_EQ(SetLowSetting(record.get(), 74, 1).value, 1u);
  EXPECT_EQ(BYVAL(record->FeatureFlags), 0u) << "24 points is below 999";
}

// ---- the owner's layout (55, 117, 118) ----

// A stand-in owner: what its module's reader reports for it.
OwnerLayoutView g_ownerView;
// Its address is what matters: it serves as the owner pointer, and its value is not read.
int g_owner = 0;
// Plays the part of the module that owns the layout. It accepts one known address, says false for
// others without writing to `out`, and otherwise hands over the current g_ownerView. The view is a
// global because the reader is registered as a plain function and cannot carry state of its own.
bool ReadStandInOwner(const void* owner, OwnerLayoutView* out) {
  if (owner != &g_owner) return false;
  *out = g_ownerView;
  return true;
}

// 55 answers the owner's page whether or not a layout is active. 117 and 118 answer duplex and
// orientation from the owner's view while its layout number is 0 or more, and from the record when
// it is -1.
TEST_F(SettingIdsLow, OwnerIdentifiersFollowTheOwnersLayout) {
  struct Case {
    const char* name;
    // In the rows the second number is the page, the third the layout, then duplex and orientation
    // in the Windows numbering. In the rows with a layout, view and record differ in duplex or
    // orientation, so a value taken from the wrong side shows.
    OwnerLayoutView view;
    SHORT dmDuplex, dmOrientation;
    // The turn is taken from the record even while a layout is active: in "turned landscape" the
    // view's orientation 2 gives 1, and bit 0 here adds 2, which makes 3.
    BYTE orientationBits;
    // Expected answers for 55, 117 and 118. The duplex is renumbered as for 49, so 3 in the view
    // reads 2, 2 reads 3, and an unknown 7 reads 0.
    uint32_t page, duplex, orientation;
  };
  const Case cases[] = {
      // The layout's sheet while a layout is active, through 49's and 22's
      // mappings.
      {"short edge, landscape", {true, 3, 2, 3, 2}, 1, 1, 0, 3, 2, 1},
      {"long edge, portrait", {true, 1, 0, 2, 1}, 3, 2, 0, 1, 3, 0},
      {"turned landscape", {true, 12, 1, 1, 2}, 2, 1, 1, 12, 1, 3},
      {"unknown duplex", {true, 1, 4, 7, 2}, 1, 1, 0, 1, 0, 1},
      // No layout: the record's own duplex and orientation.
      {"no layout", {true, 5, -1, 3, 2}, 2, 1, 0, 5, 3, 0},
      {"no layout, turned", {true, 5, -1, 3, 1}, 1, 2, 1, 5, 1, 3},
  };
  // Registration is global to the process, so it must be undone before other tests run. The checks
  // from here to the unregister call are EXPECTs, which do not leave the function, so that call is
  // reached.
  ASSERT_TRUE(RegisterOwnerLayoutReader(ReadStandInOwner));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = Record();
    record->OwnerContext = &g_owner;
    record->Public.dmDuplex = c.dmDuplex;
    record->Public.dmOrientation = c.dmOrientation;
    record->OrientationBits = c.orientationBits;
    // The reader copies this global when a setting is read, so it has to be filled before the
    // first get of the case.
    g_ownerView = c.view;
    DriverDevmode before;
    std::memcpy(static_cast<void*>(&before), record.get(), sizeof before);
    EXPECT_EQ(GetLowSetting(record.get(), 55).value, c.page);
    EXPECT_EQ(GetLowSetting(record.get(), 117).value, c.duplex);
    EXPECT_EQ(GetLowSetting(record.get(), 118).value, c.orientation);
    ExpectImage(*record, before, c.name);
  }
  // A pointer the reader does not know is no owner.
  auto record = Record();
  // A valid address that the reader turns down. The answers are those of a record without an
  // owner: page 1, and kNone for duplex and orientation.
  int foreign = 0;
  record->OwnerContext = &foreign;
  EXPECT_EQ(GetLowSetting(record.get(), 55).value, 1u);
  EXPECT_EQ(GetLowSetting(record.get(), 117).value, kNone);
  EXPECT_EQ(GetLowSetting(record.get(), 118).value, kNone);
  UnregisterOwnerLayoutReader(ReadStandInOwner);
  // Goes back to the owner that was accepted before, so the kNone that follows can only come from
  // the missing reader.
  record->OwnerContext = &g_owner;
  EXPECT_EQ(GetLowSetting(record.get(), 117).value, kNone) << "its module is gone";
}

}  // namespace
