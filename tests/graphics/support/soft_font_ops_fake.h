// Download functions for the soft-font store that record what the store
// asks for instead of writing PCL XL, and a device holding only what the
// store reads.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/render/device/pdev.h"
#include "graphics/text/store/glyph_cache.h"
#include "graphics/text/store/soft_font_download.h"
#include "graphics/text/store/soft_font_store.h"
#include "interface/driver_devmode.h"

namespace storetest {

// The download functions below write their events and counts here, so a test can compare the
// store's requests, in order, with what it expects.
struct Recorder {
  std::vector<std::string> events;
  LONG glyphBytes = 1024;  // -1: nothing can be sent
  int downloads = 0;
  int blanks = 0;  // blank characters written
  int removes = 0;
};

// The lambdas capture nothing and get no context argument, so they reach the current fixture's
// record through this pointer. It is null outside a StoreFixture's life and used unchecked, so one
// fixture at a time may be active.
inline Recorder* recorder = nullptr;

inline void Log(const std::string& s) {
  recorder->events.push_back(s);
}

// The entries are matched to the struct's members by position, so their order matters. The font id
// entry gives an outline font its own id; other kinds add one per 256 printer codes, so id 5 with
// code 300 gives 6.
inline const SoftFontDownloadOps kRecordingOps{
    [](PDEV*, SoftFontRecord* r, SoftFontGlyphState*) {
      ++recorder->removes;
      Log("remove " + std::to_string(r->Id));
    },
    [](PDEV*, SoftFontRecord* r, GlyphGroupNode* g) {
      recorder->blanks += int(g->Downloaded);
      Log("blank " + std::to_string(r->Id) + " group " + std::to_string(g->Index) + " x" +
          std::to_string(g->Downloaded));
    },
    [](PDEV*, SoftFontStore*, SoftFontRecord* r, const TextFontInfo*, GlyphRunEntry* e,
       BOOL) -> LONG { return r->Kind == kSoftFontOutline ? r->Id : r->Id + e->PrinterCode / 256; },
    [](PDEV*, SoftFontRecord*, const TextFontInfo*, GlyphGroupNode* g) {
      Log(g != nullptr ? "begin" : "end");
    },
    [](PDEV*, const TextFontInfo*, GlyphRunEntry* e, SoftFontRecord*) -> LONG {
      // A refused glyph returns before it is counted or logged, so the events show only glyphs
      // that were sent.
      if (recorder->glyphBytes < 0) return -1;
      ++recorder->downloads;
      Log("glyph " + std::to_string(e->Code) + " as " + std::to_string(e->PrinterCode));
      return recorder->glyphBytes;
    },
    [](PDEV*, SoftFontRecord*, int) {},
};

// A device with settings and the recording functions installed.
class StoreFixture {
 public:
  StoreFixture() : settings_(DriverDevmodeSize, 0) {
    pdev_ = std::make_unique<PDEV>();
    pdev_->Devmode = reinterpret_cast<DriverDevmode*>(settings_.data());
    pdev_->Devmode->DownloadMode = 1;
    pdev_->CurrentSoftFont = -1;
    recorder = &rec_;
    // The record is set just before the functions that need it are installed; the earlier
    // functions are kept for the destructor.
    before_ = SetSoftFontDownloadOps(&kRecordingOps);
  }
  ~StoreFixture() {
    // The store goes first, while the recording functions and the record are still in place for
    // any calls the discard makes.
    DiscardSoftFontStore(pdev_.get());
    SetSoftFontDownloadOps(before_);
    recorder = nullptr;
  }
  PDEV* pdev() { return pdev_.get(); }
  SoftFontStore* store() { return DeviceSoftFontStore(pdev_.get()); }
  Recorder& rec() { return rec_; }

  // An outline (TrueType) font of face `face` at `points`.
  static TextFontInfo Font(const char* face, WORD points = 12, WORD fontType = kTextFontTrueType) {
    TextFontInfo info{};
    info.FontType = fontType;
    info.EffectiveType = fontType;
    info.HeightPoints = points;
    info.HeightPoints2 = points;
    info.Weight = 400;
    info.MaxWidth = 40;
    info.DownloadMode = 1;
    // A face name too long for the field is cut and still terminated.
    std::snprintf(info.Face, sizeof info.Face, "%s", face);
    return info;
  }

 private:
  std::vector<BYTE> settings_;
  std::unique_ptr<PDEV> pdev_;
  Recorder rec_;
  const SoftFontDownloadOps* before_ = nullptr;
};

}  // namespace storetest
