#pragma once
// The cached parse of one game or mod file. The first-pass result of a file is kept on disk
// keyed by the parser tag and the raw bytes, so an unchanged file is not parsed again in a later
// run. The recovery pass runs after the cache, on hits and misses alike, and its outcome is
// never stored: a file that needs recovery is repaired afresh on every use.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "kelm/game/eu4/script/parser/ast.h"
#include "kelm/game/eu4/script/parser/diagnostic.h"
#include "kelm/game/eu4/script/parser/recovery/recovery.h"

namespace kelm::game::eu4::script::parse_cache {

struct CachedParse {
  parser::AstFile file;  // holds a copy of the relative path
  std::vector<parser::ParseDiagnostic> diagnostics;
  bool cache_hit = false;  // the first-pass result came from the cache
};

// Parses `raw_bytes` of the file at `relative_path` (slash-separated) through the cache under
// the process's cache root. Never fails: every cache problem falls back to parsing. A null
// `scorer` means `recovery_scorer_for_path(relative_path)`.
CachedParse parse_clausewitz_bytes_cached(std::string_view relative_path, std::span<const std::uint8_t> raw_bytes,
                                          const parser::CandidateScorer* scorer = nullptr);

// The same with an explicit generation directory (see `parser_cache_root`), for callers that
// resolve the cache root once for many files.
CachedParse parse_clausewitz_bytes_cached_in(const std::filesystem::path& generation_dir,
                                             std::string_view relative_path, std::span<const std::uint8_t> raw_bytes,
                                             const parser::CandidateScorer* scorer = nullptr);

// The same for a caller that has already decoded `raw_bytes` (`decoded` is
// `text::decode_paradox_bytes` of them), so the file is decoded once. The cache is still keyed by
// the raw bytes.
CachedParse parse_clausewitz_decoded_cached(std::string_view relative_path, std::span<const std::uint8_t> raw_bytes,
                                            std::string_view decoded,
                                            const parser::CandidateScorer* scorer = nullptr);

}  // namespace kelm::game::eu4::script::parse_cache
