/*
 * Looks up the final bytes stored for a mod and game path and copies them unchanged into a string
 * the caller owns.
 */
#include "kelm/merge/output/materialize/replacement_bytes.h"

namespace kelm::merge::output {

std::optional<std::string> reviewed_replacement_bytes(const check::runtime::VerifiedAstStore& store,
                                                      std::string_view mod_id, std::string_view game_path) {
  auto bytes = store.final_bytes(mod_id, game_path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace kelm::merge::output
