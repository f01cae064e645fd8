#pragma once
// Writing a runtime graph as "{stem}.json" and/or "{stem}.dot" into one directory. The files are
// created or truncated and written directly; the directory is created with its parents. A failure
// leaves the files written before it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kelm/graph/export/runtime_graphs.h"

namespace kelm::graph::export_ {

// Json writes the JSON file only, Dot the DOT file only, Both the JSON file first.
enum class GraphFormat : std::uint8_t { Json, Dot, Both };

// Creates or truncates `path` and writes `text` in one call, without a temporary file.
std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text);

inline constexpr std::string_view kCallGraphStem = "calls";
inline constexpr std::string_view kModDependencyGraphStem = "mod-deps";
inline constexpr std::string_view kDefinitionDependencyGraphStem = "definition-deps";

std::expected<void, std::string> write_call_graph(const std::filesystem::path& directory, std::string_view stem,
                                                  const CallGraph& graph, const std::string& dot, GraphFormat format);
std::expected<void, std::string> write_mod_dependency_graph(const std::filesystem::path& directory,
                                                            const ModDependencyGraph& graph, const std::string& dot,
                                                            GraphFormat format);
std::expected<void, std::string> write_definition_dependency_graph(const std::filesystem::path& directory,
                                                                   const DefinitionDependencyGraph& graph,
                                                                   const std::string& dot, GraphFormat format);

}  // namespace kelm::graph::export_
