/*
 * Checks read-only file mappings: which bytes a view shows, how long it lasts, and which requests
 * are refused with which error. Each test goes from file to mapping to view, and the order in
 * which the handles are closed is itself part of what is tested.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/support/scratch_dir.h"
#include "winplat/kernel.h"

namespace {

// The result is not checked here, and the caller has to close it.
HANDLE OpenRead(const std::u16string& name) {
  return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

TEST(MappingTest, ViewShowsFileAndOutlivesHandles) {
  ScratchDir dir;
  // Longer than 65536 bytes, so a second view can start at that offset, with its own marker there
  // to prove that the offset was used.
  std::string content(70000, 'x');
  content.replace(0, 5, "start");
  content.replace(65536, 4, "page");
  dir.Write("m.bin", content);
  HANDLE f = OpenRead(dir.Wide("m.bin"));
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  CloseHandle(f);  // the mapping keeps the file
  // A length of 0 maps everything from the offset to the end.
  auto* view = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  auto* second = static_cast<const char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 65536, 4));
  ASSERT_NE(second, nullptr);
  CloseHandle(m);  // and a view keeps its bytes
  EXPECT_EQ(std::memcmp(view, "start", 5), 0);
  EXPECT_EQ(std::memcmp(second, "page", 4), 0);
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_TRUE(UnmapViewOfFile(second));
  // The address was released two lines above, so a repeat must be refused.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

TEST(MappingTest, RefusedMappingsAndViews) {
  ScratchDir dir;
  dir.Write("empty", "");
  dir.Write("small", "1234");
  HANDLE e = OpenRead(dir.Wide("empty"));
  // A size of 0 means the size of the file, and an empty file leaves nothing to map.
  EXPECT_EQ(CreateFileMappingW(e, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
  CloseHandle(e);

  HANDLE f = OpenRead(dir.Wide("small"));
  // A read-only mapping cannot make the 4-byte file grow to 100.
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 100, nullptr), nullptr);
  HANDLE m = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(m, nullptr);
  // The byte at offset 1 exists, but a view must start at a multiple of 65536.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 1, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MAPPED_ALIGNMENT);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 5), nullptr);  // past the end
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MapViewOfFile(f, FILE_MAP_READ, 0, 0, 0), nullptr);  // a file is no mapping
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(m);
  CloseHandle(f);
  // The same handle value worked before it was closed, so only the closing explains the refusal.
  EXPECT_EQ(CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
