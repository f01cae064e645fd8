/*
 * Keeps two plug-in manifests as TOML text inside the program and turns them into parsed manifests
 * on request. Both texts go through Manifest::parse at run time, so an edit to either must still
 * satisfy that parser. Nothing is cached or shared between calls: the lookup by id parses both
 * texts again and takes its result out of that fresh list.
 */
#include "kelm/plugin/builtin/adapters.h"

#include "kelm/util/assert.h"

namespace kelm::plugin::builtin {
namespace {

// No [[files]]: the digests come from the release being imported.
constexpr std::string_view kUnicodePatch = R"(schema = 1
writes = ["font_cache"]

[plugin]
id = "net.velmora.eu4-unicode-patch"
name = "EU4 Unicode Patch"
version = "0.1.14"
authors = ["velmora"]
license = "MIT"
description = "UTF-8 text, Chinese input, search and fonts for EU4 1.37.5."

[target]
platform = "windows-x86_64"
game = "eu4"
game_versions = "=1.37.5"

[entry]
kind = "legacy"
path = "plugins/eu4_unicode_patch.dll"
phase = "entry"

[lifecycle]
restart_required = true

[config.typo_tolerance]
type = "int"
default = 1
min = 0
max = 2
description = "Search typo tolerance."
adapter = { ini = "plugins/eu4_unicode_patch/config.ini", section = "search", key = "typo_tolerance" }

[config.fuzzy_pinyin]
type = "int"
default = 0
min = 0
max = 1
description = "Fuzzy pinyin matching in search (0 off, 1 on)."
adapter = { ini = "plugins/eu4_unicode_patch/config.ini", section = "search", key = "fuzzy_pinyin" }

# The patch initialises while its DLL loads, so the value is final once loading returns.
[status]
export = "Eu4UnicodeProbeEnabled"
mode = "sync"
values = [
  { value = 1, state = "active" },
  { value = 0, state = "refused", reason = "see plugins/eu4_unicode_patch.log" },
]
)";

// The status rule fits what HostPlan::validate accepts: the kind is legacy, the 30000 ms timeout
// lies within 1 to 120000, the pending list is not empty, and no value is mapped twice.
constexpr std::string_view kMenuPatch = R"(schema = 1
load_after = ["net.velmora.eu4-unicode-patch"]

[plugin]
id = "net.velmora.eu4-menu-patch"
name = "EU4 Menu Patch"
version = "0.1.4-experimental"
authors = ["velmora"]
license = "MIT"
description = "Return to the main menu and reload the same save (experimental)."

[target]
platform = "windows-x86_64"
game = "eu4"
game_versions = "=1.37.5"

[entry]
kind = "legacy"
path = "plugins/eu4_menu_patch.dll"
phase = "deferred"

[lifecycle]
restart_required = true

# The patch installs itself on a background thread: pending until it reports.
[status]
export = "EU4MenuPatchStatus"
mode = "poll"
timeout_ms = 30000
pending = [0]
values = [
  { value = 1, state = "active" },
  { value = -1, state = "refused", reason = "host identity check failed" },
  { value = -2, state = "refused", reason = "incompatible game image or exception" },
  { value = -3, state = "refused", reason = "target memory already modified by another patch" },
  { value = -4, state = "failed", reason = "hook preparation or VirtualProtect failed" },
]
)";

}  // namespace

std::vector<manifest::Manifest> adapters() {
  std::vector<manifest::Manifest> out;
  // The order here is the order of the returned vector.
  for (std::string_view text : {kUnicodePatch, kMenuPatch}) {
    auto parsed = manifest::Manifest::parse(text);
    // The texts are constants, so a parse failure is a mistake in this file and not bad input;
    // hence an assertion and no error result.
    KELM_ASSERT(parsed.has_value(), "built-in adapter manifest is valid");
    out.push_back(std::move(*parsed));
  }
  return out;
}

// The temporary vector lives until the loop ends and belongs to this call alone, so the match can
// be moved out instead of copied.
std::optional<manifest::Manifest> adapter(std::string_view id) {
  for (auto& m : adapters()) {
    if (m.plugin.id == id) return std::move(m);
  }
  return std::nullopt;
}

}  // namespace kelm::plugin::builtin
