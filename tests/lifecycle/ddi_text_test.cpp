// The copy rules of the text exports, every text setting through
// DDIGetString, the port's network path and the platform's network
// provider as the path sees it.
#include "library/settings/ddi_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/settings/ddi_exports.h"
#include "lifecycle/support/ddi_fixture.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

namespace {

using dditest::Expected;
using dditest::MarkedBuffer;
using dditest::TextOf;

// ---- copy rules ----

enum class Rule { Wide, Ansi, Whole };

// One row of the copy table. A missing text and an empty text are kept apart, because the Ansi
// rule answers them differently.
struct CopyCase {
  const char* name;
  Rule rule;
  std::optional<std::string> text;  // 8-bit for Ansi, ASCII for the others
  int capacity;
  bool buffer;
  int answer;
  std::optional<std::u16string> written;  // nullopt: the buffer keeps its marks
};

// Widening character by character is right only for ASCII, so rows with bytes above 0x7F must use
// the Ansi rule, which receives the raw bytes. The wide string is declared outside the switch so
// that the views onto it stay valid during the call.
int RunRule(const CopyCase& c, WCHAR* buffer) {
  std::u16string wide;
  if (c.text) wide.assign(c.text->begin(), c.text->end());
  switch (c.rule) {
    case Rule::Wide:
      return WideCopy(c.text ? std::optional<std::u16string_view>(wide) : std::nullopt, buffer,
                      c.capacity);
    case Rule::Ansi:
      return AnsiCopy(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt, buffer,
                      c.capacity);
    case Rule::Whole:
      return WholeCopy(wide, buffer, c.capacity);
  }
  // Reached only with a value outside the enumeration. No row expects -99, so such a case would
  // fail visibly.
  return -99;
}

TEST(DdiTextTest, CopyRulesHonourTheCapacity) {
  // For "abcd" and capacity 4, Wide and Ansi cut the text and answer 4, while Whole writes nothing
  // and answers the 5 it needs. An empty text gives 0 under Wide but 1 under Ansi. The literal is
  // split before "d" because d is a hex digit and would otherwise join the \xE9 escape. Byte 0x80
  // becomes the euro sign, as in code page 1252.
  const CopyCase cases[] = {
      {"wide exact", Rule::Wide, "abcd", 5, true, 5, u"abcd"},
      {"wide one short is cut", Rule::Wide, "abcd", 4, true, 4, u"abc"},
      {"wide room for the terminator only", Rule::Wide, "abcd", 1, true, 1, u""},
      {"wide size query", Rule::Wide, "abcd", 0, false, 5, std::nullopt},
      {"wide empty text", Rule::Wide, "", 8, true, 0, std::nullopt},
      {"wide missing text", Rule::Wide, std::nullopt, 8, true, 0, std::nullopt},
      {"wide negative capacity", Rule::Wide, "abcd", -1, true, 0, std::nullopt},
      {"ansi exact converts the page", Rule::Ansi, "a\x80\xE9" "d", 5, true, 5, u"a\u20AC\u00E9d"},
      {"ansi one short is cut", Rule::Ansi, "a\x80\xE9" "d", 4, true, 4, u"a\u20AC\u00E9"},
      {"ansi size query", Rule::Ansi, "abcd", 0, false, 5, std::nullopt},
      {"ansi empty text is an empty text", Rule::Ansi, "", 3, true, 1, u""},
      {"ansi empty size query", Rule::Ansi, "", 0, false, 1, std::nullopt},
      {"ansi missing text", Rule::Ansi, std::nullopt, 3, true, 0, std::nullopt},
      {"whole exact", Rule::Whole, "abcd", 5, true, 5, u"abcd"},
      {"whole one short writes nothing", Rule::Whole, "abcd", 4, true, 5, std::nullopt},
      {"whole size query", Rule::Whole, "abcd", 0, false, 5, std::nullopt},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WCHAR> buffer = MarkedBuffer(8);
    EXPECT_EQ(RunRule(c, c.buffer ? buffer.data() : nullptr), c.answer);
    // The comparison covers all 8 characters, so it also catches writes behind the terminator.
    EXPECT_EQ(buffer, c.written ? Expected(*c.written, 8) : MarkedBuffer(8));
  }
}

// ---- text settings through DDIGetString ----

class DdiTextSettingsTest : public dditest::SampleFixture {
 protected:
  // Keeps the answer, the length as the call left it and the whole buffer, since a refusal is
  // judged by all three.
  struct Got {
    BOOL answer;
    LONG length;
    std::vector<WCHAR> buffer;
  };
  // DDIGetString with a marked buffer of `size` (-1: no buffer) and the
  // length `capacity` on entry.
  Got Get(DWORD id, int size, LONG capacity) {
    // The length goes in as the capacity and comes out as the result. Size and capacity are
    // separate so that a test can claim less room than exists and then check the marks beyond the
    // claim.
    Got got{0, capacity, MarkedBuffer(size < 0 ? 0 : static_cast<size_t>(size))};
    got.answer = DDIGetString(record_.get(), id, size < 0 ? nullptr : got.buffer.data(),
                              &got.length);
    return got;
  }
  std::u16string Text(DWORD id) {
    Got got = Get(id, 300, 300);
    // The placeholder makes a refused call fail the comparison with a readable message instead of
    // looking like an empty text.
    return got.answer ? TextOf(got.buffer) : u"(refused)";
  }
  std::u16string DescriptionPath() const {
    return bddtest::Wide(printer_.description());
  }
};

TEST_F(DdiTextSettingsTest, EachTextIdGivesItsText) {
  record_->VersionMajor = 11;
  record_->VersionMinor = 1;
  record_->VersionBuild = 2439;
  // The 10 bytes are nine characters and the terminator. The last character is above ASCII, so
  // text 4 also proves the conversion from 8-bit to wide.
  std::memcpy(record_->ModelName, "SO 6000 \xE9", 10);
  const std::u16string path = DescriptionPath();
  const struct {
    DWORD id;
    std::u16string text;
  } cases[] = {
      {1, u"Sample"},
      {2, u"MELSKOqe.DLL"},
      {3, u"Sample Office 6000"},
      {4, u"SO 6000 \u00E9"},
      {6, u"FILE:"},
      {8, u"11.1.2439"},
      {79, u"2.10"},
      {177, u"SO6000.PDD"},
      {178, path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Text(c.id), c.text);
  }
}

TEST_F(DdiTextSettingsTest, BufferProtocolRefusals) {
  // The buffer really has 8 characters, so the refusal comes from the stated length alone.
  Got zero = Get(1, 8, 0);
  EXPECT_EQ(zero.answer, 0);
  EXPECT_EQ(zero.length, 0);
  EXPECT_EQ(zero.buffer, MarkedBuffer(8)) << "a length of 0 with a buffer writes nothing";
  Got negative = Get(1, 8, -3);
  EXPECT_EQ(negative.answer, 0);
  EXPECT_EQ(negative.length, -3);

  LONG length = 8;
  std::vector<WCHAR> buffer = MarkedBuffer(8);
  EXPECT_EQ(DDIGetString(nullptr, 1, buffer.data(), &length), 0);
  EXPECT_EQ(DDIGetString(record_.get(), 1, buffer.data(), nullptr), 0);
  EXPECT_EQ(buffer, MarkedBuffer(8));

  Got none = Get(0, 8, 8);
  EXPECT_EQ(none.answer, 0);
  EXPECT_EQ(none.length, 0) << "text 0 stores 0";

  // 9, 80, 176 and 179 lie directly beside ids that have a text, which checks the edges of the
  // table. Unlike text 0, these leave the length as it was.
  for (DWORD id : {9u, 76u, 80u, 176u, 179u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    Got unknown = Get(id, 8, 8);
    EXPECT_EQ(unknown.answer, 0);
    EXPECT_EQ(unknown.length, 8) << "an id outside the table leaves the length";
    EXPECT_EQ(unknown.buffer, MarkedBuffer(8));
  }
}

TEST_F(DdiTextSettingsTest, UnwritableBufferIsRefusedBeforeAnythingIsWritten) {
  dditest::ReadOnlyTail pages;
  ASSERT_TRUE(pages.ready());
  // With the port connected, text 7 has a path to give, so its refusal below can only come from
  // the buffer.
  WinPlatTestMapNetworkDevice(u"file:", u"\\\\server\\queue");
  record_->VersionMajor = 11;
  // Most of these texts would fit in the writable part of the 300-character buffer. Refusing it
  // shows that the whole claimed capacity is probed, not just the part a text would use.
  const struct {
    WCHAR* buffer;
    LONG capacity;
  } buffers[] = {
      {pages.ReadOnly(), 8},       // wholly read-only
      {pages.Tail(300, 1), 300},   // only its last character is
      {pages.Tail(40, 20), 40},
  };
  for (const auto& b : buffers) {
    SCOPED_TRACE(b.capacity);
    // Text 0 would normally store a length of 0. Here the length must stay, so the buffer check
    // has to come before the id is handled.
    for (DWORD id : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 79u, 177u, 178u, 9u}) {
      SCOPED_TRACE(id);
      LONG length = b.capacity;
      EXPECT_EQ(DDIGetString(record_.get(), id, b.buffer, &length), 0);
      EXPECT_EQ(length, b.capacity) << "a refused buffer stores no length";
    }
  }
  EXPECT_TRUE(pages.Untouched());
}

TEST_F(DdiTextSettingsTest, PrinterNameIsCutAndTerminatedInAShortBuffer) {
  // Ten characters plus the terminator give 11. A capacity of 4 holds "Ten" and its terminator,
  // still counts as success, and reports 4 rather than the full 11.
  record_.SetName(u"Ten Chars!");
  Got query = Get(1, -1, 0);
  EXPECT_EQ(query.answer, 1);
  EXPECT_EQ(query.length, 11);
  Got exact = Get(1, 12, 11);
  EXPECT_EQ(exact.answer, 1);
  EXPECT_EQ(exact.length, 11);
  EXPECT_EQ(exact.buffer, Expected(u"Ten Chars!", 12));
  Got cut = Get(1, 6, 4);
  EXPECT_EQ(cut.answer, 1);
  EXPECT_EQ(cut.length, 4);
  EXPECT_EQ(cut.buffer, Expected(u"Ten", 6)) << "nothing beyond the capacity";
}

TEST_F(DdiTextSettingsTest, PrinterNamePrefersTheLongNameAndAFullDeviceNameIsBounded) {
  // The name fills the device name field completely, so reading has to stop at the end of the
  // field instead of searching for a terminator.
  std::u16string full(CCHDEVICENAME, u'x');
  record_.SetName(full);  // 32 characters, no terminator
  EXPECT_EQ(Text(1), full);
  // The record holds the locked pointer, not the handle, so the block must stay locked while the
  // name is in use. The short name remains set, which shows that the long one wins.
  auto* name = static_cast<WCHAR*>(GlobalLock(GlobalAlloc(GHND, 40 * sizeof(WCHAR))));
  std::u16string longName = u"A printer name longer than thirty-two";
  std::memcpy(name, longName.c_str(), (longName.size() + 1) * sizeof(WCHAR));
  record_->LongPrinterName = name;
  EXPECT_EQ(Text(1), longName);
  // The record lets go of the pointer before the block is freed, so it never refers to released
  // memory. GlobalHandle recovers the handle that was not kept.
  record_->LongPrinterName = nullptr;
  HGLOBAL handle = GlobalHandle(name);
  GlobalUnlock(handle);
  GlobalFree(handle);

  // With neither name available the call fails and stores 0, under the Wide rule for empty text.
  record_.SetName(u"");
  Got empty = Get(1, 8, 8);
  EXPECT_EQ(empty.answer, 0);
  EXPECT_EQ(empty.length, 0);
}

TEST_F(DdiTextSettingsTest, EmptyProductTextIsAnEmptyText) {
  // A zero first byte makes the product text empty. It follows the Ansi rule, so this is a success
  // of length 1, unlike an empty printer name.
  PatchElement(BddArrayIndex::ProductName, 0, {0});
  Got got = Get(3, 4, 4);
  EXPECT_EQ(got.answer, 1);
  EXPECT_EQ(got.length, 1);
  EXPECT_EQ(got.buffer, Expected(u"", 4));
}

TEST_F(DdiTextSettingsTest, DescriptionTextsNeedTheAttachedDescription) {
  // These ids are known, so the failure stores 0 in the length, whereas an unknown id leaves it
  // alone.
  record_->DescriptionHandle = nullptr;
  for (DWORD id : {2u, 3u, 79u}) {
    SCOPED_TRACE(id);
    Got got = Get(id, 8, 8);
    EXPECT_EQ(got.answer, 0);
    EXPECT_EQ(got.length, 0);
  }
}

TEST_F(DdiTextSettingsTest, ModelNameOfAFullFieldIsTerminated) {
  // All 64 bytes are filled and no terminator remains. The text must end at the field's edge, and
  // the size query adds one for the terminator it will write.
  std::memset(record_->ModelName, 'M', sizeof record_->ModelName);
  EXPECT_EQ(Text(4), std::u16string(64, u'M'));
  Got query = Get(4, -1, 0);
  EXPECT_EQ(query.length, 65);
}

TEST_F(DdiTextSettingsTest, DocumentNameComesFromItsBlockAndIsBoundedByIt) {
  EXPECT_EQ(Get(5, 8, 8).answer, 0) << "no document";
  // Six characters fill the block completely, so the block's size is the only limit on reading.
  // The answer is 7 because the copy adds the missing terminator.
  HGLOBAL block = GlobalAlloc(GHND, 6 * sizeof(WCHAR));
  auto* text = static_cast<WCHAR*>(GlobalLock(block));
  for (int i = 0; i < 6; ++i) text[i] = u'd';  // fills the block, no terminator
  GlobalUnlock(block);
  record_->DocumentNameHandle = block;
  Got got = Get(5, 10, 10);
  EXPECT_EQ(got.answer, 1);
  EXPECT_EQ(got.length, 7);
  EXPECT_EQ(got.buffer, Expected(u"dddddd", 10));
  // Detached before the block is freed, so that the record is not left with a dead handle.
  record_->DocumentNameHandle = nullptr;
  GlobalFree(block);
}

TEST_F(DdiTextSettingsTest, WholeCopiesAreWrittenOnlyWhenTheyFit) {
  record_->VersionMajor = 11;
  record_->VersionMinor = 1;
  record_->VersionBuild = 2439;
  // "11.1.2439" is 9 characters and needs 10. Too small a buffer is refused and left unmarked by
  // even a partial text, but the length still reports the 10 needed.
  Got shortVersion = Get(8, 5, 5);
  EXPECT_EQ(shortVersion.answer, 0);
  EXPECT_EQ(shortVersion.length, 10);
  EXPECT_EQ(shortVersion.buffer, MarkedBuffer(5));
  // Nine has room for the characters but not for the terminator, the closest possible miss.
  Got oneShort = Get(8, 12, 9);
  EXPECT_EQ(oneShort.answer, 0);
  EXPECT_EQ(oneShort.buffer, MarkedBuffer(12));
  Got exact = Get(8, 12, 10);
  EXPECT_EQ(exact.answer, 1);
  EXPECT_EQ(exact.buffer, Expected(u"11.1.2439", 12));
  // The build number is padded with zeros to four digits, so 7 becomes 0007.
  record_->VersionBuild = 7;
  EXPECT_EQ(Text(8), u"11.1.0007");

  Got port = Get(6, 8, 5);
  EXPECT_EQ(port.answer, 0);
  EXPECT_EQ(port.length, 6);
  EXPECT_EQ(port.buffer, MarkedBuffer(8));
  EXPECT_EQ(Get(6, -1, 0).length, 6);

  // A missing printer stores 0, so a caller can tell it from a short buffer, which stores the room
  // needed.
  record_->PrinterHandle = nullptr;
  Got noPrinter = Get(6, 8, 8);
  EXPECT_EQ(noPrinter.answer, 0);
  EXPECT_EQ(noPrinter.length, 0);
}

TEST_F(DdiTextSettingsTest, PathTextsCountNoTerminatorAndNeedRoomBeyondIt) {
  // The size query gives 260 for both path texts, not the real length: text 177 has only 10
  // characters.
  Got query = Get(177, -1, 0);
  EXPECT_EQ(query.answer, 1);
  EXPECT_EQ(query.length, 260);
  EXPECT_EQ(Get(178, -1, 0).length, 260);

  // "SO6000.PDD" is 10 characters.
  Got exact = Get(177, 12, 10);
  // Room for 10 characters leaves none for the terminator, so the call is refused and asks for 11.
  // Given 11 it succeeds but reports 10, because path texts do not count the terminator.
  EXPECT_EQ(exact.answer, 0);
  EXPECT_EQ(exact.length, 11) << "the room the text needs";
  EXPECT_EQ(exact.buffer, MarkedBuffer(12));
  Got fits = Get(177, 12, 11);
  EXPECT_EQ(fits.answer, 1);
  EXPECT_EQ(fits.length, 10);
  EXPECT_EQ(fits.buffer, Expected(u"SO6000.PDD", 12));

  const std::u16string path = DescriptionPath();
  const int n = static_cast<int>(path.size());
  // One more than the path's length is the smallest capacity accepted, and the length returned is
  // again without the terminator.
  Got whole = Get(178, n + 1, n + 1);
  EXPECT_EQ(whole.answer, 1);
  EXPECT_EQ(whole.length, n);
  EXPECT_EQ(TextOf(whole.buffer), path);

  record_->PrinterHandle = nullptr;
  Got noPrinter = Get(178, 20, 20);
  EXPECT_EQ(noPrinter.answer, 0);
  EXPECT_EQ(noPrinter.length, 0);
  EXPECT_EQ(noPrinter.buffer, MarkedBuffer(20));
}

// ---- the port's network path ----

class DdiNetworkPathTest : public dditest::SampleFixture {
 protected:
  void TearDown() override {
    // Only tests that called UsePort have a second printer to close.
    if (other_ != nullptr) ClosePrinter(other_);
  }
  // A second printer on `port`, attached to the record.
  void UsePort(const std::u16string& port) {
    // ASSERT_TRUE returns from the function it stands in, so this helper has to be void.
    ASSERT_TRUE(AddTestPrinter(u"Other", u"MODEL.PDD", 3, port.c_str(), u"Driver"));
    ASSERT_TRUE(OpenPrinterW(u"Other", &other_, nullptr));
    // Only the record is redirected. The fixture's own printer stays open, and TearDown closes the
    // new one.
    record_->PrinterHandle = other_;
  }
  HANDLE other_ = nullptr;
};

TEST_F(DdiNetworkPathTest, LocalPortWithoutConnectionHasNoPath) {
  std::vector<WCHAR> buffer = MarkedBuffer(40);
  EXPECT_EQ(GetPortNetworkPath(record_.get(), buffer.data(), 40), 0);
  EXPECT_EQ(GetPortNetworkPath(record_.get(), nullptr, 0), 0);
  // Starts at 40 so that the 0 stored by the failed call is visible.
  LONG length = 40;
  EXPECT_EQ(DDIGetString(record_.get(), 7, buffer.data(), &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer, MarkedBuffer(40));
}

TEST_F(DdiNetworkPathTest, ConnectedPortGivesTheRemoteName) {
  // The device is mapped in lower case while the port is named "FILE:", so the lookup must ignore
  // case.
  WinPlatTestMapNetworkDevice(u"file:", u"\\\\server\\queue");  // 14 characters
  EXPECT_EQ(GetPortNetworkPath(record_.get(), nullptr, 0), 15);
  // For a connected port a buffer that is too small answers 0, not the 15 needed. The size has to
  // be asked for with a null buffer, as above.
  const struct {
    int capacity;
    int answer;
    std::optional<std::u16string> written;
  } cases[] = {{15, 15, u"\\\\server\\queue"}, {14, 0, std::nullopt}, {1, 0, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::vector<WCHAR> buffer = MarkedBuffer(20);
    EXPECT_EQ(GetPortNetworkPath(record_.get(), buffer.data(), c.capacity), c.answer);
    EXPECT_EQ(buffer, c.written ? Expected(*c.written, 20) : MarkedBuffer(20));
  }
  LONG length = 0;
  EXPECT_EQ(DDIGetString(record_.get(), 7, nullptr, &length), 1);
  EXPECT_EQ(length, 15);
}

TEST_F(DdiNetworkPathTest, NetworkPortIsItsOwnPathAndIsNeverLeftUnterminated) {
  UsePort(u"\\\\host\\printer");  // 14 characters
  EXPECT_EQ(GetPortNetworkPath(record_.get(), nullptr, 0), 15);
  std::vector<WCHAR> exact = MarkedBuffer(20);
  EXPECT_EQ(GetPortNetworkPath(record_.get(), exact.data(), 15), 15);
  EXPECT_EQ(exact, Expected(u"\\\\host\\printer", 20));
  std::vector<WCHAR> oneShort = MarkedBuffer(20);
  // Unlike a connected port, a port that is itself a network path answers the 15 it needs even
  // when it writes nothing. A nonzero answer is therefore no proof of a copy; compare it with the
  // capacity.
  EXPECT_EQ(GetPortNetworkPath(record_.get(), oneShort.data(), 14), 15);
  EXPECT_EQ(oneShort, MarkedBuffer(20)) << "a path that does not fit is not written";
  LONG length = 14;
  // DDIGetString turns the same result into a refusal, because 15 exceeds the 14 offered, and
  // passes the needed length on.
  EXPECT_EQ(DDIGetString(record_.get(), 7, oneShort.data(), &length), 0);
  EXPECT_EQ(length, 15);
  EXPECT_EQ(oneShort, MarkedBuffer(20));
}

TEST_F(DdiNetworkPathTest, UnwritableBufferIsRefused) {
  dditest::ReadOnlyTail pages;
  ASSERT_TRUE(pages.ready());
  WinPlatTestMapNetworkDevice(u"file:", u"\\\\server\\queue");  // 14 characters
  // The 15 characters would fit well before the single read-only one at the end, yet the call is
  // refused because all 40 are probed.
  EXPECT_EQ(GetPortNetworkPath(record_.get(), pages.Tail(40, 1), 40), 0);
  EXPECT_EQ(GetPortNetworkPath(record_.get(), pages.ReadOnly(), 15), 0);
  // Repeats the check for a port that is its own path, so both ways of finding the path are
  // covered.
  UsePort(u"\\\\host\\printer");
  EXPECT_EQ(GetPortNetworkPath(record_.get(), pages.Tail(40, 1), 40), 0);
  EXPECT_TRUE(pages.Untouched());
  std::vector<WCHAR> writable = MarkedBuffer(40);
  EXPECT_EQ(GetPortNetworkPath(record_.get(), writable.data(), 40), 15) << "the same call, writable";
}

TEST_F(DdiNetworkPathTest, CapacityBeyondSixteenBitsIsHeldNotWrapped) {
  UsePort(u"\\\\host\\printer");
  // The buffer really has the room it claims: the capacity is probed.
  std::vector<WCHAR> buffer = MarkedBuffer(0x10005);
  // 0x10005 would be 5 in its low 16 bits.
  EXPECT_EQ(GetPortNetworkPath(record_.get(), buffer.data(), 0x10005), 15);
  // Had the capacity shrunk to 5, the path would not have fitted and the marks would remain. The
  // answer alone would not show this, since it is 15 either way.
  EXPECT_EQ(TextOf(buffer), u"\\\\host\\printer");
}

TEST_F(DdiNetworkPathTest, PortNameIsReadWhole) {
  WCHAR port[8];
  // "FILE:" needs 6 characters with its terminator, so 8 is enough while 5 below is refused
  // instead of giving a shortened name.
  EXPECT_EQ(GetPrinterPortName(printer_.handle(), port, 8), 1);
  EXPECT_EQ(std::u16string(port), u"FILE:");
  EXPECT_EQ(GetPrinterPortName(printer_.handle(), port, 5), 0) << "no room for the terminator";
  EXPECT_EQ(GetPrinterPortName(nullptr, port, 8), 0);
  EXPECT_EQ(GetPrinterPortName(printer_.handle(), nullptr, 8), 0);
}

}  // namespace
