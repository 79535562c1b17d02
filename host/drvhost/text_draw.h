// The graphics engine's side of a job script's text: each font line
// realised once per document as the engine realises an application's font
// (a TrueType family of this machine, else a printer-resident font the
// driver lists), and each text line handed to DrvTextOut as a string object
// over that font.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "host/drvhost/engine_device.h"
#include "host/drvhost/job_script.h"
#include "winplat/engine_paths.h"
#include "winplat/fontobj.h"

namespace drvhost {

class EngineTextFonts {
 public:
  explicit EngineTextFonts(const EngineDevice& device) : device_(device) {}
  ~EngineTextFonts();
  EngineTextFonts(const EngineTextFonts&) = delete;
  EngineTextFonts& operator=(const EngineTextFonts&) = delete;

  // DrvTextOut of a text step with its clip and foreground brush; an empty
  // text, else why it failed (naming the step's line).
  std::string Draw(const JobStep& step, CLIPOBJ* clip, BRUSHOBJ* foreground);

 private:
  struct Realised {
    FONTOBJ* font = nullptr;
    bool device = false;  // a printer-resident font
    LONG emPixels = 0;
  };
  // The font of a font line, realised on first use; null with `error` set.
  const Realised* Realise(const JobFont& font, std::string& error);
  // A string object of a resident font: the driver's glyph set and widths.
  STROBJ* DeviceString(const Realised& font, const JobFont& line, const std::u16string& text,
                       POINTL origin, std::string& error);

  // A font realised once however many lines ask for it, as the engine
  // keeps one realisation of a font and transform.
  using Key = std::tuple<std::string, LONG, bool, bool, LONG>;
  const EngineDevice& device_;
  std::map<Key, Realised> fonts_;
};

}  // namespace drvhost
