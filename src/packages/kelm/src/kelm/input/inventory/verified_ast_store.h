#pragma once
// The syntax tree of any contributor file of an input, keyed by contributor and game path,
// without parsing every file up front. Mod files are bound to what the mod's semantic snapshot
// recorded (size, digest, parse status) and loaded once on first request; base-game trees come
// already parsed, or are decoded from the base snapshot's bytes once, on first request (a check
// reads only the trees of files that define something); an override layer of replacement
// trees, copied on write, wins over both.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "kelm/input/inventory/contributor_file.h"

namespace kelm::check::runtime {

using SharedAst = std::shared_ptr<const game::eu4::script::ParsedScriptFile>;
using AstResult = std::expected<SharedAst, std::string>;
using AstKey = std::pair<std::string, std::string>;  // (mod or contributor id, game path)

// One file of a mod's semantic snapshot, with the cell its single load fills.
struct SnapshotBoundScript {
  std::string mod_id;
  std::string game_path;
  std::filesystem::path recorded_location;  // as the snapshot recorded it
  std::filesystem::path file_path;          // the mod root joined with the game path
  std::uint64_t expected_size = 0;
  std::string expected_digest;  // BLAKE3, lowercase hex
  std::optional<bool> expected_parse_ok;

  // Filled at most once, even under concurrent requests; never changes afterwards.
  std::once_flag once;
  std::atomic<bool> filled{false};
  AstResult result;
};

// Reads, verifies and parses the file of `script` (through the parse cache).
AstResult load_snapshot_bound_script(const SnapshotBoundScript& script);

// Parsed without a failure issue.
bool parse_status(const game::eu4::script::ParsedScriptFile& file);

class VerifiedAstStore {
 public:
  using Loader = std::function<AstResult(const SnapshotBoundScript&)>;

  VerifiedAstStore();
  // A store whose snapshot-bound entries load through `loader` instead of the disk.
  explicit VerifiedAstStore(Loader loader);

  // Building: base-game trees, parsed or decoded when first asked for, and snapshot-bound
  // entries (a key present twice is an error).
  void insert_loaded(SharedAst tree);
  void insert_stored(AstKey key, std::function<AstResult()> decode);
  std::expected<void, std::string> insert_snapshot_bound(std::unique_ptr<SnapshotBoundScript> script);

  // The tree the store holds for the key without loading: the override, a loaded tree, or a
  // snapshot-bound entry's stored result; nothing when none is held yet.
  std::optional<AstResult> cached_ast(std::string_view mod_id, std::string_view game_path) const;
  // The tree of a contributor file, loading its snapshot-bound entry on first request.
  AstResult verified_ast(const input::inventory::ContributorFile& record) const;

  // A reviewed replacement of a contributor file: its tree, its text, and the bytes a copy of
  // the file writes (the text after the automatic fixes, in the file's own encoding).
  void insert_override(game::eu4::script::ParsedScriptFile file, std::string source, std::vector<std::uint8_t> final_bytes);
  bool overrides_path(std::string_view game_path) const;
  bool overrides_directory(std::string_view directory) const;
  std::optional<bool> parse_status_hint(std::string_view mod_id, std::string_view game_path) const;
  std::optional<std::string> source_text(std::string_view mod_id, std::string_view game_path) const;
  // The final bytes of an overriding replacement; none when the file is not overridden.
  std::optional<std::vector<std::uint8_t>> final_bytes(std::string_view mod_id, std::string_view game_path) const;

  // What the runtime binding walks. A base-game tree is decoded on its first request, then kept.
  std::optional<AstResult> loaded_tree(const AstKey& key) const;
  bool holds_loaded(const AstKey& key) const { return loaded_->contains(key); }
  const std::map<AstKey, std::shared_ptr<SnapshotBoundScript>>& snapshot_bound() const { return *bound_; }
  bool overridden(std::string_view mod_id, std::string_view game_path) const;
  std::map<AstKey, SharedAst> override_trees() const;

 private:
  struct Override {
    SharedAst tree;
    std::shared_ptr<const std::string> source;
    std::shared_ptr<const std::vector<std::uint8_t>> final_bytes;
  };
  using OverrideMap = std::map<AstKey, Override>;
  struct LoadedTree {
    std::function<AstResult()> decode;  // dropped once it ran
    std::once_flag once;
    AstResult result;
  };

  const SharedAst* find_override(std::string_view mod_id, std::string_view game_path) const;
  const AstResult& fill(SnapshotBoundScript& script) const;

  std::shared_ptr<OverrideMap> overrides_;
  std::shared_ptr<std::map<AstKey, std::unique_ptr<LoadedTree>>> loaded_;
  std::shared_ptr<std::map<AstKey, std::shared_ptr<SnapshotBoundScript>>> bound_;
  Loader loader_;
};

}  // namespace kelm::check::runtime
