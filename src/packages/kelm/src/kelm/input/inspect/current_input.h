#pragma once
// "The current EU4 input" without any command-line input: the installed game, the launcher's
// playset, the Workshop items it names and the matching base data, inspected without changing
// anything, with readiness, issues with stable ids, and a recovery that leaves broken mods out.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kelm/input/base_game_data.h"
#include "kelm/input/config/config.h"
#include "kelm/input/request/input_request.h"
#include "kelm/playset/playset.h"

namespace kelm::input::inspect {

enum class InputReadiness { Ready, ReadyWithOmissions, Blocked };
enum class BaseDataState { Ready, Missing, Stale };

struct InstalledGameInspection {
  std::string name = "Europa Universalis IV";
  std::optional<std::string> version;
  std::optional<std::filesystem::path> install_path;
};

struct BaseDataInspection {
  BaseDataState state = BaseDataState::Missing;
  std::optional<std::string> version;
  std::string detail;
};

struct DetectedPlaysetMod {
  std::string id;
  std::string name;
  std::uint64_t position = 0;  // from 1
  bool enabled = true;
  std::optional<std::string> workshop_id;
  std::optional<std::string> workshop_manifest_id;
  std::optional<std::string> version;
  std::vector<std::string> declared_dependencies;
  std::optional<std::filesystem::path> descriptor_path;
  std::optional<std::string> source_error;  // none for a usable mod
};

struct DetectedPlayset {
  std::string name = "Current EU4 playset";
  std::filesystem::path source_path;
  std::vector<DetectedPlaysetMod> mods;
};

struct OmittedPlaysetMod {
  std::string id;
  std::string name;
  std::uint64_t position = 0;
  std::string reason;
  friend bool operator==(const OmittedPlaysetMod&, const OmittedPlaysetMod&) = default;
};

struct AvailableInputRecovery {
  std::uint64_t source_mod_count = 0;
  std::vector<OmittedPlaysetMod> omitted_mods;
  std::uint64_t included_mod_count = 0;
};

struct InputReadinessIssue {
  std::string id;
  std::string title;
  std::string detail;
  std::optional<std::string> action;
};

// What analysis of the current input needs; exists once the game and its version are known.
struct PreparedCurrentInput {
  struct Entry {
    playset::PlaysetMod mod;  // with the item's directory and install identity when usable
    std::string id;
    std::string name;
    std::uint64_t position = 0;
    std::optional<std::string> source_error;
  };
  config::Config config;
  std::filesystem::path game_root;
  std::filesystem::path playset_path;
  std::vector<Entry> entries;
  std::optional<InstalledBaseSnapshotIdentity> base_identity;
};

struct PreparedAnalysisInput {
  request::InputRequest request;
  std::optional<std::vector<OmittedPlaysetMod>> omitted;  // absent when empty
};

struct CurrentEu4Input {
  InputReadiness readiness = InputReadiness::Blocked;
  InstalledGameInspection game;
  BaseDataInspection base_data;
  std::optional<DetectedPlayset> playset;
  std::vector<InputReadinessIssue> issues;
  std::optional<AvailableInputRecovery> recovery;
  std::optional<PreparedCurrentInput> prepared;  // never serialised

  // The request for analysis with the excluded positions left out, or why there is none.
  std::expected<PreparedAnalysisInput, std::string> prepare_excluding(const std::set<std::uint64_t>& excluded,
                                                                      bool use_base_data) &&;
};

// Never fails: every problem becomes an issue. Reads only.
CurrentEu4Input inspect_current_eu4_input(const BaseGameData& base_data = default_base_game_data());

// The names under which reports write the enumerations: "ready", "ready_with_omissions",
// "blocked"; "ready", "missing", "stale".
std::string_view readiness_name(InputReadiness readiness);
std::string_view base_data_state_name(BaseDataState state);

// The JSON form printed by `input inspect`, keys in order, two-space indentation. Fails with
// "path contains invalid UTF-8 characters" when a path (or a text quoting one) is not UTF-8.
std::expected<std::string, std::string> current_input_json(const CurrentEu4Input& input);

}  // namespace kelm::input::inspect
