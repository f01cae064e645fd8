#pragma once
// The two cache records: a mod's patches against one baseline, and the statements a patch list
// produced from a baseline. Each carries its own key so that a read trusts only an entry whose
// every key field equals the key asked for.

#include <expected>
#include <string>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/platform/cache_store/codec.h"

namespace kelm::merge::address_patch::cache {

struct StoredDagBase {
  std::string cache_version;
  std::string deps_hash;
  std::string file_path;
  std::string kelm_version;
  std::string game_version;
  std::vector<game::eu4::script::parser::AstStatement> statements;
};

struct StoredModDiff {
  std::string cache_version;
  std::string target_path;
  std::string mod_hash;
  std::string vanilla_hash;
  std::string kelm_version;
  std::string game_version;
  std::vector<patch::ClausewitzPatch> patches;
};

platform::cache_store::Bytes encode_stored_dag_base(const StoredDagBase& record);
std::expected<StoredDagBase, platform::cache_store::DecodeError> decode_stored_dag_base(
    platform::cache_store::ByteView bytes);

platform::cache_store::Bytes encode_stored_mod_diff(const StoredModDiff& record);
std::expected<StoredModDiff, platform::cache_store::DecodeError> decode_stored_mod_diff(
    platform::cache_store::ByteView bytes);

}  // namespace kelm::merge::address_patch::cache
