/*
 * Loads one project file, or finds up to three and folds them into one project. A single file
 * passes through reading, a UTF-8 check, the TOML reader and the table checks before its relative
 * use_file paths are made absolute. The combined load appends lists in candidate order, lets later
 * files replace single values, and checks the growing gui, culture and repair lists again after
 * each file. The first failure ends the load, and its error names the file being handled.
 */
#include "kelm/project/project.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "kelm/platform/dirs/dirs.h"
#include "kelm/platform/fs/file.h"
#include "kelm/project/resolution/resolution_map.h"
#include "kelm/util/utf8_validate.h"
#include "kelm/util/white_space.h"

namespace kelm::project {
namespace {

namespace fs = std::filesystem;
using Error = KelmConfigLoadError;

std::string lossy(const fs::path& path) { return util::to_lossy_utf8(path.native()); }

// Takes an errno value; on Linux code 2 gives "No such file or directory (os error 2)".
std::string os_text(int code) { return std::error_code(code, std::generic_category()).message() + fmt::format(" (os error {})", code); }

std::expected<void, Error> check(const fs::path& path, std::expected<void, std::string> verdict) {
  if (verdict) return {};
  return std::unexpected(Error::parse(path, platform::toml::TomlError(std::move(verdict).error())));
}

// Runs the load-time checks in their fixed order.
std::expected<void, Error> check_raw(const fs::path& path, const RawProject& raw) {
  // The map is built only to learn whether the entries are acceptable, then dropped.
  if (auto map = ResolutionMap::from_entries(raw.resolutions); !map)
    return std::unexpected(Error::parse(path, platform::toml::TomlError(std::move(map).error())));
  if (auto ok = check(path, raw.cultures.validate()); !ok) return ok;
  if (auto ok = check(path, raw.gui.validate()); !ok) return ok;
  return check(path, repairs::validate_repairs(raw.repairs));
}

// The file named the same way twice (links, "." and relative spellings) compares equal.
fs::path identity_of(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  // weakly_canonical resolves the part of the path that exists and keeps the rest, so a file that
  // is missing still gets an identity.
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

// Compares whole components rather than text, so /a/bc is not within /a/b, while /a/b/c is. A
// directory counts as within itself.
bool is_within(const fs::path& path, const fs::path& dir) {
  const fs::path p = identity_of(path);
  const fs::path d = identity_of(dir);
  auto pi = p.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++pi) {
    if (di->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *di) return false;
  }
  return true;
}

template <typename T>
void append(std::vector<T>& to, std::vector<T>& from) {
  // Existing entries stay in front; the strings and vectors of `from` are moved out, so its
  // elements must not be read afterwards.
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

KelmConfigLoadError KelmConfigLoadError::read(fs::path path, std::string reason) {
  KelmConfigLoadError error(Kind::Read, std::move(path));
  error.read_reason_ = std::move(reason);
  return error;
}

KelmConfigLoadError KelmConfigLoadError::parse(fs::path path, platform::toml::TomlError source) {
  KelmConfigLoadError error(Kind::Parse, std::move(path));
  error.parse_source_ = std::move(source);
  return error;
}

std::string KelmConfigLoadError::display() const {
  if (kind_ == Kind::Read) return fmt::format("failed to read kelm config {}: {}", lossy(path_), read_reason_);
  return fmt::format("failed to parse kelm config {}: {}", lossy(path_), parse_source_.display());
}

std::expected<Project, KelmConfigLoadError> Project::load_from_path(const fs::path& path) {
  auto text = platform::fs::read_file_text(path);
  if (!text) {
    // The file layer's own code for a non-regular file is turned into EISDIR, because os_text
    // expects an errno value.
    const int code = text.error().code == platform::fs::kNotRegularFile ? EISDIR : text.error().code;
    return std::unexpected(Error::read(path, os_text(code)));
  }
  // Checked before the TOML reader so that bad bytes are a read failure, not a syntax error.
  if (!util::is_valid_utf8(*text)) return std::unexpected(Error::read(path, "stream did not contain valid UTF-8"));
  // Blank text returns before the TOML reader and the checks run.
  if (util::trim_unicode_white_space(*text).empty()) return Project{};

  auto raw = read_raw_project(*text);
  if (!raw) return std::unexpected(Error::parse(path, std::move(raw).error()));
  // The checks see each use_file as the file wrote it, since paths are rewritten only below.
  if (auto ok = check_raw(path, *raw); !ok) return std::unexpected(std::move(ok).error());

  // use_file is relative to the project file, wherever the program runs.
  const bool has_relative = std::any_of(raw->resolutions.begin(), raw->resolutions.end(),
                                        [](const ResolutionEntry& e) { return e.use_file && e.use_file->is_relative(); });
  // The absolute path is worked out only when an entry needs it, so a file without a relative
  // use_file does not fail on an unavailable current directory.
  if (has_relative) {
    if (path.empty()) return std::unexpected(Error::read(path, "cannot make an empty path absolute"));
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::unexpected(Error::read(path, os_text(ec.value())));
    // With the project file at /p/kelm.toml, a use_file of fix/a.txt becomes /p/fix/a.txt.
    const fs::path base = absolute.parent_path();
    for (ResolutionEntry& e : raw->resolutions)
      if (e.use_file && e.use_file->is_relative()) e.use_file = base / *e.use_file;
  }
  // Aggregate initialisation goes by position, so this order must follow the field order of
  // Project.
  return Project{std::move(raw->project), std::move(raw->overrides), std::move(raw->resolutions), std::move(raw->emit),
                 std::move(raw->cultures), std::move(raw->gui),       std::move(raw->repairs)};
}

std::expected<ProjectLoad, KelmConfigLoadError> Project::try_load(const fs::path& input_dir) {
  std::vector<fs::path> candidates;
  std::error_code ec;
  // The order of the candidates sets the precedence of single values: the last file that gives one
  // wins. A current directory that cannot be determined is left out rather than reported.
  if (const fs::path cwd = fs::current_path(ec); !ec) candidates.push_back(cwd / "kelm.toml");
  candidates.push_back(input_dir / "kelm.toml");
  if (const auto home = platform::dirs::home_dir()) candidates.push_back(*home / ".config" / "kelm" / "kelm.toml");

  std::vector<fs::path> seen;
  ProjectLoad load;
  Project& acc = load.project;
  for (const fs::path& candidate : candidates) {
    const fs::path identity = identity_of(candidate);
    // When the input directory is also the current directory, both candidates name one file.
    // Reading it twice would make its own gui overrides fail as given twice.
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(identity);
    // A candidate that does not exist or is not a regular file is passed over; one that exists but
    // fails to load stops everything.
    if (!fs::is_regular_file(candidate, ec)) continue;

    auto loaded = load_from_path(candidate);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    Project& p = *loaded;

    ProjectFileUse use{fs::absolute(candidate, ec), {}};
    // load_from_path has already made these paths absolute, so they can be compared with the
    // file's directory. Outside paths are recorded for the notes, not refused.
    for (const ResolutionEntry& e : p.resolutions)
      if (e.use_file && !is_within(*e.use_file, use.path.parent_path())) use.outside_use_files.push_back(*e.use_file);
    load.files.push_back(std::move(use));

    append(acc.overrides, p.overrides);
    append(acc.resolutions, p.resolutions);
    append(acc.cultures.renames, p.cultures.renames);
    append(acc.cultures.repairs, p.cultures.repairs);
    append(acc.cultures.parameters, p.cultures.parameters);
    if (p.gui.mode) acc.gui.mode = p.gui.mode;
    append(acc.gui.text, p.gui.text);
    append(acc.gui.visibility, p.gui.visibility);
    // Each file passed this check alone, but two files may override the same key. The combined
    // check finds that and names the file just added.
    if (auto ok = check(candidate, acc.gui.validate()); !ok) return std::unexpected(std::move(ok).error());
    if (auto ok = check(candidate, acc.cultures.validate()); !ok) return std::unexpected(std::move(ok).error());
    append(acc.repairs, p.repairs);
    if (auto ok = check(candidate, repairs::validate_repairs(acc.repairs)); !ok)
      return std::unexpected(std::move(ok).error());
    // The whole table is replaced, not merged field by field: a later file that sets only game
    // also drops the mods of an earlier one.
    if (p.project) acc.project = std::move(p.project);
    if (p.emit) acc.emit = std::move(p.emit);
  }
  return load;
}

std::vector<std::string> project_file_notes(const ProjectLoad& load) {
  std::vector<std::string> lines;
  for (const ProjectFileUse& file : load.files) {
    lines.push_back(fmt::format("[kelm] using project file {}", lossy(file.path)));
    for (const fs::path& use : file.outside_use_files)
      lines.push_back(fmt::format("[kelm] {}: use_file {} is outside the project directory", lossy(file.path), lossy(use)));
  }
  return lines;
}

}  // namespace kelm::project
