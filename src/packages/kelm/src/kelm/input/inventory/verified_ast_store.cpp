/*
 * Answers requests for syntax trees from three layers, looked up in the order override, loaded,
 * snapshot-bound. A snapshot-bound script passes through verified_ast, which compares the
 * contributor record with the snapshot, then fill, which runs the loader once and keeps its
 * result, error or tree. Copies of a store share the loaded and bound maps, so a tree obtained
 * through one copy is there for the others. The override map is shared as well until a copy
 * inserts into it.
 */
#include "kelm/input/inventory/verified_ast_store.h"

#include <fmt/format.h>

#include "kelm/game/eu4/script/parse_cache/cached_parse.h"
#include "kelm/game/eu4/text/paradox_text.h"
#include "kelm/model/semantic/parse_issue.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::check::runtime {
namespace {

using game::eu4::script::ParsedScriptFile;

// Keeps an absent status apart from a false one in error texts: "None" against "Some(false)".
std::string debug_flag(std::optional<bool> flag) {
  if (!flag) return "None";
  return *flag ? "Some(true)" : "Some(false)";
}

AstKey key_of(std::string_view mod_id, std::string_view game_path) {
  return {std::string(mod_id), std::string(game_path)};
}

}  // namespace

bool parse_status(const ParsedScriptFile& file) { return model::semantic::parse_ok(file.parse_issues); }

AstResult load_snapshot_bound_script(const SnapshotBoundScript& script) {
  const auto bytes = platform::fs::read_file(script.file_path);
  if (!bytes) {
    return std::unexpected(fmt::format("failed to read snapshot-bound script {}:{}: {}", script.mod_id,
                                       script.game_path, bytes.error().display()));
  }
  // Comparing the size first reports a changed length without hashing the content.
  if (bytes->size() != script.expected_size) {
    return std::unexpected(fmt::format("snapshot-bound script size changed for {}:{}: expected {}, observed {}",
                                       script.mod_id, script.game_path, script.expected_size, bytes->size()));
  }
  const std::string digest = platform::hash::blake3_hex(*bytes);
  if (digest != script.expected_digest) {
    return std::unexpected(fmt::format("snapshot-bound script digest changed for {}:{}: expected {}, observed {}",
                                       script.mod_id, script.game_path, script.expected_digest, digest));
  }
  // Parsing uses the very bytes whose digest was just checked, so a file that changes on disk
  // after the read cannot give a tree that differs from the digest.
  auto parsed = game::eu4::script::parse_cache::parse_clausewitz_bytes_cached(script.game_path, *bytes);
  const std::string_view raw(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto file = std::make_shared<ParsedScriptFile>(ParsedScriptFile::make(
      script.mod_id, script.file_path, {std::move(parsed.file), std::move(parsed.diagnostics)}, parsed.cache_hit,
      game::eu4::text::decode_paradox_bytes(raw).into_string()));
  const bool observed = parse_status(*file);
  // An empty optional equals neither true nor false, so a script without a recorded status fails
  // here and is reported as "expected None".
  if (script.expected_parse_ok != observed) {
    return std::unexpected(fmt::format("snapshot-bound script parse status changed for {}:{}: expected {}, observed {}",
                                       script.mod_id, script.game_path, debug_flag(script.expected_parse_ok),
                                       observed ? "true" : "false"));
  }
  return SharedAst(std::move(file));
}

VerifiedAstStore::VerifiedAstStore() : VerifiedAstStore(load_snapshot_bound_script) {}

VerifiedAstStore::VerifiedAstStore(Loader loader)
    : overrides_(std::make_shared<OverrideMap>()),
      loaded_(std::make_shared<std::map<AstKey, std::unique_ptr<LoadedTree>>>()),
      bound_(std::make_shared<std::map<AstKey, std::shared_ptr<SnapshotBoundScript>>>()),
      loader_(std::move(loader)) {}

// Wraps a finished tree in a trivial decode function, so parsed and stored trees share one lookup
// path. The key is built before the tree is moved into the closure; the tree must not be null.
void VerifiedAstStore::insert_loaded(SharedAst tree) {
  AstKey key{tree->mod_id, tree->relative_path};
  insert_stored(std::move(key), [tree = std::move(tree)] { return AstResult(tree); });
}

void VerifiedAstStore::insert_stored(AstKey key, std::function<AstResult()> decode) {
  auto entry = std::make_unique<LoadedTree>();
  entry->decode = std::move(decode);
  // A second insertion under the same key replaces the first with a fresh, undecoded entry,
  // whereas insert_snapshot_bound rejects duplicates. The map is shared, so copies of the store
  // see the replacement too.
  loaded_->insert_or_assign(std::move(key), std::move(entry));
}

std::optional<AstResult> VerifiedAstStore::loaded_tree(const AstKey& key) const {
  const auto it = loaded_->find(key);
  if (it == loaded_->end()) return std::nullopt;
  LoadedTree& entry = *it->second;
  // Concurrent callers wait until the one decode has finished. A returned error is stored like a
  // tree and not retried; an exception leaves the flag unset, so the next call decodes again.
  std::call_once(entry.once, [&] {
    entry.result = entry.decode();
    // Releases what the closure captured, such as its reference to the base snapshot.
    entry.decode = nullptr;
  });
  return entry.result;
}

std::expected<void, std::string> VerifiedAstStore::insert_snapshot_bound(std::unique_ptr<SnapshotBoundScript> script) {
  AstKey key{script->mod_id, script->game_path};
  // The slot is claimed with a null pointer first, so on a duplicate the existing entry stays
  // untouched and `script` is still available for the error text.
  const auto [it, fresh] = bound_->try_emplace(std::move(key), nullptr);
  if (!fresh) {
    return std::unexpected(
        fmt::format("duplicate semantic snapshot input for {}:{}", script->mod_id, script->game_path));
  }
  it->second = std::move(script);
  return {};
}

// The pointer refers into the override map, so it must not be kept across an insertion.
const SharedAst* VerifiedAstStore::find_override(std::string_view mod_id, std::string_view game_path) const {
  const auto it = overrides_->find(key_of(mod_id, game_path));
  return it == overrides_->end() ? nullptr : &it->second.tree;
}

bool VerifiedAstStore::overridden(std::string_view mod_id, std::string_view game_path) const {
  return find_override(mod_id, game_path) != nullptr;
}

std::map<AstKey, SharedAst> VerifiedAstStore::override_trees() const {
  std::map<AstKey, SharedAst> out;
  for (const auto& [key, entry] : *overrides_) out.emplace(key, entry.tree);
  return out;
}

const AstResult& VerifiedAstStore::fill(SnapshotBoundScript& script) const {
  std::call_once(script.once, [&] {
    script.result = loader_(script);
    // Set after the result is written. The release here pairs with the acquire in cached_ast, so a
    // reader that sees true also sees the complete result.
    script.filled.store(true, std::memory_order_release);
  });
  return script.result;
}

std::optional<AstResult> VerifiedAstStore::cached_ast(std::string_view mod_id, std::string_view game_path) const {
  if (const auto* tree = find_override(mod_id, game_path)) return AstResult(*tree);
  const AstKey key = key_of(mod_id, game_path);
  // This can run a decode: a stored base tree that nobody has asked for yet is decoded now. A
  // snapshot-bound script, in contrast, is returned only once it is filled. Held errors count as
  // results and are returned as well.
  if (auto tree = loaded_tree(key)) return tree;
  if (const auto it = bound_->find(key); it != bound_->end() && it->second->filled.load(std::memory_order_acquire)) {
    return it->second->result;
  }
  return std::nullopt;
}

AstResult VerifiedAstStore::verified_ast(const input::inventory::ContributorFile& record) const {
  // A held result returns here, so the comparisons below apply to a script that was not yet
  // filled.
  if (auto cached = cached_ast(record.mod_id, record.game_path)) return std::move(*cached);
  const auto it = bound_->find(key_of(record.mod_id, record.game_path));
  if (it == bound_->end()) {
    return std::unexpected(fmt::format("no semantic-snapshot input for {}:{}", record.mod_id, record.game_path));
  }
  SnapshotBoundScript& script = *it->second;
  if (script.mod_id != record.mod_id || script.recorded_location != record.location) {
    return std::unexpected(fmt::format("lazy AST contributor identity does not match semantic snapshot for {}:{}",
                                       record.mod_id, record.game_path));
  }
  // Two empty statuses would compare equal in the next check, so that case needs its own error.
  // Past both checks the statuses are present and equal; a contributor with true against a
  // snapshot with none fails the second one as "snapshot=None, contributor=Some(true)".
  if (!record.parse_status_hint && !script.expected_parse_ok) {
    return std::unexpected(
        fmt::format("lazy AST has no semantic parse-status hint for {}:{}", record.mod_id, record.game_path));
  }
  if (record.parse_status_hint != script.expected_parse_ok) {
    return std::unexpected(fmt::format("lazy AST parse-status hint changed for {}:{}: snapshot={}, contributor={}",
                                       record.mod_id, record.game_path, debug_flag(script.expected_parse_ok),
                                       debug_flag(record.parse_status_hint)));
  }
  return fill(script);
}

void VerifiedAstStore::insert_override(ParsedScriptFile file, std::string source,
                                       std::vector<std::uint8_t> final_bytes) {
  // Copies made before this insertion keep the layer they saw.
  if (overrides_.use_count() > 1) overrides_ = std::make_shared<OverrideMap>(*overrides_);
  // Built before `file` is moved into the shared tree. An earlier override of the same file is
  // replaced together with its source and bytes. Cloning the layer above copies shared pointers,
  // not the trees or texts.
  AstKey key{file.mod_id, file.relative_path};
  overrides_->insert_or_assign(std::move(key), Override{std::make_shared<const ParsedScriptFile>(std::move(file)),
                                                        std::make_shared<const std::string>(std::move(source)),
                                                        std::make_shared<const std::vector<std::uint8_t>>(
                                                            std::move(final_bytes))});
}

bool VerifiedAstStore::overrides_path(std::string_view game_path) const {
  // The map is ordered by contributor first, so a search by path alone has to walk the entries.
  for (const auto& [key, entry] : *overrides_) {
    if (key.second == game_path) return true;
  }
  return false;
}

bool VerifiedAstStore::overrides_directory(std::string_view directory) const {
  if (directory.empty()) return false;
  for (const auto& [key, entry] : *overrides_) {
    const auto slash = key.second.rfind('/');
    // Matches the immediate parent directory alone: "a/b/c.txt" matches "a/b" but not "a". The
    // directory is expected without a trailing slash, and a path with no slash matches nothing.
    if (slash != std::string::npos && std::string_view(key.second).substr(0, slash) == directory) return true;
  }
  return false;
}

std::optional<bool> VerifiedAstStore::parse_status_hint(std::string_view mod_id, std::string_view game_path) const {
  // Answers from the override layer alone, so a file without an override gives nothing even when
  // its tree is already loaded.
  if (const auto* tree = find_override(mod_id, game_path)) return parse_status(**tree);
  return std::nullopt;
}

std::optional<std::string> VerifiedAstStore::source_text(std::string_view mod_id, std::string_view game_path) const {
  const auto it = overrides_->find(key_of(mod_id, game_path));
  if (it == overrides_->end()) return std::nullopt;
  // Returns a copy of the text, so the result stays valid when the override is replaced later.
  return *it->second.source;
}

std::optional<std::vector<std::uint8_t>> VerifiedAstStore::final_bytes(std::string_view mod_id,
                                                                     std::string_view game_path) const {
  const auto it = overrides_->find(key_of(mod_id, game_path));
  if (it == overrides_->end()) return std::nullopt;
  return *it->second.final_bytes;
}

}  // namespace kelm::check::runtime
