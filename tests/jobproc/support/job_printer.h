// A printer with the test plug-in and a spooler job open on it, and the job
// records built as the graphics module's output channel builds them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/render/device/output_channel.h"
#include "graphics/render/device/pdev.h"
#include "jobproc/job/job_context.h"
#include "jobproc/job/job_records.h"
#include "jobproc/job/spooler_hooks.h"
#include "plugin_printer.h"
#include "winplat/spooler.h"
#include "winplat/testing.h"

class JobPrinterTest : public PluginPrinterTest {
 protected:
  void SetUp() override {
    PluginPrinterTest::SetUp();
    Install("P");
    ASSERT_TRUE(OpenTestPrinter(u"P", &printer_));
    output_ = state_.Path() / "job.prn";
    std::u16string file = WideText(output_.string());
    DOC_INFO_1W info{nullptr, file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    docOpen_ = true;
    settings_ = Record("P");
  }
  void TearDown() override {
    if (job_ != nullptr) DrvSplClose(job_);
    if (printer_ != nullptr) {
      if (docOpen_) EndDocPrinter(printer_);
      ClosePrinter(printer_);
    }
    PluginPrinterTest::TearDown();
  }

  // Ends the spooler's job and answers every byte the printer received.
  std::string Output() {
    if (docOpen_) EndDocPrinter(printer_);
    docOpen_ = false;
    std::ifstream in(output_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static std::vector<BYTE> Record(BYTE type, const void* payload, size_t length) {
    std::vector<BYTE> record(length + 1);
    record[0] = type;
    if (length != 0) std::memcpy(record.data() + 1, payload, length);
    return record;
  }
  using PluginPrinterTest::Record;

  // One call of DrvSplWritePrinter; the written count in *written.
  BOOL Send(const std::vector<BYTE>& record, DWORD* written = nullptr) {
    DWORD count = 0;
    const BOOL result = DrvSplWritePrinter(job_, const_cast<BYTE*>(record.data()),
                                           static_cast<DWORD>(record.size()), &count);
    if (written != nullptr) *written = count;
    return result;
  }
  // A device-state snapshot of a graphics device on this printer.
  BOOL SendSnapshot(DWORD layoutFlags = 0) {
    std::vector<BYTE> pdev(sizeof(PDEV), 0);
    auto* device = reinterpret_cast<PDEV*>(pdev.data());
    device->Signature = kPdevSignature;
    device->PrinterHandle = printer_;
    device->Layout.FlagsWord = layoutFlags;
    device->Layout.PagesPerSide = -1;
    device->ProtocolClass = protocolClass_;
    return Send(Record(kRecordDeviceState, pdev.data(), pdev.size()));
  }
  BOOL SendSettings() { return Send(Record(kRecordSettings, settings_.get(), DriverDevmodeSize)); }
  BOOL SendName(const std::u16string& name) {
    return Send(Record(kRecordDocumentName, name.data(), name.size() * sizeof(WCHAR)));
  }
  BOOL SendPageData(const std::string& bytes, DWORD* written = nullptr) {
    return Send(Record(kRecordPageData, bytes.data(), bytes.size()), written);
  }
  // StartDoc and the records DrvStartDoc sends.
  void StartJob(const std::u16string& name = u"Doc") {
    job_ = DrvSplStartDoc(printer_, 1);
    ASSERT_NE(job_, nullptr);
    ASSERT_TRUE(SendSnapshot());
    ASSERT_TRUE(SendSettings());
    ASSERT_TRUE(SendName(name));
  }
  JobContext* Context() const { return AsJob(job_)->Context; }

  HANDLE printer_ = nullptr;
  DWORD protocolClass_ = 0;  // the snapshots' writer protocol class
  bool docOpen_ = false;
  HANDLE job_ = nullptr;
  std::filesystem::path output_;
  std::unique_ptr<DriverDevmode> settings_;
};
