// The glyph server stand-in: serves the six glyph procedures at the glyph
// endpoint with 1-bit glyph bitmaps rendered by FreeType from the TrueType
// face named in CreateFont. It ends when its endpoint is removed or after a
// minute without calls.
//
// GLYPHSRV_CONTROL (comma-separated) makes it misbehave for tests:
//   late=MS        listen only after MS milliseconds
//   nolisten       never listen (ends after a while)
//   hang=PROC      never answer procedure PROC
//   die=N          end without answering the call after the N-th
//   refuse-open    answer Open with no context
//   hostile=short|long|wide|negative
//                  glyph replies with fewer bytes than the rows need, more
//                  than the buffer holds, a width beyond 16 bits, or
//                  negative black-box sizes
#include <dirent.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "jobproc/watermark/glyph_interface.h"
#include "winplat/rpc.h"

namespace {

// Answers remote glyph calls from one serving loop: main reads the control settings, starts
// FreeType, listens, and hands each request to Dispatch. Dispatch decodes the request, finds the
// caller's context by its token and writes the reply. A client must open a context and create a
// font on it before metrics or outlines succeed; closing the context frees its face. Contexts, the
// call counter and the control settings are globals shared by these functions. Failed glyph calls
// normally answer with a result of -1 and a zero status.
struct Control {
  long lateMs = 0;
  bool noListen = false;
  // The default matches no procedure, since a procedure number is an unsigned WORD.
  int hang = -1;
  // Negative means off; 0 ends the process on the very first call.
  long dieAfter = -1;
  bool refuseOpen = false;
  std::string hostile;
};

struct Context {
  // Owned by the context but not freed by a destructor, so erasing a map entry without
  // FT_Done_Face would leak it.
  FT_Face face = nullptr;
  double escapement = 0;  // radians
  LONG weight = 400;
  bool italic = false;
};

Control g_control;
FT_Library g_library = nullptr;
WINPLAT_RPC_SERVER g_server = nullptr;
long g_calls = 0;
// Starts at 1, so the all-zero token of a refused Open matches no context.
uint64_t g_nextToken = 1;
std::map<uint64_t, Context> g_contexts;

// An interrupted nanosleep stores the time left in `ts`, so the loop goes on with the remainder.
// `ms` must not be negative: the call would then fail on every pass.
void PauseMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0) {
  }
}

// Unknown keys are ignored and a repeated key takes its last value. A number that is missing reads
// as 0, so a bare "hang" means procedure 0.
Control ReadControl() {
  Control c;
  const char* text = std::getenv("GLYPHSRV_CONTROL");
  if (text == nullptr) return c;
  std::string all = text;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string item = all.substr(start, end - start);
    std::string key = item.substr(0, item.find('='));
    std::string value = item.find('=') == std::string::npos ? "" : item.substr(item.find('=') + 1);
    if (key == "late") c.lateMs = std::strtol(value.c_str(), nullptr, 10);
    if (key == "nolisten") c.noListen = true;
    if (key == "hang") c.hang = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    if (key == "die") c.dieAfter = std::strtol(value.c_str(), nullptr, 10);
    if (key == "refuse-open") c.refuseOpen = true;
    if (key == "hostile") c.hostile = value;
    // For "late=200,hang=4" (15 characters) the items end at 8 and 15, so `start` goes 0, 9, 16
    // and the loop stops.
    start = end + 1;
  }
  // A delay outside 0 to 60000 is dropped, not clamped.
  if (c.lateMs < 0 || c.lateMs > 60000) c.lateMs = 0;
  return c;
}

// Handles ASCII only, so the result does not depend on the locale.
std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// The metric-compatible free faces of the common face names.
std::string FamilyFor(const std::string& face) {
  // Lower case here matches the lowered family name that OpenFace compares with; names outside the
  // list pass through in that form.
  std::string f = Lower(face);
  if (f == "arial" || f == "helvetica") return "liberation sans";
  if (f == "times new roman" || f == "times") return "liberation serif";
  if (f == "courier new" || f == "courier") return "liberation mono";
  return f;
}

void CollectFonts(const std::string& dir, std::vector<std::string>* files, int depth) {
  // The depth limit also ends a loop of symbolic links, which stat follows. The file count is
  // tested on entering a directory, so the list can pass 4000 by the files of the directory being
  // read.
  if (depth > 4 || files->size() > 4000) return;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      CollectFonts(path, files, depth + 1);
    } else if (std::string l = Lower(name); l.size() > 4 && l.substr(l.size() - 4) == ".ttf") {
      files->push_back(path);
    }
  }
  ::closedir(d);
}

// The face of `family` nearest to the weight and slant asked for, or null.
FT_Face OpenFace(const std::string& face, LONG weight, bool italic) {
  // The caller owns the returned face and must release it with FT_Done_Face. The font folders are
  // searched anew for each call.
  std::string family = FamilyFor(face);
  std::vector<std::string> files;
  CollectFonts("/usr/share/fonts", &files, 0);
  FT_Face best = nullptr;
  int bestScore = -1;
  for (const std::string& file : files) {
    FT_Face f = nullptr;
    if (FT_New_Face(g_library, file.c_str(), 0, &f) != 0) continue;
    if (f->family_name == nullptr || Lower(f->family_name) != family || !FT_IS_SCALABLE(f)) {
      FT_Done_Face(f);
      continue;
    }
    bool bold = (f->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    bool slanted = (f->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // Weight counts for more than slant. If bold italic is asked for, a bold upright face scores 2
    // and a regular italic one 1, so the bold face wins; a full match scores 3.
    int score = (bold == (weight >= 600) ? 2 : 0) + (slanted == italic ? 1 : 0);
    // The strict comparison keeps the first face found on a tie. Exactly one candidate stays open,
    // and each loser is closed at once.
    if (score > bestScore) {
      if (best != nullptr) FT_Done_Face(best);
      best = f;
      bestScore = score;
    } else {
      FT_Done_Face(f);
    }
  }
  return best;
}

void Reply(BYTE** reply, DWORD* length, const GlyphWriter& w) {
  const auto& bytes = w.Bytes();
  *reply = static_cast<BYTE*>(RpcUserAlloc(bytes.size()));
  // Without memory the reply stays null and the length is left as the caller set it.
  if (*reply == nullptr) return;
  std::memcpy(*reply, bytes.data(), bytes.size());
  *length = static_cast<DWORD>(bytes.size());
}

// The token comes first in the request, so this must run before the other fields are read. Its
// first 8 bytes hold the id; a short request or an unknown id gives null.
Context* Find(GlyphReader& in) {
  GlyphContextToken token{};
  if (!in.Get(&token)) return nullptr;
  uint64_t id;
  std::memcpy(&id, token.Value, sizeof(id));
  auto it = g_contexts.find(id);
  return it == g_contexts.end() ? nullptr : &it->second;
}

// An unknown id is ignored, so closing twice does no harm.
void CloseContext(uint64_t id) {
  auto it = g_contexts.find(id);
  if (it == g_contexts.end()) return;
  if (it->second.face != nullptr) FT_Done_Face(it->second.face);
  g_contexts.erase(it);
}

// Fraction counts 65536ths: Value 1 with Fraction 32768 is 1.5.
double FixedValue(GlyphFixed f) { return f.Value + f.Fraction / 65536.0; }

// Renders `code` under the matrix and the font's escapement; false when the
// face has no such glyph.
bool Render(Context& c, uint64_t code, const GlyphMatrix& m, GlyphMetricsRecord* metrics,
            std::vector<BYTE>* bits) {
  if (c.face == nullptr || code > 0x10FFFF) return false;
  double a = FixedValue(m.M11), b = FixedValue(m.M12), cc = FixedValue(m.M21), d = FixedValue(m.M22);
  // With an identity matrix and an escapement of 90 degrees, xx and yy become 0, yx 1 and xy -1,
  // so the baseline runs upwards in FreeType's y-up coordinates.
  double cs = std::cos(c.escapement), sn = std::sin(c.escapement);
  // The escapement turns the glyph after the caller's matrix.
  double xx = a * cs - b * sn, yx = a * sn + b * cs, xy = cc * cs - d * sn, yy = cc * sn + d * cs;
  // FreeType takes 16.16 fixed point in the order xx, xy, yx, yy, so the caller's M12 feeds yx and
  // not xy.
  FT_Matrix fm{static_cast<FT_Fixed>(xx * 65536), static_cast<FT_Fixed>(xy * 65536),
               static_cast<FT_Fixed>(yx * 65536), static_cast<FT_Fixed>(yy * 65536)};
  // The transform stays on the face after this call, which is why the text metrics reset it before
  // measuring.
  FT_Set_Transform(c.face, &fm, nullptr);
  FT_UInt index = FT_Get_Char_Index(c.face, static_cast<FT_ULong>(code));
  // Embedded bitmaps are ruled out because FreeType's transform applies to outlines only.
  if (FT_Load_Glyph(c.face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return false;
  if (FT_Render_Glyph(c.face->glyph, FT_RENDER_MODE_MONO) != 0) return false;
  const FT_Bitmap& bm = c.face->glyph->bitmap;
  uint64_t rowBytes = GlyphRowBytes(bm.width);
  // Rows are copied one by one because FreeType's pitch need not equal the reply's row size. A
  // width of 10 copies 2 bytes, and the rest of the row stays zero.
  bits->assign(rowBytes * bm.rows, 0);
  for (unsigned row = 0; row < bm.rows; ++row) {
    // The cast keeps the product signed, so a negative pitch steps backwards as FreeType intends.
    const BYTE* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
    std::memcpy(bits->data() + row * rowBytes, src, (bm.width + 7) / 8);
  }
  *metrics = GlyphMetricsRecord{};
  metrics->BlackBoxX = bm.width;
  metrics->BlackBoxY = bm.rows;
  metrics->OriginX = c.face->glyph->bitmap_left;
  metrics->OriginY = c.face->glyph->bitmap_top;
  // FreeType's advances are in 64ths of a pixel: 640 gives 10.
  metrics->CellIncX = static_cast<SHORT>(c.face->glyph->advance.x >> 6);
  metrics->CellIncY = static_cast<SHORT>(c.face->glyph->advance.y >> 6);
  return true;
}

// Bends the reply as the control asks.
void MakeHostile(GlyphMetricsRecord* metrics, int32_t* result, std::vector<BYTE>* bits) {
  // Here and for "long", the result and the byte count change together, so they still agree with
  // each other and only contradict the black box.
  if (g_control.hostile == "short" && *result > 0) {
    *result -= 1;
    bits->resize(static_cast<size_t>(*result));
  } else if (g_control.hostile == "long") {
    *result += 4096;
    bits->resize(static_cast<size_t>(*result));
  } else if (g_control.hostile == "wide") {
    metrics->BlackBoxX = 0x12345678u;
  } else if (g_control.hostile == "negative") {
    metrics->BlackBoxX = static_cast<ULONG_PTR>(-5);
    metrics->BlackBoxY = static_cast<ULONG_PTR>(-7);
    metrics->OriginX = -100000;
  }
}

// The status reports only an unknown procedure; other failures travel in the reply's own result or
// token.
void Dispatch(void*, WORD procedure, const BYTE* request, DWORD requestLength, DWORD* status, BYTE** reply,
              DWORD* replyLength) {
  ++g_calls;
  // The call is counted first: die=2 answers two calls and exits on the third. _exit leaves at
  // once, so no reply is sent.
  if (g_control.dieAfter >= 0 && g_calls > g_control.dieAfter) ::_exit(3);
  if (g_control.hang == procedure) {
    // Holds the call until the endpoint goes away, then leaves unanswered.
    for (int i = 0; i < 600 && WinPlatRpcServerStillOwned(g_server); ++i) PauseMs(100);
    ::_exit(4);
  }
  GlyphReader in(request, requestLength);
  GlyphWriter out;
  *status = 0;
  switch (procedure) {
    case kRemoteOpen: {
      GlyphContextToken token{};
      if (!g_control.refuseOpen) {
        uint64_t id = g_nextToken++;
        std::memcpy(token.Value, &id, sizeof(id));
        std::memcpy(token.Value + 8, "glyphsrv", 8);
        g_contexts[id] = Context{};
      }
      out.Put(token);
      break;
    }
    case kRemoteCreateFont: {
      // The fields after the token must be read in this order, since each Get continues where the
      // last one stopped.
      Context* c = Find(in);
      int64_t height = 0, width = 0, escapement = 0, weight = 0;
      uint64_t italic = 0;
      uint32_t chars = 0;
      in.Get(&height), in.Get(&width), in.Get(&escapement), in.Get(&weight), in.Get(&italic), in.Get(&chars);
      // The length is checked before the name is taken; one that is too long leaves `face` null,
      // and the call answers -1.
      const BYTE* face = chars <= kGlyphMaxFaceChars ? in.Take(uint64_t{chars} * 2) : nullptr;
      int64_t result = -1;
      if (c != nullptr && face != nullptr && in.AtEnd()) {
        std::string name;
        for (uint32_t i = 0; i < chars; ++i) {
          WCHAR ch;
          // Copied bytewise because the name may start at an odd address in the request.
          std::memcpy(&ch, face + 2 * i, 2);
          name += ch < 0x80 ? static_cast<char>(ch) : '?';
        }
        // A context can get several fonts in turn, so the former face is released first. If no
        // face is found the context stays open without one, and metrics and outlines answer -1.
        if (c->face != nullptr) FT_Done_Face(c->face);
        c->face = OpenFace(name, static_cast<LONG>(weight), italic != 0);
        c->weight = static_cast<LONG>(weight);
        c->italic = italic != 0;
        // Tenths of a degree to radians, whole turns removed: 4500 leaves 900, which is 90
        // degrees.
        c->escapement = static_cast<double>(escapement % 3600) / 10.0 * M_PI / 180.0;
        // Both signs of the height are treated alike, as an em size in pixels.
        long pixels = static_cast<long>(height < 0 ? -height : height);
        if (c->face != nullptr && pixels > 0 && pixels <= 4000) {
          // A width asks for that average character width (the advance of
          // "x", as the text metrics answer it), not for an em that wide.
          long across = 0;
          // The size is first set with a free width (0), so that the natural advance of "x" can be
          // measured.
          if (width > 0 && width <= 4000 && FT_Set_Pixel_Sizes(c->face, 0, static_cast<FT_UInt>(pixels)) == 0 &&
              FT_Load_Char(c->face, 'x', FT_LOAD_DEFAULT) == 0) {
            long natural = static_cast<long>(c->face->glyph->advance.x >> 6);
            // For 40 pixels, a width of 10 and a natural advance of 20, the em width is 40 * 10 /
            // 20 = 20.
            if (natural > 0) across = std::clamp(pixels * static_cast<long>(width) / natural, 1L, 4000L);
          }
          // With `across` at 0, FreeType uses the height for both directions.
          if (FT_Set_Pixel_Sizes(c->face, static_cast<FT_UInt>(across), static_cast<FT_UInt>(pixels)) == 0)
            result = 1;
        }
      }
      out.Put(result);
      break;
    }
    case kRemoteGetTextMetrics: {
      Context* c = Find(in);
      GlyphTextMetrics tm{};
      int64_t result = -1;
      if (c != nullptr && c->face != nullptr && in.AtEnd()) {
        const FT_Size_Metrics& sm = c->face->size->metrics;
        tm.Ascent = static_cast<LONG>(sm.ascender >> 6);
        // FreeType's descender is negative below the baseline, so the sign is turned: -640 gives
        // 10.
        tm.Descent = static_cast<LONG>(-(sm.descender >> 6));
        tm.Height = tm.Ascent + tm.Descent;
        // The part of the height beyond the em: 46 for an em of 40 leaves 6.
        tm.InternalLeading = tm.Height - static_cast<LONG>(sm.y_ppem);
        tm.MaxCharWidth = static_cast<LONG>(sm.max_advance >> 6);
        // An earlier outline call may have left a turned matrix on the face, which would distort
        // the advance measured next.
        FT_Set_Transform(c->face, nullptr, nullptr);
        if (FT_Load_Char(c->face, 'x', FT_LOAD_DEFAULT) == 0)
          tm.AveCharWidth = static_cast<LONG>(c->face->glyph->advance.x >> 6);
        tm.Weight = c->weight;
        tm.DigitizedAspectX = tm.DigitizedAspectY = 96;
        tm.FirstChar = 0x20;
        tm.LastChar = 0xFFFC;
        tm.DefaultChar = 0x1F;
        tm.BreakChar = 0x20;
        tm.Italic = c->italic ? 1 : 0;
        tm.PitchAndFamily = FT_IS_FIXED_WIDTH(c->face) ? 0x30 : 0x26;
        result = 1;
      }
      out.Put(result).Put(tm);
      break;
    }
    case kRemoteGetGlyphOutline:
    case kRemoteGetGlyphOutlineSize: {
      Context* c = Find(in);
      uint64_t code = 0, format = 0;
      uint32_t asked = 0;
      GlyphMatrix m{};
      in.Get(&code), in.Get(&format);
      // The buffer size sits between the format and the matrix in this procedure's request only;
      // reading it for the other would shift the matrix.
      if (procedure == kRemoteGetGlyphOutline) in.Get(&asked);
      in.Get(&m);
      GlyphMetricsRecord metrics{};
      std::vector<BYTE> bits;
      int32_t result = -1;
      if (c != nullptr && in.AtEnd() && format == kGlyphFormatBitmap && Render(*c, code, m, &metrics, &bits))
        result = static_cast<int32_t>(bits.size());
      if (procedure == kRemoteGetGlyphOutline) {
        // No buffer asks for the size alone; one too small for the glyph
        // gets no bytes, as a failure.
        if (asked == 0 || result < 0) {
          bits.clear();
        } else if (static_cast<uint32_t>(result) > asked) {
          result = -1;
          bits.clear();
        }
        // Applied after the size check, so the altered sizes reach the client and are not turned
        // into a plain failure here.
        if (result >= 0) MakeHostile(&metrics, &result, &bits);
        out.Put(result).Put(metrics).Put(static_cast<uint32_t>(bits.size())).PutBytes(bits.data(), bits.size());
      } else {
        if (result >= 0) MakeHostile(&metrics, &result, &bits);
        out.Put(result).Put(metrics);
      }
      break;
    }
    case kRemoteClose: {
      GlyphContextToken token{};
      // The reply is empty whether or not the token named a context.
      if (in.Get(&token)) {
        uint64_t id;
        std::memcpy(&id, token.Value, sizeof(id));
        CloseContext(id);
      }
      break;
    }
    default:
      *status = RPC_S_PROCNUM_OUT_OF_RANGE;
      // Leaves before Reply, so no reply buffer is allocated for an unknown procedure.
      return;
  }
  Reply(reply, replyLength, out);
}

// True while the state we were started for is still there.
bool StateStillThere() {
  const char* state = std::getenv("DRVHOST_STATE");
  struct stat st{};
  // With the variable unset there is no folder to watch, and the answer is always true.
  return state == nullptr || (::stat(state, &st) == 0 && S_ISDIR(st.st_mode));
}

// Waits `ms`, or less when the state goes away; false then.
bool WaitWhileStateThere(long ms) {
  // Waits in slices so that a vanished state folder is noticed within about 50 ms: 120 ms becomes
  // 50, 50 and 20.
  for (long waited = 0; waited < ms; waited += 50) {
    if (!StateStillThere()) return false;
    PauseMs(ms - waited < 50 ? ms - waited : 50);
  }
  return StateStillThere();
}

}  // namespace

int main() {
  g_control = ReadControl();
  if (g_control.noListen) {
    WaitWhileStateThere(20000);
    return 0;
  }
  if (g_control.lateMs > 0 && !WaitWhileStateThere(g_control.lateMs)) return 0;
  if (FT_Init_FreeType(&g_library) != 0) return 1;
  if (WinPlatRpcServerListen(kGlyphServerEndpoint, &g_server) != RPC_S_OK) return 2;
  int idle = 0;
  // Each pass waits up to 1000 ms, so 60 passes in a row without a served call make up the idle
  // minute; one served call sets the count back to 0.
  while (idle < 60) {
    RPC_STATUS s = WinPlatRpcServerServeOne(g_server, Dispatch, nullptr, 1000);
    if (s == RPC_S_NOT_LISTENING) break;
    idle = s == RPC_S_OK ? 0 : idle + 1;
  }
  while (!g_contexts.empty()) CloseContext(g_contexts.begin()->first);
  WinPlatRpcServerClose(g_server);
  // Must follow the closing of the contexts: it destroys the library their faces belong to, and
  // FT_Done_Face would then work on freed memory.
  FT_Done_FreeType(g_library);
  return 0;
}
