#pragma once
// The error of every schema-loading step: discovery, reading, parsing, projection, compilation
// and the compiled-pack codec.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelm::game::schema {

struct SchemaSyntaxError {
  enum class Kind : std::uint8_t { ParseReturnedNone, Language };
  Kind kind = Kind::ParseReturnedNone;
  std::string message;  // Language: why the language was refused
  std::string display() const;
  // ParseReturnedNone, or Language("…") around the cause.
  std::string debug() const;
};

struct SchemaProjectionError {
  // MissingToken: the parser had to invent a token (an unclosed block); malformed files must
  // not load with their rules silently cut short.
  enum class Kind : std::uint8_t { MissingField, UnexpectedNode, MissingToken };
  Kind kind = Kind::UnexpectedNode;
  std::string node_kind;
  std::string field;  // MissingField only
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::string display() const;
  // MissingField { node_kind: "…", field: "…" } or UnexpectedNode { kind: "…", span: 3..9 }.
  std::string debug() const;
};

// Where in a rule file a syntax or projection failure happened.
struct SchemaErrorLocation {
  std::filesystem::path file;
  std::uint32_t line = 0;
};

struct CwtLoadError {
  enum class Kind : std::uint8_t { Io, NoRuleFiles, Syntax, Projection, InvalidSchema, Codec };
  Kind kind = Kind::Codec;
  std::optional<std::filesystem::path> path;  // Io: the file; NoRuleFiles: the root; InvalidSchema: optional
  std::error_code io;                          // Io
  SchemaSyntaxError syntax;                    // Syntax
  SchemaProjectionError projection;            // Projection
  std::string message;                         // InvalidSchema, Codec
  std::optional<SchemaErrorLocation> location;  // Syntax, Projection

  static CwtLoadError io_error(std::filesystem::path path, std::error_code ec);
  static CwtLoadError no_rule_files(std::filesystem::path root);
  static CwtLoadError syntax_error(SchemaSyntaxError e);
  static CwtLoadError projection_error(SchemaProjectionError e);
  static CwtLoadError invalid_schema(std::string message, std::optional<std::filesystem::path> path = {});
  static CwtLoadError codec(std::string message);

  std::string display() const;
};

}  // namespace kelm::game::schema
