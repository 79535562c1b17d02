// Reading what the end-to-end tests print: the sample jobs' own line of
// how many sheets they put out, the recording job processor's log, and the
// operators of a parsed job.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/render/pclxl/xl_operators.h"
#include "tools/pxldump/pxl_job.h"

namespace e2e {

// The sheet sides a job script's first line, "# sheets: N", says the printer
// puts out; -1 when it has no such line.
inline int SheetsLine(const std::filesystem::path& job) {
  std::ifstream in(job);
  std::string line;
  std::getline(in, line);
  const std::string prefix = "# sheets: ";
  if (line.rfind(prefix, 0) != 0) return -1;
  return std::stoi(line.substr(prefix.size()));
}

// The watermark's face, which the watermark tests need on this machine.
inline bool HaveLiberation() {
  return std::filesystem::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf");
}

inline std::vector<unsigned char> FromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// One entry of the recording job processor's log: a hook's name, and for
// DrvSplWritePrinter the record it was handed.
struct LoggedHook {
  std::string name;
  std::vector<unsigned char> bytes;
};

// The recording job processor's log at `path`, a line an entry: the hook's
// name, then the record in hex after a space.
inline std::vector<LoggedHook> ReadHookLog(const std::filesystem::path& path) {
  std::vector<LoggedHook> entries;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    entries.push_back({line.substr(0, space), space == std::string::npos
                                                  ? std::vector<unsigned char>{}
                                                  : FromHex(line.substr(space + 1))});
  }
  return entries;
}

// The raster operation in force at each operator of `ops` in `job`, in
// stream order.
inline std::vector<double> RopsAt(const pxl::Job& job, std::initializer_list<uint8_t> ops) {
  std::vector<double> rops;
  double rop = 252;  // the printer's default, before any SetROP
  for (const pxl::Item& item : job.items) {
    if (item.kind != pxl::ItemKind::Operator) continue;
    if (item.op == xl::SetROP) rop = item.attributes.at(0).value[0];
    for (const uint8_t op : ops)
      if (item.op == op) rops.push_back(rop);
  }
  return rops;
}

// A printed job that checks, with two BeginPage operators that each send the
// paper by its size (width x height in tenths of a millimetre), not by a
// media name, and keep their destination.
inline void ExpectTwoPagesOfCustomSize(const std::vector<uint8_t>& bytes, double width,
                                       double height) {
  constexpr uint8_t kBeginPage = 0x43;
  constexpr uint16_t kMediaSize = 0x25, kCustomMediaSize = 0x2F, kCustomMediaSizeUnits = 0x30,
                     kMediaDestination = 0x24;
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
    EXPECT_EQ(size->value[0], width);
    EXPECT_EQ(size->value[1], height);
    ASSERT_NE(page->find(kCustomMediaSizeUnits), nullptr);
    EXPECT_EQ(page->find(kCustomMediaSizeUnits)->value[0], 2);
    EXPECT_NE(page->find(kMediaDestination), nullptr);
  }
}

}  // namespace e2e
