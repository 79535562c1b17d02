// pxldump: lists, checks and extracts the images of a PCL XL print job.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "tools/pxldump/pxl_check.h"
#include "tools/pxldump/pxl_image_file.h"
#include "tools/pxldump/pxl_job.h"
#include "tools/pxldump/pxl_listing.h"

namespace {

// Turns a command line into one pass over a print job and reports the outcome as text and an exit
// status. The options choose the handler, a lister, a checker or both behind a tee, and
// pxl::ReadJob drives it from a file or standard input. With an images folder, the checker also
// hands decoded rows to an image writer. After the pass the results are judged in a fixed order,
// read error, fault in the job, image writing, and the check's summary line is printed when none
// of them failed.
const char kHelp[] =
    "Usage: pxldump [--check] [--list] [--images DIR] [--rows-aligned]\n"
    "               [--class-features] FILE|-\n"
    "\n"
    "Reads a printer job (universal exits, PJL lines, the PCL XL stream header\n"
    "and every operator with its attributes and embedded data) from FILE, or\n"
    "from standard input for \"-\", and prints one line per item: its byte\n"
    "offset, the operator and its attributes by their PCL XL names.\n"
    "\n"
    "Options:\n"
    "  --check          check the structure instead of listing: known tags,\n"
    "                   operators and attributes of the right types, required\n"
    "                   attributes, balanced sessions, data sources, pages,\n"
    "                   PushGS/PopGS, images, patterns, fonts and characters,\n"
    "                   image blocks tiling the source height and decoding to\n"
    "                   whole rows; prints a summary, or the offset of the\n"
    "                   first fault\n"
    "  --list           list as well as check\n"
    "  --images DIR     write each decoded image as DIR/image-NNN.pgm or .ppm\n"
    "                   (raster patterns as pattern-NNN); implies the check;\n"
    "                   JPEG images are not decoded and are left out\n"
    "  --rows-aligned   with the check: no run-length run may reach across a\n"
    "                   row end\n"
    "  --class-features with the check: JPEG blocks only in streams of protocol\n"
    "                   class 2.0 and later, delta rows in 2.1 and later\n"
    "  --help           this text\n"
    "\n"
    "Exit status: 0 read (and checked) whole, 1 a fault in the job,\n"
    "2 bad usage or the input or output could not be used.\n";

// Returns the exit status for bad usage, so that main can report and leave in a single return
// statement.
int Usage(const char* message) {
  std::fprintf(stderr, "pxldump: %s\nTry 'pxldump --help'.\n", message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  bool list = false;
  bool aligned = false;
  bool classFeatures = false;
  const char* images = nullptr;
  const char* input = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (std::strcmp(arg, "--check") == 0) {
      check = true;
    } else if (std::strcmp(arg, "--list") == 0) {
      list = true;
    } else if (std::strcmp(arg, "--rows-aligned") == 0) {
      aligned = true;
    } else if (std::strcmp(arg, "--class-features") == 0) {
      classFeatures = true;
    } else if (std::strcmp(arg, "--images") == 0) {
      // The next argument is taken as the folder whatever it looks like: "--images --check" names
      // a folder "--check". Stepping i here keeps the loop from reading the name again as the
      // input file.
      if (++i == argc) return Usage("--images needs a folder");
      images = argv[i];
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return Usage((std::string("unknown option ") + arg).c_str());
    } else if (input != nullptr) {
      return Usage("one input file only");
    } else {
      input = arg;
    }
  }
  if (input == nullptr) return Usage("no input file");
  // Images come out of the checker's decoding, so a folder turns the check on. This has to precede
  // the next line, or --images alone would also list. --rows-aligned and --class-features do not
  // turn the check on by themselves.
  if (images != nullptr) check = true;
  if (!check) list = true;

  std::FILE* file = std::strcmp(input, "-") == 0 ? stdin : std::fopen(input, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "pxldump: cannot open %s: %s\n", input, std::strerror(errno));
    return 2;
  }
  // Declared before the checker, which keeps a bare pointer to it, so that the writer is destroyed
  // after the checker. It stays null without --images.
  std::unique_ptr<pxl::ImageFileWriter> writer;
  if (images != nullptr) {
    // With an error_code the call reports failure here instead of throwing; a folder that already
    // exists is no error.
    std::error_code error;
    std::filesystem::create_directories(images, error);
    if (error) {
      std::fprintf(stderr, "pxldump: cannot make %s: %s\n", images, error.message().c_str());
      if (file != stdin) std::fclose(file);
      return 2;
    }
    writer = std::make_unique<pxl::ImageFileWriter>(images);
  }

  pxl::CheckOptions options;
  options.rleRowsAligned = aligned;
  options.classFeatures = classFeatures;
  pxl::Checker checker(options, writer.get());
  pxl::Lister lister(stdout);
  pxl::TeeHandler both(lister, checker);
  // The casts give the branches one common type, since pointers to different handler classes do
  // not convert to each other.
  pxl::JobHandler* handler = check && list ? static_cast<pxl::JobHandler*>(&both)
                             : check       ? static_cast<pxl::JobHandler*>(&checker)
                                           : static_cast<pxl::JobHandler*>(&lister);
  pxl::ReadOptions read;
  read.keepData = 0;
  pxl::ByteSource source(file);
  pxl::Fault fault;
  bool ok = pxl::ReadJob(source, *handler, read, &fault);
  // The listing goes out before anything is written to stderr, so a fault message follows the
  // lines that lead up to it.
  if (list) lister.flush();
  // Asked before the file is closed, because the source reads through this same FILE.
  bool readError = source.readError();
  if (file != stdin) std::fclose(file);
  std::fflush(stdout);
  // Tested before ok, because input cut short by a read error can also look like a fault in the
  // job; the status must then be 2, not 1.
  if (readError) {
    std::fprintf(stderr, "pxldump: %s could not be read\n", input);
    return 2;
  }
  if (!ok) {
    std::fprintf(stderr, "pxldump: %s: %s\n", input, pxl::FormatFault(fault).c_str());
    return 1;
  }
  // Reached after a job without a fault, so files written ahead of a fault stay on disk but are
  // not listed.
  if (writer != nullptr) {
    for (const auto& path : writer->written()) std::printf("image %s\n", path.c_str());
    for (unsigned index : writer->skipped())
      std::printf("image %u is JPEG data, not written\n", index);
    // Tested after the lists, so the files that were written are still named when another one
    // failed; the summary is then left out.
    if (!writer->ok()) {
      std::fprintf(stderr, "pxldump: an image file in %s could not be written\n", images);
      return 2;
    }
  }
  if (check) {
    const auto& s = checker.summary();
    std::printf(
        "%s: ok: %u session%s, %u page%s, %u image%s, %u pattern%s, %u font%s, "
        "%u character%s, %llu operators\n",
        input, s.sessions, s.sessions == 1 ? "" : "s", s.pages, s.pages == 1 ? "" : "s", s.images,
        s.images == 1 ? "" : "s", s.patterns, s.patterns == 1 ? "" : "s", s.fonts,
        s.fonts == 1 ? "" : "s", s.characters, s.characters == 1 ? "" : "s",
        static_cast<unsigned long long>(s.operators));
  }
  return 0;
}
