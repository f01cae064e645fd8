/*
 * Reads a library's Workshop manifest, a KeyValues text, into a map of installed items. The bytes
 * are checked as UTF-8 and parsed, repeated keys are refused throughout the tree, the app id is
 * compared, and then each installed entry is converted. Reading is strict: one malformed entry
 * fails the whole manifest. Inner helpers return plain messages with the dotted path of the key,
 * and the public reader wraps them in an error naming the file. Values are borrowed from the
 * parsed document until an item is built.
 */
#include "kelm/playset/steam/workshop_manifest.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "kelm/platform/fs/file.h"
#include "kelm/platform/keyvalues/keyvalues.h"
#include "kelm/playset/steam/decimal.h"
#include "kelm/util/debug_quoted.h"
#include "kelm/util/utf8_validate.h"

namespace kelm::playset::steam {
namespace {

namespace kv = kelm::platform::keyvalues;

using Failure = std::string;  // an InvalidManifest message

// Every object below `object` (at dotted path `path`) must give each key at most one value.
std::expected<void, Failure> reject_repeated_keys(const kv::KvObject& object, const std::string& path) {
  // Recursion extends the dotted path, so a repeat deep in the tree is reported as, say,
  // AppWorkshop.WorkshopItemsInstalled.123.size. Without this pass, code that takes the first of
  // several values would silently ignore the rest.
  for (const auto key : object.distinct_keys()) {
    const auto values = object.values(key);
    if (values.size() > 1) return std::unexpected(fmt::format("duplicate key {}.{}", path, key));
    if (values.size() == 1 && values.front()->is_object()) {
      auto nested = reject_repeated_keys(values.front()->as_object(), fmt::format("{}.{}", path, key));
      if (!nested) return nested;
    }
  }
  return {};
}

// The single value of `key` in the object at `path`; none when absent and optional.
std::expected<const kv::KvValue*, Failure> single_value(const kv::KvObject& object, std::string_view path,
                                                        std::string_view key, bool required) {
  // Null is a success meaning absent and is possible only with required false, so callers that
  // pass true may dereference the result.
  const auto values = object.values(key);
  if (values.empty()) {
    // An entry without a value cannot be written in KeyValues text, so absence is the case here.
    if (!required) return nullptr;
    return std::unexpected(fmt::format("missing key {}.{}", path, key));
  }
  if (values.size() > 1) return std::unexpected(fmt::format("duplicate key {}.{}", path, key));
  return values.front();
}

// Passes on the three outcomes of single_value and adds the type check. The returned pointer
// refers to text inside the document, which must outlive it.
std::expected<const std::string*, Failure> string_value(const kv::KvObject& object, std::string_view path,
                                                        std::string_view key, bool required) {
  auto value = single_value(object, path, key, required);
  if (!value) return std::unexpected(std::move(value.error()));
  // An absent optional key has no type to check, so this must come before the value is
  // dereferenced.
  if (!*value) return nullptr;
  if (!(*value)->is_string()) return std::unexpected(fmt::format("key {}.{} must be a string", path, key));
  return &(*value)->as_string();
}

// Asks for the key as required, so a successful lookup is not null.
std::expected<const kv::KvObject*, Failure> object_value(const kv::KvObject& object, std::string_view path,
                                                         std::string_view key) {
  auto value = single_value(object, path, key, true);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!(*value)->is_object()) return std::unexpected(fmt::format("key {}.{} must be an object", path, key));
  return &(*value)->as_object();
}

// T sets the width the number is parsed into: 32 bits for the app id, 64 for an item's size and
// update time. The double dereference is valid because the key is requested as required.
template <typename T>
std::expected<T, Failure> unsigned_value(const kv::KvObject& object, std::string_view path, std::string_view key) {
  auto text = string_value(object, path, key, true);
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = parse_unsigned_decimal<T>(**text);
  if (!value)
    return std::unexpected(fmt::format("{}.{} must be an unsigned decimal integer: {}", path, key, value.error()));
  return *value;
}

// Converts one installed entry. The size, timeupdated and manifest keys are required, ugchandle is
// optional. Nothing is compared with the disk here; require_item in the catalogue does that.
std::expected<InstalledWorkshopItem, Failure> read_item(std::uint32_t app_id, const std::filesystem::path& content_root,
                                                        const std::filesystem::path& manifest_path, const SteamId& id,
                                                        const kv::KvObject& installed) {
  const auto values = installed.values(id.as_str());
  if (values.empty()) return std::unexpected(fmt::format("WorkshopItemsInstalled.{} has no value", id.as_str()));
  // Taking the first value is enough, since repeated keys were refused before any item is read.
  if (!values.front()->is_object())
    return std::unexpected(fmt::format("WorkshopItemsInstalled.{} must be an object", id.as_str()));
  const auto& entry = values.front()->as_object();
  const std::string path = fmt::format("AppWorkshop.WorkshopItemsInstalled.{}", id.as_str());

  auto size = unsigned_value<std::uint64_t>(entry, path, "size");
  if (!size) return std::unexpected(std::move(size.error()));
  auto time_updated = unsigned_value<std::uint64_t>(entry, path, "timeupdated");
  if (!time_updated) return std::unexpected(std::move(time_updated.error()));

  auto manifest_text = string_value(entry, path, "manifest", true);
  if (!manifest_text) return std::unexpected(std::move(manifest_text.error()));
  std::optional<SteamId> manifest_id;
  // The text -1 marks an item without downloaded content and leaves manifest_id empty, which
  // identity() and require_item later report. Any other text must parse as a Steam id, and 0 is
  // refused.
  if (**manifest_text != "-1") {
    auto parsed = SteamId::from_str(**manifest_text);
    if (!parsed) return std::unexpected(fmt::format("{}.manifest: {}", path, parsed.error()));
    if (parsed->as_str() == "0") return std::unexpected(fmt::format("{}.manifest must not be 0", path));
    manifest_id = std::move(*parsed);
  }

  auto ugc_text = string_value(entry, path, "ugchandle", false);
  if (!ugc_text) return std::unexpected(std::move(ugc_text.error()));
  std::optional<SteamId> ugc_handle;
  // An absent handle stays empty, but one that is present must parse. Unlike the manifest id, 0 is
  // not refused here.
  if (*ugc_text) {
    auto parsed = SteamId::from_str(**ugc_text);
    if (!parsed) return std::unexpected(fmt::format("{}.ugchandle: {}", path, parsed.error()));
    ugc_handle = std::move(*parsed);
  }

  // The directory is derived from the id, not read from the manifest, so it lies directly below
  // the content root.
  return InstalledWorkshopItem{id,           app_id,  content_root / id.as_str(), manifest_path, *size, *time_updated,
                               manifest_id, ugc_handle};
}

// The order matters: repeated keys are refused before any value is read, and the app id is settled
// before the items, so another app's manifest is reported as such and not by a fault in its item
// list.
std::expected<WorkshopItems, Failure> read_items(std::uint32_t app_id, const std::filesystem::path& content_root,
                                                 const std::filesystem::path& manifest_path, const kv::KvDocument& doc,
                                                 std::uint32_t& found_app_id) {
  // A #base line pulls in another file; such a manifest is refused because its contents would not
  // be complete here.
  if (!doc.directives.empty()) return std::unexpected(std::string("#base directives are not supported"));
  if (doc.root_key != "AppWorkshop")
    return std::unexpected(fmt::format("expected root key AppWorkshop, found {}", util::debug_quoted(doc.root_key)));
  if (!doc.root.is_object()) return std::unexpected(std::string("AppWorkshop must be an object"));
  const auto& root = doc.root.as_object();
  if (auto unique = reject_repeated_keys(root, "AppWorkshop"); !unique) return std::unexpected(std::move(unique.error()));

  auto appid = unsigned_value<std::uint32_t>(root, "AppWorkshop", "appid");
  if (!appid) return std::unexpected(std::move(appid.error()));
  // Set before the comparison, because the empty map returned on a mismatch would otherwise look
  // like an app with nothing installed.
  found_app_id = *appid;
  if (*appid != app_id) return WorkshopItems{};  // the caller reports the mismatch

  auto installed = object_value(root, "AppWorkshop", "WorkshopItemsInstalled");
  if (!installed) return std::unexpected(std::move(installed.error()));

  WorkshopItems items;
  for (const auto key : (*installed)->distinct_keys()) {
    // Each key in this object must be an item id, so an unknown key is an error and is not
    // skipped.
    auto id = SteamId::from_str(key);
    if (!id) return std::unexpected(fmt::format("invalid WorkshopItemsInstalled key: {}", id.error()));
    if (id->as_str() == "0") return std::unexpected(std::string("WorkshopItemsInstalled contains item id 0"));
    auto item = read_item(app_id, content_root, manifest_path, *id, **installed);
    if (!item) return std::unexpected(std::move(item.error()));
    // Compares parsed ids, whereas the earlier pass compared keys as the document holds them.
    if (items.contains(*id)) return std::unexpected(fmt::format("duplicate Workshop item id {}", id->as_str()));
    items.emplace(*id, std::move(*item));
  }
  return items;
}

}  // namespace

// Uses just the manifest's data, without looking at the item's directory. An item without a
// manifest id has no content revision to identify and gives an error.
std::expected<WorkshopInstallIdentity, SteamWorkshopError> InstalledWorkshopItem::identity() const {
  if (!manifest_id) return std::unexpected(SteamWorkshopError::item_not_downloaded(workshop_id.as_str(), manifest_path));
  return WorkshopInstallIdentity{app_id, workshop_id, *manifest_id};
}

std::expected<WorkshopItems, SteamWorkshopError> read_workshop_manifest(std::uint32_t app_id,
                                                                        const std::filesystem::path& content_root,
                                                                        const std::filesystem::path& manifest_path) {
  auto bytes = platform::fs::read_file_text(manifest_path);
  if (!bytes) return std::unexpected(SteamWorkshopError::manifest_read(manifest_path, bytes.error().os_text()));
  // Checked before parsing and reported as a read failure, so an encoding problem is not mistaken
  // for a KeyValues syntax error.
  if (!util::is_valid_utf8(*bytes))
    return std::unexpected(SteamWorkshopError::manifest_read(manifest_path, "stream did not contain valid UTF-8"));
  auto doc = kv::parse_keyvalues(*bytes, path_text(manifest_path));
  if (!doc)
    return std::unexpected(
        SteamWorkshopError::invalid_manifest(manifest_path, fmt::format("KeyValues parse failed: {}", doc.error().display())));
  // Starts as the expected id, so the two differ only if read_items found another one.
  std::uint32_t found_app_id = app_id;
  auto items = read_items(app_id, content_root, manifest_path, *doc, found_app_id);
  if (!items) return std::unexpected(SteamWorkshopError::invalid_manifest(manifest_path, std::move(items.error())));
  // Must precede the return: a manifest with appid 10 read for app 236850 arrives here with an
  // empty map and no error, and this test turns it into the mismatch.
  if (found_app_id != app_id)
    return std::unexpected(SteamWorkshopError::manifest_app_mismatch(manifest_path, found_app_id, app_id));
  return std::move(*items);
}

}  // namespace kelm::playset::steam
