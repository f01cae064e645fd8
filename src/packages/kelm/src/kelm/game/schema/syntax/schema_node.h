#pragma once
// Rule-file statements projected out of the syntax tree. Texts are views into the decoded text
// of the file, which the loader keeps alive while the records live.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::schema::syntax {

struct ByteSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

enum class SchemaScalarKind : std::uint8_t { Identifier, String, Number, Boolean, Variable, Template };

struct SchemaScalar {
  SchemaScalarKind kind = SchemaScalarKind::Identifier;
  bool boolean = false;   // Boolean only
  std::string_view text;  // empty for Boolean
};

enum class TypeMarkerKind : std::uint8_t {
  Type, Subtype, AliasName, AliasMatchLeft, Enum, Value, ValueSet, Primitive, Other
};
TypeMarkerKind type_marker_kind(std::string_view text);

enum class SchemaNodeKind : std::uint8_t {
  Assignment, Map, Array, Scalar, Item, Comment, Condition, Logical, Scope, MacroMap, TypeMarker
};

struct SchemaNode {
  SchemaNodeKind kind = SchemaNodeKind::Scalar;
  ByteSpan span;                        // every kind but Scalar
  SchemaScalar scalar;                  // Scalar; key of Assignment and MacroMap
  ByteSpan key_span;                    // Assignment
  std::string_view text;                // Comment text, keyword text, TypeMarker text
  bool doc = false;                     // Comment: a doc_attribute_comment
  TypeMarkerKind marker = TypeMarkerKind::Other;
  std::unique_ptr<SchemaNode> child;    // Assignment value, Item value, keyword body
  std::vector<SchemaNode> children;     // Map statements, Array items, MacroMap statements
};

// Statements of a Map or Array (looking through Item wrappers); none for other kinds.
const std::vector<SchemaNode>* block_items(const SchemaNode& node);
std::optional<bool> bool_value(const SchemaNode& node);
std::optional<std::string> scalar_text(const SchemaNode& node);

}  // namespace kelm::game::schema::syntax
