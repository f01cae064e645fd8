/*
 * Prepares text for descriptor files. A path is rebuilt element by element, with each name checked
 * before it is added, and the first unwritable name ends the work with its reason. The quote check
 * is a separate step on the finished path, for callers that put it between quotes. The other two
 * functions cannot fail and work on plain strings.
 */
#include "kelm/playset/descriptor/descriptor_text.h"

#include <fmt/format.h>

#include "kelm/util/quote_escape.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::playset::descriptor {
namespace {

// The order of the checks decides which reason is reported: a name with both a line break and a
// backslash gives LineBreak. Double quotes pass here. The returned view points into the argument.
std::expected<std::string_view, UnwritableDescriptorPath> component_text(std::string_view name) {
  if (!util::is_valid_utf8(name)) return std::unexpected(UnwritableDescriptorPath::NotUtf8);
  if (name.find_first_of("\n\r") != std::string_view::npos) return std::unexpected(UnwritableDescriptorPath::LineBreak);
  if (name.find('\\') != std::string_view::npos) return std::unexpected(UnwritableDescriptorPath::Backslash);
  return name;
}

}  // namespace

std::string_view display(UnwritableDescriptorPath reason) {
  switch (reason) {
    case UnwritableDescriptorPath::NotUtf8: return "the path is not valid UTF-8";
    case UnwritableDescriptorPath::Backslash: return "a descriptor path cannot hold a `\\` inside a name";
    case UnwritableDescriptorPath::Quote: return "a descriptor path cannot hold a `\"`";
    case UnwritableDescriptorPath::LineBreak: return "a descriptor path cannot hold a line break";
    case UnwritableDescriptorPath::DevicePrefix: return "a device or verbatim prefix has no descriptor spelling";
  }
  // Reached only for a value outside the enumerators.
  return "the path is not valid UTF-8";
}

// "/a//b/./c/" becomes "/a/b/c": the root gives the first slash, the lone dot and the empty last
// element are skipped, and a separator is written only before a name that follows another. ".." is
// kept as it stands, and an empty path gives an empty string.
std::expected<std::string, UnwritableDescriptorPath> descriptor_path_string(const std::filesystem::path& path) {
  std::string out;
  bool separator_due = false;
  bool first = true;
  for (const auto& element : path) {
    const std::string& name = element.native();
    const bool leading = first;
    first = false;
    if (name.empty()) continue;  // the trailing separator of "a/b/"
    if (element == path.root_directory() && leading) {
      out += '/';
      // The root is itself a slash, so the next name must not bring another one.
      separator_due = false;
      continue;
    }
    if (name == "." && !leading) continue;  // "a/./b" is a/b, as a leading "./" stays
    auto text = component_text(name);
    if (!text) return std::unexpected(text.error());
    if (separator_due) out += '/';
    out += *text;
    separator_due = true;
  }
  return out;
}

std::expected<std::string, UnwritableDescriptorPath> descriptor_path_text(const std::filesystem::path& path) {
  auto text = descriptor_path_string(path);
  // Looks at the text only on success, so a reason found earlier is passed on unchanged.
  if (text && text->find('"') != std::string::npos) return std::unexpected(UnwritableDescriptorPath::Quote);
  return text;
}

std::string escape_descriptor_value(std::string_view text) { return util::escape_backslashes_and_quotes(text); }

std::string descriptor_comment_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0x100;  // not a control character
    if (c < 0x20 || c == 0x7F) {
      code = c;
    } else if (c == 0xC2 && i + 1 < text.size()) {
      // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        // Skips the second byte of the pair, which is already part of code.
        ++i;
      }
    }
    switch (code) {
      case 0x100: out += static_cast<char>(c); break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += fmt::format("\\u{{{:x}}}", code);
    }
  }
  return out;
}

}  // namespace kelm::playset::descriptor
