/*
 * Turns a list of nodes, each with an id, parents and a script text, into the dependency graph and
 * the parsed files that the merge code takes. Both builders must get the same node list, so that
 * graph ids and file keys agree.
 */
#pragma once
// Small dependency graphs of mods that each ship one script file, for the DAG merge tests.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelm/game/eu4/script/parsed_script_file.h"
#include "merge/address_patch/script_fixture.h"
#include "kelm/merge/planning/dag/path_dag.h"

namespace kelm::merge::address_patch::testing {

struct DagNode {
  std::string id;
  // Ids of the mods this one depends on; empty for a root.
  std::vector<std::string> parents;
  std::string text;  // the mod's file
};

// Precedence is the position in `nodes`.
inline planning::dag::PathDag path_dag(const std::string& path, const std::vector<DagNode>& nodes) {
  planning::dag::PathDag dag;
  dag.path = path;
  std::uint64_t position = 0;
  for (const DagNode& node : nodes) {
    dag.nodes.push_back(node.id);
    dag.node_set.insert(node.id);
    // Roots get no entry in the parents map, not an empty one.
    if (!node.parents.empty()) dag.parents[node.id] = node.parents;
    dag.precedence[node.id] = position++;
  }
  return dag;
}

// Fills in identity, path and statements; the remaining fields keep their defaults, so a test that
// needs a module name sets it afterwards.
inline game::eu4::script::ParsedScriptFile parsed_file(const std::string& mod_id, const std::string& path,
                                                       const std::string& text) {
  game::eu4::script::ParsedScriptFile file;
  file.mod_id = mod_id;
  file.relative_path = path;
  file.ast.path = path;
  file.ast.statements = parse_statements(text);
  return file;
}

inline std::unordered_map<std::string, game::eu4::script::ParsedScriptFile> parsed_files(
    const std::string& path, const std::vector<DagNode>& nodes) {
  std::unordered_map<std::string, game::eu4::script::ParsedScriptFile> files;
  // emplace keeps the first file if an id occurs twice, so ids must be unique within a graph.
  for (const DagNode& node : nodes) files.emplace(node.id, parsed_file(node.id, path, node.text));
  return files;
}

}  // namespace kelm::merge::address_patch::testing
