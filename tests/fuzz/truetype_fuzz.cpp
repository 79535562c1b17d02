// Fuzzes the two readers of TrueType font files over the same bytes: the
// graphics module's soft-font download (collection member, table directory,
// cmap, header, glyphs and their composites) and the job processor's
// watermark font (the file opened and mapped as the job opens it, its name
// matched, the header and the characters of a text). Everything written goes
// to a memory writer, so a length the checks let through shows up under the
// sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "graphics/render/pclxl/xl_writer.h"
#include "graphics/text/softfont/cmap_index.h"
#include "graphics/text/softfont/softfont_download.h"
#include "graphics/text/softfont/truetype_file.h"
#include "jobproc/watermark/truetype_watermark.h"
#include "library/system/memblock.h"
#include "winplat/kernel.h"
#include "support/temp_dir.h"
#include "winplat/host.h"

namespace {

// The name the seeds' fonts carry, and one collection member's.
constexpr char16_t kFace[] = u"Tiny Sans";
// Letters, signs and a few characters beyond ASCII, each mapped once; it
// fits the watermark text.
constexpr char16_t kText[] = u"ABC Tiny Sans 0123 !#$%&*+-./:;<=>?@[]^_{|}~xyz\u00e9\u00fc";
static_assert(std::size(kText) <= kWatermarkTextChars + 1);

size_t g_written = 0;

BOOL CountOutput(PDEV*, const void* data, LONG length) {
  if (data != nullptr && length > 0) g_written += static_cast<size_t>(length);
  return TRUE;
}

std::filesystem::path g_state;

void RemoveState() {
  WinPlatSetStateDirectory(nullptr);
  std::error_code ignored;
  if (!g_state.empty()) std::filesystem::remove_all(g_state, ignored);
}

void SoftFontDownload(std::span<const BYTE> image) {
  auto pdev = std::make_unique<PDEV>();
  auto buffer = std::make_unique<BYTE[]>(kXLBufferSize);
  auto devmode = std::make_unique<DriverDevmode>();
  devmode->Public.dmPrintQuality = 600;
  devmode->Public.dmYResolution = 600;
  pdev->XLBuffer = buffer.get();
  pdev->Devmode = devmode.get();

  TrueTypeDownload download;
  if (WriteTrueTypeFontHeader(pdev.get(), image, kFace, 100, &download) != 1) {
    XLFlush(pdev.get());
    return;
  }
  BeginOrEndChar(pdev.get(), pdev->FontNameBuffer + 1, 16);
  // The first glyphs by index, then those the text's characters map to.
  const WORD first = download.NumGlyphs < 6 ? download.NumGlyphs : 6;
  for (WORD g = 0; g < first; ++g)
    DownloadTrueTypeGlyph(pdev.get(), image, download.FontOffset, g, g);
  DownloadTrueTypeGlyph(pdev.get(), image, download.FontOffset, 0xFFFF, 1);
  for (const char16_t* c = kText; *c != 0; c += 7) {
    const WORD glyph = ResolveTrueTypeGlyphIndex(pdev.get(), *c, *c, false);
    DownloadTrueTypeGlyph(pdev.get(), image, download.FontOffset, glyph, *c);
    CmapCharToGlyph(GetCmapIndex(pdev.get()), *c);
  }
  BeginOrEndChar(pdev.get(), nullptr, 0);
  XLFlush(pdev.get());
}

// The bytes as a font file in the platform's temporary folder; its path in
// `path`, false when it cannot be written.
bool WriteFontFile(std::span<const BYTE> image, WCHAR* path) {
  WCHAR folder[MAX_PATH];
  if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, u"ttf", 0, path) == 0)
    return false;
  HANDLE file =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(path);
    return false;
  }
  DWORD written = 0;
  const BOOL ok = image.empty() || WriteFile(file, image.data(), static_cast<DWORD>(image.size()),
                                             &written, nullptr);
  CloseHandle(file);
  if (!ok || written != image.size()) {
    DeleteFileW(path);
    return false;
  }
  return true;
}

void WatermarkFont(std::span<const BYTE> image) {
  WCHAR path[MAX_PATH];
  if (!WriteFontFile(image, path)) return;
  DWORD offset = 0;
  if (HANDLE handle = OpenFontFile(path)) {
    if (!FindFontInFile(handle, kFace, &offset)) offset = 0;
    MatchFontFullName(handle, offset, u"@tiny sans");
    CloseHandle(handle);
  }

  auto* context = static_cast<JobContext*>(AllocLockedBlock(sizeof(JobContext)));
  auto* line = static_cast<BYTE*>(AllocLockedBlock(kXLBufferSize));
  if (context != nullptr && line != nullptr) {
    context->LineBuffer = line;
    context->Writer.XLBuffer = line;
    std::memcpy(context->WatermarkFontName, "WaterMarkFnt0000", 17);
    WatermarkDefinition definition{};
    definition.Weight = 400;
    definition.Size = 72;
    std::memcpy(definition.Face, kFace, sizeof kFace);
    std::memcpy(definition.Text, kText, sizeof kText);
    TrueTypeFile file{};
    CmapSegments cmap{};
    if (OpenTrueTypeFile(&file, path, offset)) {
      ReadOS2Table(&file);
      if (WriteWatermarkTrueTypeHeader(context, &definition, &file, &cmap) != 0)
        WriteWatermarkTrueTypeChars(context, &definition, &file, &cmap);
      XLFlush(&context->Writer);
      CloseTrueTypeFile(&file, &cmap);
    }
  }
  FreeLockedBlock(line);
  FreeLockedBlock(context);
  DeleteFileW(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A state folder of this process, so that the temporary font files land
  // in the folder the run chose (TMPDIR) and go with it.
  g_state = drvtest::MakeTempDir("truetype_fuzz");
  if (g_state.empty() || WinPlatSetStateDirectory(g_state.c_str()) == FALSE) std::abort();
  std::atexit(RemoveState);
  XLModuleOutput = CountOutput;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const BYTE> image(data, size);
  SoftFontDownload(image);
  WatermarkFont(image);
  return 0;
}
