// The soft-font store's table: ids, growth to 25 records and the start over
// at the 26th font, finding a font again by its descriptor (outline fonts
// across sizes, bitmap fonts per size), and a font that fell back to
// bitmaps being found again.
#include "graphics/text/store/soft_font_store.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/support/soft_font_ops_fake.h"

namespace {

using storetest::StoreFixture;

class SoftFontStoreTest : public ::testing::Test, public StoreFixture {};

TEST_F(SoftFontStoreTest, IdsStepByEightAndThe26thFontStartsOver) {
  ASSERT_EQ(CreateSoftFontStoreWithBudget(pdev(), 0xFFFFFFFFu), 1);
  for (int i = 0; i < 25; ++i) {
    SoftFontRecord* r =
        AddSoftFont(pdev(), Font(("Face" + std::to_string(i)).c_str()), kSoftFontOutline);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Id, 100 + 8 * i);
    EXPECT_EQ(r->ResidentSubstitute, -1);
    EXPECT_EQ(r->SetFontPending, 1u);
  }
  EXPECT_EQ(store()->Capacity, 25);
  EXPECT_EQ(rec().removes, 0);
  SoftFontRecord* r = AddSoftFont(pdev(), Font("Face25"), kSoftFontOutline);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rec().removes, 25);
  EXPECT_EQ(r->Id, 100);
  EXPECT_EQ(store()->Count, 1);
  EXPECT_EQ(store()->Capacity, 5);
  EXPECT_EQ(FindOutlineSoftFont(pdev(), Font("Face3")), nullptr);
}

TEST_F(SoftFontStoreTest, OutlineFontFollowsItsSizeAndBitmapsKeepOneRecordPerSize) {
  SoftFontRecord* outline = FindOrAddOutlineSoftFont(pdev(), Font("Arial", 12), nullptr);
  ASSERT_NE(outline, nullptr);
  outline->SetFontPending = 0;
  pdev()->CurrentSoftFont = outline->Id;
  EXPECT_EQ(FindOrAddOutlineSoftFont(pdev(), Font("ARIAL", 12), nullptr), outline);
  EXPECT_EQ(outline->SetFontPending, 0u);
  EXPECT_EQ(FindOrAddOutlineSoftFont(pdev(), Font("Arial", 20), nullptr), outline);
  EXPECT_EQ(outline->Info.HeightPoints, 20);
  EXPECT_EQ(outline->SetFontPending, 1u);
  EXPECT_EQ(pdev()->CurrentSoftFont, -1);

  SoftFontRecord* b12 = FindOrAddBitmapSoftFont(pdev(), Font("Arial", 12));
  SoftFontRecord* b20 = FindOrAddBitmapSoftFont(pdev(), Font("Arial", 20));
  ASSERT_NE(b12, nullptr);
  ASSERT_NE(b20, nullptr);
  EXPECT_NE(b12->Id, b20->Id);
  EXPECT_EQ(FindOrAddBitmapSoftFont(pdev(), Font("Arial", 12))->Id, b12->Id);
  EXPECT_EQ(store()->Count, 3);
  EXPECT_EQ(store()->LastUsed, 1);

  // A different download mode makes another font.
  pdev()->Devmode->DownloadMode = 0;
  EXPECT_EQ(FindOutlineSoftFont(pdev(), Font("Arial", 12)), nullptr);
}

TEST_F(SoftFontStoreTest, FontThatFellBackToBitmapsIsFoundAgainAsBitmapText) {
  SoftFontRecord* r = FindOrAddOutlineSoftFont(pdev(), Font("Broken"), nullptr);
  ASSERT_NE(r, nullptr);
  const WORD id = r->Id;
  FallBackToBitmaps(pdev(), r);
  EXPECT_EQ(r->Kind, kSoftFontBitmap);
  EXPECT_EQ(r->Id, id);
  EXPECT_TRUE(SoftFontPrintsAsBitmaps(*r));

  SoftFontRecord* again = FindOrAddOutlineSoftFont(pdev(), Font("Broken"), nullptr);
  EXPECT_EQ(again, r);
  EXPECT_EQ(store()->Count, 1);
  // It answers for the outline font only: a bitmap font of the same face is
  // another record.
  SoftFontRecord* bitmap = FindOrAddBitmapSoftFont(pdev(), Font("Broken"));
  EXPECT_NE(bitmap, r);
  EXPECT_EQ(store()->Count, 2);
}

TEST_F(SoftFontStoreTest, DestroyRemovesEveryFontAndDiscardIsSafeWithoutAStore) {
  DiscardSoftFontStore(pdev());
  EXPECT_EQ(LockSoftFonts(pdev()), nullptr);
  ASSERT_NE(AddSoftFont(pdev(), Font("A"), kSoftFontOutline), nullptr);
  ASSERT_NE(AddSoftFont(pdev(), Font("B"), kSoftFontBitmap), nullptr);
  pdev()->CurrentSoftFont = 108;
  EXPECT_NE(LockSoftFonts(pdev()), nullptr);
  DestroySoftFontStore(pdev());
  EXPECT_EQ(rec().removes, 2);
  EXPECT_EQ(pdev()->CurrentSoftFont, -1);
  EXPECT_EQ(pdev()->SoftFontStore, nullptr);
  // The next font makes a store again, ids from 100.
  EXPECT_EQ(AddSoftFont(pdev(), Font("C"), kSoftFontOutline)->Id, 100);
}

}  // namespace
