// IsBadWritePtr of the stand-in: ranges in writable memory pass, any byte
// that is unmapped or read-only fails the whole range, and the probe itself
// neither faults nor changes a byte.
#include "winplat/probe.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Three adjacent pages: the first and last writable, the middle one given
// the protection of the test.
class PageRun {
 public:
  // Leaves base() null when mapping or protecting fails, so a test must check it before use. The
  // fill has to come before mprotect, because the middle page may not be writable afterwards.
  explicit PageRun(int middle) : page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
    void* at = ::mmap(nullptr, 3 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(at);
    std::memset(base_, 0x5A, 3 * page_);
    if (::mprotect(base_ + page_, page_, middle) != 0) {
      ::munmap(base_, 3 * page_);
      base_ = nullptr;
    }
  }
  ~PageRun() {
    // Unmapping all three pages also works after a test has unmapped the middle one, since munmap
    // accepts ranges with holes.
    if (base_ != nullptr) ::munmap(base_, 3 * page_);
  }
  // A copy would unmap the same pages a second time.
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;
  uint8_t* base() const { return base_; }
  size_t page() const { return page_; }

 private:
  size_t page_;
  uint8_t* base_ = nullptr;
};

TEST(ProbeTest, WritableRangesPass) {
  uint8_t stack[64];
  std::vector<uint8_t> heap(100000);
  EXPECT_FALSE(IsBadWritePtr(stack, sizeof stack));
  EXPECT_FALSE(IsBadWritePtr(heap.data(), heap.size()));
  EXPECT_FALSE(IsBadWritePtr(nullptr, 0)) << "an empty range is never bad";
  PageRun run(PROT_READ | PROT_WRITE);
  ASSERT_NE(run.base(), nullptr);
  // The range crosses two page borders, so a probe that accepts only ranges inside a single
  // mapping entry could fail here.
  EXPECT_FALSE(IsBadWritePtr(run.base(), 3 * run.page())) << "adjacent writable mappings join";
}

TEST(ProbeTest, AnyByteThatCannotBeWrittenFailsTheRange) {
  for (int protection : {PROT_READ, PROT_NONE, PROT_READ | PROT_EXEC}) {
    SCOPED_TRACE(protection);
    PageRun run(protection);
    ASSERT_NE(run.base(), nullptr);
    uint8_t* const middle = run.base() + run.page();
    // The ranges meet the middle page from both sides. With pages of 4096 bytes, 2 bytes at offset
    // 4095 cover offsets 4095 and 4096, and the second already lies in the protected page.
    const struct {
      uint8_t* at;
      size_t bytes;
      BOOL bad;
    } cases[] = {
        {run.base(), run.page(), FALSE},                 // the first page alone
        {middle + run.page(), run.page(), FALSE},        // the last page alone
        {middle, 1, TRUE},                               // one byte of the middle
        {middle + run.page() - 1, 1, TRUE},              // its last byte
        {run.base() + run.page() - 1, 2, TRUE},          // one byte into it
        {run.base(), 3 * run.page(), TRUE},              // across it
        {middle + run.page() - 1, run.page() + 1, TRUE}, // starting in it
    };
    for (const auto& c : cases) {
      // The trace shows the offset of the failing range from the start of the run.
      SCOPED_TRACE(c.at - run.base());
      EXPECT_EQ(IsBadWritePtr(c.at, c.bytes), c.bad);
    }
    EXPECT_EQ(run.base()[0], 0x5A);
  }
}

TEST(ProbeTest, UnmappedNullAndWrappingRangesAreBad) {
  PageRun run(PROT_READ | PROT_WRITE);
  ASSERT_NE(run.base(), nullptr);
  uint8_t* const middle = run.base() + run.page();
  // From here on the hole belongs to nobody, and no mapping is made before the probes that could
  // fill it.
  ASSERT_EQ(::munmap(middle, run.page()), 0);
  EXPECT_TRUE(IsBadWritePtr(middle, 1)) << "a hole";
  EXPECT_TRUE(IsBadWritePtr(run.base(), 2 * run.page())) << "a range over a hole";
  EXPECT_TRUE(IsBadWritePtr(nullptr, 1));
  uint8_t byte = 0;
  // Adding SIZE_MAX to an address wraps to one byte below it, so an end computed without an
  // overflow check would lie before the start.
  EXPECT_TRUE(IsBadWritePtr(&byte, SIZE_MAX)) << "a range that wraps";
  // Only 4 bytes remain up to the top of the address space, so a range of 8 wraps past zero.
  EXPECT_TRUE(IsBadWritePtr(reinterpret_cast<void*>(UINTPTR_MAX - 3), 8));
}

TEST(ProbeTest, ProgramTextAndConstantsAreNotWritable) {
  // Static constant data is placed in read-only memory, unlike a constant array on the stack.
  static const char kConstant[] = "constant text of the test";
  EXPECT_TRUE(IsBadWritePtr(const_cast<char*>(kConstant), sizeof kConstant));
  EXPECT_TRUE(IsBadWritePtr(reinterpret_cast<void*>(&IsBadWritePtr), 1));
}

TEST(ProbeTest, TheProbedRangeIsLeftAsItWas) {
  PageRun run(PROT_READ);
  ASSERT_NE(run.base(), nullptr);
  const std::vector<uint8_t> before(run.base(), run.base() + run.page());
  EXPECT_FALSE(IsBadWritePtr(run.base(), run.page()));
  // This probe passes over the writable first page before it fails in the middle, so a probe that
  // tested by writing could leave traces there.
  EXPECT_TRUE(IsBadWritePtr(run.base(), 2 * run.page()));
  EXPECT_EQ(std::vector<uint8_t>(run.base(), run.base() + run.page()), before);
  const uint8_t* middle = run.base() + run.page();
  // The middle page is readable under PROT_READ, so its bytes can be compared directly.
  EXPECT_EQ(std::vector<uint8_t>(middle, middle + run.page()),
            std::vector<uint8_t>(run.page(), 0x5A));
}

}  // namespace
