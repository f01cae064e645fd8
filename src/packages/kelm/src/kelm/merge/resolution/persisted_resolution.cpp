/*
 * Turns an answer into a small TOML block and appends it to the project file, leaving the text
 * already there as it was. The `persist_` functions build an entry, render it under its comment
 * and hand it to `append_block`, while the `_text` functions stop at the rendered text.
 * `append_block` follows a link, takes the lock, reads, checks that the file parses and replaces
 * it atomically. That order matters: reading before the lock is held could lose an entry that
 * another writer adds in between.
 */
#include "kelm/merge/resolution/persisted_resolution.h"

#include <fmt/format.h>
#include <fmt/std.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kelm/platform/fs/atomic_write.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/fs/lock.h"
#include "kelm/platform/toml/binder.h"
#include "kelm/platform/toml/writer.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::merge::resolution::persisted_resolution {
namespace {

namespace fs = std::filesystem;
namespace toml = platform::toml;
using Entry = toml::Table;

// The stored path must not depend on the directory a later run starts in, so a relative path is
// joined to the current one. The file need not exist. TOML text has to be UTF-8, hence the check
// on the result.
std::expected<std::string, std::string> absolute_path_text(const std::string& path) {
  if (path.empty()) return std::unexpected(std::string("use_file path is empty and cannot be made absolute"));
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) return std::unexpected(fmt::format("cannot make {} absolute: {}", path, ec.message()));
  std::string text = absolute.native();
  if (!util::is_valid_utf8(text))
    return std::unexpected(fmt::format("use_file {} is not valid UTF-8 and cannot be written to a kelm config",
                                       absolute.string()));
  return text;
}

// The entry's keys, or nothing for an answer that is not kept.
std::expected<std::optional<Entry>, std::string> entry_for(std::string_view file, std::string_view conflict_id,
                                                           const conflict_view::ConflictResolution& answer) {
  if (const auto* prefer = std::get_if<conflict_view::PreferCandidate>(&answer)) {
    // A candidate's number has a meaning just within one conflict's list, so it cannot be kept for
    // a whole file.
    if (conflict_id.empty()) return std::unexpected(std::string("a chosen candidate is kept only for one conflict id"));
    // Stored from 1, as the prompt shows it: index 0 is written as 1.
    return Entry{{"conflict_id", std::string(conflict_id)}, {"prefer_candidate", static_cast<std::int64_t>(prefer->index + 1)}};
  }
  const std::string* path = nullptr;
  if (const auto* live = std::get_if<conflict_view::UseLiveFile>(&answer)) path = &live->path;
  // Both kinds of file answer end in the same `use_file` key; the entry does not record which of
  // them it was.
  if (const auto* frozen = std::get_if<conflict_view::UseFile>(&answer)) path = &frozen->path;
  if (path != nullptr) {
    auto absolute = absolute_path_text(*path);
    if (!absolute) return std::unexpected(std::move(absolute).error());
    // Without a conflict id the entry covers the whole file.
    if (conflict_id.empty()) return Entry{{"file", std::string(file)}, {"use_file", std::move(*absolute)}};
    return Entry{{"conflict_id", std::string(conflict_id)}, {"use_file", std::move(*absolute)}};
  }
  // Kept under the file's name, also when a conflict id is given.
  if (std::holds_alternative<conflict_view::KeepExisting>(answer))
    return Entry{{"file", std::string(file)}, {"keep_existing", true}};
  // Defer, Abort and MergeInside come here. The caller then reports success and leaves the project
  // file untouched.
  return std::optional<Entry>();
}

// A comment line of its own, with nothing that could end it early.
std::string comment_line(std::string_view comment) {
  if (comment.empty()) return {};
  std::string line = "# ";
  // A line break would end the TOML comment and leave the rest to be read as TOML, so "a\nb"
  // becomes "# a b".
  for (const char c : comment) line += (c == '\n' || c == '\r') ? ' ' : c;
  return line + "\n";
}

std::string rendered_block(Entry entry, std::string_view comment) {
  // The entry is wrapped as a one-element `resolutions` array, so each block is a complete TOML
  // document by itself.
  toml::Table root{{"resolutions", toml::Array{toml::Value(std::move(entry))}}};
  return comment_line(comment) + toml::write_document(root);
}

// A glob that matches `text` alone: its pattern characters are escaped.
std::string literal_glob(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // For example, "a[1].txt" becomes "a\[1\].txt", which no longer holds a character class.
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// The file a link names, so the link itself stays.
std::expected<fs::path, std::string> write_target(const fs::path& project_file) {
  std::error_code ec;
  // A project file that does not exist yet is no link, so its path is used as given and the file
  // can be created there.
  if (!fs::is_symlink(project_file, ec)) return project_file;
  fs::path target = fs::weakly_canonical(project_file, ec);
  if (ec) return std::unexpected(fmt::format("cannot resolve {}: {}", project_file, ec.message()));
  return target;
}

// Locks the file at `path`, waiting while another writer replaces it: a lock taken on a file
// that a rename has since replaced guards nothing, so it is taken again on the new file.
std::expected<platform::fs::FileLock, std::string> lock_current(const fs::path& path) {
  for (;;) {
    auto lock = platform::fs::FileLock::acquire(path, platform::fs::LockMode::Exclusive);
    if (!lock) return std::unexpected(lock.error().display());
    struct stat held{};
    struct stat named{};
    if (::fstat(lock->fd(), &held) != 0) return std::unexpected(fmt::format("cannot stat {}", path));
    // Device and inode together identify a file. If they differ, or the name is gone for the
    // moment, the loop opens and locks the path again.
    if (::stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) return std::move(*lock);
  }
}

std::string one_line_parse_error(const fs::path& path, const toml::TomlError& error) {
  if (!error.range()) return fmt::format("cannot parse {}: {}", path, error.message());
  return fmt::format("cannot parse {} at line {}, column {}: {}", path, error.range()->begin.line,
                     error.range()->begin.column, error.message());
}

// Sets the block off by one blank line: "a = 1" first gets two newlines, "a = 1\n" gets one, and
// text that already ends in a blank line gets none. An empty file starts directly with the block.
std::string extended_text(std::string text, std::string_view block) {
  if (!text.empty()) {
    if (!text.ends_with('\n')) text += '\n';
    if (!text.ends_with("\n\n")) text += '\n';
  }
  text += block;
  if (!text.ends_with('\n')) text += '\n';
  return text;
}

// For "kelm.toml" and process 42, attempt 0 gives ".kelm.toml.42.tmp" and attempt 1 gives
// ".kelm.toml.42.1.tmp". The temporary file sits in the target's own directory because a rename
// cannot cross file systems.
fs::path temp_name(const fs::path& target, std::uint64_t attempt) {
  const std::string name = target.has_filename() ? target.filename().string() : std::string("kelm.toml");
  const std::string suffix = attempt == 0 ? fmt::format("{}.tmp", ::getpid()) : fmt::format("{}.{}.tmp", ::getpid(), attempt);
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return dir / fmt::format(".{}.{}", name, suffix);
}


std::expected<void, std::string> append_block(const fs::path& project_file, const std::string& block) {
  if (project_file.has_parent_path()) {
    // Must come before the lock, which is taken on a path in this directory.
    std::error_code ec;
    fs::create_directories(project_file.parent_path(), ec);
    if (ec) return std::unexpected(fmt::format("cannot create {}: {}", project_file.parent_path(), ec.message()));
  }
  const auto target = write_target(project_file);
  if (!target) return std::unexpected(target.error());
  // Held until the function returns, so it covers the read, the check and the write as one step.
  const auto lock = lock_current(*target);
  if (!lock) return std::unexpected(lock.error());

  auto text = platform::fs::read_file_text(*target);
  // A missing file counts as an empty one; other read errors end the call before anything is
  // written.
  if (!text && !text.error().not_found()) return std::unexpected(text.error().display());
  std::string current = text ? std::move(*text) : std::string();
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) {
    // A file that does not parse is left as it is, with nothing appended. The error names the path
    // the caller gave, not the link's target.
    auto parsed = toml::parse_document(current);
    if (!parsed) return std::unexpected(one_line_parse_error(project_file, parsed.error()));
  }
  platform::fs::AtomicWriteOptions options;
  options.temp_namer = temp_name;
  auto written = platform::fs::write_atomically(*target, extended_text(std::move(current), block), options);
  if (!written) return std::unexpected(written.error().display());
  return {};
}

}  // namespace

std::expected<void, std::string> persist_interactive_resolution(const fs::path& project_file, std::string_view file,
                                                                std::string_view conflict_id,
                                                                const conflict_view::ConflictResolution& answer,
                                                                std::string_view comment) {
  auto entry = entry_for(file, conflict_id, answer);
  if (!entry) return std::unexpected(std::move(entry).error());
  // An answer that is not kept is no failure.
  if (!*entry) return {};
  return append_block(project_file, rendered_block(std::move(**entry), comment));
}

std::string definition_choice_text(std::string_view file, const conflict_view::DefinitionChoice& choice,
                                   std::string_view comment) {
  std::string address;
  for (const std::string& part : choice.definition) address += (address.empty() ? "" : "/") + part;
  // File "a/b.txt" with definition "x", "y" gives the pattern "a/b.txt::x/y". Both parts are
  // escaped before they are joined, so special characters in a name match literally.
  Entry entry{{"match", fmt::format("{}::{}", literal_glob(file), literal_glob(address))},
              {"prefer_mod", choice.mod_id}};
  return rendered_block(std::move(entry), comment);
}

std::string file_choice_text(std::string_view file, std::string_view mod_id, std::string_view comment) {
  return rendered_block(Entry{{"file", std::string(file)}, {"prefer_mod", std::string(mod_id)}}, comment);
}

std::expected<void, std::string> persist_definition_choice(const fs::path& project_file, std::string_view file,
                                                           const conflict_view::DefinitionChoice& choice,
                                                           std::string_view comment) {
  return append_block(project_file, definition_choice_text(file, choice, comment));
}

// Writes to the `parameters` array under `cultures` instead of `resolutions`, but through the same
// `append_block`, so the lock and the parse check apply here too.
std::expected<void, std::string> persist_culture_parameter_decision(
    const fs::path& project_file, const project::cultures::CultureParameterDecision& decision, std::string_view comment) {
  const Entry entry{{"mod", decision.mod},         {"file", decision.file},   {"callee", decision.callee},
                    {"parameter", decision.parameter}, {"value", decision.value}, {"follow_rename", decision.follow_rename}};
  const toml::Table root{{"cultures", toml::Table{{"parameters", toml::Array{toml::Value(entry)}}}}};
  return append_block(project_file, comment_line(comment) + toml::write_document(root));
}

}  // namespace kelm::merge::resolution::persisted_resolution
