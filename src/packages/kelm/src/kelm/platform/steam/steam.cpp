/*
 * Finds a Steam installation, its library folders and the installed app with a given id by reading
 * Steam's KeyValues files. locate_steam_in turns the first usable candidate into a SteamRoot;
 * find_app then asks library_folders for the places to look and hands the first manifest it finds
 * to read_app_manifest. Nothing is cached, so each call reads the files again. An unreadable or
 * malformed file is an error, whereas an app that is not installed is a successful empty result.
 */
#include "kelm/platform/steam/steam.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "kelm/platform/dirs/dirs.h"
#include "kelm/platform/fs/file.h"
#include "kelm/platform/keyvalues/keyvalues.h"
#include "kelm/util/ascii.h"

namespace kelm::platform::steam {
namespace {

namespace kv = kelm::platform::keyvalues;

// Steam's own files vary in key case between client versions; look keys up without case.
const kv::KvValue* find_key(const kv::KvObject& obj, std::string_view key) {
  // The first of several equal keys wins. The result points into `obj`, so the document must
  // outlive it.
  for (const auto& e : obj.entries)
    if (util::ascii_iequal(e.key, key)) return &e.value;
  return nullptr;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::expected<kv::KvDocument, SteamError> read_kv(const std::filesystem::path& path) {
  auto text = fs::read_file_text(path);
  if (!text) return std::unexpected(SteamError{text.error().display()});
  auto doc = kv::parse_keyvalues(*text, path.string());
  if (!doc) return std::unexpected(SteamError{doc.error().display()});
  return std::move(*doc);
}

// The error_code form does not throw; a path that cannot be examined counts as no directory.
bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

// Joins names without checking that the folder exists. An absolute install_dir would replace the
// library part, one reason read_app_manifest refuses separators in it.
std::filesystem::path SteamApp::install_path() const { return library / "steamapps" / "common" / install_dir; }

std::expected<SteamRoot, SteamError> SteamRoot::open(const std::filesystem::path& dir) {
  if (!is_dir(dir)) return std::unexpected(SteamError{fmt::format("{} is not a directory", dir.string())});
  if (!is_dir(dir / "steamapps"))
    return std::unexpected(SteamError{fmt::format("{} is not a Steam installation (no steamapps directory)", dir.string())});
  return SteamRoot(dir);
}

std::expected<std::vector<std::filesystem::path>, SteamError> SteamRoot::library_folders() const {
  const auto file = path_ / "steamapps" / "libraryfolders.vdf";
  std::error_code ec;
  // Without a list, the root itself is the only library.
  if (!std::filesystem::exists(file, ec)) return std::vector<std::filesystem::path>{path_};
  auto doc = read_kv(file);
  if (!doc) return std::unexpected(doc.error());
  if (!util::ascii_iequal(doc->root_key, "libraryfolders") || !doc->root.is_object())
    return std::unexpected(
        SteamError{fmt::format("{}: expected a libraryfolders block, found \"{}\"", file.string(), doc->root_key)});
  std::vector<std::filesystem::path> out;
  // Numbered entries are libraries: an object with "path" (current clients) or the path
  // itself (older clients). Other keys (contentstatsid, TimeNextStatsReport) are not.
  for (const auto& e : doc->root.as_object().entries) {
    // Keys must be digits throughout: "0" and "12" are libraries.
    if (!all_digits(e.key)) continue;
    std::string path;
    if (e.value.is_string()) {
      path = e.value.as_string();
    } else if (const auto* p = find_key(e.value.as_object(), "path"); p && p->is_string()) {
      path = p->as_string();
    } else {
      return std::unexpected(SteamError{fmt::format("{}:{}: library \"{}\" has no path", file.string(), e.line, e.key)});
    }
    if (path.empty()) continue;
    std::filesystem::path lib(path);
    // Keeps the first of equal paths and the order of the file, which is the order find_app
    // searches in.
    if (std::find(out.begin(), out.end(), lib) == out.end()) out.push_back(std::move(lib));
  }
  return out;
}

std::expected<std::optional<SteamApp>, SteamError> SteamRoot::find_app(std::uint32_t app_id) const {
  auto libs = library_folders();
  if (!libs) return std::unexpected(libs.error());
  // The list may leave out the root, so it is searched last. Paths are compared by their text, not
  // by what they point to.
  if (std::find(libs->begin(), libs->end(), path_) == libs->end()) libs->push_back(path_);
  const std::string name = fmt::format("appmanifest_{}.acf", app_id);
  for (const auto& lib : *libs) {
    const auto manifest = lib / "steamapps" / name;
    std::error_code ec;
    // A library without the manifest is passed over, but a manifest that exists and cannot be read
    // ends the search with an error.
    if (!std::filesystem::exists(manifest, ec)) continue;
    auto app = read_app_manifest(manifest, lib);
    if (!app) return std::unexpected(app.error());
    // The id in the file name and the one inside must agree, or the caller would get another app's
    // folder.
    if (app->app_id != app_id)
      return std::unexpected(SteamError{fmt::format("{} records app {}, expected {}", manifest.string(), app->app_id, app_id)});
    return std::optional<SteamApp>(std::move(*app));
  }
  return std::optional<SteamApp>{};
}

std::expected<SteamApp, SteamError> read_app_manifest(const std::filesystem::path& manifest_path,
                                                      const std::filesystem::path& library) {
  auto doc = read_kv(manifest_path);
  if (!doc) return std::unexpected(doc.error());
  if (!util::ascii_iequal(doc->root_key, "AppState") || !doc->root.is_object())
    return std::unexpected(
        SteamError{fmt::format("{}: expected an AppState block, found \"{}\"", manifest_path.string(), doc->root_key)});
  const auto& obj = doc->root.as_object();
  auto text_of = [&](std::string_view key) -> std::expected<std::string, SteamError> {
    const auto* v = find_key(obj, key);
    if (!v || !v->is_string())
      return std::unexpected(SteamError{fmt::format("{}: missing \"{}\"", manifest_path.string(), key)});
    return v->as_string();
  };
  auto appid = text_of("appid");
  if (!appid) return std::unexpected(appid.error());
  SteamApp app;
  const auto* first = appid->data();
  const auto* last = first + appid->size();
  auto [ptr, ec] = std::from_chars(first, last, app.app_id);
  // from_chars stops at the first non-digit, so comparing `ptr` with `last` is what refuses "12x";
  // a number too large for app_id sets `ec`.
  if (ec != std::errc{} || ptr != last || appid->empty())
    return std::unexpected(SteamError{fmt::format("{}: invalid appid \"{}\"", manifest_path.string(), *appid)});
  auto dir = text_of("installdir");
  if (!dir) return std::unexpected(dir.error());
  // The install directory is one name below steamapps/common; anything else would point
  // the game root somewhere the manifest has no say over.
  if (dir->empty() || *dir == "." || *dir == ".." || dir->find('/') != std::string::npos ||
      dir->find('\\') != std::string::npos)
    return std::unexpected(SteamError{fmt::format("{}: invalid installdir \"{}\"", manifest_path.string(), *dir)});
  app.install_dir = std::move(*dir);
  // The name is optional: a manifest without one still gives an app, with `name` left at its
  // default.
  if (const auto* n = find_key(obj, "name"); n && n->is_string()) app.name = n->as_string();
  app.library = library;
  app.manifest_path = manifest_path;
  return app;
}

// Candidates are tried in order and the first that opens decides, so put preferred locations
// first.
std::expected<SteamRoot, SteamError> locate_steam_in(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& c : candidates) {
    if (!SteamRoot::open(c)) continue;
    // ~/.steam/steam is usually a link to the real root; the library list names the real
    // path, so resolve it to keep the root from appearing twice under two names.
    std::error_code ec;
    auto real = std::filesystem::canonical(c, ec);
    // If resolving fails, the candidate is used as given. Opening again repeats the directory
    // checks on the path that is kept.
    return SteamRoot::open(ec ? c : real);
  }
  std::string looked;
  for (const auto& c : candidates) looked += (looked.empty() ? "" : ", ") + c.string();
  return std::unexpected(SteamError{fmt::format("no Steam installation found (looked in: {})", looked.empty() ? "nothing" : looked)});
}

std::expected<SteamRoot, SteamError> locate_steam() { return locate_steam_in(dirs::steam_root_candidates()); }

}  // namespace kelm::platform::steam
