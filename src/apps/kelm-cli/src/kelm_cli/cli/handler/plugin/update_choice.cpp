/*
 * Changes one plug-in's choice in one playset and writes the selections file back, all under one
 * lock. The lock has to come before the load: a file read earlier could miss what another run
 * saves in between, and saving would then undo it. The decision is made on the playset's own set
 * of choices, which is put back and saved only when it succeeds, so a refused request writes
 * nothing.
 */
#include "kelm_cli/cli/handler/plugin/update_choice.h"

#include <fmt/format.h>

#include <system_error>

#include "kelm/platform/fs/lock.h"
#include "kelm/plugin/selection/selections.h"

namespace kelm_cli::cli::handler::plugin {
namespace {

namespace pfs = kelm::platform::fs;
using kelm::platform::fs::IoError;
using kelm::platform::semver::Version;
using kelm::plugin::selection::Choice;
using kelm::plugin::selection::PlaysetSelections;

// The new choice of the request's plug-in in `choices`, changed in place; returns its version.
std::expected<Version, IoError> decide(PlaysetSelections& choices, const ChoiceRequest& request) {
  // Usable to the end of the function, since the only insertion happens when nothing was found
  // here.
  const auto existing = choices.plugins.find(request.id);
  // Disabling what the playset already lists keeps its pin, installed or not.
  if (!request.enable && !request.version && existing != choices.plugins.end()) {
    existing->second.enabled = false;
    return existing->second.version;
  }
  // request.installed is null by default and is dereferenced from here on, so callers must set it
  // for every request that gets past the disabling case above.
  const auto installed = request.installed->find(request.id);
  if (installed == request.installed->end())
    return std::unexpected(IoError::other(fmt::format("no plugin with id {} is installed", request.id)));
  const auto& versions = installed->second;
  Version candidate;
  // A requested version comes first, then the current pin if it is still installed, then the last
  // version in the catalogue's order. With 1.1.0 and 1.3.0 installed, a pin on 1.2.0 moves to
  // 1.3.0, while a pin on 1.1.0 stays.
  if (request.version) {
    candidate = *request.version;
  } else if (existing != choices.plugins.end() && versions.contains(existing->second.version)) {
    candidate = existing->second.version;
  } else if (!versions.empty()) {
    candidate = versions.rbegin()->first;
  } else {
    return std::unexpected(IoError::other(fmt::format("no installed version of {} to pin", request.id)));
  }
  // Only a requested version can fail here, as the other two were taken from the installed ones.
  if (!versions.contains(candidate))
    return std::unexpected(IoError::other(fmt::format("{} {} is not installed", request.id, candidate.to_string())));
  if (existing != choices.plugins.end()) {
    // Changing the two fields in place leaves the rest of the existing choice as it was.
    existing->second.version = candidate;
    existing->second.enabled = request.enable;
  } else {
    choices.plugins.emplace(request.id, Choice{candidate, request.enable, {}});
  }
  return candidate;
}

}  // namespace

std::expected<Version, IoError> update_choice(const std::filesystem::path& selections_path,
                                              const ChoiceRequest& request) {
  const std::filesystem::path parent = selections_path.parent_path();
  // A bare file name has an empty parent, which cannot be created or joined usefully, so the
  // current directory stands in.
  const std::filesystem::path dir = parent.empty() ? std::filesystem::path(".") : parent;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(IoError::os(pfs::fs_error(pfs::FsOp::Create, dir, ec.value())));
  const std::filesystem::path name = selections_path.filename();
  // A path that ends in a slash has an empty file name.
  if (name.empty() || name == "..") return std::unexpected(IoError::other("selections need a file name"));

  std::filesystem::path lock_name = name;
  // Appends to the name rather than replacing its extension: "choices.json" is locked through
  // "choices.json.lock".
  lock_name += ".lock";
  auto lock = pfs::FileLock::acquire(dir / lock_name, pfs::LockMode::Exclusive);
  if (!lock) return std::unexpected(IoError::os(std::move(lock).error()));

  auto selections = kelm::plugin::selection::Selections::load(selections_path);
  if (!selections) return std::unexpected(std::move(selections).error());
  PlaysetSelections choices = selections->for_playset(request.playset);
  auto version = decide(choices, request);
  if (!version) return version;
  selections->set_playset(request.playset, std::move(choices));
  if (auto saved = selections->save(selections_path); !saved) return std::unexpected(std::move(saved).error());
  return version;
}

}  // namespace kelm_cli::cli::handler::plugin
