#pragma once
// The project file `kelm.toml`: reading one named file, or finding and combining the files
// around an input, each checked before use.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kelm/platform/toml/toml_error.h"
#include "kelm/project/raw_project.h"

namespace kelm::project {

class KelmConfigLoadError {
 public:
  enum class Kind { Read, Parse };

  // `reason` is the operating system's text for a read failure.
  static KelmConfigLoadError read(std::filesystem::path path, std::string reason);
  static KelmConfigLoadError parse(std::filesystem::path path, platform::toml::TomlError source);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  // The TOML reader's error, or a checker's message without position, for Parse.
  const platform::toml::TomlError& parse_source() const { return parse_source_; }

  // "failed to read kelm config {}: {}" or "failed to parse kelm config {}: {}".
  std::string display() const;

 private:
  KelmConfigLoadError(Kind kind, std::filesystem::path path) : kind_(kind), path_(std::move(path)) {}
  Kind kind_;
  std::filesystem::path path_;
  std::string read_reason_;
  platform::toml::TomlError parse_source_;
};

struct ProjectLoad;

struct Project {
  std::optional<ProjectConfig> project;
  std::vector<DepOverride> overrides;
  std::vector<ResolutionEntry> resolutions;  // every relative use_file made absolute
  std::optional<EmitConfig> emit;
  cultures::CultureConfig cultures;
  gui::GuiConfig gui;
  std::vector<repairs::SourceRepairEntry> repairs;

  // Reads and checks one file; blank text gives the empty project.
  static std::expected<Project, KelmConfigLoadError> load_from_path(const std::filesystem::path& path);

  // Combines every project file found around the input: the current directory's, the input
  // directory's, then the home configuration's; each file is read once.
  static std::expected<ProjectLoad, KelmConfigLoadError> try_load(const std::filesystem::path& input_dir);

  friend bool operator==(const Project&, const Project&) = default;
};

// A file that took part in a combined project.
struct ProjectFileUse {
  std::filesystem::path path;  // absolute
  // Its `use_file` values that lie outside the file's directory.
  std::vector<std::filesystem::path> outside_use_files;
};

struct ProjectLoad {
  Project project;
  std::vector<ProjectFileUse> files;
};

// The lines the analysing commands print on standard error before they start, so that a
// project file picked up from the surroundings never changes a run unseen.
std::vector<std::string> project_file_notes(const ProjectLoad& load);

}  // namespace kelm::project
