// A job recorded into sort files the way sheet assembly records one, inside
// a fresh spooler state (its temp folder holds the sort files).
#pragma once

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobproc/sort/sort_files.h"
#include "support/spooler_fixture.h"

class SortRecorder {
 public:
  SortRecorder() : own_(std::in_place) { Bind(); }
  // Inside a spooler state that the test already set up.
  explicit SortRecorder(const std::filesystem::path& state) : statePath_(state) { Bind(); }
  void Bind() {
    job_.SortFiles = &state_;
    job_.Layout = &layout_;
    job_.JobWrite = &SortRecorder::Sink;
    job_.Sink = this;
  }
  ~SortRecorder() { CloseSortFiles(&job_); }
  SortRecorder(const SortRecorder&) = delete;
  SortRecorder& operator=(const SortRecorder&) = delete;

  bool Ok() const { return !own_ || own_->Ok(); }
  SortJobContext& Job() { return job_; }
  SortFileState& State() { return state_; }
  LayoutState& Layout() { return layout_; }
  // The stand-in's temporary folder, made when missing.
  std::filesystem::path TempFolder() const {
    std::error_code ignored;
    const std::filesystem::path root = own_ ? own_->Path() : statePath_;
    std::filesystem::create_directories(root / "temp", ignored);
    return root / "temp";
  }
  // The sort files in the temp folder.
  std::vector<std::string> SortFilesLeft() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(TempFolder(), ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".SRT")) names.push_back(name);
    }
    return names;
  }

  // What the sink sent to the printer, and what went into the data file.
  const std::string& Printer() const { return printer_; }
  const std::string& Recorded() const { return recorded_; }

  int Out(std::string_view bytes) {
    return job_.JobWrite(job_.Sink, reinterpret_cast<const BYTE*>(bytes.data()),
                         static_cast<DWORD>(bytes.size()));
  }
  void Tag(int32_t type, int32_t value = 0) { WriteTagValue(&job_, type, value); }

  // A page setup record with a recognisable paper id.
  static PageSetupRecord Setup(LONG paperId, LONG pagesPerSide) {
    PageSetupRecord record{};
    record.PaperId = paperId;
    record.Duplex = 1;
    record.PagesPerSide = pagesPerSide;
    return record;
  }

  // One side of a sheet with `pages` subpages: sheet tag when it starts a
  // sheet, page header, setup, the subpages (origin, content "<name>:<k>"),
  // footer "EP", and the closing tags.
  void RecordSide(const std::string& name, int pages, bool startsSheet, bool endsSheet,
                  LONG pagesPerSide) {
    if (startsSheet) Tag(TagSheet);
    Tag(TagPageHeader);
    Tag(TagEndOfSection);
    Tag(TagPageSetup);
    const PageSetupRecord setup = Setup(static_cast<LONG>(100 + sides_++), pagesPerSide);
    OutRecord(setup);
    Tag(TagEndOfSection);
    for (int k = 0; k < pages; ++k) {
      Tag(TagSubpage);
      Tag(TagSubpageProperties);
      OutRecord(SubpageProperties{0, 1, 0});
      Tag(TagEndOfSection);
      Tag(TagSubpageOrigin);
      WriteSubpageOriginRecord(&job_, k, -k, 1, 2);
      Tag(TagEndOfSection);
      Out(name + ":" + std::to_string(k));
      Tag(TagEndOfSection);
    }
    Tag(TagPageFooter);
    Out("EP");
    Tag(TagEndOfSection);
    if (endsSheet) Tag(TagEndOfSection);
  }

  // A whole job: direct output before the header, the header, `sheets`
  // simplex sheets of `pagesPerSide` pages, the footer.
  void RecordJob(int sheets, LONG pagesPerSide) {
    Out("DIRECT");
    Tag(TagJobHeader);
    Out("HEADER");
    Tag(TagEndOfSection);
    for (int s = 0; s < sheets; ++s) {
      const std::string number = std::to_string(s);
      RecordSide("S" + number, pagesPerSide < 1 ? 1 : pagesPerSide, true, true, pagesPerSide);
    }
    Tag(TagJobFooter);
    Out("FOOTER");
  }

 private:
  template <typename T>
  void OutRecord(const T& record) {
    std::string bytes(sizeof record, '\0');
    std::memcpy(bytes.data(), &record, sizeof record);
    Out(bytes);
  }

  static int Sink(void* self, const BYTE* data, DWORD count) {
    auto* r = static_cast<SortRecorder*>(self);
    const std::string_view bytes(reinterpret_cast<const char*>(data), count);
    if ((r->state_.SortFlags & SortRedirected) != 0) {
      if (!WriteSortData(&r->state_, data, count)) return 0;
      r->recorded_ += bytes;
      return 1;
    }
    r->printer_ += bytes;
    return 1;
  }

  std::optional<TempSpoolerState> own_;
  std::filesystem::path statePath_;
  SortFileState state_{};
  LayoutState layout_{};
  SortJobContext job_{};
  std::string printer_;
  std::string recorded_;
  int sides_ = 0;
};
