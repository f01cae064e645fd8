#pragma once
// The debug rendering of merge key sources and merge policies that the cache key material is
// made of: every field by name with its value, so equal policies always give the same text and
// any changed value gives another one (a changed text only turns old entries into misses).

#include <string>
#include <string_view>

#include "kelm/game/eu4/content/merge_policies.h"

namespace kelm::merge::address_patch::cache {

std::string render_merge_key_source(const game::eu4::content::MergeKeySource& source);
std::string render_merge_policies(const game::eu4::content::MergePolicies& policies);

// "parent-relative-v10 {key_text} kernel=legacy merge_key={} nested_merge_key={}".
std::string diff_key_material(std::string_view key_text, const game::eu4::content::MergeKeySource& merge_key_source,
                              const game::eu4::content::MergePolicies& policies);
// "parent-relative-v11 {key_text} kernel=legacy merge_key={} policies={digest of the rendering}".
std::string base_key_material(std::string_view key_text, const game::eu4::content::MergeKeySource& merge_key_source,
                              const game::eu4::content::MergePolicies& policies);

}  // namespace kelm::merge::address_patch::cache
