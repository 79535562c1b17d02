// The bounded reader of metric images: a well-formed image reads back its
// fields; each way of pointing past the real bytes is refused.
#include "graphics/text/resident/pfm_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "graphics/support/pfm_fixture.h"

namespace {

using pfmfixture::MakePfm;
using pfmfixture::PfmFixture;

// The fixture gives entry n of the width table the value 100 + n, so 'A' (65) reads 165 and the
// last entry, 256, reads 356. Codes 0 to 255 need 257 entries, which puts the extension at 117 + 2
// x 257 = 631 and the metrics 30 bytes later.
TEST(PfmView, ReadsTheFieldsOfAWellFormedImage) {
  PfmFixture f = MakePfm();
  auto view = PfmView::Open(f.bytes);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Ascent(), 1800);
  EXPECT_EQ(view->ExternalLeading(), 50);
  EXPECT_EQ(view->Weight(), 400);
  EXPECT_EQ(view->PitchAndFamily(), 0x21);
  EXPECT_EQ(view->WidthCount(), 257u);
  EXPECT_EQ(view->Width('A'), 165);
  EXPECT_EQ(view->WidthEntry(256), 356);
  EXPECT_EQ(view->WidthEntry(257), 0);  // beyond the table
  EXPECT_EQ(view->ExtensionOffset(), 631u);
  EXPECT_EQ(view->ExtMetricsOffset(), 661u);
  EXPECT_EQ(view->Etm(pfm::etmMasterUnits), 2048);
  EXPECT_EQ(view->Face(), "Univers");
  // Reopened from its first byte, the view has the same bounds.
  PfmView again = PfmView::Reopen(f.bytes.data());
  // Reopen receives a bare pointer, so the size has to come from the image's own declared size.
  EXPECT_EQ(again.Size(), f.bytes.size());
  EXPECT_EQ(again.Face(), "Univers");
}

TEST(PfmView, ANarrowCodeRangeIndexesFromTheFirstCode) {
  PfmFixture f = MakePfm(32, 126);
  auto view = PfmView::Open(f.bytes);
  ASSERT_TRUE(view);
  // The count is last - first + 2: 126 - 32 + 2 = 96, one entry more than there are codes. Codes
  // outside the range read as 0.
  EXPECT_EQ(view->WidthCount(), 96u);
  EXPECT_EQ(view->Width(32), 132);
  EXPECT_EQ(view->Width(126), 226);
  EXPECT_EQ(view->Width(31), 0);
  EXPECT_EQ(view->Width(127), 0);
  EXPECT_EQ(view->ExtensionOffset(), 117u + 2 * 96);
}

TEST(PfmView, OnlyTheDeclaredBytesAreRead) {
  PfmFixture f = MakePfm();
  f.bytes.resize(f.bytes.size() + 7, 0xEE);  // padding after the image
  auto view = PfmView::Open(f.bytes);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->Size(), f.bytes.size() - 7);
  // One byte lies inside the image and the next is 0xEE padding, so a read bounded by the buffer
  // instead of the declared size would not give 0.
  EXPECT_EQ(view->U16(view->Size() - 1), 0);  // a read that would cross the end
  EXPECT_EQ(view->U32(view->Size() - 3), 0u);
}

TEST(PfmView, MalformedImagesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(PfmFixture&)> spoil;
  };
  // Each entry spoils one aspect of a good image. Near misses matter most: a metrics offset of
  // size - 51 leaves one byte too few for the 52-byte block, and 0xFFFFFFF0 + 52 wraps to 36 in 32
  // bits, which would look in range.
  const Case cases[] = {
      {"shorter than the header", [](PfmFixture& f) { f.bytes.resize(116); }},
      {"declared larger than it is",
       [](PfmFixture& f) { f.SetDeclaredSize(static_cast<uint32_t>(f.bytes.size() + 1)); }},
      {"declared smaller than the header", [](PfmFixture& f) { f.SetDeclaredSize(100); }},
      {"declared size cuts the face", [](PfmFixture& f) { f.SetDeclaredSize(static_cast<uint32_t>(f.bytes.size() - 1)); }},
      {"first code after the last", [](PfmFixture& f) { f.bytes[95] = 200; f.bytes[96] = 100; }},
      {"width table beyond the image",
       [](PfmFixture& f) {
         // The width table ends at 631, so 600 bytes cut into it. The declared size is lowered
         // too, so that it still agrees with the buffer.
         f.bytes.resize(600);
         f.SetDeclaredSize(600);
       }},
      {"extension beyond the image",
       [](PfmFixture& f) {
         // The widths fit, but the 30-byte extension at 631 would need 661 bytes.
         f.bytes.resize(640);
         f.SetDeclaredSize(640);
       }},
      {"metrics beyond the image",
       [](PfmFixture& f) { f.Put32(f.ExtensionAt() + 2, static_cast<uint32_t>(f.bytes.size() - 51)); }},
      {"metrics offset wraps 32 bits", [](PfmFixture& f) { f.Put32(f.ExtensionAt() + 2, 0xFFFFFFF0u); }},
      {"metrics inside the header", [](PfmFixture& f) { f.Put32(f.ExtensionAt() + 2, 10); }},
      {"face beyond the image",
       [](PfmFixture& f) { f.Put32(105, static_cast<uint32_t>(f.bytes.size())); }},
      {"face offset huge", [](PfmFixture& f) { f.Put32(105, 0xFFFFFFFFu); }},
      {"face inside the header", [](PfmFixture& f) { f.Put32(105, 4); }},
      {"face not terminated", [](PfmFixture& f) { f.bytes.back() = 'x'; }},
  };
  for (const Case& c : cases) {
    // A fresh image for each case keeps one case's damage out of the next.
    PfmFixture f = MakePfm();
    c.spoil(f);
    EXPECT_FALSE(PfmView::Open(f.bytes)) << c.name;
  }
  EXPECT_FALSE(PfmView::Open({}));
}

}  // namespace
