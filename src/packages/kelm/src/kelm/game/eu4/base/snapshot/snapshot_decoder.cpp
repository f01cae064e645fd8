/*
 * Decoding runs in two halves joined by `SectionArchives`: `inflate_snapshot_sections` turns the
 * bundle's bytes into one checked, inflated archive per section name, and `read_sections` turns
 * those archives into a snapshot. Per-section arrays are indexed by the section name's enum value,
 * and `assemble` relies on the same numbering. A mapped read skips the record sections and keeps
 * their spans and keepers in `mapped_index`; `leave_records_in` brings a fully read snapshot into
 * that same form. The first failure ends the work and comes back as text.
 */
#include "kelm/game/eu4/base/snapshot/snapshot_decoder.h"

#include <fmt/format.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "kelm/game/eu4/base/snapshot/build_observer.h"
#include "kelm/game/eu4/base/snapshot/data_layout.h"
#include "kelm/game/eu4/base/snapshot/section_archive.h"
#include "kelm/game/eu4/base/snapshot/snapshot_encoder.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/gzip/gzip.h"
#include "kelm/platform/gzip/parallel_inflate.h"
#include "kelm/util/assert.h"

namespace kelm::game::eu4::base::snapshot {

namespace {

using Slots = std::array<std::optional<BaseAnalysisSnapshot>, kSectionCount>;

std::expected<platform::gzip::AlignedBytes, std::string> inflate_section(const SnapshotWireSectionView& section,
                                                                         std::uint64_t max_section_bytes) {
  const std::string_view name = section_name_text(section.name);
  // The digest covers the compressed payload, so a damaged section is refused before any of it is
  // inflated.
  if (sha256_hex(section.payload) != section.sha256) {
    return std::unexpected(fmt::format("base data section verification failed: {}", sanitize_counter_name(name)));
  }
  // A section of independent pieces (what the encoder writes) inflates on the thread pool; any
  // other member, or one that does not inflate to its recorded size, is inflated whole, which
  // also words the errors.
  if (section.uncompressed_bytes <= max_section_bytes) {
    // This call is not given the limit, so the recorded size is compared with it first. With a
    // limit of 1000 and a recorded size of 5000, the section goes straight to `gzip_decompress`,
    // which gets both numbers.
    if (auto pieces = platform::gzip::inflate_independent_pieces(section.payload, section.uncompressed_bytes))
      return std::move(pieces->bytes);
  }
  auto archive = platform::gzip::gzip_decompress(section.payload, section.uncompressed_bytes, max_section_bytes);
  if (!archive) return std::unexpected(fmt::format("failed to decompress base data section {}: {}", name, archive.error()));
  return std::move(*archive);
}

// Runs two passes: every path is validated before duplicates are looked for, so an invalid path is
// reported even when a repeated one stands earlier in the list. An empty inventory passes.
std::expected<void, std::string> check_inventory(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    if (auto valid = model::game_path::validate(path); !valid) {
      return std::unexpected(fmt::format("base data snapshot inventory is invalid: {}",
                                         model::game_path::GamePathError{path, valid.error()}.display()));
    }
  }
  // The views borrow from `paths`, which must stay unchanged while the set lives. Paths are
  // compared byte for byte, so two that differ only in case count as different here.
  std::unordered_set<std::string_view> seen;
  seen.reserve(paths.size());
  for (const auto& path : paths) {
    if (!seen.insert(path).second) {
      return std::unexpected(fmt::format("base data snapshot inventory is invalid: `{}` is listed more than once", path));
    }
  }
  return {};
}

// Moves each section's fields out of its slot.
BaseAnalysisSnapshot assemble(Slots& slots) {
  // Every slot must hold a value, since dereferencing an empty optional is undefined;
  // `read_sections` fills them first. The fixed indices must match the enum values, and a field
  // added to the snapshot needs a line here or its value is dropped.
  auto& meta = *slots[0];
  auto& inventory = *slots[1];
  auto& symbols = *slots[2];
  auto& resources = *slots[3];
  auto& structured = *slots[4];
  auto& scripts = *slots[5];
  BaseAnalysisSnapshot s;
  s.game = std::move(meta.game);
  s.game_version = std::move(meta.game_version);
  s.analysis_rules_version = std::move(meta.analysis_rules_version);
  s.generated_by_cli_version = std::move(meta.generated_by_cli_version);
  s.inventory_paths = std::move(inventory.inventory_paths);
  s.documents = std::move(inventory.documents);
  s.script_parse_issue_count = inventory.script_parse_issue_count;
  s.document_count = inventory.document_count;
  s.parse_stats = inventory.parse_stats;
  s.parsed_scripts = std::move(scripts.parsed_scripts);
  s.scopes = std::move(symbols.scopes);
  s.symbol_definitions = std::move(symbols.symbol_definitions);
  s.symbol_references = std::move(symbols.symbol_references);
  s.alias_usages = std::move(symbols.alias_usages);
  s.key_usages = std::move(symbols.key_usages);
  s.scalar_assignments = std::move(symbols.scalar_assignments);
  s.localisation_definitions = std::move(resources.localisation_definitions);
  s.localisation_duplicates = std::move(resources.localisation_duplicates);
  s.ui_definitions = std::move(resources.ui_definitions);
  s.resource_references = std::move(resources.resource_references);
  s.csv_rows = std::move(structured.csv_rows);
  s.json_properties = std::move(structured.json_properties);
  return s;
}

}  // namespace

// The returned archives own their inflated buffers, so the caller may release `bytes` afterwards.
std::expected<SectionArchives, std::string> inflate_snapshot_sections(std::span<const std::uint8_t> bytes,
                                                                      std::uint64_t max_section_bytes) {
  auto bundle = decode_wire_bundle_view(bytes);
  if (!bundle) return std::unexpected(fmt::format("failed to parse base data snapshot bundle: {}", bundle.error().display()));
  if (bundle->format_version != kSnapshotFormatVersion) {
    return std::unexpected(fmt::format("base data bundle version mismatch: expected {}, found {}",
                                       kSnapshotFormatVersion, bundle->format_version));
  }
  // Two lanes run at once: the parsed scripts (the bulk of the bytes) and every other section.
  // Each lane goes in bundle order and stops at its first failure, so the first failure in bundle
  // order is the one a one-by-one decode would meet. A later section of a name replaces an
  // earlier one (the last wins), so at most one inflated archive per name is held.
  const auto& sections = bundle->sections;
  // The lanes write these arrays without a lock. A section name belongs to one lane only, so each
  // slot of `inflated` and `present` has one writer, as does each entry of `failures`. `present`
  // must not become a `std::vector<bool>`, whose packed bits would make neighbouring writes race.
  std::array<platform::gzip::AlignedBytes, kSectionCount> inflated;
  std::vector<std::optional<std::string>> failures(sections.size());
  std::array<bool, kSectionCount> present{};
  // For a bundle of Metadata, ParsedScripts, SymbolScope, `lane(true)` handles index 1 and
  // `lane(false)` handles 0 and 2. If 1 and 2 both fail, index 1 is reported.
  auto lane = [&](bool parsed_scripts) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
      if ((sections[i].name == SnapshotWireSectionName::ParsedScripts) != parsed_scripts) continue;
      auto archive = inflate_section(sections[i], max_section_bytes);
      if (!archive) {
        failures[i] = std::move(archive.error());
        return;
      }
      const auto slot = static_cast<std::size_t>(sections[i].name);
      inflated[slot] = std::move(*archive);
      present[slot] = true;
    }
  };
  tbb::parallel_invoke([&] { lane(true); }, [&] { lane(false); });
  // Both lanes have finished once `parallel_invoke` returns, so the entries can be read plainly.
  for (auto& failure : failures) {
    if (failure) return std::unexpected(std::move(*failure));
  }
  SectionArchives out;
  // Absence is tested after the failures, so a broken section is reported ahead of a missing one.
  for (const SnapshotWireSectionName name : kAllSections) {
    const auto slot = static_cast<std::size_t>(name);
    if (!present[slot]) {
      return std::unexpected(fmt::format("base data snapshot is missing {} section", section_name_text(name)));
    }
    // The buffer moves to its final owner before the view and raw pointer are taken from it.
    // `inflated` owns nothing and is valid only while the keeper lives; the type-erased keeper
    // still destroys the buffer as its real type.
    auto kept = std::make_shared<const platform::gzip::AlignedBytes>(std::move(inflated[slot]));
    out.archives[slot] = kept->view();
    out.inflated[slot] = kept.get();
    out.keepers[slot] = std::move(kept);
  }
  return out;
}

namespace {

bool is_mapped_index_section(SnapshotWireSectionName name) {
  return std::ranges::find(kMappedIndexSections, name) != kMappedIndexSections.end();
}

// Positions in the result follow `kMappedIndexSections`, not the enum: entry 0 is SymbolScope,
// fetched from slot 2. Each span travels with its keeper, so the bytes outlive `sections`.
MappedIndexSections mapped_index_of(const SectionArchives& sections) {
  MappedIndexSections out;
  for (std::size_t i = 0; i < MappedIndexSections::kCount; ++i) {
    const auto slot = static_cast<std::size_t>(kMappedIndexSections[i]);
    out.sections[i] = {sections.archives[slot], sections.keepers[slot]};
  }
  return out;
}

// With `leave_records`, the sections in `kMappedIndexSections` are skipped; metadata, inventory
// and parsed scripts are still validated and read.
std::expected<BaseAnalysisSnapshot, std::string> read_sections(const SectionArchives& sections, bool leave_records) {
  Slots slots;
  for (const SnapshotWireSectionName name : kAllSections) {
    const auto slot = static_cast<std::size_t>(name);
    BaseAnalysisSnapshot part;
    // A record section of a decoded file is neither read nor walked here: it was read and
    // checked whole before the file was written, and the file's checksums hold it unchanged.
    if (!leave_records || !is_mapped_index_section(name)) {
      auto read = read_section_archive(name, sections.archives[slot], part, sections.keepers[slot]);
      if (!read) {
        return std::unexpected(
            fmt::format("failed to parse base data section {}: {}", section_name_text(name), read.error()));
      }
    }
    // A skipped section stores an empty part too, because `assemble` dereferences every slot. Its
    // lists then come out empty and `mapped_index` stands in for them.
    slots[slot] = std::move(part);
  }
  // Must come before `assemble`, which moves the paths out of the slot.
  if (auto ok = check_inventory(slots[1]->inventory_paths); !ok) return std::unexpected(std::move(ok.error()));
  auto s = assemble(slots);
  if (leave_records) s.mapped_index = mapped_index_of(sections);
  return s;
}

}  // namespace

std::expected<BaseAnalysisSnapshot, std::string> read_snapshot_sections(const SectionArchives& sections) {
  return read_sections(sections, false);
}

std::expected<BaseAnalysisSnapshot, std::string> read_mapped_snapshot_sections(const SectionArchives& sections) {
  return read_sections(sections, true);
}

// Requires that the parsed scripts of `s` borrow from `from`, and that `to` holds the same bytes
// at the same offsets within that section.
void leave_records_in(BaseAnalysisSnapshot& s, const SectionArchives& from, const SectionArchives& to) {
  const auto slot = static_cast<std::size_t>(SnapshotWireSectionName::ParsedScripts);
  // An empty view need not point into the archive, so no offset may be computed from it.
  if (!s.parsed_scripts.empty()) {
    // The position inside the old archive is carried over to the new one: a view of 1000 bytes
    // starting 64 bytes in becomes `subspan(64, 1000)` of `to`, held by the keeper of `to`.
    const auto offset = static_cast<std::size_t>(s.parsed_scripts.data() - from.archives[slot].data());
    s.parsed_scripts = util::SharedBytes(to.archives[slot].subspan(offset, s.parsed_scripts.size()), to.keepers[slot]);
  }
  // Moving in the lists of a fresh snapshot can give their memory back, whereas `clear()` on a
  // vector keeps its capacity. The lists reset here must match those `assemble` takes from the
  // symbol, resource and structured slots.
  BaseAnalysisSnapshot empty;
  s.scopes = std::move(empty.scopes);
  s.symbol_definitions = std::move(empty.symbol_definitions);
  s.symbol_references = std::move(empty.symbol_references);
  s.alias_usages = std::move(empty.alias_usages);
  s.key_usages = std::move(empty.key_usages);
  s.scalar_assignments = std::move(empty.scalar_assignments);
  s.localisation_definitions = std::move(empty.localisation_definitions);
  s.localisation_duplicates = std::move(empty.localisation_duplicates);
  s.ui_definitions = std::move(empty.ui_definitions);
  s.resource_references = std::move(empty.resource_references);
  s.csv_rows = std::move(empty.csv_rows);
  s.json_properties = std::move(empty.json_properties);
  s.mapped_index = mapped_index_of(to);
}

std::expected<BaseAnalysisSnapshot, std::string> decode_snapshot_bundle(std::span<const std::uint8_t> bytes,
                                                                        std::uint64_t max_section_bytes) {
  auto sections = inflate_snapshot_sections(bytes, max_section_bytes);
  if (!sections) return std::unexpected(std::move(sections.error()));
  // The local `sections` ends with this call; the parsed scripts stay readable because the keepers
  // were handed over with their bytes.
  return read_snapshot_sections(*sections);
}

std::expected<BaseAnalysisSnapshot, std::string> decode_snapshot_bundle(std::span<const std::uint8_t> bytes) {
  return decode_snapshot_bundle(bytes, kMaxSectionArchiveBytes);
}

}  // namespace kelm::game::eu4::base::snapshot
