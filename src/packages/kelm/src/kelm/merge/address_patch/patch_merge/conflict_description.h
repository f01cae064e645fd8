#pragma once
// The open conflicts of an address-patch unit as conflict views: each competing patch in
// summary lines and as script text, and the base game's text at the conflict's place.

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/merge/address_patch/patch/clausewitz_patch.h"
#include "kelm/merge/address_patch/patch_merge/address_resolution.h"
#include "kelm/merge/error/merge_error.h"
#include "kelm/merge/resolution/conflict_view.h"

namespace kelm::merge::address_patch::patch_merge {

using ::kelm::merge::resolution::conflict_view::ConflictView;
using patch::AstStatement;
using ModNames = std::map<std::string, std::string, std::less<>>;

// The text that stands where nothing of the base game does.
inline constexpr std::string_view kNotInVanilla = "(key not present in vanilla)";

// One view per `Conflict` of `outcomes`, in order; other outcomes are skipped. `indent` is the
// emit options' indent unit.
std::expected<std::vector<ConflictView>, error::MergeError> describe_open_conflicts(
    std::string_view file, std::span<const AddressResolution> outcomes, const ModNames& mod_names,
    std::string_view indent, const std::vector<AstStatement>* vanilla_statements);

std::expected<ConflictView, error::MergeError> build_conflict_view(std::string_view file,
                                                                   const resolution::Conflict& conflict,
                                                                   std::string conflict_id, const ModNames& mod_names,
                                                                   std::optional<std::string> vanilla,
                                                                   std::string_view indent);

// The patch as script text: what it writes, or a marker such as "(removed)" with the value.
std::expected<std::string, error::MergeError> render_patch_text(const patch::ClausewitzPatch& patch,
                                                                std::string_view indent);

// The base game's statements at the address: absent without base statements, the marker text
// when the place does not exist there.
std::optional<std::string> render_vanilla_snippet(const std::vector<AstStatement>* vanilla_statements,
                                                  const patch::PatchAddress& address, std::string_view indent);

}  // namespace kelm::merge::address_patch::patch_merge
