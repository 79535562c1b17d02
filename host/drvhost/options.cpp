// Command-line options of drvhost and its commands: "--name value" and
// "--name=value" (and "-n value" where a command lists it), "--" ends the
// options, and --help (or -h) asks for help
// only where an option may stand, never in place of a value.
#include <string>

#include "host/drvhost/drvhost.h"

namespace drvhost {

bool ParsedArgs::Has(std::string_view name) const { return values.find(name) != values.end(); }

const std::string& ParsedArgs::Value(std::string_view name, size_t index) const {
  static const std::string kNone;
  auto it = values.find(name);
  if (it == values.end() || index >= it->second.size()) return kNone;
  return it->second[index];
}

bool ParseOptions(const Args& args, std::span<const OptionSpec> specs, ParsedArgs& out,
                  std::string& error, bool stopAtCommand) {
  out = ParsedArgs{};
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool looksLikeOption = !optionsEnded && a.size() > 1 && a[0] == '-';
    if (!looksLikeOption) {
      out.positional.push_back(a);
      if (stopAtCommand) {
        out.next = i + 1;
        return true;
      }
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h") {
      out.help = true;
      continue;
    }
    const size_t equals = a.find('=');
    const std::string_view name = std::string_view(a).substr(0, equals);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (s.name == name) spec = &s;
    // Long options, and the one-letter ones a command lists ("-o").
    if (spec == nullptr || (name[1] == '-' ? name.size() < 3 : name.size() != 2)) {
      error = "unknown option '" + std::string(name) + "'";
      return false;
    }
    std::vector<std::string> values;
    if (equals != std::string::npos) {
      if (spec->values == 0) {
        error = std::string(name) + " takes no value";
        return false;
      }
      values.push_back(a.substr(equals + 1));
    }
    while (static_cast<int>(values.size()) < spec->values) {
      if (++i >= args.size()) {
        error = std::string(name) + (spec->values == 1 ? " needs a value" : " needs " +
                                     std::to_string(spec->values) + " values");
        return false;
      }
      values.push_back(args[i]);
    }
    if (spec->values == 1) out.every[std::string(name)].push_back(values[0]);
    out.values[std::string(name)] = std::move(values);
  }
  out.next = args.size();
  return true;
}

}  // namespace drvhost
