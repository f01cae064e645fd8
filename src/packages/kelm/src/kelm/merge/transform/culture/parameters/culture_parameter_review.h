#pragma once
// The review of culture renames that reach culture fields only through parameters of scripted
// effects and triggers: a changed culture handed to a culture parameter, or a parameter default
// naming one. The review names the places; it never rewrites them.

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kelm/input/resolve/input_inventory.h"
#include "kelm/merge/transform/culture/parameters/callable_kind.h"
#include "kelm/project/cultures/culture_config.h"

namespace kelm::merge::transform::culture::parameters {

// A call argument or a token default the review holds until the user decides it.
struct ParameterQuestion {
  project::cultures::CultureParameterDecision entry;  // the kelm.toml entry, `follow_rename = true`
  std::string location;                               // "{mod}:{path}:{line}:{column}"
  std::string written;  // the text as the file has it: `culture = swedish`, `$c|norse$`
  bool is_default = false;  // a token default in the callee's own body, not a call's argument
  friend bool operator==(const ParameterQuestion&, const ParameterQuestion&) = default;
};

struct CultureParameterReview {
  std::vector<std::string> messages;  // default notes, then argument notes
  PathSet paths;
  std::vector<ParameterQuestion> questions;  // what the messages ask, in their order

  friend bool operator==(const CultureParameterReview&, const CultureParameterReview&) = default;
};

// The review of the run's inputs for the `changed` cultures (the renames' sources); the error
// text of a syntax tree that could not be had. No tree is fetched when nothing changed. A call or
// token default that `decisions` decide is neither noted nor holds its files; each other one's
// note ends with the kelm.toml entry that decides it.
std::expected<CultureParameterReview, std::string> review_culture_parameters(
    const kelm::input::resolve::InputInventory& inputs, const ChangedCultures& changed,
    std::span<const project::cultures::CultureParameterDecision> decisions = {});

}  // namespace kelm::merge::transform::culture::parameters
