/*
 * Builds the errors of schema loading and turns them into text. Each factory sets a kind and the
 * members that belong to it; the message is put together only when `display` is called. The
 * location is not set by the factories: the loader adds it afterwards, and `display` appends it to
 * syntax and projection errors.
 */
#include "kelm/game/schema/error.h"

#include <fmt/format.h>

#include "kelm/util/debug_quoted.h"

namespace kelm::game::schema {

std::string SchemaSyntaxError::display() const {
  if (kind == Kind::ParseReturnedNone) return "tree-sitter returned no parse tree";
  return fmt::format("failed to load paradox language: {}", message);
}

// Names the kind and quotes the cause, where `display` gives a sentence.
std::string SchemaSyntaxError::debug() const {
  if (kind == Kind::ParseReturnedNone) return "ParseReturnedNone";
  return fmt::format("Language({})", util::debug_quoted(message));
}

std::string SchemaProjectionError::display() const {
  switch (kind) {
    case Kind::MissingField:
      return fmt::format("missing field `{}` on `{}` node", field, node_kind);
    case Kind::UnexpectedNode:
      return fmt::format("unexpected node `{}` at byte span {}..{}", node_kind, start, end);
    case Kind::MissingToken:
      return fmt::format("missing `{}` at byte span {}..{}", node_kind, start, end);
  }
  // Reached only with a value outside the enum. The switch has no default, so a compiler can warn
  // when a new kind is not handled.
  return {};
}

std::string SchemaProjectionError::debug() const {
  switch (kind) {
    case Kind::MissingField:
      // Doubled braces are fmt's escape for literal ones. A node `x` spanning 3 to 9 prints below
      // as `UnexpectedNode { kind: "x", span: 3..9 }`.
      return fmt::format("MissingField {{ node_kind: {}, field: {} }}", util::debug_quoted(node_kind),
                         util::debug_quoted(field));
    case Kind::UnexpectedNode:
      return fmt::format("UnexpectedNode {{ kind: {}, span: {}..{} }}", util::debug_quoted(node_kind), start, end);
    case Kind::MissingToken:
      return fmt::format("MissingToken {{ kind: {}, span: {}..{} }}", util::debug_quoted(node_kind), start, end);
  }
  return {};
}

CwtLoadError CwtLoadError::io_error(std::filesystem::path path, std::error_code ec) {
  CwtLoadError e;
  e.kind = Kind::Io;
  e.path = std::move(path);
  e.io = ec;
  return e;
}

CwtLoadError CwtLoadError::no_rule_files(std::filesystem::path root) {
  CwtLoadError e;
  e.kind = Kind::NoRuleFiles;
  e.path = std::move(root);
  return e;
}

CwtLoadError CwtLoadError::syntax_error(SchemaSyntaxError s) {
  CwtLoadError e;
  e.kind = Kind::Syntax;
  e.syntax = std::move(s);
  return e;
}

CwtLoadError CwtLoadError::projection_error(SchemaProjectionError p) {
  CwtLoadError e;
  e.kind = Kind::Projection;
  e.projection = std::move(p);
  return e;
}

// Without a path, `display` uses the shorter form that names no file.
CwtLoadError CwtLoadError::invalid_schema(std::string message, std::optional<std::filesystem::path> path) {
  CwtLoadError e;
  e.kind = Kind::InvalidSchema;
  e.message = std::move(message);
  e.path = std::move(path);
  return e;
}

CwtLoadError CwtLoadError::codec(std::string message) {
  CwtLoadError e;
  e.kind = Kind::Codec;
  e.message = std::move(message);
  return e;
}

std::string CwtLoadError::display() const {
  const auto where = [&]() -> std::string {
    if (!location) return {};
    return fmt::format(" in `{}` at line {}", location->file.string(), location->line);
  };
  switch (kind) {
    case Kind::Io:
      // An absent path prints as an empty name, as dereferencing an empty optional is undefined.
      return fmt::format("failed to read `{}`: {}", path ? path->string() : std::string{}, io.message());
    case Kind::NoRuleFiles:
      return fmt::format("no `.cwt` rule files under `{}`", path ? path->string() : std::string{});
    case Kind::Syntax:
      return fmt::format("syntax parse failed: {}{}", syntax.display(), where());
    case Kind::Projection:
      return fmt::format("syntax projection failed: {}{}", projection.display(), where());
    case Kind::InvalidSchema:
      if (path) return fmt::format("invalid schema `{}`: {}", path->string(), message);
      return fmt::format("invalid schema: {}", message);
    case Kind::Codec:
      return fmt::format("compiled schema codec failed: {}", message);
  }
  return {};
}

}  // namespace kelm::game::schema
