#pragma once
// The localisation files behind the provenance tooltips: one per game language, each with every
// entry of the units that are in the output, named by the digest of the English file so that
// equal entries always give the same names.

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/output/materialize/provenance_names.h"
#include "kelm/merge/run/report_outputs.h"

namespace kelm::merge::run {

// By the unit's game path.
using UnitProvenanceLocalisation = std::map<std::string, output::materialize::ProvenanceLocalisationMap, std::less<>>;

inline constexpr std::string_view kProvenanceLanguages[] = {"l_english", "l_german", "l_french", "l_spanish"};

// The game paths written, English first; none when no unit of the output has an entry.
std::expected<std::vector<std::string>, error::MergeError> write_provenance_localisation(
    const std::filesystem::path& output_root, const UnitProvenanceLocalisation& units, const PathSet& output_paths);

}  // namespace kelm::merge::run
