#pragma once
// The walk's records of a mod's script files, kept beside its snapshot when the caller asks, so
// that a later index of the same bytes at the same path takes them instead of reading the
// file's tree and walking it again: the check of a merged output, most of whose files are byte
// copies of the mods' files. Besides the file's bytes and path, its walk reads only the province
// group names of the set of files it is indexed with, and its mod's label, which is written into
// every record; records are therefore reused only under the same group names, and relabelled.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kelm/game/eu4/script/build_semantic_index.h"
#include "kelm/game/eu4/script/documents/document_discovery.h"
#include "kelm/game/eu4/script/documents/document_loading.h"
#include "kelm/input/mod_snapshot/document_input_identity.h"
#include "kelm/input/mod_snapshot/known_scripts.h"
#include "kelm/model/semantic/semantic_index.h"
#include "kelm/util/text_set.h"

namespace kelm::input::mod_snapshot {

struct WalkedScript {
  DocumentInputIdentity identity;  // of the bytes walked
  // The walk's records (scope ids from 0, before the steps that read the whole set), in the
  // archive form of the mod snapshot files, deflated: about a fifth of their size as records,
  // which matters for a large mod, whose walks are kept while its merge runs.
  std::vector<std::uint8_t> packed;
  std::uint64_t archive_size = 0;
  std::vector<model::semantic::ParseIssue> parse_issues;  // the file's, as in the records
};

// A file's walked records archived and deflated; `records` are left as they were.
[[nodiscard]] WalkedScript archive_walk(model::semantic::SemanticIndex& records);

// The archived records of a walk, every record's mod id set to `mod_id`.
[[nodiscard]] model::semantic::SemanticIndex unarchived(const WalkedScript& walked, const model::semantic::Text& mod_id);

struct WalkedModScripts {
  util::TextSet group_names;  // the province group names the files were walked with
  std::string mod_id;
  std::map<std::string, WalkedScript, std::less<>> by_path;
};

// What the merge reads of a file's walked records: the parse issues (of the files it copies),
// and the symbol references, scalar assignments and resource references its culture lookups
// search. The document record is left out: every document gets one when the documents are
// gathered.
// Moves them out of `records`.
[[nodiscard]] model::semantic::SemanticIndex merge_reads(model::semantic::SemanticIndex&& records);

// The script documents of one mod's set whose bytes and path some kept walk has, under the
// province group names of the set itself; decided before the set is parsed, so that these
// files are neither parsed nor walked.
class ScriptReuse {
 public:
  ScriptReuse() = default;
  static ScriptReuse plan(const KnownScripts& known, std::string_view mod_id, const std::filesystem::path& root,
                          const std::vector<game::eu4::script::documents::DiscoveredDocument>& documents);

  std::size_t size() const { return reused_.size(); }

  // Reads and parses a script file, or stands for one whose records are reused: an empty tree
  // with the recorded issues, and the recorded identity as its digest.
  [[nodiscard]] game::eu4::script::documents::ScriptParseFn parse_fn() const;
  // The reused records of a file that `parse_fn` stood for, relabelled to the file's mod.
  [[nodiscard]] game::eu4::script::KnownFileRecords known_records() const;

 private:
  const WalkedScript* find(std::string_view relative_path) const;

  std::unordered_map<std::string, const WalkedScript*> reused_;
};

}  // namespace kelm::input::mod_snapshot
