// Windows-style paths to host paths: either separator, and a component that
// does not exist as written is matched without regard to letter case.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "internal/state.h"
#include "internal/text.h"

namespace winplat {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` ignoring case (the smallest
// such name, so the answer does not depend on directory order), or "".
std::string FindFolded(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::u16string wanted = FromUtf8(name);
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string candidate = e->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (EqualFolded(FromUtf8(candidate), wanted) && (best.empty() || candidate < best))
      best = candidate;
  }
  ::closedir(d);
  return best;
}

}  // namespace

std::string ToHostPath(const std::u16string& path) {
  std::string text = ToUtf8(path);
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.empty() || Exists(text)) return text;

  // Walk the components; once one is missing in every spelling the rest is
  // kept as written (a file or folder about to be created).
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  bool absolute = text[0] == '/';
  std::string out = absolute ? "/" : "";
  bool resolving = true;
  for (size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string piece = part;
    if (resolving && !part.empty() && part != "." && part != "..") {
      std::string candidate = out + part;
      if (!Exists(candidate)) {
        std::string found = FindFolded(out, part);
        if (found.empty())
          resolving = false;
        else
          piece = found;
      }
    }
    out += piece;
    if (i + 1 < parts.size()) out += '/';
  }
  return out;
}

}  // namespace winplat
