// drvhost's `print` on the sample model with the real modules: the media
// each BeginPage names, by name or, for a paper the description gives no
// media name, by its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support/printed_jobs.h"
#include "e2e/support/sample_printer.h"
#include "tools/pxldump/pxl_job.h"

namespace {

constexpr uint8_t kBeginPage = 0x43;
constexpr uint16_t kMediaSize = 0x25, kCustomMediaSize = 0x2F;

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
    ASSERT_NO_FATAL_FAILURE(e2e::ExpectTwoPagesOfCustomSize(bytes, 2074, 2709));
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
