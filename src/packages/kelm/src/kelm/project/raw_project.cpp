/*
 * Binds the TOML text of a project file to a RawProject. Each record has a table of field names
 * and a reader that switches on the index of a name in that table, so table and reader must change
 * together. read_root calls the readers of the nested tables and lists, and an error at any depth
 * returns at once through KELM_TRY up to read_raw_project. Only the form of single values is
 * checked here; rules that span entries, such as duplicates, are left to the checks run after
 * reading.
 */
#include "kelm/project/raw_project.h"

#include <fmt/format.h>

#include "kelm/game/eu4/profile/eu4.h"
#include "kelm/platform/toml/binder.h"
#include "kelm/playset/steam/steam_toml.h"
#include "kelm/util/expected.h"

namespace kelm::project {
namespace {

namespace toml = platform::toml;
using toml::FieldSpec;
using toml::Node;
using toml::Read;
using toml::RecordSpec;

// Reads a record of type T field by field: `read(record, field index, value)`.
template <typename T, typename F>
Read<T> read_as(Node node, const RecordSpec& spec, F&& read, T record = T{}) {
  // The record starts from T's defaults and the callback fills in fields one by one, so a key that
  // is not given keeps its default. The callback's index is the position of the key in the spec's
  // field table.
  KELM_TRY_VOID(toml::read_record(node, spec, [&](std::size_t field, Node value) { return read(record, field, value); }));
  return record;
}

// An error from outside the binder (a game key, a Steam id, a game path) at the value.
template <typename T>
Read<T> lift(std::expected<T, std::string> value, Node node) {
  // Code outside the binder returns plain text without a position; pairing it with the node ties
  // the message to the value that caused it.
  if (!value) return std::unexpected(toml::error_at(node, std::move(value).error()));
  return std::move(*value);
}

// The path is kept as written; nothing is resolved against a directory at this stage.
Read<std::filesystem::path> read_path(Node node) { return std::filesystem::path(KELM_TRY(toml::read_string(node))); }

// ---- [project] ----

constexpr std::string_view kImportKinds[] = {"dlc_load"};
// kind is index 0 and path index 1, which read_import relies on.
constexpr FieldSpec kImportFields[] = {{"kind", {}, true}, {"path", {}, true}};
constexpr RecordSpec kImport{"ProjectImport", kImportFields};

// The order gives the case numbers in read_mod: id is 0 and position is 5. A key inserted in the
// middle shifts those after it, so its case labels have to move too.
constexpr FieldSpec kModFields[] = {{"id"}, {"path"}, {"steam_id"}, {"workshop_identity"}, {"enabled"}, {"position"}};
constexpr RecordSpec kMod{"ProjectMod", kModFields};

constexpr FieldSpec kProjectFields[] = {{"game"}, {"game_path"}, {"paradox_data_path"}, {"imports"}, {"mods"}};
constexpr RecordSpec kProject{"ProjectConfig", kProjectFields};

Read<ProjectImport> read_import(Node node) {
  return read_as<ProjectImport>(node, kImport, [](ProjectImport& r, std::size_t field, Node v) -> Read<void> {
    if (field == 0) {
      // The returned choice is dropped because kImportKinds has one name; the call is there to
      // refuse other text. A second kind would need the result to pick the enumerator.
      KELM_TRY(toml::read_enum(v, kImportKinds));
      r.kind = ProjectImportKind::DlcLoad;
    } else {
      r.path = KELM_TRY(read_path(v));
    }
    return {};
  });
}

// Keys that are not given leave their optionals unset, while enabled stays true, so a mod takes
// part unless the file says otherwise.
Read<ProjectMod> read_mod(Node node) {
  return read_as<ProjectMod>(node, kMod, [](ProjectMod& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.id = KELM_TRY(toml::read_string(v)); break;
      case 1: r.path = KELM_TRY(read_path(v)); break;
      case 2: r.steam_id = KELM_TRY(toml::read_string(v)); break;
      // This value has its own reader in the Steam code, which takes the node itself and not a
      // string.
      case 3: r.workshop_identity = KELM_TRY(playset::steam::read_workshop_install_identity(v)); break;
      case 4: r.enabled = KELM_TRY(toml::read_bool(v)); break;
      case 5: r.position = KELM_TRY(toml::read_u64(v)); break;
    }
    return {};
  });
}

Read<ProjectConfig> read_project(Node node) {
  return read_as<ProjectConfig>(node, kProject, [](ProjectConfig& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      // Two failures are possible at the same value: the inner KELM_TRY reports one that is not a
      // string, and lift reports a string that is not a supported game key.
      case 0: r.game = KELM_TRY(lift(deserialize_game(KELM_TRY(toml::read_string(v))), v)); break;
      case 1: r.game_path = KELM_TRY(read_path(v)); break;
      case 2: r.paradox_data_path = KELM_TRY(read_path(v)); break;
      // read_list builds the vector with read_import as the reader of one element, so a single bad
      // import fails the whole project table.
      case 3: r.imports = KELM_TRY(toml::read_list<ProjectImport>(v, read_import)); break;
      case 4: r.mods = KELM_TRY(toml::read_list<ProjectMod>(v, read_mod)); break;
    }
    return {};
  });
}

// ---- [[overrides]], [emit] ----

constexpr FieldSpec kOverrideFields[] = {{"mod", "mod_id", true}, {"dep", "dep_id", true}, {"note"}};
// The only record here that asks for unknown keys to be ignored, so an extra key in an override
// does not fail the load.
constexpr RecordSpec kOverride{"DepOverride", kOverrideFields, toml::UnknownKeys::ignore};

Read<DepOverride> read_override(Node node) {
  return read_as<DepOverride>(node, kOverride, [](DepOverride& r, std::size_t field, Node v) -> Read<void> {
    // All three fields are strings, so the value is read once before the index decides where it
    // goes.
    std::string text = KELM_TRY(toml::read_string(v));
    if (field == 0) r.mod = std::move(text);
    else if (field == 1) r.dep = std::move(text);
    else r.note = std::move(text);
    return {};
  });
}

constexpr FieldSpec kEmitFields[] = {{"indent"}, {"drop_unread_decimals"}};
constexpr RecordSpec kEmit{"EmitConfig", kEmitFields};

Read<EmitConfig> read_emit(Node node) {
  return read_as<EmitConfig>(node, kEmit, [](EmitConfig& r, std::size_t field, Node v) -> Read<void> {
    // Everything but index 0 is read as a boolean, so a further emit key needs a branch of its
    // own.
    if (field == 0) r.indent = KELM_TRY(toml::read_string(v));
    else r.drop_unread_decimals = KELM_TRY(toml::read_bool(v));
    return {};
  });
}

// ---- [[resolutions]] ----

constexpr std::string_view kPolicies[] = {"cwt_suggested"};
// Eleven keys, indexes 0 to 10, matched by the cases of read_resolution; use_file is 6 and policy
// is 10.
constexpr FieldSpec kResolutionFields[] = {
    {"file"},       {"conflict_id"},   {"mod"},     {"match"},  {"prefer_mod"}, {"prefer_candidate"},
    {"use_file"},   {"keep_existing"}, {"priority_boost"}, {"handler"}, {"policy"}};
constexpr RecordSpec kResolution{"ResolutionEntry", kResolutionFields};

// The text is parsed into a game path while its node is at hand, so a malformed path is reported
// at its value and a ResolutionEntry never holds an unparsed one.
Read<model::game_path::GamePathBuf> read_game_path(Node node) {
  std::string text = KELM_TRY(toml::read_string(node));
  auto path = model::game_path::GamePathBuf::parse(text);
  if (!path) return std::unexpected(toml::error_at(node, path.error().display()));
  return std::move(*path);
}

Read<ResolutionEntry> read_resolution(Node node) {
  return read_as<ResolutionEntry>(node, kResolution, [](ResolutionEntry& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.file = KELM_TRY(read_game_path(v)); break;
      case 1: r.conflict_id = KELM_TRY(toml::read_string(v)); break;
      case 2: r.mod = KELM_TRY(toml::read_string(v)); break;
      case 3: r.match = KELM_TRY(toml::read_string(v)); break;
      case 4: r.prefer_mod = KELM_TRY(toml::read_string(v)); break;
      // A candidate is read as unsigned, so a negative number does not fit, whereas priority_boost
      // below is signed and can lower a priority as well as raise it.
      case 5: r.prefer_candidate = KELM_TRY(toml::read_u64(v)); break;
      case 6: r.use_file = KELM_TRY(read_path(v)); break;
      case 7: r.keep_existing = KELM_TRY(toml::read_bool(v)); break;
      case 8: r.priority_boost = KELM_TRY(toml::read_i32(v)); break;
      case 9: r.handler = KELM_TRY(toml::read_string(v)); break;
      case 10:
        // As with the import kind, one name exists, so the call only refuses other text and the
        // enumerator is set directly.
        KELM_TRY(toml::read_enum(v, kPolicies));
        r.policy = ResolutionPolicy::CwtSuggested;
        break;
    }
    return {};
  });
}

// ---- edits, [[repairs]], [cultures] ----

constexpr FieldSpec kEditFields[] = {{"start", {}, true}, {"end", {}, true}, {"expected", {}, true}, {"replacement", {}, true}};
constexpr RecordSpec kEdit{"SourceEdit", kEditFields};

// start and end arrive in separate calls, so their relation to each other cannot be checked here;
// each is only required to be an unsigned integer.
Read<transform::SourceEdit> read_edit(Node node) {
  return read_as<transform::SourceEdit>(node, kEdit, [](auto& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.start = KELM_TRY(toml::read_u64(v)); break;
      case 1: r.end = KELM_TRY(toml::read_u64(v)); break;
      case 2: r.expected = KELM_TRY(toml::read_string(v)); break;
      case 3: r.replacement = KELM_TRY(toml::read_string(v)); break;
    }
    return {};
  });
}

// One field table serves both repair specs below, so a key added here reaches [[repairs]] and the
// culture repairs together, and read_repair_like needs a matching case.
constexpr FieldSpec kRepairFields[] = {{"mod", {}, true}, {"file", {}, true}, {"sha256", {}, true}, {"edits", {}, true}};
constexpr RecordSpec kRepair{"SourceRepairEntry", kRepairFields};
constexpr RecordSpec kCultureRepair{"CultureRepairEntry", kRepairFields};

// The two repair records share their keys; only their names differ.
template <typename T>
Read<T> read_repair_like(Node node, const RecordSpec& spec) {
  // T can be any record with the members mod, file, sha256 and edits; the caller must pass the
  // spec that belongs to T, since the template does not tie them together.
  return read_as<T>(node, spec, [](T& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.mod = KELM_TRY(toml::read_string(v)); break;
      case 1: r.file = KELM_TRY(toml::read_string(v)); break;
      case 2: r.sha256 = KELM_TRY(toml::read_string(v)); break;
      case 3: r.edits = KELM_TRY(toml::read_list<transform::SourceEdit>(v, read_edit)); break;
    }
    return {};
  });
}

constexpr FieldSpec kRenameFields[] = {
    {"from", {}, true}, {"to", {}, true}, {"mod", {}, true}, {"file", {}, true}, {"sha256", {}, true}};
constexpr RecordSpec kRename{"CultureRenameEntry", kRenameFields};
constexpr FieldSpec kParameterFields[] = {{"mod", {}, true},       {"file", {}, true},  {"callee", {}, true},
                                          {"parameter", {}, true}, {"value", {}, true}, {"follow_rename", {}, true}};
constexpr RecordSpec kParameter{"CultureParameterDecision", kParameterFields};
constexpr FieldSpec kCultureFields[] = {{"renames"}, {"repairs"}, {"parameters"}};
constexpr RecordSpec kCultures{"CultureConfig", kCultureFields};

Read<cultures::CultureRenameEntry> read_rename(Node node) {
  return read_as<cultures::CultureRenameEntry>(node, kRename, [](auto& r, std::size_t field, Node v) -> Read<void> {
    // The pointers stand in the order of kRenameFields: the key mod has index 2 and fields[2] is
    // &r.mod. A key added to the table without a pointer here would index past the array.
    std::string* fields[] = {&r.from, &r.to, &r.mod, &r.file, &r.sha256};
    *fields[field] = KELM_TRY(toml::read_string(v));
    return {};
  });
}

Read<cultures::CultureParameterDecision> read_parameter_decision(Node node) {
  return read_as<cultures::CultureParameterDecision>(node, kParameter, [](auto& r, std::size_t field, Node v) -> Read<void> {
    // follow_rename is the one boolean and must be handled first, because the array below has five
    // entries, indexes 0 to 4, and 5 would lie outside it.
    if (field == 5) {
      r.follow_rename = KELM_TRY(toml::read_bool(v));
      return {};
    }
    std::string* fields[] = {&r.mod, &r.file, &r.callee, &r.parameter, &r.value};
    *fields[field] = KELM_TRY(toml::read_string(v));
    return {};
  });
}

Read<cultures::CultureConfig> read_cultures(Node node) {
  return read_as<cultures::CultureConfig>(node, kCultures, [](auto& r, std::size_t field, Node v) -> Read<void> {
    // The branches do not follow the table order: renames is 0 and parameters is 2, which leaves
    // repairs, index 1, to the final branch. A fourth key would land there as well unless it gets
    // its own test.
    if (field == 0) {
      r.renames = KELM_TRY(toml::read_list<cultures::CultureRenameEntry>(v, read_rename));
    } else if (field == 2) {
      r.parameters = KELM_TRY(toml::read_list<cultures::CultureParameterDecision>(v, read_parameter_decision));
    } else {
      // read_list hands its element reader only a node, so the lambda supplies the record type and
      // the culture spec.
      r.repairs = KELM_TRY(toml::read_list<cultures::CultureRepairEntry>(
          v, [](Node e) { return read_repair_like<cultures::CultureRepairEntry>(e, kCultureRepair); }));
    }
    return {};
  });
}

// ---- [gui] ----

constexpr std::string_view kGuiModes[] = {"decisions", "window", "mixed"};
// language can be left out; the override then keeps an unset optional, which the later duplicate
// check treats as different from any named language.
constexpr FieldSpec kTextFields[] = {{"key", {}, true}, {"language"}, {"text", {}, true}};
constexpr RecordSpec kText{"GuiTextOverride", kTextFields};
constexpr FieldSpec kVisibilityFields[] = {{"mod", {}, true}, {"button", {}, true}, {"trigger", {}, true}};
constexpr RecordSpec kVisibility{"GuiVisibilityOverride", kVisibilityFields};
constexpr FieldSpec kGuiFields[] = {{"mode"}, {"text"}, {"visibility"}};
constexpr RecordSpec kGui{"GuiConfig", kGuiFields};

Read<gui::GuiTextOverride> read_text(Node node) {
  return read_as<gui::GuiTextOverride>(node, kText, [](auto& r, std::size_t field, Node v) -> Read<void> {
    // The value is read before the index is looked at, as every field of this record is a string.
    std::string text = KELM_TRY(toml::read_string(v));
    if (field == 0) r.key = std::move(text);
    else if (field == 1) r.language = std::move(text);
    else r.text = std::move(text);
    return {};
  });
}

Read<gui::GuiVisibilityOverride> read_visibility(Node node) {
  return read_as<gui::GuiVisibilityOverride>(node, kVisibility, [](auto& r, std::size_t field, Node v) -> Read<void> {
    // Same order as kVisibilityFields, so index 1 stores the button. The trigger is taken as plain
    // text here and parsed as script only by GuiConfig::validate.
    std::string* fields[] = {&r.mod, &r.button, &r.trigger};
    *fields[field] = KELM_TRY(toml::read_string(v));
    return {};
  });
}

Read<gui::GuiConfig> read_gui(Node node) {
  return read_as<gui::GuiConfig>(node, kGui, [](gui::GuiConfig& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      // The cast takes the position in kGuiModes as the enumerator's value, so both lists must
      // keep one order: `window` is index 1 and GuiMode::Window is 1. Reordering either would
      // silently select another mode.
      case 0: r.mode = static_cast<gui::GuiMode>(KELM_TRY(toml::read_enum(v, kGuiModes))); break;
      case 1: r.text = KELM_TRY(toml::read_list<gui::GuiTextOverride>(v, read_text)); break;
      case 2: r.visibility = KELM_TRY(toml::read_list<gui::GuiVisibilityOverride>(v, read_visibility)); break;
    }
    return {};
  });
}

// ---- the root ----

constexpr FieldSpec kRootFields[] = {{"project"}, {"overrides"}, {"resolutions"}, {"emit"},
                                     {"cultures"}, {"gui"},       {"repairs"}};
constexpr RecordSpec kRoot{"RawProject", kRootFields};

// The top of the descent: each case passes a top-level key to its own reader. Keys that are not
// given leave project and emit unset and the lists empty, which lets Project::try_load tell an
// absent table from one that is present.
Read<RawProject> read_root(Node node) {
  return read_as<RawProject>(node, kRoot, [](RawProject& r, std::size_t field, Node v) -> Read<void> {
    switch (field) {
      case 0: r.project = KELM_TRY(read_project(v)); break;
      case 1: r.overrides = KELM_TRY(toml::read_list<DepOverride>(v, read_override)); break;
      case 2: r.resolutions = KELM_TRY(toml::read_list<ResolutionEntry>(v, read_resolution)); break;
      case 3: r.emit = KELM_TRY(read_emit(v)); break;
      case 4: r.cultures = KELM_TRY(read_cultures(v)); break;
      case 5: r.gui = KELM_TRY(read_gui(v)); break;
      case 6:
        // Uses the same reader as the culture repairs but with kRepair and the other record type,
        // so the two lists stay separate although their entries look alike.
        r.repairs = KELM_TRY(toml::read_list<repairs::SourceRepairEntry>(
            v, [](Node e) { return read_repair_like<repairs::SourceRepairEntry>(e, kRepair); }));
        break;
    }
    return {};
  });
}

}  // namespace

std::expected<Game, std::string> deserialize_game(std::string_view text) {
  // The profile decides which keys name the game; its result is used only as a yes or no.
  if (game::eu4::profile::Eu4::from_key(text)) return Game::Eu4;
  return std::unexpected(fmt::format("unsupported game key {}", text));
}

std::expected<RawProject, toml::TomlError> read_raw_project(std::string_view text) {
  // read_document parses the text and gives the root node to read_root, so syntax errors and
  // binding errors come back as the same TomlError type.
  return toml::read_document<RawProject>(text, read_root);
}

}  // namespace kelm::project
