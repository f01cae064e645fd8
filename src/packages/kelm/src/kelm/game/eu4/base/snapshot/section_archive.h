#pragma once
// The archive of each snapshot section: its records laid out in the zero-copy archive format,
// the root record last. Writing reads the snapshot; reading fills only the fields of its own
// section into a fresh snapshot.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kelm/game/eu4/base/snapshot/base_analysis_snapshot.h"
#include "kelm/game/eu4/base/snapshot/wire_bundle.h"
#include "kelm/platform/archive/writer.h"

namespace kelm::game::eu4::base::snapshot {

// Size of each section's root record, in section order.
inline constexpr std::uint64_t kSectionRootSize[kSectionCount] = {32, 72, 48, 32, 16, 8};

// Writes the archive of `section` into `sink`; gives its length or the archive format's error text.
std::expected<std::uint64_t, std::string> archive_section(SnapshotWireSectionName section,
                                                          const BaseAnalysisSnapshot& snapshot,
                                                          platform::archive::ByteSink& sink);

// The archive bytes of `section`, or the archive format's error text.
std::expected<std::vector<std::uint8_t>, std::string> archive_section(SnapshotWireSectionName section,
                                                                      const BaseAnalysisSnapshot& snapshot);

// Validates and reads one section's archive (16-byte aligned, root at the end) into `out`. With
// a `keeper` of the archive's bytes, the parsed scripts borrow from them instead of copying.
std::expected<void, std::string> read_section_archive(SnapshotWireSectionName section,
                                                      std::span<const std::uint8_t> archive,
                                                      BaseAnalysisSnapshot& out,
                                                      std::shared_ptr<const void> keeper = {});

// The sections of a mapped snapshot that stay in the mapping, in `MappedIndexSections` order.
inline constexpr std::array<SnapshotWireSectionName, MappedIndexSections::kCount> kMappedIndexSections = {
    SnapshotWireSectionName::SymbolScope, SnapshotWireSectionName::LocalisationUiResources,
    SnapshotWireSectionName::StructuredData};

// Reads the records of `sections` (validated) into the empty lists of `into` as the index holds
// them: `mod` as contributor, a scope node's position as its id. Each list keeps room for the
// records of `room_for`. The lists are read side by side, long ones in parallel pieces.
void read_mapped_index_records(const MappedIndexSections& sections, const model::semantic::Text& mod,
                               std::span<const model::semantic::SemanticIndex* const> room_for,
                               model::semantic::SemanticIndex& into);

// Calls `reference` with every symbol reference and `assignment` with every scalar assignment of
// the snapshot, in list order, wherever they lie: a mapped snapshot's are read one record at a
// time from the mapping, never as a whole list.
void for_each_reference_and_assignment(const BaseAnalysisSnapshot& snapshot,
                                       const std::function<void(const BaseSymbolReference&)>& reference,
                                       const std::function<void(const BaseScalarAssignment&)>& assignment);

// Calls `definition` with every symbol definition of the snapshot, in list order, read the same
// way.
void for_each_symbol_definition(const BaseAnalysisSnapshot& snapshot,
                                const std::function<void(const BaseSymbolDefinition&)>& definition);

// Calls `reference` with every resource reference of the snapshot, in list order, read the same
// way.
void for_each_resource_reference(const BaseAnalysisSnapshot& snapshot,
                                 const std::function<void(const BaseResourceReference&)>& reference);

}  // namespace kelm::game::eu4::base::snapshot
