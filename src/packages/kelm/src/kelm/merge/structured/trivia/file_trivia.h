#pragma once
// Comments detached from a file's statements as trivia records, each anchored to its nearer
// semantic neighbour inside the list reached by its parent's identity path, and put back into
// merged statements where those anchors now stand.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/structured/trivia/sibling_identity.h"

namespace kelm::merge::structured::trivia {

// One revision of a script file: its game path and its statements.
using FileStatements = game::eu4::script::parser::AstFile;

enum class TriviaAnchorKind : std::uint8_t { Before = 0, After = 1, Unanchored = 2 };

struct TriviaAnchor {
  TriviaAnchorKind kind = TriviaAnchorKind::Unanchored;
  // The sibling the comment stood before or after; none when unanchored.
  std::optional<SiblingIdentity> identity;
  friend std::strong_ordering operator<=>(const TriviaAnchor&, const TriviaAnchor&) = default;
  friend bool operator==(const TriviaAnchor&, const TriviaAnchor&) = default;
};

struct TriviaRecord {
  TriviaAnchor anchor;
  IdentityPath parent_path;
  std::string text;
  game::eu4::script::parser::SpanRange span;
  friend bool operator==(const TriviaRecord&, const TriviaRecord&) = default;
};

struct FileWithTrivia {
  std::string path;
  // Without comments, at every depth.
  std::vector<game::eu4::script::parser::AstStatement> statements;
  // In document order.
  std::vector<TriviaRecord> trivia;
};

// Records grouped by their parent path, each group in record order.
using TriviaGroups = std::map<IdentityPath, std::vector<TriviaRecord>>;

FileWithTrivia attach_file_trivia(const FileStatements& file);

// The list without comments; its comments and those of nested lists are appended to `trivia`.
std::vector<game::eu4::script::parser::AstStatement> attach_trivia(
    std::span<const game::eu4::script::parser::AstStatement> statements, const IdentityPath& path,
    std::vector<TriviaRecord>& trivia);

// Replaces the file's own comments by the records'. A record whose list is gone is dropped; one
// whose anchor is gone goes to the end of its list.
void restore_file_trivia(FileStatements& file, std::vector<TriviaRecord> records);

// Precondition: no comment in `statements` at any depth. Takes the groups it places.
void restore_trivia(std::vector<game::eu4::script::parser::AstStatement>& statements, const IdentityPath& path,
                    TriviaGroups& groups);

}  // namespace kelm::merge::structured::trivia
