/*
 * Decides whether a comment is an annotation and where its argument list opens. Both lookups skip
 * white space, match the name and skip white space again, so they must stay in step. They work on
 * views into the caller's text, which lets an offset be found by subtracting pointers.
 */
#include "kelm_annotation/extract/recognition.h"

#include <algorithm>

#include "kelm/util/white_space.h"

namespace kelm_annotation::extract {
namespace {

// The text without its leading white space.
std::string_view trim_start(std::string_view text) {
  const std::string_view trimmed = kelm::util::trim_unicode_white_space(text);
  // Trailing white space is kept: "  test " gives "test ". The empty case is split off so that the
  // subtraction only meets a view that lies within `text`.
  return trimmed.empty() ? std::string_view() : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

}  // namespace

const catalogue::AnnotationSpec* named_annotation(std::string_view comment_text,
                                                  std::span<const catalogue::AnnotationSpec> catalogue) {
  const std::string_view text = trim_start(comment_text);
  for (const catalogue::AnnotationSpec& spec : catalogue) {
    if (!text.starts_with(spec.name)) continue;
    const std::string_view rest = trim_start(text.substr(spec.name.size()));
    // What follows the name must fit too, so an entry "test" does not claim "test_all(": the rest
    // is "_all(".
    if (rest.starts_with('(') || (rest.empty() && spec.kind.is_primary())) return &spec;
  }
  return nullptr;
}

std::optional<std::size_t> opening_parenthesis(std::string_view source,
                                               const kelm::game::eu4::script::parser::AstStatement& comment,
                                               const catalogue::AnnotationSpec& spec) {
  const auto span = comment.span();
  // Checked before the unsigned subtraction below, which would wrap for an empty or reversed span.
  if (span.end.offset > source.size() || span.start.offset >= span.end.offset) return std::nullopt;
  const std::string_view line = source.substr(span.start.offset + 1, span.end.offset - span.start.offset - 1);
  const std::string_view text = trim_start(line);
  if (!text.starts_with(spec.name)) return std::nullopt;
  const std::string_view rest = trim_start(text.substr(spec.name.size()));
  if (!rest.starts_with('(')) return std::nullopt;
  // For the source "# test (x)" with the comment at offset 0, the rest is "(x)" and the result is
  // 7.
  return static_cast<std::size_t>(rest.data() - source.data());
}

bool is_whole_comment_line(std::string_view source, std::size_t offset) {
  const std::string_view before = source.substr(0, std::min(offset, source.size()));
  const std::size_t line_start = before.rfind('\n') + 1;  // npos + 1 is 0
  return kelm::util::trim_unicode_white_space(before.substr(line_start)).empty();
}

}  // namespace kelm_annotation::extract
