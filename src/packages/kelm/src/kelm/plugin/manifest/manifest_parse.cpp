// `Manifest::parse`: reading, then the checks in their fixed order.

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "kelm/plugin/manifest/manifest.h"
#include "kelm/plugin/manifest/package_path.h"
#include "kelm/util/ascii.h"

namespace kelm::plugin::manifest {
namespace {

// The one schema number that parse accepts; display quotes it in the message for other schemas.
constexpr std::uint32_t kSchema = 1;

using Check = std::expected<void, std::string>;

bool ends_with_dll(std::string_view path) {
  // The length test keeps `size() - 4` from wrapping around on shorter paths. Case is ignored, so
  // "Plugin.DLL" passes.
  return path.size() >= 4 && util::ascii_iequal(path.substr(path.size() - 4), ".dll");
}

Check check_status(const Manifest& m) {
  const std::string& id = m.plugin.id;
  // The two kinds have opposite needs: a native plug-in must give an ABI major and may not have a
  // status rule, while a legacy one must have the rule.
  if (m.entry.kind == Kind::Native) {
    if (!m.target.abi_major) return std::unexpected(fmt::format("{}: a native plugin must declare target.abi_major", id));
    if (m.status) return std::unexpected(fmt::format("{}: invalid legacy status export", id));
    return {};
  }
  if (!m.status) return std::unexpected(fmt::format("{}: a legacy plugin must declare a [status] rule", id));
  const StatusRule& s = *m.status;
  // The name must be non-empty ASCII without NUL. The cast matters where char is signed: a byte
  // such as 0xC3 would be negative there and slip under 0x80.
  const bool export_ok = !s.export_name.empty() && std::all_of(s.export_name.begin(), s.export_name.end(), [](char c) {
    return c != '\0' && static_cast<unsigned char>(c) < 0x80;
  });
  if (!export_ok) return std::unexpected(fmt::format("{}: invalid legacy status export", id));
  // Polling needs a timeout from 1 to 120000 and at least one pending value; in sync mode neither
  // is checked.
  if (s.mode == StatusMode::Poll && (s.timeout_ms < 1 || s.timeout_ms > 120000 || s.pending.empty()))
    return std::unexpected(fmt::format("{}: polling requires a bounded timeout and pending values", id));
  static const std::set<std::string_view> kStates = {"active", "failed", "refused", "unknown", "inactive"};
  std::set<std::int32_t> seen;
  for (const StatusValue& v : s.values) {
    // insert reports whether the number is new, so a second mapping for the same value is refused,
    // as is a state outside the five names.
    if (!seen.insert(v.value).second || !kStates.contains(v.state))
      return std::unexpected(fmt::format("{}: invalid legacy status mapping", id));
  }
  return {};
}

Check check_config(const Manifest& m) {
  const std::string& id = m.plugin.id;
  for (const auto& [name, field] : m.config) {
    // Gives a pointer to the adapter inside the field, or null when it has none, whichever field
    // type the variant holds.
    const auto* adapter = std::visit([](const auto& f) { return f.adapter ? &*f.adapter : nullptr; }, field);
    if (adapter) {
      // The normalised path is used only for these tests; the manifest keeps the adapter path as
      // it was written.
      const auto ini = normalize_package_path(adapter->ini);
      if (!ini) return std::unexpected(fmt::format("{}: unsafe INI adapter path for {}", id, name));
      if (ends_with_dll(*ini))
        return std::unexpected(fmt::format("{}: INI adapter destination for {} must not be a DLL", id, name));
    }
    if (const auto* f = std::get_if<IntField>(&field)) {
      // Each bound counts only when present: a default of 5 with max 3 fails, while a field
      // without bounds accepts every 64-bit default.
      if ((f->min && f->default_value < *f->min) || (f->max && f->default_value > *f->max) ||
          (f->min && f->max && *f->min > *f->max))
        return std::unexpected(fmt::format("{}: invalid default or bounds for {}", id, name));
    }
  }
  return {};
}

Check check(Manifest& m) {
  const std::string& id = m.plugin.id;
  // The id comes first because the later messages quote it. The order of the checks also decides
  // which problem is reported when there are several, since the first one returns.
  if (!is_safe_plugin_id(id)) return std::unexpected("plugin id must be a safe identifier of 1..256 ASCII bytes");
  if (!ends_with_dll(m.entry.path)) return std::unexpected(fmt::format("{}: entry must be a DLL path", id));
  for (const Dependency& d : m.depends)
    if (d.id == id) return std::unexpected(fmt::format("{} depends on itself", id));
  for (const Conflict& c : m.conflicts)
    if (c.id == id) return std::unexpected(fmt::format("{} conflicts with itself", id));
  if (auto ok = check_status(m); !ok) return ok;
  if (auto ok = check_config(m); !ok) return ok;
  // Last, the paths the store will open are replaced by their normalised form.
  const auto normalize = [](std::string& path) -> Check {
    // Rewrites the string in place, which is why check takes the manifest by mutable reference. A
    // failure partway leaves some paths rewritten, but parse then returns the error and drops the
    // manifest.
    auto normalized = safe_package_path(path);
    if (!normalized) return std::unexpected(normalized.error().display());
    path = std::move(*normalized);
    return {};
  };
  if (auto ok = normalize(m.entry.path); !ok) return ok;
  for (FileEntry& f : m.files)
    if (auto ok = normalize(f.path); !ok) return ok;
  return {};
}

}  // namespace

std::string ManifestError::display() const {
  switch (kind_) {
    case Kind::Parse: return fmt::format("could not parse manifest: {}", text_);
    case Kind::UnsupportedSchema:
      return fmt::format("manifest schema {} is not supported (this build reads {})", schema_, kSchema);
    case Kind::Invalid: return fmt::format("invalid manifest: {}", text_);
  }
  return text_;
}

std::expected<Manifest, ManifestError> Manifest::parse(std::string_view text) {
  auto manifest = from_toml_str(text);
  if (!manifest) return std::unexpected(ManifestError::parse(manifest.error().display()));
  // Tested before the content checks, so a readable manifest of another schema is reported as
  // unsupported rather than as invalid under this schema's rules.
  if (manifest->schema != kSchema) return std::unexpected(ManifestError::unsupported_schema(manifest->schema));
  if (auto ok = check(*manifest); !ok) return std::unexpected(ManifestError::invalid(std::move(ok).error()));
  return std::move(*manifest);
}

}  // namespace kelm::plugin::manifest
