/*
 * Writes the text entries of the units present in the output as one localisation file per
 * language. The entries are first combined into a single map, then rendered for each language, and
 * the shared digest of the rendered text gives the file names. Targets are examined before the
 * writing starts, and files already there with equal bytes are kept. Errors come back as
 * MergeError values and end the work at the step that met them.
 */
#include "kelm/merge/run/provenance_localisation.h"

#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "kelm/merge/output/staged_text_file.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/hash/blake3.h"

namespace kelm::merge::run {

using error::MergeError;
using error::MergeErrorSubject;

namespace {

std::expected<output::materialize::ProvenanceLocalisationMap, MergeError> gather_entries(
    const UnitProvenanceLocalisation& units, const PathSet& output_paths) {
  output::materialize::ProvenanceLocalisationMap combined;
  for (const auto& [unit_path, entries] : units) {
    // Units whose file did not reach the output are skipped before their entries are looked at, so
    // they can neither add a key nor cause a collision.
    if (!output_paths.contains(unit_path)) continue;
    for (const auto& [key, text] : entries) {
      // Two units may share a key as long as the text is equal; the repeat is then dropped. The
      // same key with different text is an error, because a file can give a key only one meaning.
      const auto [at, inserted] = combined.emplace(key, text);
      if (!inserted && at->second != text) {
        return std::unexpected(MergeError::validation(MergeErrorSubject::game(unit_path),
                                                      fmt::format("provenance localisation key collision for {}", key)));
      }
    }
  }
  return combined;
}

// The game reads one language per file, named for it, with the byte-order mark first.
std::string language_file(std::string_view language, const output::materialize::ProvenanceLocalisationMap& entries) {
  std::string content = "\xEF\xBB\xBF";
  content += fmt::format("{}:\n", language);
  // The map's key order fixes the line order, so equal entries render to equal bytes, which the
  // digest in the file name depends on. Key k with text t becomes the line k:0 "t", indented by
  // one space.
  for (const auto& [key, text] : entries) content += fmt::format(" {}:0 \"{}\"\n", key, text);
  return content;
}

// Where the file goes, or nothing when equal bytes are already there; anything else there is a
// collision and is never overwritten.
std::expected<std::optional<std::filesystem::path>, MergeError> examine_target(const std::filesystem::path& output_root,
                                                                               const std::string& game_path,
                                                                               const std::string& content) {
  const auto parsed = model::game_path::GamePath::parse(game_path);
  if (!parsed) {
    return std::unexpected(MergeError::validation(
        std::nullopt, fmt::format("generated provenance localisation has no game path: {}", parsed.error().display())));
  }
  std::filesystem::path target = parsed->to_physical(output_root);
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as something
  // there and goes on to the read instead of being taken as a free place.
  if (!std::filesystem::exists(std::filesystem::symlink_status(target, ec))) return target;
  auto existing = platform::fs::read_file_text(target);
  if (!existing) return std::unexpected(MergeError::from_fs(std::move(existing).error()));
  if (*existing == content) return std::nullopt;
  return std::unexpected(MergeError::validation(MergeErrorSubject::game(game_path),
                                                "generated provenance localisation path collides with existing content"));
}

}  // namespace

std::expected<std::vector<std::string>, MergeError> write_provenance_localisation(
    const std::filesystem::path& output_root, const UnitProvenanceLocalisation& units, const PathSet& output_paths) {
  auto entries = gather_entries(units, output_paths);
  if (!entries) return std::unexpected(std::move(entries).error());
  if (entries->empty()) return std::vector<std::string>{};
  std::vector<std::string> contents;
  for (const std::string_view language : kProvenanceLanguages) contents.push_back(language_file(language, *entries));
  // The contents differ only in their language line, so the digest of the first one can name the
  // whole set. Reordering kProvenanceLanguages would change which text is hashed, and with it the
  // file names.
  const std::string digest = platform::hash::blake3_hex(contents.front());
  // Every file is checked before any is written, so a collision leaves nothing half done.
  std::vector<std::string> paths;
  for (const std::string_view language : kProvenanceLanguages) {
    paths.push_back(fmt::format("localisation/kelm_provenance_{}_{}.yml", digest, language));
  }
  // Runs parallel to paths and contents by index; nullopt marks a file that is already in place
  // and needs no write.
  std::vector<std::optional<std::filesystem::path>> targets;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto target = examine_target(output_root, paths[i], contents[i]);
    if (!target) return std::unexpected(std::move(target).error());
    targets.push_back(std::move(*target));
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!targets[i]) continue;
    if (auto written = output::stage_text_file(*targets[i], contents[i]); !written) {
      return std::unexpected(std::move(written).error());
    }
  }
  // Includes the files that were already there, so the caller gets the same list whether or not
  // something had to be written.
  return paths;
}

}  // namespace kelm::merge::run
