#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "library/system/sysutil.h"

namespace {

// An output buffer with guard bytes on both sides to catch any write outside.
struct Guarded {
  std::array<char, 32> bytes;
  Guarded() { bytes.fill('#'); }
  char* Out() { return bytes.data() + 8; }
  bool GuardsIntact(size_t usable) const {
    for (size_t i = 0; i < 8; ++i)
      if (bytes[i] != '#') return false;
    for (size_t i = 8 + usable; i < bytes.size(); ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
};

TEST(SysutilText, WideToAnsiConvertsToTheAnsiPage) {
  Guarded g;
  WideToAnsi(g.Out(), u"Caf\u00e9 \u20ac", 0);
  EXPECT_STREQ(g.Out(), "Caf\xe9 \x80");
  EXPECT_TRUE(g.GuardsIntact(7));
}

TEST(SysutilText, WideToAnsiLimitCountsTheTerminator) {
  const struct {
    int limit;
    const char* expected;
  } cases[] = {{0, "Courier"}, {-3, "Courier"}, {8, "Courier"}, {20, "Courier"},
               {7, "Courie"},  {4, "Cou"},      {1, ""}};
  for (const auto& c : cases) {
    Guarded g;
    WideToAnsi(g.Out(), u"Courier", c.limit);
    EXPECT_STREQ(g.Out(), c.expected) << c.limit;
    EXPECT_TRUE(g.GuardsIntact(c.limit > 0 ? static_cast<size_t>(c.limit) : 8)) << c.limit;
  }
}

TEST(SysutilText, BoundedConversionNeverWritesPastTheByteLimit) {
  const struct {
    int charLimit, byteLimit;
    const char* expected;
  } cases[] = {
      {0, 16, "Courier New"},
      {0, 12, "Courier New"},
      {5, 16, "Cour"},
      // Too long for the buffer: the conversion fails, and the terminator
      // still lands inside the buffer.
      {0, 11, nullptr},
      {0, 4, nullptr},
      {0, 1, nullptr},
      {5, 3, nullptr},
  };
  for (const auto& c : cases) {
    Guarded g;
    WideToAnsiBounded(g.Out(), u"Courier New", c.charLimit, c.byteLimit);
    if (c.expected != nullptr)
      EXPECT_STREQ(g.Out(), c.expected) << c.charLimit << "/" << c.byteLimit;
    else
      EXPECT_EQ(g.Out()[c.byteLimit - 1], 0) << c.charLimit << "/" << c.byteLimit;
    EXPECT_TRUE(g.GuardsIntact(static_cast<size_t>(c.byteLimit)))
        << c.charLimit << "/" << c.byteLimit;
  }
}

TEST(SysutilText, BoundedConversionWithNoRoomWritesNothing) {
  for (int limit : {0, -1}) {
    Guarded g;
    WideToAnsiBounded(g.Out(), u"Courier", 0, limit);
    EXPECT_TRUE(g.GuardsIntact(0)) << limit;
  }
}

TEST(SysutilText, MissingTextGivesAnEmptyString) {
  Guarded g;
  WideToAnsi(g.Out(), nullptr, 0);
  EXPECT_STREQ(g.Out(), "");
  Guarded h;
  WideToAnsiBounded(h.Out(), nullptr, 0, 8);
  EXPECT_STREQ(h.Out(), "");
}

}  // namespace
