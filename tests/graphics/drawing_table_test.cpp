// The drawing table for each language word.
#include "graphics/render/device/drawing_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/render/device/pdev.h"
#include "graphics/render/vector/brushes.h"
#include "graphics/render/vector/vector_paths.h"

namespace {

// Fills a drawing table for a range of language words and checks the result and the entries. Word
// 4, alone or with 0x4000 or 0x8000, succeeds with entries set; 1, 2 and 8 succeed but leave them
// null; other words tried, such as 5 (4 and 1 together), return 0.
struct WordCase {
  WORD word;
  int result;
  bool filled;
};

TEST(DrawingTable, LanguageWordChoosesTheEntries) {
  const WordCase cases[] = {{4, 1, true},       {0x8004, 1, true},  {0x4004, 1, true},
                            {0xC004, 1, true},  {1, 1, false},      {2, 1, false},
                            {8, 1, false},      {0x8001, 1, false}, {0x8002, 1, false},
                            {0x8008, 1, false}, {0x10, 0, false},   {0, 0, false},
                            {5, 0, false}};
  for (const WordCase& c : cases) {
    DriverDevmode settings;
    std::memset(static_cast<void*>(&settings), 0, sizeof settings);
    settings.LanguageWord = c.word;
    PDEV pdev{};
    pdev.Devmode = &settings;
    // Starts zeroed, so an entry left alone reads as null in the loop below.
    DrawingTable table{};
    EXPECT_EQ(FillDrawingTable(&pdev, &table), c.result) << c.word;
    // Reads the table as a plain array of pointers, which relies on its first ten members being
    // pointer-sized entries.
    const void* const* entries = reinterpret_cast<const void* const*>(&table);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(entries[i] != nullptr, c.filled) << c.word << " " << i;
  }
  // Null arguments return 0 as well.
  EXPECT_EQ(FillDrawingTable(nullptr, nullptr), 0);
}

TEST(DrawingTable, PclXlPathsBrushesAndRectanglesAreTheVectorRenderers) {
  DriverDevmode settings;
  std::memset(static_cast<void*>(&settings), 0, sizeof settings);
  settings.LanguageWord = 4;
  PDEV pdev{};
  pdev.Devmode = &settings;
  DrawingTable table{};
  ASSERT_EQ(FillDrawingTable(&pdev, &table), 1);
  EXPECT_EQ(table.StrokePath, &HandleStrokePath);
  EXPECT_EQ(table.FillPath, &HandleFillPath);
  EXPECT_EQ(table.StrokeAndFillPath, &HandleStrokeAndFillPath);
  EXPECT_EQ(table.RealizeBrush, &RealizeBrushPattern);
  EXPECT_EQ(table.FillRect, &FillRectWithBrush);
}

}  // namespace
