// A device as a page start leaves it, mono or colour, writing into the
// captured stream, with helpers that make the engine's paths, clips and
// brushes and read the operators back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "graphics/render/halftone/gray_tables.h"
#include "graphics/render/pclxl/xl_operators.h"
#include "graphics/render/vector/graphics_state.h"
#include "graphics/support/xl_capture.h"
#include "library/system/memblock.h"
#include "winplat/engine_paths.h"

namespace vectortest {

// Whole device pixels; PathHolder turns them into the engine's fixed point.
struct Pt {
  LONG x, y;
};

// A path record of whole pixels (28.4 on the engine's side).
struct PathRecord {
  FLONG flags;
  std::vector<Pt> points;
};

// Keeps the point arrays alive beside the engine path, because the PATHDATA records hold only
// pointers into them.
class PathHolder {
 public:
  explicit PathHolder(std::initializer_list<PathRecord> records) : records_(records) {
    for (const PathRecord& r : records_) {
      std::vector<POINTFIX> fix;
      // 28.4 fixed point has 16 steps to the pixel, so (3, 5) becomes (48, 80).
      for (const Pt& p : r.points) fix.push_back({p.x * 16, p.y * 16});
      fixes_.push_back(std::move(fix));
    }
    for (size_t i = 0; i < records_.size(); ++i)
      data_.push_back({records_[i].flags, static_cast<ULONG>(fixes_[i].size()), fixes_[i].data()});
    path_ = WinPlatCreatePath(data_.data(), static_cast<ULONG>(data_.size()));
  }
  ~PathHolder() { WinPlatDeletePath(path_); }
  PATHOBJ* get() const { return path_; }
  // The records as given to the engine, for comparison with what a path enumeration returns; their
  // point pointers last as long as this holder.
  const std::vector<PATHDATA>& data() const { return data_; }

 private:
  std::vector<PathRecord> records_;
  std::vector<std::vector<POINTFIX>> fixes_;
  std::vector<PATHDATA> data_;
  PATHOBJ* path_ = nullptr;
};

class VectorDevice : public xltest::WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    settings_.assign(DriverDevmodeSize, 0);
    Settings()->LanguageWord = 4;
    Settings()->Public.dmPrintQuality = 600;
    pdev()->Devmode = Settings();
    // The tables must exist before they are filled. Allocation and freeing take the addresses of
    // the three pointers, filling takes the pointers themselves.
    ASSERT_EQ(
        AllocGrayTables(&pdev()->GrayTables[0], &pdev()->GrayTables[1], &pdev()->GrayTables[2]), 1);
    PlainGrayTables(pdev()->GrayTables[0], pdev()->GrayTables[1], pdev()->GrayTables[2]);
    // Set here and not in StartPage, so pattern ids run on when a test starts another page.
    pdev()->NextPatternId = 1000;
    StartPage();
  }
  void TearDown() override {
    ClearLineStyleCopy(pdev());
    pdev()->DashArray = FreeLockedBlock(pdev()->DashArray);
    FreeGrayTables(&pdev()->GrayTables[0], &pdev()->GrayTables[1], &pdev()->GrayTables[2]);
    // The settings belong to this class and go before the base's members, so the device must not
    // keep pointing at them.
    pdev()->Devmode = nullptr;
    WinPlatClearPathHandBacks();
    WriterTest::TearDown();
  }
  DriverDevmode* Settings() { return reinterpret_cast<DriverDevmode*>(settings_.data()); }
  // The device points at these same bytes, so the change takes effect at once. It resets no
  // drawing state.
  void MakeColor() { Settings()->LanguageWord = 0x8004; }
  // What the printer's page start resets, as the device forgets it too.
  void StartPage() {
    pdev()->StateValid = 0x10;
    pdev()->LastROP3 = 0xFF;
    pdev()->SourceTransparencySent = pdev()->PaintTransparencySent = 0xFF;
    // No real pen width is negative, so -1 cannot match a width a test sets and be taken for one
    // already sent.
    pdev()->PenWidth = -1;
    pdev()->DashMode = -1;
    ResetPageGraphicsState(pdev());
  }
  // The operators written since the last call, read back.
  pxl::Job Take() {
    pxl::Job job = ReadBack();
    pieces_.clear();
    // A stream that does not parse fails the test but still returns what was read; the pieces are
    // already cleared, so the next Take starts afresh.
    EXPECT_TRUE(job.ok) << pxl::FormatFault(job.fault);
    return job;
  }
  static std::vector<uint8_t> Ops(const pxl::Job& job) {
    std::vector<uint8_t> ops;
    for (const pxl::Item& item : job.items)
      if (item.kind == pxl::ItemKind::Operator) ops.push_back(item.op);
    return ops;
  }
  static size_t Count(const pxl::Job& job, uint8_t op) { return job.operators(op).size(); }
  // The item must not be null. A missing attribute fails the test, while an element past the end
  // only yields -1e9, a value no expected result should equal.
  static double Attr(const pxl::Item* item, uint16_t id, size_t element = 0) {
    const pxl::Attribute* a = item->find(id);
    EXPECT_NE(a, nullptr) << "attribute " << id;
    return a != nullptr && element < a->value.size() ? a->value[element] : -1e9;
  }

  std::vector<BYTE> settings_;
};

}  // namespace vectortest
