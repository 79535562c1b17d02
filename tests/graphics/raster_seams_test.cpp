// The default raster seams: a ROP3 and a brush colour are sent only when
// they change, a gray device gets gray levels, and the solid fill hands the
// device's rectangle fill a brush of the engine's layout.
#include "graphics/render/raster/raster_seams.h"

#include <gtest/gtest.h>

#include "tests/graphics/support/raster_device.h"

namespace {

using namespace rastertest;

TEST(RasterSeams, RopAndBrushColourAreSentOnlyWhenTheyChange) {
  RasterDevice device(kColour);
  const RasterSeams& seams = CurrentRasterSeams();
  seams.SetROP3(device.pdev(), 0xCC);
  seams.SetROP3(device.pdev(), 0xCC);
  seams.SetBrushColor(device.pdev(), 0x332211);
  seams.SetBrushColor(device.pdev(), 0x332211);
  seams.SetROP3(device.pdev(), 0x88);
  const pxl::Job ops = device.Operators();
  EXPECT_EQ(OperatorCodes(ops), (std::vector<uint8_t>{xl::SetROP, xl::SetBrushSource, xl::SetROP}));
  const auto brush = ops.operators(xl::SetBrushSource);
  const pxl::Attribute* rgb = brush[0]->find(xl::RGBColor);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->value.elements, (std::vector<double>{0x11, 0x22, 0x33}));
}

TEST(RasterSeams, AGrayDeviceGetsTheGrayOfTheBrushColour) {
  RasterDevice device(kPrinterHalftone);
  CurrentRasterSeams().SetBrushColor(device.pdev(), 0x7F7F7F);
  const pxl::Job ops = device.Operators();
  const auto brush = ops.operators(xl::SetBrushSource);
  ASSERT_EQ(brush.size(), 1u);
  const pxl::Attribute* gray = brush[0]->find(xl::GrayLevel);
  ASSERT_NE(gray, nullptr);
  EXPECT_EQ(gray->value[0], device.Gray(0x7F, 0x7F, 0x7F));
}

TEST(RasterSeams, TheSolidFillReachesTheDevicesRectangleFill) {
  RasterDevice device(kColour);
  RECTL rect{3, 4, 5, 6};
  EXPECT_EQ(
      CurrentRasterSeams().FillSolidRect(device.pdev(), nullptr, &rect, 0xFFFFFF, nullptr, 0xFFFF),
      TRUE);
  ASSERT_EQ(device.fills().size(), 1u);
  EXPECT_EQ(device.fills()[0].BrushColour, 0xFFFFFF);
  EXPECT_EQ(device.fills()[0].Rop4, 0xFFFFu);
  TestBrush brush{0x123456};
  EXPECT_EQ(CurrentRasterSeams().SolidColorOf(brush.get()), 0x123456);
  EXPECT_EQ(CurrentRasterSeams().SolidColorOf(nullptr), -1);
}

}  // namespace
