// The TrueType file behind an engine font object: attached as a copy,
// replaced, detached, and dropped with the object.
#include "winplat/engine_ttfont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "winplat/fontxform.h"
#include "winplat/kernel.h"

namespace {

TEST(EngineTrueTypeFile, AttachedCopyIsAnsweredUntilTheObjectGoes) {
  FONTOBJ* font = WinPlatCreateFontObj(1, FO_TYPE_TRUETYPE, nullptr);
  ASSERT_NE(font, nullptr);
  // The preset 99 shows that a request finding no file also sets the size to 0.
  ULONG size = 99;
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(font, &size), nullptr);
  EXPECT_EQ(size, 0u);

  std::vector<BYTE> file = {0, 1, 0, 0, 7, 8, 9};
  ASSERT_TRUE(WinPlatSetFontObjTrueTypeFile(font, file.data(), static_cast<ULONG>(file.size())));
  file[4] = 0xEE;  // the engine keeps its own copy
  const auto* image = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(size, 7u);
  EXPECT_EQ(image[4], 7);
  // The size pointer is optional.
  EXPECT_NE(FONTOBJ_pvTrueTypeFontFile(font, nullptr), nullptr);

  const BYTE other[] = {1, 2};
  // Setting a file again replaces the earlier one, so the image and size are asked for afresh
  // instead of reusing the old pointer.
  ASSERT_TRUE(WinPlatSetFontObjTrueTypeFile(font, other, 2));
  image = static_cast<const BYTE*>(FONTOBJ_pvTrueTypeFontFile(font, &size));
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(image[1], 2);

  // Null with size 0 detaches the file and reports success.
  ASSERT_TRUE(WinPlatSetFontObjTrueTypeFile(font, nullptr, 0));
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(font, &size), nullptr);

  // A file is attached once more so that deletion has something to drop; asking afterwards gives
  // null and size 0.
  ASSERT_TRUE(WinPlatSetFontObjTrueTypeFile(font, other, 2));
  WinPlatDeleteFontObj(font);
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(font, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST(EngineTrueTypeFile, MissingObjectIsRefused) {
  const BYTE data[] = {1};
  SetLastError(0);
  // Setting a file on a null object fails with an error code, while asking one for its file simply
  // answers null.
  EXPECT_FALSE(WinPlatSetFontObjTrueTypeFile(nullptr, data, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FONTOBJ_pvTrueTypeFontFile(nullptr, nullptr), nullptr);
}

}  // namespace
