#pragma once
// The `paradox` grammar of CWT rule files: its language record, the syntax tree it produces and
// a cursor over that tree. The parser is written by hand (see paradox_parser.cpp) but yields the
// tree a generated LR parser of the same grammar would: the same node kinds, field names,
// named/anonymous split, byte ranges and ERROR / missing nodes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelm::game::schema::syntax {

// Symbol numbers in declaration order; ties between tokens and between readings are broken by it.
enum class Symbol : std::uint16_t {
  End = 0,
  Identifier,
  Equals,
  LBrace,
  RBrace,
  KwIf,
  KwElseIf,
  KwElse,
  KwLimit,
  KwTrigger,
  KwPotential,
  KwAllow,
  KwAnd,
  KwOr,
  KwNot,
  ScopeKeyword,
  MacroOpen,
  RBracket,
  TemplateString,
  String,
  Number,
  KwYes,
  KwNo,
  KwTrue,
  KwFalse,
  PlaceholderValue,
  ScalarKeyword,
  CwtValueRef,
  CwtTypeMarker,
  Dollar,
  DocAttributeComment,
  HashComment,
  DashLineComment,
  DashBlockComment,
  SourceFile,
  Assignment,
  Map,
  Statement,
  Array,
  SimpleValue,
  ConditionStatement,
  LogicalStatement,
  ScopeStatement,
  ConditionKeyword,
  LogicalKeyword,
  MacroMap,
  Boolean,
  Variable,
  VariableEmbeddedIdentifier,
  Comment,
  SourceFileRepeat1,
  MapRepeat1,
  ArrayRepeat1,
  Error = 0xFFFF,
};

enum class FieldId : std::uint8_t { None = 0, Body, Key, Keyword, TopLevelStatement, Value };

struct Language {
  std::string_view name;
  std::uint32_t abi_version;
  std::string_view metadata_version;
  std::uint32_t symbol_count;
  std::uint32_t token_count;
  std::uint32_t field_count;

  std::string_view symbol_name(Symbol symbol) const;
  bool symbol_is_named(Symbol symbol) const;
  std::string_view field_name(FieldId field) const;
  std::optional<FieldId> field_id_for_name(std::string_view name) const;
};

// The one entry point of the grammar: a constant record, the same on every call and thread.
const Language* paradox_language();

class Tree;

class Node {
 public:
  Node() = default;
  bool is_null() const { return tree_ == nullptr; }
  Symbol symbol() const;
  std::string_view kind() const;
  bool is_named() const;
  bool is_missing() const;
  bool is_extra() const;
  bool is_error() const { return symbol() == Symbol::Error; }
  bool has_error() const;  // this node or a descendant is an ERROR or a missing node
  std::uint32_t start_byte() const;
  std::uint32_t end_byte() const;
  std::uint32_t child_count() const;
  Node child(std::uint32_t index) const;
  Node child_by_field_name(std::string_view field) const;
  Node child_by_field(FieldId field) const;
  FieldId field() const;  // the field this node fills in its parent
  std::string_view text() const;

 private:
  friend class Tree;
  friend class TreeCursor;
  Node(const Tree* tree, std::uint32_t id) : tree_(tree), id_(id) {}
  const Tree* tree_ = nullptr;
  std::uint32_t id_ = 0;
};

class Tree {
 public:
  struct NodeData {
    Symbol symbol;
    FieldId field;
    std::uint8_t flags;
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t first_child;  // index into children_
    std::uint32_t child_count;
  };
  static constexpr std::uint8_t kMissing = 1;
  static constexpr std::uint8_t kExtra = 2;
  static constexpr std::uint8_t kHasError = 4;

  Node root_node() const { return Node(this, root_); }
  std::string_view text() const { return text_; }
  const Language* language() const { return paradox_language(); }

 private:
  friend class Node;
  friend class TreeCursor;
  friend class TreeBuilder;
  std::string_view text_;
  std::vector<NodeData> nodes_;
  std::vector<std::uint32_t> children_;
  std::vector<std::uint32_t> parents_;
  std::uint32_t root_ = 0;
};

// Walks the children of a node in order, like a tree-sitter cursor.
class TreeCursor {
 public:
  explicit TreeCursor(Node node);
  Node current_node() const { return node_; }
  bool goto_first_child();
  bool goto_next_sibling();
  bool goto_parent();
  std::string_view current_field_name() const;

 private:
  Node node_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stack_;  // (parent id, index in parent)
};

class Parser {
 public:
  // Mirrors the runtime's language check: only ABI version 15 records are accepted.
  bool set_language(const Language* language, std::string* error);
  // Parses the whole text; the tree keeps a view of it, so the text must outlive the tree.
  std::optional<Tree> parse(std::string_view text) const;

 private:
  const Language* language_ = nullptr;
};

}  // namespace kelm::game::schema::syntax
