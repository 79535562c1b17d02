// drvhost's `print` on the sample model with the real modules: the media
// each BeginPage names, by name or, for a paper the description gives no
// media name, by its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/sample_printer.h"
#include "tools/pxldump/pxl_job.h"

namespace {

constexpr uint8_t kBeginPage = 0x43;
constexpr uint16_t kMediaSize = 0x25, kCustomMediaSize = 0x2F, kCustomMediaSizeUnits = 0x30,
                   kMediaDestination = 0x24;

class DrvhostMediaTest : public e2e::SamplePrinterTest {};

// The custom print area (paper 13) has no media name: its pages name the
// paper's size, 588 by 768 points in tenths of a millimetre, in either
// orientation, whether a set line or --set chooses it.
TEST_F(DrvhostMediaTest, ThePrintAreaPaperIsSentByItsSize) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"script", "set 10 13\npage\npage\n", {}},
      {"option", "page\npage\n", {"--set", "10=13"}},
      {"landscape", "set 10 13\nset 22 1\npage\npage\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes =
        PrintScript(std::string(c.name) + ".job", c.script, c.options);
    const pxl::CheckResult check = pxl::CheckJob(bytes);
    ASSERT_TRUE(check.ok) << pxl::FormatFault(check.fault);
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    const auto pages = job.operators(kBeginPage);
    ASSERT_EQ(pages.size(), 2u);
    for (const pxl::Item* page : pages) {
      EXPECT_EQ(page->find(kMediaSize), nullptr);
      const pxl::Attribute* size = page->find(kCustomMediaSize);
      ASSERT_NE(size, nullptr);
      ASSERT_EQ(size->value.size(), 2u);
      EXPECT_EQ(size->value[0], 2074);
      EXPECT_EQ(size->value[1], 2709);
      ASSERT_NE(page->find(kCustomMediaSizeUnits), nullptr);
      EXPECT_EQ(page->find(kCustomMediaSizeUnits)->value[0], 2);
      EXPECT_NE(page->find(kMediaDestination), nullptr);
    }
  }
}

// Named papers keep their media names.
TEST_F(DrvhostMediaTest, NamedPapersKeepTheirMediaNames) {
  const struct {
    const char* paper;
    const char* media;
  } cases[] = {{"3", "EXEC"}, {"4", "A5"}, {"0", "A4"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paper);
    const std::vector<uint8_t> bytes = PrintScript(
        std::string("named-") + c.paper + ".job", std::string("set 10 ") + c.paper + "\npage\n");
    const pxl::Job job = pxl::ParseJob(bytes);
    ASSERT_TRUE(job.ok);
    const auto pages = job.operators(kBeginPage);
    ASSERT_EQ(pages.size(), 1u);
    const pxl::Attribute* media = pages[0]->find(kMediaSize);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->value.text(), c.media);
    EXPECT_EQ(pages[0]->find(kCustomMediaSize), nullptr);
  }
}

}  // namespace
