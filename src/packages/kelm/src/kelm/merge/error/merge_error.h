#pragma once
// The one error of merge analysis, commit and their stages, with the exact texts the merge
// command prints and a debug form that shows every field.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kelm/platform/fs/io_error.h"

namespace kelm::merge::error {

// What a parse or validation error is about.
struct MergeErrorSubject {
  enum class Kind : std::uint8_t { Game, Host, Named };
  Kind kind = Kind::Named;
  std::string text;             // Game: the slash-separated game path; Named: the name
  std::filesystem::path host;   // Host: the path on disk

  static MergeErrorSubject game(std::string path) { return {Kind::Game, std::move(path), {}}; }
  static MergeErrorSubject host_path(std::filesystem::path path) { return {Kind::Host, {}, std::move(path)}; }
  static MergeErrorSubject named(std::string name) { return {Kind::Named, std::move(name), {}}; }

  // A game path or name unchanged; a disk path as the platform shows it.
  std::string display() const;
  // Game("…"), Host("…") or Named("…").
  std::string debug() const;
};

struct MergeError {
  // The order is the order of the debug names.
  enum class Kind : std::uint8_t {
    Cancelled,
    ReplacementAuthorizationRequired,
    ReplacementTargetChanged,
    AnalyzedArtifactChanged,
    AnalyzedOutputChanged,
    InputResolve,
    Parse,
    Validation,
    Io,
  };

  Kind kind = Kind::Cancelled;
  std::filesystem::path path;                 // the three path variants and InputResolve
  std::string message;                        // InputResolve, Parse, Validation
  std::optional<MergeErrorSubject> subject;   // Parse, Validation
  std::optional<platform::fs::IoError> io;    // Io

  static MergeError cancelled() { return {}; }
  static MergeError replacement_authorization_required(std::filesystem::path output) {
    return {.kind = Kind::ReplacementAuthorizationRequired, .path = std::move(output)};
  }
  static MergeError replacement_target_changed(std::filesystem::path output) {
    return {.kind = Kind::ReplacementTargetChanged, .path = std::move(output)};
  }
  static MergeError analyzed_artifact_changed() { return {.kind = Kind::AnalyzedArtifactChanged}; }
  static MergeError analyzed_output_changed(std::filesystem::path file) {
    return {.kind = Kind::AnalyzedOutputChanged, .path = std::move(file)};
  }
  static MergeError input_resolve(std::filesystem::path where, std::string message) {
    return {.kind = Kind::InputResolve, .path = std::move(where), .message = std::move(message)};
  }
  static MergeError parse(std::optional<MergeErrorSubject> subject, std::string message) {
    return {.kind = Kind::Parse, .message = std::move(message), .subject = std::move(subject)};
  }
  static MergeError validation(std::optional<MergeErrorSubject> subject, std::string message) {
    return {.kind = Kind::Validation, .message = std::move(message), .subject = std::move(subject)};
  }
  static MergeError from_io(platform::fs::IoError error) { return {.kind = Kind::Io, .io = std::move(error)}; }
  static MergeError from_fs(platform::fs::FsError error) { return from_io(platform::fs::IoError::os(std::move(error))); }

  // Lower case, no final period; InputResolve shows its message only.
  std::string display() const;
  // The variant's name with its fields, e.g. Parse { subject: None, message: "…" }.
  std::string debug() const;
};

}  // namespace kelm::merge::error
