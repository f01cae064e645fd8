/*
 * Puts one graph's texts on disk. The three public graph writers differ only in the file stem and
 * in the JSON function they wrap in a lambda, and all pass through one template that makes the
 * directory, writes the JSON if asked for and then the DOT. The DOT text arrives finished from the
 * caller, and the first failure ends the sequence with its message.
 */
#include "kelm/graph/export/graph_files.h"

#include <fcntl.h>

#include <cerrno>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "kelm/graph/export/graph_json.h"
#include "kelm/platform/fs/file.h"

namespace kelm::graph::export_ {
namespace {

// The JSON text is made lazily: a DOT-only export never serialises the graph.
template <typename JsonText>
std::expected<void, std::string> write_graph_files(const std::filesystem::path& directory, std::string_view stem,
                                                   JsonText&& json_text, const std::string& dot, GraphFormat format) {
  std::error_code ec;
  // An existing directory is no error here, so several graphs can be written into the same one.
  std::filesystem::create_directories(directory, ec);
  if (ec) return std::unexpected(platform::fs::fs_error(platform::fs::FsOp::Create, directory, ec.value()).display());
  // With Both and the stem "calls" this writes calls.json and then calls.dot. If serialising or
  // writing the JSON fails, the DOT file is not attempted.
  if (format != GraphFormat::Dot) {
    const auto json = json_text();
    if (!json) return std::unexpected(json.error());
    if (auto written = write_text_file(directory / fmt::format("{}.json", stem), *json); !written) return written;
  }
  if (format != GraphFormat::Json) return write_text_file(directory / fmt::format("{}.dot", stem), dot);
  return {};
}

}  // namespace

std::expected<void, std::string> write_text_file(const std::filesystem::path& path, std::string_view text) {
  // O_TRUNC empties an existing file before the new bytes arrive, so a failed write leaves a short
  // file, not the old content.
  const platform::fs::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // errno has to be read straight after the open, before another call can overwrite it.
  if (!fd.valid()) return std::unexpected(platform::fs::fs_error(platform::fs::FsOp::Open, path, errno).display());
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = platform::fs::write_all(fd, bytes, path); !written)
    return std::unexpected(written.error().display());
  return {};
}

// The stem is a parameter here, while the other two graphs have fixed stems, so call graphs with
// different stems can share a directory.
std::expected<void, std::string> write_call_graph(const std::filesystem::path& directory, std::string_view stem,
                                                  const CallGraph& graph, const std::string& dot, GraphFormat format) {
  return write_graph_files(directory, stem, [&] { return call_graph_json(graph); }, dot, format);
}

std::expected<void, std::string> write_mod_dependency_graph(const std::filesystem::path& directory,
                                                            const ModDependencyGraph& graph, const std::string& dot,
                                                            GraphFormat format) {
  return write_graph_files(directory, kModDependencyGraphStem, [&] { return mod_dependency_graph_json(graph); }, dot,
                           format);
}

std::expected<void, std::string> write_definition_dependency_graph(const std::filesystem::path& directory,
                                                                   const DefinitionDependencyGraph& graph,
                                                                   const std::string& dot, GraphFormat format) {
  return write_graph_files(directory, kDefinitionDependencyGraphStem,
                           [&] { return definition_dependency_graph_json(graph); }, dot, format);
}

}  // namespace kelm::graph::export_
