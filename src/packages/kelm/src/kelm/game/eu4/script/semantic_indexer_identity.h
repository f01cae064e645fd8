#pragma once
// Names what the semantic indexing records of a file. Indexes stored by an earlier indexer (mod
// snapshots, installed base snapshots) lack what a later one records, and a reader has no other
// way to tell a file with nothing of a kind from a file indexed before the kind was recorded;
// so the text changes whenever the records do, and what was stored under another text is
// rebuilt or refused, not served.

#include <string_view>

namespace kelm::game::eu4::script {

// The first indexer that records no scripted effect call for `key = yes` setting a modifier, a
// tutorial command or an argument of a call.
inline constexpr std::string_view kSemanticIndexerIdentity = "yes-settings-1";
// What base data that records no indexer was built with.
inline constexpr std::string_view kUnnamedIndexerIdentity = "unnamed";

}  // namespace kelm::game::eu4::script
