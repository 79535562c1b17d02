// The engine's hand-backs: each checked as the engine checks it and
// recorded with its operation, answering as told.
#include "winplat/engine_handback.h"

#include <gtest/gtest.h>

namespace {

class EngineHandback : public ::testing::Test {
 protected:
  // The record list and the failure switch are reached through free functions and so outlive a
  // fixture object. Both are reset before and after each test, since a leftover record would shift
  // the indexes and counts the tests rely on.
  void SetUp() override {
    WinPlatClearHandbacks();
    WinPlatFailHandbacks(FALSE);
    target_.iType = STYPE_DEVICE;
    source_.iType = STYPE_BITMAP;
  }
  void TearDown() override {
    WinPlatClearHandbacks();
    WinPlatFailHandbacks(FALSE);
  }
  SURFOBJ target_{};
  SURFOBJ source_{};
  RECTL rect_{1, 2, 30, 40};
  RECTL from_{0, 0, 5, 5};
  POINTL origin_{0, 0};
};

TEST_F(EngineHandback, RecordsEachCallWithItsKindAndOperation) {
  EXPECT_EQ(EngBitBlt(&target_, &source_, nullptr, nullptr, nullptr, &rect_, &origin_, nullptr,
                      nullptr, nullptr, 0x6688),
            TRUE);
  // The third argument is the mask, and passing source_ there makes this the one record with
  // HadMask set. The call takes no operation code and is recorded as 0xCCCC, a plain copy, as
  // EngCopyBits is.
  EXPECT_EQ(EngStretchBlt(&target_, &source_, &source_, nullptr, nullptr, nullptr, nullptr, &rect_,
                          &from_, nullptr, 3),
            TRUE);
  EXPECT_EQ(EngStretchBltROP(&target_, &source_, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &rect_, &from_, nullptr, 3, nullptr, 0xB8B8),
            TRUE);
  EXPECT_EQ(EngCopyBits(&target_, &source_, nullptr, nullptr, &rect_, &origin_), TRUE);
  ASSERT_EQ(WinPlatHandbackCount(), 4u);
  const ULONG kinds[] = {WINPLAT_HANDBACK_BITBLT, WINPLAT_HANDBACK_STRETCHBLT,
                         WINPLAT_HANDBACK_STRETCHBLTROP, WINPLAT_HANDBACK_COPYBITS};
  const ULONG rops[] = {0x6688, 0xCCCC, 0xB8B8, 0xCCCC};
  for (ULONG i = 0; i < 4; ++i) {
    WinPlatHandback r{};
    ASSERT_TRUE(WinPlatHandbackAt(i, &r));
    EXPECT_EQ(r.Kind, kinds[i]);
    EXPECT_EQ(r.Rop4, rops[i]);
    EXPECT_EQ(r.Target.right, 30);
    EXPECT_EQ(r.Source, &source_);
    EXPECT_EQ(r.HadMask, i == 1 ? TRUE : FALSE);
  }
  WinPlatHandback past{};
  // Four records fill indexes 0 to 3, so 4 is the first one past the end.
  EXPECT_FALSE(WinPlatHandbackAt(4, &past));
}

TEST_F(EngineHandback, RefusesCallsWithoutWhatTheyNeed) {
  SetLastError(0);
  // 0xCCCC copies from the source, so a null source is refused, while the 0xF0F0 call below passes
  // without one.
  EXPECT_EQ(EngBitBlt(&target_, nullptr, nullptr, nullptr, nullptr, &rect_, &origin_, nullptr,
                      nullptr, nullptr, 0xCCCC),
            FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A fill reads no source.
  EXPECT_EQ(EngBitBlt(&target_, nullptr, nullptr, nullptr, nullptr, &rect_, nullptr, nullptr,
                      nullptr, nullptr, 0xF0F0),
            TRUE);
  EXPECT_EQ(EngBitBlt(nullptr, &source_, nullptr, nullptr, nullptr, &rect_, &origin_, nullptr,
                      nullptr, nullptr, 0xCCCC),
            FALSE);
  EXPECT_EQ(EngStretchBlt(&target_, &source_, nullptr, nullptr, nullptr, nullptr, nullptr, &rect_,
                          nullptr, nullptr, 3),
            FALSE);
  EXPECT_EQ(EngCopyBits(&target_, &source_, nullptr, nullptr, nullptr, &origin_), FALSE);
  // Of the five calls, just the 0xF0F0 fill was accepted; a refused call leaves no record.
  EXPECT_EQ(WinPlatHandbackCount(), 1u);
}

TEST_F(EngineHandback, AnswersFailureWhenTold) {
  WinPlatFailHandbacks(TRUE);
  SetLastError(0);
  EXPECT_EQ(EngCopyBits(&target_, &source_, nullptr, nullptr, &rect_, &origin_), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  WinPlatHandback r{};
  // A call that fails because of the switch has valid arguments, so unlike a refused one it is
  // still recorded, with FALSE as its result.
  ASSERT_TRUE(WinPlatHandbackAt(0, &r));
  EXPECT_EQ(r.Result, FALSE);
  // The switch holds until it is turned off; the same arguments then succeed.
  WinPlatFailHandbacks(FALSE);
  EXPECT_EQ(EngCopyBits(&target_, &source_, nullptr, nullptr, &rect_, &origin_), TRUE);
}

}  // namespace
