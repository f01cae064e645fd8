#pragma once
// The annotation around a cursor in an open document, found on plain text and byte offsets:
// which entry it is, where its key-like words lie, and what part of a key is typed before the
// cursor. Converting editor positions is the language server's business.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm_annotation/catalogue/catalogue.h"
#include "kelm/game/eu4/script/parser/ast.h"

namespace kelm_annotation::editor {

// Bytes [start, end) of a document.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct AnnotationCursor {
  const catalogue::AnnotationSpec* spec = nullptr;
  // Every key-like word of the annotation in source order, those after the cursor too.
  std::vector<ByteRange> keys;
  // The part of a key typed before the cursor; empty where a key may begin, none elsewhere
  // (after "=", in a value, inside braces or a string).
  std::optional<std::string> prefix;
};

// The annotation whose argument list holds `cursor`; none when the cursor is in no annotation's
// argument list. Never fails, whatever the text.
std::optional<AnnotationCursor> annotation_at_cursor(std::string_view text, std::size_t cursor,
                                                     std::span<const catalogue::AnnotationSpec> catalogue);

// The same over `statements`, the parse `annotation_statements` gives of `text`, for a caller
// that keeps it between requests.
std::optional<AnnotationCursor> annotation_at_cursor(std::string_view text,
                                                     std::span<const kelm::game::eu4::script::parser::AstStatement> statements,
                                                     std::size_t cursor,
                                                     std::span<const catalogue::AnnotationSpec> catalogue);

// The parse annotations are found in: the text read as a script file, whatever its name.
kelm::game::eu4::script::parser::AstFile annotation_statements(std::string_view text);

}  // namespace kelm_annotation::editor
