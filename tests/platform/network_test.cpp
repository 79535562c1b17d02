// WNetGetConnectionW of the stand-in: no connections unless a test maps a
// device, and Windows' buffer rules for the remote name.
#include "winplat/network.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winplat/testing.h"

namespace {

class NetworkTest : public ::testing::Test {
 protected:
  // Device mappings outlive the test that made them, so they are dropped here even when a test
  // stops early.
  void TearDown() override { WinPlatTestResetControls(); }
};

TEST_F(NetworkTest, LocalDevicesHaveNoConnection) {
  // The filler 0x7777 makes any write by a failing call visible; the length must stay 16 as well.
  std::vector<WCHAR> buffer(16, 0x7777);
  for (const char16_t* device : {u"LPT1:", u"Z:", u"FILE:", u"COM1"}) {
    DWORD length = 16;
    EXPECT_EQ(WNetGetConnectionW(device, buffer.data(), &length), ERROR_NOT_CONNECTED);
    EXPECT_EQ(length, 16u);
  }
  EXPECT_EQ(buffer, std::vector<WCHAR>(16, 0x7777));
}

TEST_F(NetworkTest, MappedDeviceAnswersByWindowsBufferRules) {
  WinPlatTestMapNetworkDevice(u"lpt2", u"\\\\srv\\q");  // 7 characters
  // Room is the length passed in, and length is what the call leaves there. The name takes 8 units
  // with its terminator: room 7 fails and reports 8, while room 20 succeeds and stays 20. A null
  // buffer with room 0 asks for the size, but with room 8 it is an invalid address.
  const struct {
    const char16_t* device;
    bool buffer;
    DWORD room;
    DWORD status, length;
    std::u16string written;
  } cases[] = {
      {u"LPT2:", true, 8, ERROR_SUCCESS, 8, u"\\\\srv\\q"},
      {u"lpt2", true, 20, ERROR_SUCCESS, 20, u"\\\\srv\\q"},
      {u"LPT2:", true, 7, ERROR_MORE_DATA, 8, u""},
      {u"LPT2:", false, 0, ERROR_MORE_DATA, 8, u""},
      {u"LPT2:", false, 8, ERROR_INVALID_ADDRESS, 8, u""},
      {u"LPT3:", true, 8, ERROR_NOT_CONNECTED, 8, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    std::vector<WCHAR> buffer(10, 0x7777);
    DWORD length = c.room;
    EXPECT_EQ(WNetGetConnectionW(c.device, c.buffer ? buffer.data() : nullptr, &length), c.status);
    EXPECT_EQ(length, c.length);
    // The filler is expected everywhere except where a successful call writes its 7 characters and
    // terminator, so units 8 and 9 must survive even then.
    std::vector<WCHAR> expected(10, 0x7777);
    if (c.status == ERROR_SUCCESS) {
      std::copy(c.written.begin(), c.written.end(), expected.begin());
      expected[c.written.size()] = 0;
    }
    EXPECT_EQ(buffer, expected);
  }
}

TEST_F(NetworkTest, BadArgumentsAndRemovedMappings) {
  WCHAR buffer[8];
  DWORD length = 8;
  EXPECT_EQ(WNetGetConnectionW(nullptr, buffer, &length), ERROR_BAD_DEVICE);
  EXPECT_EQ(WNetGetConnectionW(u"", buffer, &length), ERROR_BAD_DEVICE);
  // The missing length is reported before the device is looked up; otherwise the unmapped LPT1:
  // would give ERROR_NOT_CONNECTED.
  EXPECT_EQ(WNetGetConnectionW(u"LPT1:", buffer, nullptr), ERROR_INVALID_PARAMETER);
  WinPlatTestMapNetworkDevice(u"Z:", u"\\\\a\\b");
  EXPECT_EQ(WNetGetConnectionW(u"z:", buffer, &length), ERROR_SUCCESS);
  // A null remote name removes the mapping, and "Z" names the same device as "Z:".
  WinPlatTestMapNetworkDevice(u"Z", nullptr);
  EXPECT_EQ(WNetGetConnectionW(u"Z:", buffer, &length), ERROR_NOT_CONNECTED);
  WinPlatTestMapNetworkDevice(u"Z:", u"\\\\a\\b");
  WinPlatTestResetControls();
  EXPECT_EQ(WNetGetConnectionW(u"Z:", buffer, &length), ERROR_NOT_CONNECTED);
}

}  // namespace
