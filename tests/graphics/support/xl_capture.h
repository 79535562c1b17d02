// A device state that only the stream writer uses, with every flush of the
// writer captured piece by piece, and the captured bytes read back as a
// PCL XL stream.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/render/pclxl/xl_writer.h"
#include "tools/pxldump/pxl_job.h"

namespace xltest {

using Bytes = std::vector<BYTE>;

// The pieces the writer handed to its output function, in order.
inline std::vector<Bytes>* g_pieces = nullptr;

inline BOOL CaptureOutput(PDEV*, const void* data, LONG length) {
  const auto* bytes = static_cast<const BYTE*>(data);
  if (g_pieces != nullptr && length > 0) g_pieces->emplace_back(bytes, bytes + length);
  return TRUE;
}

// A zeroed device whose operator buffer is exactly the 255 bytes the writer
// may use, so a write past them is an overrun the sanitizer reports.
class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = XLModuleOutput;
    XLModuleOutput = CaptureOutput;
    g_pieces = &pieces_;
    pdev_ = std::make_unique<PDEV>();
    buffer_ = std::make_unique<BYTE[]>(kXLBufferUsed);
    pdev_->XLBuffer = buffer_.get();
  }
  void TearDown() override {
    XLModuleOutput = saved_;
    g_pieces = nullptr;
  }
  PDEV* pdev() { return pdev_.get(); }
  // Everything written, the held bytes flushed first.
  Bytes Written() {
    XLFlush(pdev());
    Bytes all;
    for (const Bytes& piece : pieces_) all.insert(all.end(), piece.begin(), piece.end());
    return all;
  }
  // The written bytes behind a stream header, read back.
  pxl::Job ReadBack() {
    static const std::string kHeader = ") HP-PCL XL;2;0;\n";
    Bytes stream(kHeader.begin(), kHeader.end());
    const Bytes body = Written();
    stream.insert(stream.end(), body.begin(), body.end());
    return pxl::ParseJob(stream);
  }

  std::vector<Bytes> pieces_;
  std::unique_ptr<PDEV> pdev_;
  std::unique_ptr<BYTE[]> buffer_;
  XLOutputFunction saved_ = nullptr;
};

}  // namespace xltest
