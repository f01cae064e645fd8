/*
 * Turns the planner's findings into text in two forms. Two visitors, Renderer and Sentence, have
 * one overload per alternative of the PlanProblem variant, and std::visit picks the overload for
 * the record held, so an alternative that either visitor cannot accept stops the build. The first
 * form shows every field with its strings quoted, and the second puts ids and reasons unquoted
 * into a sentence. Nothing here keeps state, so the text depends on the record alone.
 */
#include "kelm/plugin/planner/problem.h"

#include <fmt/format.h>

#include "kelm/util/debug_quoted.h"

namespace kelm::plugin::planner {
namespace {

using util::debug_quoted;

std::string render_version(const platform::semver::Version& v) {
  // Doubled braces are fmt's escape for a literal one. The closing brace is added last so that the
  // optional parts can follow: 1.2.0 with pre-release "rc1" gives `Version { major: 1, minor: 2,
  // patch: 0, pre: Prerelease("rc1") }`.
  std::string out = fmt::format("Version {{ major: {}, minor: {}, patch: {}", v.major, v.minor, v.patch);
  if (!v.pre.empty()) out += fmt::format(", pre: Prerelease({})", debug_quoted(v.pre));
  if (!v.build.empty()) out += fmt::format(", build: BuildMetadata({})", debug_quoted(v.build));
  return out + " }";
}

std::string render_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_quoted(items[i]);
  }
  return out + "]";
}

// An absent text gives a bare None and an empty one a quoted Some, so the two stay distinct.
std::string render_optional(const std::optional<std::string>& text) {
  return text ? fmt::format("Some({})", debug_quoted(*text)) : "None";
}

struct Renderer {
  std::string operator()(const problem::DuplicateSelection& p) const {
    return fmt::format("DuplicateSelection {{ id: {} }}", debug_quoted(p.id));
  }
  std::string operator()(const problem::Missing& p) const {
    return fmt::format("Missing {{ id: {}, version: {} }}", debug_quoted(p.id), render_version(p.version));
  }
  std::string operator()(const problem::Incompatible& p) const {
    return fmt::format("Incompatible {{ id: {}, reason: {} }}", debug_quoted(p.id), debug_quoted(p.reason));
  }
  std::string operator()(const problem::UnsupportedAbi& p) const {
    return fmt::format("UnsupportedAbi {{ id: {}, abi_major: {} }}", debug_quoted(p.id), p.abi_major);
  }
  std::string operator()(const problem::Dependency& p) const {
    // The label is `requires`, while the member needs its trailing underscore because `requires`
    // is a C++20 keyword.
    return fmt::format("Dependency {{ id: {}, requires: {}, reason: {} }}", debug_quoted(p.id),
                       debug_quoted(p.requires_), debug_quoted(p.reason));
  }
  std::string operator()(const problem::Conflict& p) const {
    return fmt::format("Conflict {{ id: {}, with: {}, reason: {} }}", debug_quoted(p.id), debug_quoted(p.with),
                       render_optional(p.reason));
  }
  std::string operator()(const problem::Cycle& p) const {
    return fmt::format("Cycle {{ ids: {} }}", render_list(p.ids));
  }
  std::string operator()(const problem::FileCollision& p) const {
    return fmt::format("FileCollision {{ path: {}, ids: {} }}", debug_quoted(p.path), render_list(p.ids));
  }
};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  // The separator depends on the text so far, not on the position: "a", "b" gives "a, b", while an
  // empty first item leaves no leading comma.
  for (const std::string& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

struct Sentence {
  std::string operator()(const problem::DuplicateSelection& p) const {
    return fmt::format("{} is selected more than once", p.id);
  }
  std::string operator()(const problem::Missing& p) const {
    return fmt::format("{} {} is not installed", p.id, p.version.to_string());
  }
  std::string operator()(const problem::Incompatible& p) const {
    return fmt::format("{} cannot be used: {}", p.id, p.reason);
  }
  std::string operator()(const problem::UnsupportedAbi& p) const {
    return fmt::format("{} is built for host ABI {}, which this host does not load", p.id, p.abi_major);
  }
  std::string operator()(const problem::Dependency& p) const {
    return fmt::format("{} requires {}: {}", p.id, p.requires_, p.reason);
  }
  std::string operator()(const problem::Conflict& p) const {
    // Without a reason the sentence ends at the second id, so no colon is left dangling.
    return p.reason ? fmt::format("{} conflicts with {}: {}", p.id, p.with, *p.reason)
                    : fmt::format("{} conflicts with {}", p.id, p.with);
  }
  std::string operator()(const problem::Cycle& p) const {
    return fmt::format("{} cannot all be ordered: their load-order rules form a cycle", joined(p.ids));
  }
  std::string operator()(const problem::FileCollision& p) const {
    return fmt::format("{} each bring a different {}, and only one file of that name can load", joined(p.ids), p.path);
  }
};

}  // namespace

std::string describe(const PlanProblem& problem) { return std::visit(Sentence{}, problem); }

std::string render(const PlanProblem& problem) { return std::visit(Renderer{}, problem); }

std::vector<std::string> problem_texts(std::span<const PlanProblem> problems) {
  std::vector<std::string> out;
  out.reserve(problems.size());
  // Uses the quoted form, not the sentence, and keeps one text per problem, so indexes match the
  // input.
  for (const PlanProblem& p : problems) out.push_back(render(p));
  return out;
}

}  // namespace kelm::plugin::planner
