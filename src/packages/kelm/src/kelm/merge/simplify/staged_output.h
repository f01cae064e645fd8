#pragma once
// The output directory of simplify is replaced whole or not at all, and only when it is safe to
// replace: missing, empty, or an earlier simplify output (which carries a marker file at its
// root). The new copy is built in a staging directory beside it and then takes its place.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "kelm/platform/process/leftovers.h"

namespace kelm::merge::simplify {

// Written at the root of every simplify output; what makes it replaceable later.
inline constexpr const char* kSimplifyMarkerFile = ".kelm-simplify";

enum class OutputState { Missing, Empty, Marked };

// What is at `out` now, without following a link there; an error text for anything simplify may
// not replace (a non-empty unmarked directory, a file, a link).
std::expected<OutputState, std::string> inspect_simplify_output(const std::filesystem::path& out);

class StagedOutput {
 public:
  // Creates `out`'s missing parents and a fresh staging directory beside it.
  static std::expected<StagedOutput, std::string> create(const std::filesystem::path& out);
  StagedOutput(StagedOutput&& other) noexcept;
  StagedOutput& operator=(StagedOutput&&) = delete;
  // Removes the staging directory unless it was committed.
  ~StagedOutput();

  const std::filesystem::path& root() const { return staging_; }

  // Writes the marker into the staging directory and puts it in `out`'s place (`out` is
  // inspected again first); the tree it displaces is removed without following links. On
  // failure `out` is as it was.
  std::expected<void, std::string> commit();

 private:
  StagedOutput(std::filesystem::path out, std::filesystem::path staging)
      : out_(std::move(out)), staging_(std::move(staging)), leftover_(staging_) {}

  std::filesystem::path out_;
  std::filesystem::path staging_;  // empty once committed or moved from
  platform::process::Leftover leftover_;  // the staging directory, removed should an interrupt end the process
};

}  // namespace kelm::merge::simplify
