#pragma once
// Finding the renames between culture catalogues: from observations of a parent and a child
// view (with the contributor's reviewed renames), and from the versions of one culture file.

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/cultures/culture_finding.h"
#include "kelm/game/eu4/cultures/culture_hierarchy.h"
#include "kelm/game/eu4/cultures/culture_mapping.h"
#include "kelm/merge/transform/culture/correspondence/culture_correspondence.h"

namespace kelm::merge::transform::culture::correspondence {

// One parent view, one child view over it and the child's reviewed renames (source -> target);
// the catalogues outlive the build.
struct CultureObservationTriple {
  const game::eu4::cultures::CultureCatalog* parent = nullptr;
  const game::eu4::cultures::CultureCatalog* child = nullptr;
  game::eu4::cultures::CultureMapping reviewed_renames;
  std::string mod;  // the child's contributor, named in undecided renames
};

using CultureFindings = std::vector<game::eu4::cultures::CultureFinding>;
using BuiltCorrespondence = std::expected<CultureCorrespondence, CultureFindings>;

// Sets `from`'s target to `to`; a different earlier target is replaced and reported.
void record_rename(std::map<std::string, std::string>& renames, CultureFindings& findings, const std::string& from,
                   const std::string& to);

// The correspondence of the observations over the root catalogue, or the findings that stop
// one (in the order they were made).
BuiltCorrespondence build_culture_correspondence(const game::eu4::cultures::CultureCatalog& root,
                                                 std::span<const CultureObservationTriple> triples);

// None for a file that is no culture document; otherwise the correspondence between the base
// version of the file and each contributor's, or the findings that stop one.
std::optional<BuiltCorrespondence> infer_file_correspondence(
    const game::eu4::script::parser::AstFile& base,
    std::span<const game::eu4::script::parser::AstFile* const> contributors);

}  // namespace kelm::merge::transform::culture::correspondence
