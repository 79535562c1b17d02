// DrvEscape with inputs and outputs of short and exact sizes.
#include <gtest/gtest.h>

#include "graphics/render/device/driver_functions.h"
#include "graphics/support/sample_device.h"

namespace {

using devtest::SampleDevice;
using devtest::SettingsBytes;

// Holds an enabled device and a surface that carries nothing but its handle, which is how
// DrvEscape finds the device.
class EscapeTest : public SampleDevice {
 protected:
  void SetUp() override {
    SampleDevice::SetUp();
    SettingsBytes settings;
    // The settings are stored first so that they are in place when the device is enabled.
    Store(settings);
    pdev_ = Enable();
    ASSERT_NE(pdev_, nullptr);
    surface_.dhpdev = reinterpret_cast<DHPDEV>(pdev_);
  }
  void TearDown() override {
    // A fatal failure in SetUp skips the test body but still runs TearDown, so the device may be
    // null here.
    if (pdev_ != nullptr) DrvDisablePDEV(reinterpret_cast<DHPDEV>(pdev_));
    SampleDevice::TearDown();
  }
  // The vector's length is passed as the input size, so a test sets a short input just by listing
  // fewer bytes. An empty vector is passed as a null pointer with size 0.
  ULONG Escape(ULONG escape, std::vector<BYTE> input, ULONG outputSize = 0,
               void* output = nullptr) {
    return DrvEscape(&surface_, escape, static_cast<ULONG>(input.size()),
                     input.empty() ? nullptr : input.data(), outputSize, output);
  }
  static std::vector<BYTE> Dword(DWORD value) {
    std::vector<BYTE> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
  }

  PDEV* pdev_ = nullptr;
  SURFOBJ surface_{};
};

TEST_F(EscapeTest, QueryEscapeSupportNeedsAWholeNumberAndNoDevice) {
  // For SETCOPYCOUNT the answer is the largest count taken, not a plain 1.
  EXPECT_EQ(Escape(QUERYESCSUPPORT, Dword(SETCOPYCOUNT)), 9999u);
  EXPECT_EQ(Escape(QUERYESCSUPPORT, Dword(QUERYESCSUPPORT)), 1u);
  EXPECT_EQ(Escape(QUERYESCSUPPORT, Dword(PASSTHROUGH)), 1u);
  EXPECT_EQ(Escape(QUERYESCSUPPORT, Dword(4097)), 0u);
  // Three bytes are not an escape number.
  EXPECT_EQ(Escape(QUERYESCSUPPORT, {SETCOPYCOUNT, 0, 0}), 0u);
  DWORD number = SETCOPYCOUNT;
  EXPECT_EQ(DrvEscape(nullptr, QUERYESCSUPPORT, 4, &number, 0, nullptr), 9999u);
}

// The input is a DWORD because that is what the escape reads; the result is a SHORT like dmCopies.
struct CopyCase {
  DWORD input;
  SHORT copies;
};

TEST_F(EscapeTest, SetCopyCountHoldsTheCountToItsRange) {
  // The count is held to 1 through 9999 as an unsigned number: -5 arrives as 0xFFFFFFFB and so
  // ends at the top of the range, not at 1.
  const CopyCase cases[] = {{0, 1},
                            {1, 1},
                            {12, 12},
                            {9998, 9998},
                            {9999, 9999},
                            {12000, 9999},
                            {static_cast<DWORD>(-5), 9999}};
  for (const CopyCase& c : cases) {
    DWORD out = 0;
    // The held count must reach both the caller's output and the device's settings.
    EXPECT_EQ(Escape(SETCOPYCOUNT, Dword(c.input), 4, &out), 1u) << c.input;
    EXPECT_EQ(out, static_cast<DWORD>(c.copies)) << c.input;
    EXPECT_EQ(pdev_->Devmode->Public.dmCopies, c.copies) << c.input;
  }
}

TEST_F(EscapeTest, SetCopyCountUsesOnlyWhatTheSizesCover) {
  // 3 differs from the 5 sent below, so a refused call that still stored its count would show.
  pdev_->Devmode->Public.dmCopies = 3;
  EXPECT_EQ(Escape(SETCOPYCOUNT, {}), 0xFFFFFFFFu);
  EXPECT_EQ(Escape(SETCOPYCOUNT, {5, 0, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(pdev_->Devmode->Public.dmCopies, 3);
  // An output of three bytes is not written.
  BYTE out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // A short output does not refuse the call: the count is set all the same and only the answer is
  // left out.
  EXPECT_EQ(Escape(SETCOPYCOUNT, Dword(5), 3, out), 1u);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(pdev_->Devmode->Public.dmCopies, 5);
}

TEST_F(EscapeTest, PassThroughChecksItsCountAgainstTheInput) {
  // The count says 4 bytes, only 3 follow: nothing is read or written.
  EXPECT_EQ(Escape(PASSTHROUGH, {4, 0, 'a', 'b', 'c'}), 0u);
  // One byte does not make up the two-byte count in front of the data.
  EXPECT_EQ(Escape(PASSTHROUGH, {4}), 0u);
  // Malformed input is turned away without marking the device's output as failed.
  EXPECT_EQ(pdev_->StateFlags & kOutputFailed, 0u);
  // Bytes that fit are held as page data.
  EXPECT_EQ(Escape(PASSTHROUGH, {3, 0, 'a', 'b', 'c'}), 3u);
  // Only the three data bytes are held; the count in front of them is not page data.
  EXPECT_EQ(pdev_->OutputFill, 3);
  // A printer without a job has nowhere to take a full buffer: the write
  // fails once and the device drops every later pass-through, answering
  // its count.
  std::vector<BYTE> full(2 + 2048, 'z');
  // The count is low byte first: 0x00, 0x08 is 0x0800 = 2048, exactly the bytes that follow it.
  full[0] = 0x00;
  full[1] = 0x08;
  EXPECT_EQ(Escape(PASSTHROUGH, full), 0xFFFFFFFFu);
  EXPECT_NE(pdev_->StateFlags & kOutputFailed, 0u);
  EXPECT_EQ(Escape(PASSTHROUGH, {2, 0, 'x', 'y'}), 2u);
}

TEST_F(EscapeTest, OtherEscapesAndInvalidDevices) {
  EXPECT_EQ(Escape(4097, Dword(1)), 0u);
  SURFOBJ foreign{};
  // A zeroed PDEV that was not made by enabling a device stands for a wrong handle. It is readable
  // memory, so the refusal has to come from a check and not from a fault.
  PDEV bogus{};
  foreign.dhpdev = reinterpret_cast<DHPDEV>(&bogus);
  SetLastError(0);
  DWORD count = 2;
  EXPECT_EQ(DrvEscape(&foreign, SETCOPYCOUNT, 4, &count, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Without a surface only the support query is answered; passing data through needs a device.
  EXPECT_EQ(DrvEscape(nullptr, PASSTHROUGH, 4, &count, 0, nullptr), 0u);
}

}  // namespace
