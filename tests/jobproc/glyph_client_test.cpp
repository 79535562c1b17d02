#include "jobproc/watermark/glyph_client.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/plugin/oem_bridge.h"
#include "support/spooler_fixture.h"
#include "winplat/kernel.h"
#include "winplat/process.h"
#include "winplat/rpc.h"

namespace {

namespace fs = std::filesystem;

const GlyphMatrix kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

TEST(GlyphClientTest, ServerProgramSitsBesideTheModule) {
  struct Case {
    const char16_t* module;
    const char16_t* program;
  } cases[] = {
      {u"C:\\drivers\\melskoqe.dll", u"C:\\drivers\\KVWMRK__.DLL"},
      {u"C:\\drivers\\MELSKOqe.DLL", u"C:\\drivers\\KVWMRK__.DLL"},
      {u"/state/drivers/x64/MelSkoXY.DLL", u"/state/drivers/x64/KVWMRK__.DLL"},
      {u"C:\\drivers\\driver.dll", u"C:\\drivers\\driver.MRX"},
      {u"C:\\drivers\\MELSK.dll", u"C:\\drivers\\MELSK.MRX"},
      {u"C:\\a.b\\plain", u"C:\\a.b\\plain.MRX"},
  };
  for (const Case& c : cases) {
    WCHAR out[MAX_PATH];
    ASSERT_EQ(GlyphServerProgramPath(c.module, out, MAX_PATH), 1);
    EXPECT_EQ(std::u16string(out), c.program);
  }
  // A program path that does not fit is refused, never cut.
  WCHAR small[24];
  EXPECT_EQ(GlyphServerProgramPath(u"C:\\drivers\\MELSKOqe.DLL", small, 23), 0);
  EXPECT_EQ(GlyphServerProgramPath(u"C:\\drivers\\MELSKOqe.DLL", small, 24), 1);
  EXPECT_EQ(std::u16string(small), u"C:\\drivers\\KVWMRK__.DLL");
}

// A job processor module (a copy of the fixture module named as ours) in a
// folder of the test's state, with the glyph server stand-in beside it when
// asked for, made the module the client starts the server for.
class GlyphServerTest : public ::testing::Test {
 protected:
  void Install(bool withServer, const char* control = nullptr) {
    ASSERT_TRUE(state_.Ok());
    if (control != nullptr) ::setenv("GLYPHSRV_CONTROL", control, 1);
    fs::path dir = state_.Path() / "driver";
    fs::create_directories(dir);
    fs::copy_file(fs::path(DRV_BUILD_DIR) / "tests/fixtures/FIXTUREqe.DLL", dir / "MELSKOqe.DLL");
    if (withServer) fs::copy_file(fs::path(DRV_BUILD_DIR) / "modules/KVWMRK__.DLL", dir / "KVWMRK__.DLL");
    std::string path = (dir / "MELSKOqe.DLL").string();
    module_ = LoadLibraryW(std::u16string(path.begin(), path.end()).c_str());
    ASSERT_NE(module_, nullptr);
    SetLibraryModuleInstance(module_);
  }
  void TearDown() override {
    GlyphClose(&source_);
    SetLibraryModuleInstance(nullptr);
    if (module_ != nullptr) FreeLibrary(module_);
    ::unsetenv("GLYPHSRV_CONTROL");
  }
  LONG_PTR CreateSansFont() { return CreateSansFontIn(&source_); }
  static LONG_PTR CreateSansFontIn(GlyphSource* source) {
    return GlyphCreateFont(source, -100, 0, 0, 400, 0, u"Liberation Sans");
  }
  static bool HaveLiberation() {
    return fs::exists("/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf");
  }

  TempSpoolerState state_;
  HMODULE module_ = nullptr;
  GlyphSource source_{};
};

TEST_F(GlyphServerTest, RendersAGlyphBitmapFromTheNamedFace) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  Install(true);
  ASSERT_GE(CreateSansFont(), 0);
  ASSERT_NE(source_.Context, nullptr);
  GlyphTextMetrics tm{};
  ASSERT_GE(GlyphGetTextMetrics(&source_, &tm), 0);
  EXPECT_GT(tm.Ascent, 60);
  EXPECT_EQ(tm.Height, tm.Ascent + tm.Descent);
  GlyphMetricsRecord size{};
  LONG needed = GlyphGetGlyphOutlineSize(&source_, u'H', kGlyphFormatBitmap, &size, &kIdentity);
  ASSERT_GT(needed, 0);
  GlyphMetricsRecord gm{};
  // Without a buffer the answer is the size alone.
  DWORD bytes = 0;
  BYTE* bits = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(GlyphGetGlyphOutline(&source_, u'H', kGlyphFormatBitmap, &gm, &bytes, &bits, &kIdentity), needed);
  EXPECT_EQ(bits, nullptr);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(gm.BlackBoxY, size.BlackBoxY);
  bytes = static_cast<DWORD>(needed);
  ASSERT_EQ(GlyphGetGlyphOutline(&source_, u'H', kGlyphFormatBitmap, &gm, &bytes, &bits, &kIdentity), needed);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(gm.BlackBoxX, size.BlackBoxX);
  EXPECT_GT(gm.BlackBoxY, 50u);  // the cap height of a 100-pixel face
  EXPECT_LT(gm.BlackBoxY, 100u);
  EXPECT_EQ(bytes, GlyphRowBytes(gm.BlackBoxX) * gm.BlackBoxY);
  EXPECT_GT(gm.CellIncX, 0);
  // The top row of an H is its two stems: two runs of ink.
  int runs = 0;
  bool inside = false;
  for (ULONG_PTR x = 0; x < gm.BlackBoxX; ++x) {
    bool ink = (bits[x / 8] >> (7 - x % 8)) & 1;
    if (ink && !inside) ++runs;
    inside = ink;
  }
  EXPECT_EQ(runs, 2);
  RpcUserFree(bits);
  // A buffer too small for the glyph gets nothing, and the job keeps its
  // context.
  bytes = 4;
  EXPECT_EQ(GlyphGetGlyphOutline(&source_, u'H', kGlyphFormatBitmap, &gm, &bytes, &bits, &kIdentity), -1);
  EXPECT_EQ(bits, nullptr);
  EXPECT_NE(source_.Context, nullptr);
  GlyphClose(&source_);
  EXPECT_EQ(source_.Context, nullptr);
}

TEST_F(GlyphServerTest, ServerThatStartsListeningLateIsFound) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  Install(true, "late=900");
  EXPECT_GE(CreateSansFont(), 0);
  EXPECT_NE(source_.Context, nullptr);
}

TEST_F(GlyphServerTest, LockLeftByADeadProcessDoesNotStopTheOpen) {
  if (!HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  Install(true);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE held = WinPlatCreateSharedMutex(kGlyphServerMutexName);
    ::_exit(held != nullptr && WinPlatWaitSharedMutex(held, 1000) == WAIT_OBJECT_0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_GE(CreateSansFont(), 0);
  HANDLE lock = WinPlatCreateSharedMutex(kGlyphServerMutexName);
  ASSERT_NE(lock, nullptr);
  EXPECT_NE(source_.Context, nullptr);
  // The open let the lock go again.
  EXPECT_EQ(WinPlatWaitSharedMutex(lock, 0), WAIT_OBJECT_0);
  WinPlatReleaseSharedMutex(lock);
  WinPlatCloseSharedMutex(lock);
}

// A job in one state and the next in another: the second open takes the
// lock where the second state keeps it (the one a dead process left there),
// not the first state's, and lets it go again.
TEST_F(GlyphServerTest, EachOpenTakesTheLockOfTheCurrentState) {
  Install(false);
  GlyphSource first{};
  EXPECT_EQ(CreateSansFontIn(&first), -1);  // no server to start
  TempSpoolerState later;
  ASSERT_TRUE(later.Ok());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE held = WinPlatCreateSharedMutex(kGlyphServerMutexName);
    ::_exit(held != nullptr && WinPlatWaitSharedMutex(held, 1000) == WAIT_OBJECT_0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  GlyphSource second{};
  EXPECT_EQ(CreateSansFontIn(&second), -1);
  EXPECT_EQ(second.Bound, 1);
  HANDLE lock = WinPlatCreateSharedMutex(kGlyphServerMutexName);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(WinPlatWaitSharedMutex(lock, 0), WAIT_OBJECT_0) << "the dead owner's mark is still there";
  WinPlatReleaseSharedMutex(lock);
  WinPlatCloseSharedMutex(lock);
}

// Each way the server fails leaves the job without a context and every
// call of the job answering -1.
struct FailureCase {
  const char* name;
  bool installed;
  const char* control;
  bool fontCreated;  // the failure comes only at the glyph
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class GlyphServerFailureTest : public GlyphServerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GlyphServerFailureTest, JobLosesItsGlyphsWithoutHanging) {
  const FailureCase& c = GetParam();
  if (c.fontCreated && !HaveLiberation()) GTEST_SKIP() << "fonts-liberation is not installed";
  Install(c.installed, c.control);
  LONG_PTR created = CreateSansFont();
  EXPECT_EQ(source_.Bound, 1);
  if (c.fontCreated) {
    ASSERT_GE(created, 0);
    GlyphMetricsRecord gm{};
    DWORD bytes = 4096;
    BYTE* bits = reinterpret_cast<BYTE*>(1);
    EXPECT_EQ(GlyphGetGlyphOutline(&source_, u'H', kGlyphFormatBitmap, &gm, &bytes, &bits, &kIdentity), -1);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(bytes, 0u);
  } else {
    EXPECT_EQ(created, -1);
  }
  EXPECT_EQ(source_.Context, nullptr);
  GlyphTextMetrics tm{};
  EXPECT_EQ(GlyphGetTextMetrics(&source_, &tm), -1);
  GlyphMetricsRecord gm{};
  EXPECT_EQ(GlyphGetGlyphOutlineSize(&source_, u'H', kGlyphFormatBitmap, &gm, &kIdentity), -1);
  EXPECT_EQ(GlyphCreateFont(&source_, -100, 0, 0, 400, 0, u"Liberation Sans"), -1);
}

const FailureCase kFailures[] = {
    {"Absent", false, nullptr, false},
    {"NeverListens", true, "nolisten", false},
    {"RefusesOpen", true, "refuse-open", false},
    {"DiesAtCreateFont", true, "die=1", false},
    {"HangsInCreateFont", true, "hang=1", false},
    {"HangsInGlyphOutline", true, "hang=3", true},
    {"DiesAtGlyphOutline", true, "die=2", true},
    {"ShortByteCount", true, "hostile=short", true},
    {"MoreThanTheBuffer", true, "hostile=long", true},
    {"HugeWidth", true, "hostile=wide", true},
    {"NegativeMetrics", true, "hostile=negative", true},
};

INSTANTIATE_TEST_SUITE_P(Servers, GlyphServerFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GlyphServerTest, ClosingAJobThatNeverOpenedSendsNothing) {
  Install(false);
  GlyphClose(&source_);
  EXPECT_EQ(source_.Bound, 0);
  EXPECT_EQ(source_.Context, nullptr);
  // Nobody was started either.
  RPC_BINDING_HANDLE binding = nullptr;
  ASSERT_EQ(RpcBindingFromStringBindingW(u"ncalrpc:[RPCWMark]", &binding), RPC_S_OK);
  EXPECT_EQ(RpcMgmtIsServerListening(binding), RPC_S_NOT_LISTENING);
  RpcBindingFree(&binding);
}

}  // namespace
