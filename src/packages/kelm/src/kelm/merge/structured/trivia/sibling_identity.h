#pragma once
// Where a statement stands among its siblings in a way that survives edits elsewhere in its
// list: an assignment is known by its key, a list item by a digest of its value, each with its
// occurrence among equal siblings. Comments have no identity.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::structured::trivia {

struct SiblingIdentity {
  // A key identity, then a value identity; ordered so (key before value, texts bytewise).
  std::variant<std::string, platform::hash::Blake3Digest> value;
  // How many earlier statements of the list have an equal identity.
  std::uint64_t occurrence = 0;

  friend std::strong_ordering operator<=>(const SiblingIdentity&, const SiblingIdentity&) = default;
  friend bool operator==(const SiblingIdentity&, const SiblingIdentity&) = default;
};

// One identity per enclosing statement, from the top of the file down; the top level is empty.
using IdentityPath = std::vector<SiblingIdentity>;

// BLAKE3 over a tagged encoding of the value (kind, big-endian lengths, texts; block children
// between open and close tags, comments left out), streamed into the hasher.
platform::hash::Blake3Digest value_identity_digest(const game::eu4::script::parser::AstValue& value);

// One entry per statement, none for a comment.
std::vector<std::optional<SiblingIdentity>> sibling_identities(
    std::span<const game::eu4::script::parser::AstStatement> statements);

IdentityPath push_identity(const IdentityPath& path, SiblingIdentity identity);

}  // namespace kelm::merge::structured::trivia
