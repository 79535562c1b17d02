// The job header and footers. Each line is written on its own: a line whose
// text can't be had is left out and the others still go.
#include "jobproc/framing/job_header.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "jobproc/framing/job_operators.h"
#include "jobproc/job/output_sink.h"
#include "jobproc/sort/sort_files.h"
#include "jobproc/timing/app_identity.h"
#include "library/compiled/description_data.h"
#include "library/compiled/description_queries.h"
#include "library/plugin/oem_bridge.h"
#include "library/settings/setting_access.h"
#include "library/system/sysutil.h"

namespace {

// Tag types of the sort index around the header and footer.
constexpr int32_t kTagEndOfSection = 0;
constexpr int32_t kTagJobHeader = 1;
constexpr int32_t kTagJobFooter = 2;

void Line(JobContext* context, const std::string& text) {
  JobWrite(context, text.data(), static_cast<DWORD>(text.size()));
}

// Text that does not fit is cut, not dropped: snprintf returns the length the whole text would
// need, so a 600-byte result comes back as the 511 bytes the buffer holds. A negative return gives
// an empty string, which Line writes as zero bytes.
std::string Format(const char* format, auto... values) {
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, format, values...);
  if (n < 0) return {};
  return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

// Marks the current position in the sort index. Without a sort word, sort files or active
// recording it does nothing, so the header and footer functions call it unconditionally.
void Tag(JobContext* context, int32_t type) {
  if (SortWord(context) == 0 || context->SortFiles == nullptr ||
      (context->SortFiles->SortFlags & SortRecording) == 0)
    return;
  SortJobContext sort{context->SortFiles, &context->Layout, nullptr, context};
  WriteTag(&sort, type);
}

// The settings copy as a plug-in call takes it.
DriverDevmode* PluginSettings(JobContext* context) {
  DriverDevmode* settings = context->Settings;
  if (settings == nullptr) return nullptr;
  // The plug-in reaches the job through the settings record, so the link back to the context is
  // set again before each call. Without settings the plug-in call receives null.
  settings->OwnerContext = context;
  ApplyPluginDataRule(settings);
  return settings;
}

std::string AnsiName(const WCHAR* text) {
  if (text == nullptr) return {};
  // Room for 99 characters of two bytes each and the terminator; PjlSafeName then holds the result
  // to 99 bytes.
  char ansi[kPjlNameLimit * 2 + 1] = {};
  WideToAnsiBounded(ansi, text, static_cast<int>(kPjlNameLimit * 2), static_cast<int>(sizeof ansi));
  return PjlSafeName(ansi);
}

std::string PrinterNameLine(const DriverDevmode* settings) {
  const WCHAR* name = settings->LongPrinterName;
  // One element more than the device name and zeroed, so the 33rd stays a terminator after all 32
  // are copied.
  WCHAR device[33] = {};
  if (name == nullptr) {
    // dmDeviceName need not be terminated within its 32 characters.
    std::memcpy(device, settings->Public.dmDeviceName, sizeof settings->Public.dmDeviceName);
    name = device;
  }
  return Format("@PJL COMMENT for %s at %d by %d DPI\n", AnsiName(name).c_str(),
                settings->Public.dmPrintQuality, settings->Public.dmYResolution);
}

std::string JobNameLine(const DriverDevmode* settings) {
  HGLOBAL handle = settings->DocumentNameHandle;
  if (handle == nullptr) return {};
  const auto* text = static_cast<const WCHAR*>(GlobalLock(handle));
  if (text == nullptr) return {};
  // AnsiName returns its own copy, so the block can be unlocked before the line is built.
  const std::string name = AnsiName(text);
  GlobalUnlock(handle);
  return "@PJL COMMENT Job Name: " + name + "\n";
}

WORD Language(const DriverDevmode* settings) {
  return static_cast<WORD>(settings->LanguageWord & ~0x4000);
}

}  // namespace

// Names this driver neutrally; one line, ended by LF.
const char kStreamHeaderComment[] = ";PCL XL job stream written by the Lumatrix printer driver\n";
static_assert(sizeof(kStreamHeaderComment) - 1 == kStreamHeaderCommentLength);

// The mask leaves the colour bit 0x8000 in place: 0xC004 becomes 0x8004 and gives "PCL6C", while
// 0x4004 becomes 4 and gives "PCL6".
const char* PersonalityName(WORD languageWord) {
  switch (languageWord & ~0x4000) {
    case 1:
      return "PCL5";
    case 2:
      return "PCL5e";
    case 4:
      return "PCL6";
    case 8:
      return "GDI";
    case 16:
      return "PS";
    case 0x8001:
      return "PCL5C";
    case 0x8002:
      return "PCL5eC";
    case 0x8004:
      return "PCL6C";
    case 0x8008:
      return "GDIC";
    case 0x8010:
      return "PSC";
    default:
      return "????";
  }
}

// WriteJobHeaderPDL writes a fixed 16 bytes of the answer, so any string added here must be
// exactly that long.
const char* StreamHeader(DWORD protocolClass) {
  if (protocolClass == 30) return ") HP-PCL XL;3;0;";
  if (protocolClass == 21) return ") HP-PCL XL;2;1;";
  return ") HP-PCL XL;2;0;";
}

WORD JobCopies(const DriverDevmode* settings) {
  // dmCopies is signed: -5 and 0 both give 1, and 12000 gives 9999.
  const SHORT copies = settings->Public.dmCopies;
  if (copies < 1) return 1;
  return copies > kMaxJobCopies ? kMaxJobCopies : static_cast<WORD>(copies);
}

std::string PjlSafeName(const char* text) {
  std::string safe;
  // The limit counts the bytes kept, not those read, so dropped characters use up none of it. Null
  // gives an empty name.
  for (const char* p = text; p != nullptr && *p != 0 && safe.size() < kPjlNameLimit; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // A line feed left in a document name would end the COMMENT line early and turn the rest of
    // the name into a PJL line of its own. The unsigned cast keeps bytes from 0x80 up from
    // comparing as negative and being dropped as control characters.
    if (c < 0x20 || c == 0x7F || c == '"') continue;
    safe.push_back(static_cast<char>(c));
  }
  return safe;
}

std::string ApplicationLine(AppInfo* info) {
  if (info == nullptr) return {};
  WORD major = 0, minor = 0;
  GetAppVersion(info, &major, &minor, nullptr, nullptr);
  WCHAR name[kAppNameChars] = {};
  DWORD size = kAppNameChars;
  const std::string shown = GetAppName(info, name, &size) != 0 ? AnsiName(name) : "<Unknown App>";
  // The version and the name are already in local copies here. The caller must not touch the
  // identity afterwards.
  FreeAppInfo(info);
  return Format("@PJL COMMENT App Vers: %s %d.%d \n", shown.c_str(), static_cast<int>(major),
                static_cast<int>(minor));
}

bool IsGrayJob(DriverDevmode* settings) {
  if (settings == nullptr || settings->DescriptionHandle == nullptr) return false;
  MakeDescriptionCurrent(settings);
  AttachedDescription description(settings);
  if (!description) return false;
  const ColorSettingsRecord* records = settings->ColorSettings;
  // A description with colour maps decides by each map's own flag; only without maps does the
  // fixed colour option further down count.
  if (description.Count(BddArrayIndex::ColorMapDisplayNames) > 0) {
    // The grayscale flag of the colour map a record selects; a flag that
    // can't be read counts as not gray.
    auto grayMap = [&](const ColorSettingsRecord& record) {
      uint16_t flag = 0;
      return description.U16(BddArrayIndex::GrayscaleMarkers, record.ColorOption, &flag) &&
             flag != 0;
    };
    // Record 0 holds the choice for the whole job, records 1 to 3 those used when colour is set
    // per object. In the second case one coloured record is enough to make the job not gray.
    if (settings->PerObjectColor == 0) return grayMap(records[0]);
    if (settings->PerObjectColor == 1)
      return grayMap(records[1]) && grayMap(records[2]) && grayMap(records[3]);
    return false;
  }
  constexpr BYTE kGrayColorOption = 4;
  if (settings->PerObjectColor == 0) return records[0].ColorOption == kGrayColorOption;
  if (settings->PerObjectColor == 1)
    return records[1].ColorOption == kGrayColorOption &&
           records[2].ColorOption == kGrayColorOption && records[3].ColorOption == kGrayColorOption;
  return true;
}

int WriteJobHeaderPJL(JobContext* context) {
  DriverDevmode* settings = context->Settings;
  if (settings == nullptr) return 0;
  // Tagged before the first byte, so that the recorded section takes in the whole header, from the
  // universal exit on.
  Tag(context, kTagJobHeader);
  JobWrite(context, kUniversalExit, kUniversalExitLength);
  Line(context, "@PJL\n");
  Line(context, std::string("@PJL COMMENT Stellavox ") + PersonalityName(settings->LanguageWord) +
                    Format(" Driver Version %d.%d.%04d on %s\n", settings->VersionMajor,
                           settings->VersionMinor, settings->VersionBuild, "WinXP"));
  Line(context, PrinterNameLine(settings));
  char version[64] = {};
  if (GetDescriptionVersion(settings, version) > 0 && version[0] != 0)
    Line(context, Format("@PJL COMMENT PDD Version: %s\n", version));
  Line(context, "@PJL COMMENT Driver Release: 080609\n");
  // ApplicationLine takes over the new identity and frees it; when none could be made, the empty
  // line writes nothing.
  Line(context, ApplicationLine(CreateAppInfo()));
  Line(context, JobNameLine(settings));
  char orientation[256] = {};
  // A description's orientation text goes into the header only when it is
  // a PJL command, and always as a line of its own: a display text or an
  // unterminated command would break the PJL header for the printer.
  if (FormatOrientationPJL(settings, orientation, sizeof orientation) > 0 &&
      std::strncmp(orientation, "@PJL", 4) == 0) {
    // The text starts with "@PJL", so the string has a last character for back() to read.
    std::string line(orientation);
    if (line.back() != '\n') line += '\n';
    Line(context, line);
  }
  if ((settings->LanguageWord & kLanguageColorBit) != 0 && IsGrayJob(settings))
    Line(context, "@PJL SET RENDERMODE = GRAYSCALE\n");
  Line(context, Format("@PJL SET RESOLUTION=%d\n", settings->Public.dmPrintQuality));
  // A collated job's pages carry one copy each, so the printer is asked to
  // repeat the whole job; without this line its copies would be lost.
  if (settings->Public.dmCollate == 1 && JobCopies(settings) > 1)
    Line(context, Format("@PJL SET QTY=%d\n", static_cast<int>(JobCopies(settings))));
  // The plug-in comes last, while the printer still reads PJL: ENTER LANGUAGE is left to
  // WriteJobHeaderPDL, which therefore has to run after this function.
  return OEMPJLCustJobHeader(PluginSettings(context));
}

void WriteJobHeaderPDL(JobContext* context) {
  DriverDevmode* settings = context->Settings;
  if (settings == nullptr) return;
  switch (Language(settings)) {
    case 1:
    case 2:
    case 0x8001:
    case 0x8002:
      Line(context, "@PJL ENTER LANGUAGE=PCL\n");
      break;
    case 4:
    case 0x8004:
      Line(context, "@PJL ENTER LANGUAGE=PCLXL\n");
      break;
    default:
      break;
  }
  // These 16 bytes have no line end of their own. The comment written next supplies the LF that
  // closes the stream header, and the binary operators may start only after it.
  JobWrite(context, StreamHeader(context->Writer.ProtocolClass), 16);
  JobWrite(context, kStreamHeaderComment, kStreamHeaderCommentLength);
  XLBeginSession(context, static_cast<WORD>(settings->Public.dmPrintQuality),
                 static_cast<WORD>(settings->Public.dmYResolution), 0, 3);
  XLOpenDataSource(context, 0, 1);
  // Copies are asked for in one place only, or they would multiply. Three collated copies give
  // QTY=3 in the PJL header and one copy per page here; three uncollated ones give no QTY line and
  // three copies per page.
  context->PageCopies = settings->Public.dmCollate == 1 ? 1 : JobCopies(settings);
  OEMPDLCustJobHeader(PluginSettings(context));
  const DWORD kind = SortWord(context) & kLayoutKindMask;
  // dmDuplex 1 is simplex: only a job printed on both sides is a duplex
  // booklet.
  if (settings->Public.dmDuplex > 1 && (kind == 1 || kind == 4)) context->BookletDuplex |= 0x01;
  // Closes the section that WriteJobHeaderPJL opened, so the PJL and PDL headers are recorded as
  // one.
  Tag(context, kTagEndOfSection);
}

void WriteJobFooterPDL(JobContext* context) {
  Tag(context, kTagJobFooter);
  EndJobStream(context);
  // The records belong to the job and are freed here; pointers obtained from GetInsertPage are
  // dead from now on.
  ClearInsertPages(&context->InsertPages);
  Tag(context, kTagEndOfSection);
}

// Belongs after WriteJobFooterPDL, whose closing universal exit puts the printer back into PJL,
// where the plug-in's footer can be read.
void WriteJobFooterPJL(JobContext* context) {
  if (OEMPJLCustJobFooter(PluginSettings(context)) != 0)
    JobWrite(context, kUniversalExit, kUniversalExitLength);
}
