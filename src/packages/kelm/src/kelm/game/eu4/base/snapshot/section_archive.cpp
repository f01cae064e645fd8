/*
 * Stores each snapshot section as an archive and reads it back, using one field description per
 * record for both directions. Writing goes through a root view that points at the snapshot;
 * reading validates the archive, decodes it into the snapshot and then checks game paths and scope
 * indexes. A second way in bypasses the snapshot's lists: it works out where each list lies in a
 * mapped archive, then fills a semantic index with parallel tasks or hands records to a callback
 * one by one. The field order in the descriptions is the stored order, so changing it changes the
 * format.
 */
#include "kelm/game/eu4/base/snapshot/section_archive.h"

#include <fmt/format.h>

#include <functional>

#include "kelm/model/game_path/game_path.h"
#include "kelm/platform/archive/reader.h"
#include "kelm/platform/archive/validator.h"
#include "kelm/platform/archive/writer.h"
#include "kelm/util/expected.h"

namespace kelm::game::eu4::base::snapshot {
namespace {

namespace sem = model::semantic;

// The root records of the six sections, as views of one snapshot: sections are archived straight
// from the snapshot and read straight into it, never through copied section records.
BaseAnalysisSnapshot& placeholder() {
  // Gives a default-made root something valid to point at, so that its fields can be visited for
  // their layout alone. The object is shared by all such roots, so a root must be pointed at a
  // real snapshot before anything is decoded through it.
  static BaseAnalysisSnapshot empty;
  return empty;
}
// The struct carries only a pointer; which part of the snapshot belongs to the section is decided
// by its record description further down. A separate type per section is what lets the templates
// pick that description.
struct MetadataRoot {
  BaseAnalysisSnapshot* s = &placeholder();
};
struct InventoryRoot {
  BaseAnalysisSnapshot* s = &placeholder();
};
struct SymbolScopeRoot {
  BaseAnalysisSnapshot* s = &placeholder();
};
struct ResourcesRoot {
  BaseAnalysisSnapshot* s = &placeholder();
};
struct StructuredRoot {
  BaseAnalysisSnapshot* s = &placeholder();
};
struct ParsedScriptsRoot {
  BaseAnalysisSnapshot* s = &placeholder();
};

}  // namespace
}  // namespace kelm::game::eu4::base::snapshot

namespace kelm::platform::archive {

namespace snap = game::eu4::base::snapshot;
namespace sem = model::semantic;

// A scope slot: tag (0 known, 1 none), one padding byte, the 16-bit scope type id.
template <>
struct Leaf<model::scope::MaybeScope> {
  static constexpr bool kDefined = true;
  static constexpr std::size_t kSize = 4;
  static constexpr std::size_t kAlign = 2;
  // On a little-endian machine the known scope 5 becomes tag 0 with id bytes 5, 0, and an unknown
  // scope becomes tag 1 with id bytes 0, 0.
  static void write(const model::scope::MaybeScope& s, std::uint8_t* out) {
    out[0] = s.is_known() ? 0 : 1;
    const std::uint16_t id = s.is_known() ? s.scope.value : 0;
    std::memcpy(out + 2, &id, 2);
  }
  // `read` takes any tag other than 1 as known, so tags above 1 have to be refused here first.
  static bool valid(const std::uint8_t* p) { return p[0] <= 1; }
  static model::scope::MaybeScope read(const std::uint8_t* p) {
    if (p[0] == 1) return model::scope::MaybeScope::unknown();
    std::uint16_t id;
    std::memcpy(&id, p + 2, 2);
    return model::scope::MaybeScope::known(model::scope::ScopeType(id));
  }
};

// A scope set: its 128-bit mask as 16 little-endian bytes.
template <>
struct Leaf<model::scope::ScopeSet> {
  static constexpr bool kDefined = true;
  static constexpr std::size_t kSize = 16;
  static constexpr std::size_t kAlign = 16;
  // The low half goes first: a set holding only the lowest bit of `high` has its single 1 in byte
  // 8.
  static void write(const model::scope::ScopeSet& s, std::uint8_t* out) {
    std::memcpy(out, &s.low, 8);
    std::memcpy(out + 8, &s.high, 8);
  }
  // Any 16 bytes form some mask, so there is nothing to refuse.
  static bool valid(const std::uint8_t*) { return true; }
  static model::scope::ScopeSet read(const std::uint8_t* p) {
    model::scope::ScopeSet s;
    std::memcpy(&s.low, p, 8);
    std::memcpy(&s.high, p + 8, 8);
    return s;
  }
};

// The `valid` functions below decide which stored bytes may become an enumerator. They must be
// kept in step with the enums: a new enumerator outside the range would be written but refused on
// reading. For this enum 0, 1 and 3 to 8 pass, and 2 is a gap.
template <>
struct Enum<sem::ScopeKind> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v <= 8 && v != 2; }
};
template <>
struct Enum<sem::SymbolKind> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v <= 5; }
};
template <>
struct Enum<sem::DocumentFamily> {
  static constexpr bool kDefined = true;
  static constexpr bool valid(std::uint8_t v) { return v <= 3; }
};

// Defines the field list of one record as a function over any visitor `V` and any object `R`.
// Because `R` is open, the same list also serves index records whose fields have the same names.
// The body is taken as variadic arguments so that a comma inside it does not split it.
#define KELM_ARCHIVE_RECORD(Type, ...)           \
  template <>                                    \
  struct Record<Type> {                          \
    static constexpr bool kDefined = true;       \
    template <typename V, typename R>            \
    static void fields(V& v, R& r) __VA_ARGS__   \
  };

// In these lists `as_u32` marks numbers that are stored as 32 bits whatever their type in memory.
KELM_ARCHIVE_RECORD(snap::BaseInventoryDocument, {
  v(r.path);
  v(r.family);
  v(r.parse_ok);
})
KELM_ARCHIVE_RECORD(snap::BaseScopeNode, {
  v(r.kind);
  v(as_u32(r.parent));
  v(r.this_scope);
  v(r.aliases);
  v(r.path);
  v(as_u32(r.line));
  v(as_u32(r.column));
  v(r.key);
})
KELM_ARCHIVE_RECORD(sem::ConditionalRequirement, {
  v(r.when_present);
  v(r.requires_any_of);
})
KELM_ARCHIVE_RECORD(sem::ParamContract, {
  v(r.required_all);
  v(r.optional);
  v(r.one_of_groups);
  v(r.conditional_required);
})
KELM_ARCHIVE_RECORD(snap::BaseSymbolDefinition, {
  v(r.kind);
  v(r.id);
  v(r.module);
  v(r.name);
  v(r.path);
  v(as_u32(r.line));
  v(as_u32(r.column));
  v(as_u32(r.scope_id));
  v(r.this_scope);
  v(r.inferred_this);
  v(r.inferred_scopes);
  v(r.from_scopes);
  v(r.root_scopes);
  v(r.parameters);
  v(r.optional_parameters);
  v(r.param_contract);
  v(r.block_parameters);
})
KELM_ARCHIVE_RECORD(snap::BaseSymbolReference, {
  v(r.kind);
  v(r.name);
  v(r.module);
  v(r.path);
  v(as_u32(r.line));
  v(as_u32(r.column));
  v(as_u32(r.scope_id));
  v(r.argument_names);
  v(r.arguments);
})
KELM_ARCHIVE_RECORD(snap::BaseAliasUsage, {
  v(r.alias);
  v(r.path);
  v(as_u32(r.line));
  v(as_u32(r.column));
  v(as_u32(r.scope_id));
})
KELM_ARCHIVE_RECORD(snap::BaseKeyUsage, {
  v(r.key);
  v(r.path);
  v(as_u32(r.line));
  v(as_u32(r.column));
  v(as_u32(r.scope_id));
  v(r.this_scope);
})
KELM_ARCHIVE_RECORD(snap::BaseScalarAssignment, {
  v(r.key);
  v(r.value);
  v(r.path);
  v(as_u32(r.line));
  v(as_u32(r.column));
  v(as_u32(r.scope_id));
})
KELM_ARCHIVE_RECORD(snap::BaseResourceReference, {
  v(r.kind);
  v(r.value);
  v(r.path);
  v(as_u32(r.line));
  v(as_u32(r.column));
})
KELM_ARCHIVE_RECORD(snap::BaseResourceEntry, {
  v(r.key);
  v(r.path);
  v(as_u32(r.first));
  v(as_u32(r.second));
})
KELM_ARCHIVE_RECORD(snap::MetadataRoot, {
  v(r.s->game);
  v(r.s->game_version);
  v(r.s->analysis_rules_version);
  v(r.s->generated_by_cli_version);
})
KELM_ARCHIVE_RECORD(snap::InventoryRoot, {
  auto& s = *r.s;
  v(s.inventory_paths);
  v(s.documents);
  v(as_u32(s.script_parse_issue_count));
  v(as_u32(s.document_count));
  for (auto* f : {&s.parse_stats.clausewitz, &s.parse_stats.localisation, &s.parse_stats.csv, &s.parse_stats.json}) {
    // Each family adds three numbers, so the loop stores twelve in a fixed order: the three for
    // clausewitz, then localisation, csv and json. Reordering the list in the loop head would swap
    // the statistics of existing archives without any error, since all twelve have the same form.
    v(as_u32(f->documents));
    v(as_u32(f->parse_failed_documents));
    v(as_u32(f->issues));
  }
})
KELM_ARCHIVE_RECORD(snap::SymbolScopeRoot, {
  v(r.s->scopes);
  v(r.s->symbol_definitions);
  v(r.s->symbol_references);
  v(r.s->alias_usages);
  v(r.s->key_usages);
  v(r.s->scalar_assignments);
})
KELM_ARCHIVE_RECORD(snap::ResourcesRoot, {
  v(r.s->localisation_definitions);
  v(r.s->localisation_duplicates);
  v(r.s->ui_definitions);
  v(r.s->resource_references);
})
KELM_ARCHIVE_RECORD(snap::StructuredRoot, {
  v(r.s->csv_rows);
  v(r.s->json_properties);
})
KELM_ARCHIVE_RECORD(snap::ParsedScriptsRoot, { v(r.s->parsed_scripts); })

#undef KELM_ARCHIVE_RECORD

}  // namespace kelm::platform::archive

namespace kelm::game::eu4::base::snapshot {
namespace {

namespace archive = platform::archive;

// Writes one section through a view of type `Root`. The snapshot is not copied, so it must not
// change while the writer runs.
template <typename Root>
std::expected<std::uint64_t, std::string> write_root(const BaseAnalysisSnapshot& snapshot, archive::ByteSink& sink) {
  archive::ArchiveWriter writer(sink);
  // The view only reads through the pointer when writing.
  const Root root{const_cast<BaseAnalysisSnapshot*>(&snapshot)};
  return writer.write_root(root);
}

// Reads one section in two passes: the validator goes over the whole archive first, and only its
// result is given to the decoder. A refused archive therefore returns before `out` is touched.
template <typename Root>
std::expected<void, std::string> read_root(std::span<const std::uint8_t> bytes, BaseAnalysisSnapshot& out,
                                           std::shared_ptr<const void> keeper = {}) {
  // The allocation budget grows out of the archive's own size, so the limit on what a small input
  // may claim follows from its length.
  archive::ArchiveValidator validator(bytes, archive::default_allocation_budget(bytes.size()));
  auto root = validator.template validate_root<Root>();
  if (!root) return std::unexpected(std::move(root.error()));
  Root view{&out};
  // Decoding through the view writes into the fields of `out` that this root names and leaves the
  // others as they are.
  archive::ArchiveReader(bytes, std::move(keeper)).decode(*root, view);
  return {};
}

// What the archive format does not know: game paths must be valid, and scope indexes must name a
// stored scope node, since code indexes `scopes` with them.
std::expected<void, std::string> check_path(std::string_view path) {
  if (model::game_path::validate(path)) return {};
  return std::unexpected(fmt::format("invalid game path `{}`", path));
}

template <typename Records>
std::expected<void, std::string> check_paths(const Records& records) {
  for (const auto& r : records) {
    if (auto ok = check_path(r.path); !ok) return ok;
  }
  return {};
}

// The bound is exclusive: with 3 scopes index 2 passes and 3 is refused, and with no scopes every
// index is refused.
std::expected<void, std::string> check_scope_index(std::uint64_t index, std::uint64_t count) {
  if (index < count) return {};
  return std::unexpected(fmt::format("scope index {} is not below the scope count {}", index, count));
}

template <typename Records>
std::expected<void, std::string> check_scope_indexes(const Records& records, std::uint64_t count) {
  for (const auto& r : records) {
    if (auto ok = check_scope_index(r.scope_id, count); !ok) return ok;
  }
  return {};
}

// Runs on the decoded section, because the bound for every index is the number of scopes that were
// read with it. The first fault found is the one reported.
std::expected<void, std::string> check_symbol_scope(const BaseAnalysisSnapshot& s) {
  const std::uint64_t count = s.scopes.size();
  for (const auto& n : s.scopes) {
    // A scope without a parent has no index to check.
    if (n.parent) KELM_TRY_VOID(check_scope_index(*n.parent, count));
  }
  KELM_TRY_VOID(check_paths(s.scopes));
  KELM_TRY_VOID(check_paths(s.symbol_definitions));
  KELM_TRY_VOID(check_scope_indexes(s.symbol_definitions, count));
  KELM_TRY_VOID(check_paths(s.symbol_references));
  KELM_TRY_VOID(check_scope_indexes(s.symbol_references, count));
  KELM_TRY_VOID(check_paths(s.alias_usages));
  KELM_TRY_VOID(check_scope_indexes(s.alias_usages, count));
  KELM_TRY_VOID(check_paths(s.key_usages));
  KELM_TRY_VOID(check_scope_indexes(s.key_usages, count));
  KELM_TRY_VOID(check_paths(s.scalar_assignments));
  return check_scope_indexes(s.scalar_assignments, count);
}

// Applies the checks that fit the section just decoded. It looks only at that section's lists, so
// it can run while the rest of the snapshot is still empty.
std::expected<void, std::string> check_section(SnapshotWireSectionName section, const BaseAnalysisSnapshot& s) {
  switch (section) {
    case SnapshotWireSectionName::InventoryDocuments:
      return check_paths(s.documents);  // inventory paths are checked by the decoder, with their own message
    case SnapshotWireSectionName::SymbolScope:
      return check_symbol_scope(s);
    case SnapshotWireSectionName::LocalisationUiResources:
      KELM_TRY_VOID(check_paths(s.localisation_definitions));
      KELM_TRY_VOID(check_paths(s.localisation_duplicates));
      KELM_TRY_VOID(check_paths(s.ui_definitions));
      return check_paths(s.resource_references);
    case SnapshotWireSectionName::StructuredData:
      KELM_TRY_VOID(check_paths(s.csv_rows));
      return check_paths(s.json_properties);
    // Metadata and parsed scripts end up here and get no further check in this function.
    default:
      return {};
  }
}

}  // namespace

// Picks the root view for the section and streams the archive into `sink`. The choice must match
// the one in `read_section_archive`, since reading uses the same root type to interpret the bytes.
std::expected<std::uint64_t, std::string> archive_section(SnapshotWireSectionName section,
                                                          const BaseAnalysisSnapshot& snapshot,
                                                          platform::archive::ByteSink& sink) {
  switch (section) {
    case SnapshotWireSectionName::Metadata:
      return write_root<MetadataRoot>(snapshot, sink);
    case SnapshotWireSectionName::InventoryDocuments:
      return write_root<InventoryRoot>(snapshot, sink);
    case SnapshotWireSectionName::SymbolScope:
      return write_root<SymbolScopeRoot>(snapshot, sink);
    case SnapshotWireSectionName::LocalisationUiResources:
      return write_root<ResourcesRoot>(snapshot, sink);
    case SnapshotWireSectionName::StructuredData:
      return write_root<StructuredRoot>(snapshot, sink);
    case SnapshotWireSectionName::ParsedScripts:
      return write_root<ParsedScriptsRoot>(snapshot, sink);
  }
  // Reached only with a value that is none of the enumerators above.
  return std::unexpected(std::string("unknown section"));
}

// Collects the archive in memory for callers that want the bytes; the number returned by the
// streaming form is dropped.
std::expected<std::vector<std::uint8_t>, std::string> archive_section(SnapshotWireSectionName section,
                                                                      const BaseAnalysisSnapshot& snapshot) {
  archive::VectorSink sink;
  if (auto written = archive_section(section, snapshot, sink); !written) return std::unexpected(std::move(written.error()));
  return std::move(sink.bytes());
}

// Replaces the section's fields in `out` with the archive's content, or fails and empties `out`.
std::expected<void, std::string> read_section_archive(SnapshotWireSectionName section,
                                                      std::span<const std::uint8_t> archive,
                                                      BaseAnalysisSnapshot& out, std::shared_ptr<const void> keeper) {
  std::expected<void, std::string> read;
  switch (section) {
    case SnapshotWireSectionName::Metadata:
      read = read_root<MetadataRoot>(archive, out);
      break;
    case SnapshotWireSectionName::InventoryDocuments:
      read = read_root<InventoryRoot>(archive, out);
      break;
    case SnapshotWireSectionName::SymbolScope:
      read = read_root<SymbolScopeRoot>(archive, out);
      break;
    case SnapshotWireSectionName::LocalisationUiResources:
      read = read_root<ResourcesRoot>(archive, out);
      break;
    case SnapshotWireSectionName::StructuredData:
      read = read_root<StructuredRoot>(archive, out);
      break;
    case SnapshotWireSectionName::ParsedScripts:
      // Parsed scripts are the one section whose reader is given the keeper; the other sections
      // are decoded without it.
      read = read_root<ParsedScriptsRoot>(archive, out, std::move(keeper));
      break;
  }
  // The content check needs decoded records, so it runs only when decoding succeeded and its
  // result takes the place of the first.
  if (read) read = check_section(section, out);
  // The reset covers the whole snapshot, so fields filled from other sections go too. A caller
  // that gathers several sections in one object loses them all on a failure.
  if (!read) out = BaseAnalysisSnapshot{};  // nothing of a damaged section is kept
  return read;
}

namespace {

// Where each field of a root record lies in the archive, in visiting order.
struct FieldPositions {
  // `at` is where the root record starts and `offset` is relative to it. With a root at 96, a
  // 4-byte field followed by an 8-byte field aligned to 8 gives offsets 0 and 8, thus positions 96
  // and 104, and the next field starts looking at offset 16.
  std::size_t at = 0;
  std::size_t offset = 0;
  std::vector<std::size_t> positions;
  template <typename F>
  void operator()(F&&) {
    // Only the field's type matters; the value passed in is ignored, which is why a placeholder
    // root is enough.
    const archive::Layout l = archive::layout_of<std::remove_cvref_t<F>>();
    offset = archive::align_up(offset, l.align);
    positions.push_back(at + offset);
    offset += l.size;
  }
};

template <typename Root>
std::vector<std::size_t> root_list_positions(const archive::ArchiveReader& reader) {
  // The visitor is handed to the same field list that wrote the root, so position n belongs to the
  // nth field visited. Nothing is decoded here.
  FieldPositions visitor{reader.root_position<Root>()};
  Root root;
  archive::Record<Root>::fields(visitor, root);
  return visitor.positions;
}

using ListTasks = std::vector<std::function<void()>>;

// What every list read needs besides its own place.
struct IndexTarget {
  // The struct holds references only, and queued tasks refer to it in turn, so it has to outlive
  // the running of the tasks.
  sem::SemanticIndex& into;
  std::span<const sem::SemanticIndex* const> room_for;
  const sem::Text& mod;
};

// Queues the reading of the list at `at`, stored as records of type `Stored`, into list `member`
// of the target: each element's fields through `fields`, then the contributor and `finish` with
// its index.
template <typename Stored, typename E, typename Fields, typename Finish>
void queue_list(ListTasks& tasks, const archive::ArchiveReader& reader, std::size_t at, const IndexTarget& target,
                std::vector<E> sem::SemanticIndex::*member, Fields fields, Finish finish) {
  // Captures the reader and the target by reference and the rest by value. The lists are filled
  // without a lock, which works because each task is given a different `member`.
  tasks.push_back([&reader, at, &target, member, fields, finish] {
    const auto ref = reader.list(at);
    // Elements lie at equal distances, so any one is found without reading those before it: with a
    // start of 400 and a stride of 48, element 3 is at 544.
    const std::size_t stride = archive::layout_of<Stored>().size;
    std::vector<E>& out = target.into.*member;
    std::size_t room = 0;
    // Sums the sizes of the same list in the other indexes, so that their records can be added
    // later without moving this one. With 1000 stored here and 200 and 50 elsewhere, 1250 places
    // are reserved and 1000 are filled.
    for (const auto* more : target.room_for) room += (more->*member).size();
    out.reserve(ref.count + room);
    // Fresh storage is faulted in on every core rather than page by page as records are made.
    platform::prefault(out.data(), ref.count * sizeof(E));
    out.resize(ref.count);
    const sem::Text& mod = target.mod;
    // The vector has its final size before the pieces start. Each piece writes only its own range
    // of elements, so no piece can move or overwrite another's.
    archive::detail::for_each_piece(ref.count, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        E& e = out[i];
        archive::detail::DecodeVisitor visitor{reader, ref.start + i * stride};
        fields(visitor, e);
        // The stored records have no contributor, so it is set here for each element.
        e.mod_id = mod;
        finish(e, i);
      }
    });
  });
}

// Records whose fields have the stored record's names are read by its own description.
template <typename Stored>
auto same_fields() {
  // Passes an index record to the stored record's field list. The names must match, and so must
  // the field types, because the position of each field follows from the types visited.
  return [](auto& v, auto& r) { archive::Record<Stored>::fields(v, r); };
}

// The one stored form of localisation, interface, CSV and JSON entries: a key or name, a path
// and two numbers.
template <typename Key, typename First, typename Second>
auto entry_fields(Key key, First first, Second second) {
  // The visiting order has to be that of `BaseResourceEntry`: key, path, first, second. The member
  // pointers let each target type say which of its own fields receive the key and the two numbers.
  return [key, first, second](auto& v, auto& r) {
    v(r.*key);
    v(r.path);
    v(archive::as_u32(r.*first));
    v(archive::as_u32(r.*second));
  };
}

// For lists whose records need nothing from their index.
constexpr auto kNoFinish = [](auto&, std::size_t) {};

}  // namespace

// Fills twelve lists of `into` straight from three mapped archives, without building a snapshot in
// between. No validation takes place here, so the archives must have been validated beforehand.
// The sections are expected in the order symbols, resources, structured data.
void read_mapped_index_records(const MappedIndexSections& sections, const sem::Text& mod,
                               std::span<const sem::SemanticIndex* const> room_for, sem::SemanticIndex& into) {
  const archive::ArchiveReader symbols(sections.sections[0].archive);
  const archive::ArchiveReader resources(sections.sections[1].archive);
  const archive::ArchiveReader structured(sections.sections[2].archive);
  // The subscripts used below are places in the root's field list: `s[2]` is the symbol references
  // because they are visited third. A field inserted into a root shifts them, and the subscripts
  // have to move with it.
  const auto s = root_list_positions<SymbolScopeRoot>(symbols);
  const auto r = root_list_positions<ResourcesRoot>(resources);
  const auto d = root_list_positions<StructuredRoot>(structured);
  using sem::CsvRow, sem::JsonProperty, sem::LocalisationDefinition, sem::LocalisationDuplicate, sem::UiDefinition;
  using I = sem::SemanticIndex;
  const IndexTarget t{into, room_for, mod};
  ListTasks tasks;
  // Scope nodes are stored without an id. The id is the node's place in the list, which is the
  // number that `parent` and `scope_id` refer to.
  queue_list<BaseScopeNode>(tasks, symbols, s[0], t, &I::scopes, same_fields<BaseScopeNode>(),
                            [](sem::ScopeNode& n, std::size_t i) { n.id = i; });
  queue_list<BaseSymbolDefinition>(tasks, symbols, s[1], t, &I::symbol_definitions,
                                   same_fields<BaseSymbolDefinition>(), kNoFinish);
  queue_list<BaseSymbolReference>(tasks, symbols, s[2], t, &I::symbol_references, same_fields<BaseSymbolReference>(),
                                  kNoFinish);
  queue_list<BaseAliasUsage>(tasks, symbols, s[3], t, &I::alias_usages, same_fields<BaseAliasUsage>(), kNoFinish);
  queue_list<BaseKeyUsage>(tasks, symbols, s[4], t, &I::key_usages, same_fields<BaseKeyUsage>(), kNoFinish);
  queue_list<BaseScalarAssignment>(tasks, symbols, s[5], t, &I::scalar_assignments,
                                   same_fields<BaseScalarAssignment>(), kNoFinish);
  queue_list<BaseResourceEntry>(
      tasks, resources, r[0], t, &I::localisation_definitions,
      entry_fields(&LocalisationDefinition::key, &LocalisationDefinition::line, &LocalisationDefinition::column),
      kNoFinish);
  // A duplicate keeps two lines in the shared form: the first number is the earlier line and the
  // second its own, where the other kinds have line and column.
  queue_list<BaseResourceEntry>(
      tasks, resources, r[1], t, &I::localisation_duplicates,
      entry_fields(&LocalisationDuplicate::key, &LocalisationDuplicate::previous_line, &LocalisationDuplicate::line),
      kNoFinish);
  queue_list<BaseResourceEntry>(tasks, resources, r[2], t, &I::ui_definitions,
                                entry_fields(&UiDefinition::name, &UiDefinition::line, &UiDefinition::column),
                                kNoFinish);
  queue_list<BaseResourceReference>(tasks, resources, r[3], t, &I::resource_references,
                                    same_fields<BaseResourceReference>(), kNoFinish);
  queue_list<BaseResourceEntry>(tasks, structured, d[0], t, &I::csv_rows,
                                entry_fields(&CsvRow::key, &CsvRow::line, &CsvRow::column), kNoFinish);
  queue_list<BaseResourceEntry>(tasks, structured, d[1], t, &I::json_properties,
                                entry_fields(&JsonProperty::key, &JsonProperty::line, &JsonProperty::column),
                                kNoFinish);
  // Until this call nothing has been read. The tasks refer to the readers and to `t` on this stack
  // frame, so they have to finish before the function returns.
  archive::detail::run_side_by_side(tasks);
}

namespace {

// Reads the list at `at`, stored as records of type `Stored`, one record at a time.
template <typename Stored>
void read_each_record(const archive::ArchiveReader& reader, std::size_t at, const std::function<void(const Stored&)>& visit) {
  // Keeps one decoded record in memory at a time, whatever the length of the list. An empty list
  // makes no call.
  const auto ref = reader.list(at);
  const std::size_t stride = archive::layout_of<Stored>().size;
  for (std::size_t i = 0; i < ref.count; ++i) {
    // A new record per turn, so nothing from the one before can remain in it. The callback gets a
    // reference that ends with the turn and must copy what it wants to keep.
    Stored record;
    archive::detail::DecodeVisitor visitor{reader, ref.start + i * stride};
    archive::Record<Stored>::fields(visitor, record);
    visit(record);
  }
}

}  // namespace

// Gives the same sequence of calls for both forms of a snapshot: all references first, then all
// assignments, each in list order.
void for_each_reference_and_assignment(const BaseAnalysisSnapshot& snapshot,
                                       const std::function<void(const BaseSymbolReference&)>& reference,
                                       const std::function<void(const BaseScalarAssignment&)>& assignment) {
  // Without a mapped index the records are in the snapshot's own lists; with one they are decoded
  // from the archive and those lists are not looked at.
  if (!snapshot.mapped_index.present()) {
    for (const BaseSymbolReference& r : snapshot.symbol_references) reference(r);
    for (const BaseScalarAssignment& a : snapshot.scalar_assignments) assignment(a);
    return;
  }
  const archive::ArchiveReader symbols(snapshot.mapped_index.sections[0].archive);
  const auto s = root_list_positions<SymbolScopeRoot>(symbols);
  // Subscripts 2 and 5 are the third and sixth lists of `SymbolScopeRoot`.
  read_each_record<BaseSymbolReference>(symbols, s[2], reference);
  read_each_record<BaseScalarAssignment>(symbols, s[5], assignment);
}

void for_each_symbol_definition(const BaseAnalysisSnapshot& snapshot,
                                const std::function<void(const BaseSymbolDefinition&)>& definition) {
  if (!snapshot.mapped_index.present()) {
    for (const BaseSymbolDefinition& d : snapshot.symbol_definitions) definition(d);
    return;
  }
  const archive::ArchiveReader symbols(snapshot.mapped_index.sections[0].archive);
  // The reader only needs the position during the call, so the temporary vector of positions may
  // go right after it. Definitions are the second list of the root.
  read_each_record<BaseSymbolDefinition>(symbols, root_list_positions<SymbolScopeRoot>(symbols)[1], definition);
}

// Callers need not know which form the snapshot has. In the mapped form the records come from the
// second archive, that of the resources.
void for_each_resource_reference(const BaseAnalysisSnapshot& snapshot,
                                 const std::function<void(const BaseResourceReference&)>& reference) {
  if (!snapshot.mapped_index.present()) {
    for (const BaseResourceReference& r : snapshot.resource_references) reference(r);
    return;
  }
  const archive::ArchiveReader resources(snapshot.mapped_index.sections[1].archive);
  // References are the fourth list of `ResourcesRoot`, after the two localisation lists and the
  // interface definitions, hence subscript 3.
  read_each_record<BaseResourceReference>(resources, root_list_positions<ResourcesRoot>(resources)[3], reference);
}

}  // namespace kelm::game::eu4::base::snapshot
