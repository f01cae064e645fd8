/*
 * Turns short script texts into the inputs of a tree join, so that a test can state a base and its
 * revisions as strings. A request stamps its one path on every text it parses, and `inputs` then
 * lends out pointers into that request. `plain_policy` is built for kPlainPath, so it matches a
 * request only when the path is left at its default.
 */
#pragma once
// Merge requests of tree joins built from short script texts.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "merge/kernel/table_tree_policy.h"
#include "kelm/merge/structured/policy/content_family_merge_policy.h"
#include "kelm/merge/structured/tree_kernel/tree_join.h"
#include "kelm/model/game_path/game_path.h"

namespace kelm::merge::structured::tree_kernel::testing {

// A path under "common" that no content family claims: the default policies, no summing rules.
inline constexpr std::string_view kPlainPath = "common/kelm_test/things.txt";

inline FileStatements script(std::string_view text, std::string_view path = kPlainPath) {
  FileStatements file = kernel::testing::parse_script(text);
  file.path = std::string(path);
  return file;
}

// Revisions labelled mod1, mod2, … with precedences 10, 20, ….
inline TreeMergeRequest request(std::string_view base, const std::vector<std::string_view>& revisions,
                                std::string_view path = kPlainPath) {
  // The parsed path is dereferenced unchecked, so `path` must be a valid game path.
  TreeMergeRequest r{*model::game_path::GamePathBuf::parse(path), script(base, path).statements, {}};
  for (std::size_t i = 0; i < revisions.size(); ++i)
    r.revisions.push_back({"mod" + std::to_string(i + 1), script(revisions[i], path), 10 * (i + 1)});
  return r;
}

// The pointers lead into `request.revisions`, so the request must outlive them and gain no
// revisions meanwhile.
inline std::vector<const FileStatements*> inputs(const TreeMergeRequest& request) {
  std::vector<const FileStatements*> out;
  for (const TreeMergeRevision& r : request.revisions) out.push_back(&r.input);
  return out;
}

inline const policy::ContentFamilyMergePolicy& plain_policy() {
  static const policy::ContentFamilyMergePolicy policy(policy::family_merge_policies(kPlainPath));
  return policy;
}

inline std::vector<std::string> keys_of(const std::vector<game::eu4::script::parser::AstStatement>& statements) {
  std::vector<std::string> out;
  // The "#" keeps a comment's text from being mistaken for a key.
  for (const auto& s : statements) out.emplace_back(s.is_comment() ? "#" + std::string(s.text()) : std::string(s.key()));
  return out;
}

}  // namespace kelm::merge::structured::tree_kernel::testing
