// Listing lines.
#include "tools/pxldump/pxl_listing.h"

#include <cinttypes>
#include <cmath>

namespace pxl {
namespace {

// Formats items as text lines and prints them while the job is being read. FormatItem builds a
// line from the item's offset, its name and FormatAttribute's text for each attribute. Lister
// prints an item without data at once; otherwise it holds the line in line_ while onData gathers a
// hex preview, and onItemEnd prints both. If reading stops inside the data, flush() has to be
// called to get the held line out.
constexpr size_t kShownElements = 32;
constexpr size_t kShownDataBytes = 16;

std::string Number(double v) {
  char text[32];
  // Whole values print with all their digits; %g would turn 1234567 into 1.23457e+06.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(text, sizeof text, "%.0f", v);
  else
    std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  // Taking the bytes as unsigned keeps those from 0x80 up positive, so they are escaped as two hex
  // digits.
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    }
  }
  return out + "\"";
}

bool IsTextAttribute(uint16_t id) {
  return id == kFontName || id == kCommentData || id == kMediaSize || id == kMediaType ||
         id == kStreamName || id == kPCLSelectFont;
}

}  // namespace

std::string FormatAttribute(const Attribute& attribute) {
  const AttributeInfo* info = FindAttribute(attribute.id);
  std::string out = info != nullptr ? info->name : "attr" + std::to_string(attribute.id);
  out += '=';
  const Value& value = attribute.value;
  switch (value.shape()) {
    case Shape::Scalar: {
      const char* name = info != nullptr && !info->values.empty()
                             ? EnumName(*info, static_cast<unsigned>(Whole(value[0], 0xFFFFFFFF)))
                             : nullptr;
      out += name != nullptr ? std::string(name) : Number(value[0]);
      // The suffix tells a real 1 ("1f") from an integer 1.
      if (value.kind() == kRL && name == nullptr) out += 'f';
      break;
    }
    case Shape::XY:
    case Shape::Box:
      out += '(';
      for (size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + Number(value[i]);
      out += ')';
      break;
    case Shape::Array:
      // Text attributes sent as anything but ubyte arrays are listed as numbers. Quoted text is
      // not cut at kShownElements.
      if (value.kind() == kUB && IsTextAttribute(attribute.id)) {
        out += Quoted(value.text());
        break;
      }
      out += '[';
      for (size_t i = 0; i < value.size() && i < kShownElements; ++i) {
        if (i != 0) out += ' ';
        out += Number(value[i]);
      }
      if (value.size() > kShownElements) out += " ...";
      out += ']';
      break;
  }
  // The type is shown where the name alone doesn't settle it: for arrays, unknown attributes,
  // those without enumerated values, and unnamed values where anyValue allows them. Testing for an
  // array first also keeps value[0] from being read on an empty one.
  if (value.shape() == Shape::Array || info == nullptr || info->values.empty() ||
      (info->anyValue &&
       EnumName(*info, static_cast<unsigned>(Whole(value[0], 0xFFFFFFFF))) == nullptr)) {
    out += ':';
    out += TagName(value.tag);
    if (value.shape() == Shape::Array) {
      out += '(';
      out += std::to_string(value.size());
      out += ')';
    }
  }
  return out;
}

std::string FormatItem(const Item& item) {
  char offset[24];
  std::snprintf(offset, sizeof offset, "%8" PRIu64 "  ", item.offset);
  std::string out = offset;
  switch (item.kind) {
    case ItemKind::Uel:
      return out + "UEL";
    case ItemKind::Pjl:
      return out + "PJL " + item.text;
    case ItemKind::StreamHeader:
      return out + "StreamHeader " + Quoted(item.text) +
             " binding=" + (item.binding == ')' ? "LSB" : "MSB") +
             " class=" + std::to_string(item.classMajor) + "." + std::to_string(item.classMinor);
    case ItemKind::Operator:
      break;
  }
  const OperatorInfo* info = item.info();
  if (info != nullptr) {
    out += info->name;
  } else {
    out += "op";
    out += std::to_string(item.op);
  }
  for (const auto& attribute : item.attributes) {
    out += ' ';
    out += FormatAttribute(attribute);
  }
  if (item.hasData) {
    out += " data=";
    out += std::to_string(item.dataLength);
  }
  return out;
}

bool Lister::onItem(const Item& item) {
  line_ = FormatItem(item);
  preview_.clear();
  if (!item.hasData || item.dataLength == 0) {
    std::fprintf(out_, "%s\n", line_.c_str());
    line_.clear();
  }
  return true;
}

bool Lister::onData(const Item&, uint64_t, std::span<const uint8_t> data) {
  // A byte takes three characters (" 0a"), so the preview is full at 16 * 3 = 48.
  for (size_t i = 0; i < data.size() && preview_.size() < kShownDataBytes * 3; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", data[i]);
    preview_ += hex;
  }
  return true;
}

bool Lister::onItemEnd(const Item& item) {
  if (!line_.empty()) {
    // Adding 1 steps over the preview's leading space; an empty preview has none to skip.
    std::fprintf(out_, "%s [%s%s]\n", line_.c_str(), preview_.c_str() + (preview_.empty() ? 0 : 1),
                 item.dataLength > kShownDataBytes ? " ..." : "");
    line_.clear();
  }
  return true;
}

// An empty line_ means the last item was already printed, so calling this after a complete read
// prints nothing.
void Lister::flush() {
  if (line_.empty()) return;
  std::fprintf(out_, "%s [%s ...]\n", line_.c_str(), preview_.c_str() + (preview_.empty() ? 0 : 1));
  line_.clear();
}

}  // namespace pxl
