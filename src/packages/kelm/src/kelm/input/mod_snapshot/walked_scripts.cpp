/*
 * Spares script files a second parse and walk when an earlier walk of the same bytes at the same
 * path was kept. archive_walk packs a file's records, and unarchived restores them under another
 * mod's label. ScriptReuse::plan decides up front which files qualify; parse_fn and known_records
 * then both consult that decision, so they agree on each file and have to be used together. The
 * plan holds plain pointers into the known walks, which must outlive it.
 */
#include "kelm/input/mod_snapshot/walked_scripts.h"

#include <tbb/parallel_for.h>

#include <ranges>
#include <tuple>
#include <utility>

#include "kelm/game/eu4/script/index/province_group_names.h"
#include "kelm/game/eu4/script/script_file_reading.h"
#include "kelm/input/mod_snapshot/store/stored_records.h"
#include "kelm/platform/archive/reader.h"
#include "kelm/platform/archive/writer.h"
#include "kelm/platform/gzip/small_deflate.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::input::mod_snapshot {
namespace {

namespace documents = game::eu4::script::documents;
using game::eu4::script::ParsedScriptFile;
using game::eu4::script::index::defines_province_groups;
using model::semantic::DocumentFamily;
using model::semantic::SemanticIndex;

bool is_script(const documents::DiscoveredDocument& document) { return document.family == DocumentFamily::Clausewitz; }

// The set's own province group names: those of its group-defining files, a handful, parsed now.
util::TextSet group_names_of(std::string_view mod_id, const std::filesystem::path& root,
                             const std::vector<documents::DiscoveredDocument>& listed) {
  std::vector<ParsedScriptFile> defining;
  for (const auto& document : listed)
    if (is_script(document) && defines_province_groups(document.relative_path))
      defining.push_back(game::eu4::script::parse_script_file(mod_id, root, document.relative_path));
  return game::eu4::script::index::collect_province_group_names(defining);
}

// The kept walk of these bytes at this path, in the first mod that has one.
const WalkedScript* walked_bytes(std::span<const WalkedModScripts* const> mods, const documents::DiscoveredDocument& document) {
  // Filled at the first mod that knows the path, so a file is read and hashed at most once however
  // many mods are searched, and not at all when none knows it.
  std::optional<DocumentInputIdentity> read;
  for (const WalkedModScripts* mod : mods) {
    const auto found = mod->by_path.find(document.relative_path);
    if (found == mod->by_path.end()) continue;
    if (!read) {
      auto bytes = platform::fs::read_file(document.path);
      // An unreadable file simply counts as not reusable and is left to the ordinary reading in
      // parse_fn.
      if (!bytes) return nullptr;
      read = DocumentInputIdentity{bytes->size(), platform::hash::blake3_hex(*bytes)};
    }
    // The same path with other bytes is no match; the search goes on to the next mod.
    if (found->second.identity == *read) return &found->second;
  }
  return nullptr;
}

template <typename Record>
void set_mod_ids(std::vector<Record>& records, const model::semantic::Text& mod_id) {
  for (Record& record : records) record.mod_id = mod_id;
}

}  // namespace

WalkedScript archive_walk(SemanticIndex& records) {
  WalkedScript walked;
  // Copied before the records are moved away below. parse_fn needs the issues without inflating
  // the archive.
  walked.parse_issues = records.parse_issues;
  store::StoredSemanticIndex stored = store::stored_semantic_index(std::move(records));
  platform::archive::VectorSink sink;
  platform::archive::ArchiveWriter writer(sink);
  // Writing into memory cannot fail.
  (void)writer.write_root(stored);
  // Moves the tables back, so that the caller's records are whole again after having been lent to
  // the archive form.
  records = store::semantic_index_of(std::move(stored));
  // Kept because inflating needs the size of the unpacked archive.
  walked.archive_size = sink.bytes().size();
  walked.packed = platform::gzip::deflate_small(sink.bytes(), 1);
  return walked;
}

SemanticIndex unarchived(const WalkedScript& walked, const model::semantic::Text& mod_id) {
  // Inflating bytes this process deflated cannot fail.
  const std::vector<std::uint8_t> archive = platform::gzip::inflate_small(walked.packed, walked.archive_size).value();
  SemanticIndex records = store::semantic_index_of(
      platform::archive::ArchiveReader(archive).decode_root<store::StoredSemanticIndex>());
  // The fold calls set_mod_ids once per table. A table not named in the tie would keep the label
  // of the mod that was walked first.
  std::apply([&](auto&... lists) { (set_mod_ids(lists, mod_id), ...); },
             std::tie(records.documents, records.scopes, records.symbol_definitions, records.symbol_references,
                      records.alias_usages, records.key_usages, records.scalar_assignments,
                      records.localisation_definitions, records.localisation_duplicates, records.ui_definitions,
                      records.resource_references, records.json_properties, records.csv_rows, records.parse_issues));
  return records;
}

// Tables not named here stay empty in the result; what remains in `records` is left to the caller.
SemanticIndex merge_reads(SemanticIndex&& records) {
  SemanticIndex read;
  read.symbol_references = std::move(records.symbol_references);
  read.scalar_assignments = std::move(records.scalar_assignments);
  read.resource_references = std::move(records.resource_references);
  read.parse_issues = std::move(records.parse_issues);
  return read;
}

ScriptReuse ScriptReuse::plan(const KnownScripts& known, std::string_view mod_id, const std::filesystem::path& root,
                              const std::vector<documents::DiscoveredDocument>& listed) {
  ScriptReuse reuse;
  // Returning here avoids parsing the group-defining files when there is nothing to reuse.
  if (known.empty()) return reuse;
  const util::TextSet names = group_names_of(mod_id, root, listed);
  std::vector<const WalkedModScripts*> usable;
  // The names must match as a whole: one name more or less rules out all walks of that mod.
  for (const auto& mod : known)
    if (mod && mod->group_names == names) usable.push_back(mod.get());
  if (usable.empty()) return reuse;

  // A group-defining file is always parsed: its tree gives the set's group names.
  std::vector<const documents::DiscoveredDocument*> candidates;
  for (const auto& document : listed) {
    if (!is_script(document) || defines_province_groups(document.relative_path)) continue;
    // Drops paths no usable mod knows, so that only files with a chance of a match are read and
    // hashed.
    if (std::ranges::any_of(usable, [&](const WalkedModScripts* mod) { return mod->by_path.contains(document.relative_path); }))
      candidates.push_back(&document);
  }
  // One slot per candidate, sized beforehand: each parallel task writes only its own element and
  // needs no lock.
  std::vector<const WalkedScript*> found(candidates.size(), nullptr);
  tbb::parallel_for(std::size_t{0}, candidates.size(), [&](std::size_t i) { found[i] = walked_bytes(usable, *candidates[i]); });
  // The map is filled after the parallel part, since std::unordered_map does not allow concurrent
  // inserts.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (found[i] != nullptr) reuse.reused_.emplace(candidates[i]->relative_path, found[i]);
  return reuse;
}

const WalkedScript* ScriptReuse::find(std::string_view relative_path) const {
  const auto found = reused_.find(std::string(relative_path));
  return found == reused_.end() ? nullptr : found->second;
}

documents::ScriptParseFn ScriptReuse::parse_fn() const {
  // The returned function captures `this`, so the ScriptReuse must stay alive and in place while
  // it is used.
  return [this](std::string_view mod_id, const std::filesystem::path& root, std::string_view relative_path)
             -> std::pair<ParsedScriptFile, std::optional<game::eu4::script::ScriptFileDigest>> {
    const WalkedScript* walked = find(relative_path);
    if (walked == nullptr) return game::eu4::script::read_and_parse_script_file(mod_id, root, relative_path);
    ParsedScriptFile file = ParsedScriptFile::make(
        mod_id, std::nullopt, {game::eu4::script::parser::AstFile{std::string(relative_path), {}}, {}}, true, "");
    const model::semantic::Text label(mod_id);
    file.parse_issues = walked->parse_issues;
    // The kept issues carry the label of the mod they were walked in; this copy gets the current
    // one.
    for (auto& issue : file.parse_issues) issue.mod_id = label;
    // The digest comes from the kept identity, which plan has compared with the file's bytes, so
    // the file is not read again.
    return {std::move(file), game::eu4::script::ScriptFileDigest{walked->identity.digest, walked->identity.size}};
  };
}

game::eu4::script::KnownFileRecords ScriptReuse::known_records() const {
  return [this](const ParsedScriptFile& file) -> std::optional<SemanticIndex> {
    const WalkedScript* walked = find(file.relative_path);
    // No value means that nothing is kept for this file and its records have to come from its own
    // tree.
    if (walked == nullptr) return std::nullopt;
    return unarchived(*walked, model::semantic::Text(file.mod_id));
  };
}

}  // namespace kelm::input::mod_snapshot
