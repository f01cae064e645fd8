#pragma once
// How the recovery pass tells a plausible reading of a broken file from a worse one: the reading
// whose statements draw fewer value-shape findings from the schema checks wins.

#include <string_view>

#include "kelm/game/eu4/script/parser/recovery/recovery.h"

namespace kelm::game::eu4::script::parse_cache {

// Names the scoring below. Whatever was stored from a recovery under another scoring (parse
// cache entries, mod snapshots, installed base snapshots) is not served as if made with this
// one, so the text changes whenever the scoring does. "uniform" names the scoring that rated
// every candidate the same.
inline constexpr std::string_view kRecoveryScorerIdentity = "schema-v006-count-1";
inline constexpr std::string_view kUniformScorerIdentity = "uniform";

// Scores a candidate by the V006 findings of its statements in the file at `path`
// (slash-separated, relative to the game or mod root); a path that is no game path scores every
// candidate the same.
parser::CandidateScorer recovery_scorer_for_path(std::string_view path);

}  // namespace kelm::game::eu4::script::parse_cache
