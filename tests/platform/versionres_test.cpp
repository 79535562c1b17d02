/*
 * Reads version information through the size, load and query calls, first from a fixture module
 * that has it and then from files that don't. The size call tells how large a block to allocate,
 * the load call fills it, and the query returns a pointer into that block, so the block must
 * outlive the pointer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"

namespace {

const std::u16string kFixture = W(std::string(DRV_BUILD_DIR) + "/tests/fixtures/FIXTUREqe.DLL");

TEST(VersionresTest, ReadsFixedInfoFromFile) {
  // Starts at a value other than 0 so that the check below proves the call wrote it.
  DWORD handle = 99;
  DWORD size = GetFileVersionInfoSizeW(kFixture.c_str(), &handle);
  ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kFixture.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&info), &length));
  EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  // Each 32-bit half packs two 16-bit numbers, the major one on top: 4 and 2 here, 1057 and 9 in
  // the next, together 4.2.1057.9.
  EXPECT_EQ(info->dwProductVersionMS, (4u << 16) | 2u);
  EXPECT_EQ(info->dwProductVersionLS, (1057u << 16) | 9u);
  EXPECT_EQ(info->dwFileVersionMS, (4u << 16) | 2u);
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileVersion",
                              reinterpret_cast<void**>(&info), &length));

  std::string ansi(kFixture.begin(), kFixture.end());
  EXPECT_EQ(GetFileVersionInfoSizeA(ansi.c_str(), nullptr), size);
  std::vector<BYTE> second(size);
  ASSERT_TRUE(GetFileVersionInfoA(ansi.c_str(), 0, size, second.data()));
  EXPECT_TRUE(VerQueryValueA(second.data(), "\\", reinterpret_cast<void**>(&info), &length));
  EXPECT_EQ(info->dwProductVersionLS, (1057u << 16) | 9u);
  EXPECT_FALSE(GetFileVersionInfoW(kFixture.c_str(), 0, size - 1, second.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(VersionresTest, FilesWithoutVersion) {
  ScratchDir dir;
  dir.Write("text.DLL", "not an object");
  // An ELF header whose section table lies far past the end of the file.
  std::string elf = "\x7f" "ELF\x02\x01\x01";
  // 64 bytes is the whole ELF64 header, so the file ends where the header does.
  elf.resize(64, '\0');
  elf[0x28] = '\x00';
  // The offset is 8 little-endian bytes from 0x28, so its top byte at 0x2F makes it
  // 0x7F00000000000000.
  elf[0x2F] = '\x7f';  // e_shoff huge
  elf[0x3A] = 64;      // e_shentsize
  elf[0x3C] = 3;       // e_shnum
  dir.Write("cut.DLL", elf);
  std::u16string files[] = {W(DRV_BUILD_DIR "/platform/libwinplat.so"), dir.Wide("text.DLL"),
                            dir.Wide("cut.DLL")};
  for (const std::u16string& f : files) {
    // Clears the code left by the file before, which would otherwise satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(f.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  }
  EXPECT_EQ(GetFileVersionInfoSizeW(dir.Wide("none.DLL").c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
