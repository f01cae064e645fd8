/*
 * Turns the records of a semantic index into a flat, sorted symbol list with a table of files.
 * build_symbol_list passes each record from visit_index_symbols to a Collector, which swaps mod id
 * and path for a file number; finish() then renumbers the files by URI and sorts the symbols. The
 * visitor needs no session, so it also serves an index made from a single buffer. Names stay views
 * into the index, which must outlive the list.
 */
#include "kelm_lsp/symbols/symbol_list.h"

#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/uri/file_uri.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>

#include <tbb/parallel_sort.h>

namespace kelm_lsp {
namespace {

using kelm::game::eu4::editor::workspace::WorkspaceSession;
using kelm::model::semantic::SymbolDefinition;
using kelm::model::semantic::SymbolKind;

// The switch has no default, so a compiler can warn when a SymbolKind is added. The return after
// it only serves values outside the enum.
SymbolContainer container_of(SymbolKind kind) {
  switch (kind) {
    case SymbolKind::ScriptedEffect: return SymbolContainer::ScriptedEffect;
    case SymbolKind::ScriptedTrigger: return SymbolContainer::ScriptedTrigger;
    case SymbolKind::Event: return SymbolContainer::Event;
    case SymbolKind::Decision: return SymbolContainer::Decision;
    case SymbolKind::DiplomaticAction: return SymbolContainer::DiplomaticAction;
    case SymbolKind::TriggeredModifier: return SymbolContainer::TriggeredModifier;
  }
  return SymbolContainer::ScriptedEffect;
}

// Turns a count from 1 into one from 0: 7 becomes 6. A 0 stays 0, where a plain subtraction would
// wrap round to a huge number.
std::uint32_t from_one(std::uint64_t n) { return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1) - 1); }

struct PairHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
    const std::hash<std::string_view> h;
    // The factor makes the order count, so swapping the two texts normally gives another hash.
    return h(p.first) * 31 + h(p.second);
  }
};

// Gathers the symbols with their files numbered in the order met; absent files are skipped.
class Collector {
 public:
  explicit Collector(const WorkspaceSession& session) : session_(session) {}

  void add(std::string_view name, std::string_view mod_id, std::string_view path, std::uint64_t line,
           std::uint64_t column, SymbolContainer container) {
    const auto file = file_of(mod_id, path);
    if (!file) return;
    list_.symbols.push_back({name, *file, from_one(line), from_one(column), container});
  }

  void reserve(std::size_t count) { list_.symbols.reserve(count); }

  SymbolList finish() &&;

 private:
  // Compares addresses and lengths, not characters, which is cheap for a run of records from one
  // file. Equal texts at another address merely miss here, and lookup still finds them by content.
  std::optional<std::uint32_t> file_of(std::string_view mod_id, std::string_view path) {
    // The records of one file come together and share one copy of both texts.
    if (mod_id.data() != last_mod_id_.data() || path.data() != last_path_.data() || mod_id.size() != last_mod_id_.size() ||
        path.size() != last_path_.size()) {
      last_mod_id_ = mod_id;
      last_path_ = path;
      last_file_ = lookup(mod_id, path);
    }
    return last_file_;
  }

  std::optional<std::uint32_t> lookup(std::string_view mod_id, std::string_view path) {
    // The entry is made before the path is resolved, so a file that does not resolve is remembered
    // as empty and resolve_path is not asked again for it.
    const auto [it, inserted] = files_.try_emplace({mod_id, path}, std::nullopt);
    if (inserted) {
      if (const auto* physical = session_.resolve_path(mod_id, path)) {
        // The size before the push is the index the new file gets.
        it->second = static_cast<std::uint32_t>(list_.files.size());
        list_.files.push_back({*physical, file_path_to_uri(*physical)});
      }
    }
    return it->second;
  }

  const WorkspaceSession& session_;
  // The keys are views too, so the texts passed to add() must live as long as the collector.
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::optional<std::uint32_t>, PairHash> files_;
  SymbolList list_;
  std::string_view last_mod_id_;
  std::string_view last_path_;
  std::optional<std::uint32_t> last_file_;
};

SymbolList Collector::finish() && {
  // Number the files in URI order, so that symbols compare by a number instead of a text.
  std::vector<std::uint32_t> order(list_.files.size());
  std::iota(order.begin(), order.end(), 0u);
  std::ranges::sort(order, {}, [&](std::uint32_t i) -> const std::string& { return list_.files[i].uri; });
  // Maps old numbers to new ones. If the URIs were met as c, a, b, `order` is 1, 2, 0 and
  // `renumbered` is 2, 0, 1, so a symbol of c changes from file 0 to file 2.
  std::vector<std::uint32_t> renumbered(order.size());
  std::vector<SymbolFile> files;
  files.reserve(order.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    renumbered[order[i]] = i;
    files.push_back(std::move(list_.files[order[i]]));
  }
  list_.files = std::move(files);
  // Must come before the sort, which compares file numbers as if they were URIs.
  for (IndexedSymbol& s : list_.symbols) s.file = renumbered[s.file];
  // The container comes last because records are taken in container order: sorting by the
  // whole key gives the stable order, so an unstable parallel sort gives the same list.
  tbb::parallel_sort(list_.symbols.begin(), list_.symbols.end(), [](const IndexedSymbol& a, const IndexedSymbol& b) {
    if (const int by_name = a.name.compare(b.name); by_name != 0) return by_name < 0;
    return std::tuple(a.file, a.line, a.column, a.container) < std::tuple(b.file, b.line, b.column, b.container);
  });
  // A member is not moved implicitly on return; without the move the whole list would be copied.
  return std::move(list_);
}

}  // namespace

// Workspace symbol queries are matched against these names as well, so changing one changes which
// symbols a query finds. They must stay lower case in spirit with the lowered query, though the
// search lowers them anyway.
std::string_view container_name(SymbolContainer container) {
  switch (container) {
    case SymbolContainer::ScriptedEffect: return "scripted_effect";
    case SymbolContainer::ScriptedTrigger: return "scripted_trigger";
    case SymbolContainer::Event: return "event";
    case SymbolContainer::Decision: return "decision";
    case SymbolContainer::DiplomaticAction: return "diplomatic_action";
    case SymbolContainer::TriggeredModifier: return "triggered_modifier";
    case SymbolContainer::MissionSeries: return "mission_series";
    case SymbolContainer::Mission: return "mission";
    case SymbolContainer::Localisation: return "localisation";
    case SymbolContainer::Ui: return "ui";
  }
  return {};
}

// The numbers are the protocol's own. A value outside the enum gives 0, which the protocol does
// not use as a kind.
int protocol_symbol_kind(SymbolContainer container) {
  switch (container) {
    case SymbolContainer::ScriptedEffect:
    case SymbolContainer::ScriptedTrigger: return 12;  // Function
    case SymbolContainer::Event: return 24;            // Event
    case SymbolContainer::Decision:
    case SymbolContainer::DiplomaticAction: return 6;  // Method
    case SymbolContainer::TriggeredModifier: return 13;  // Variable
    case SymbolContainer::MissionSeries: return 3;       // Namespace
    case SymbolContainer::Mission: return 6;             // Method
    case SymbolContainer::Localisation: return 15;       // String
    case SymbolContainer::Ui: return 19;                 // Object
  }
  return 0;
}

void visit_index_symbols(
    const kelm::model::semantic::SemanticIndex& index,
    const std::function<void(std::string_view, std::string_view, std::string_view, std::uint64_t, std::uint64_t,
                             SymbolContainer)>& visit) {
  for (const SymbolDefinition& d : index.symbol_definitions) {
    // An event is listed under its id, the other definitions under their name.
    const std::string_view name = d.kind == SymbolKind::Event ? std::string_view(d.id) : std::string_view(d.name);
    visit(name, d.mod_id.view(), d.path.view(), d.line, d.column, container_of(d.kind));
  }
  // Scopes for which mission_level gives no level are not missions and are passed over.
  for (const auto& scope : index.scopes)
    if (const auto level = mission_level(index, scope))
      visit(scope.key.view(), scope.mod_id.view(), scope.path.view(), scope.line, scope.column,
            *level == MissionLevel::Series ? SymbolContainer::MissionSeries : SymbolContainer::Mission);
  for (const auto& d : index.localisation_definitions)
    visit(d.key.view(), d.mod_id.view(), d.path.view(), d.line, d.column, SymbolContainer::Localisation);
  // The index records an interface element twice, at its key and at its `name` field, one after
  // the other: the second of such a pair is no symbol of its own.
  const kelm::model::semantic::UiDefinition* previous = nullptr;
  for (const auto& d : index.ui_definitions) {
    const bool repeat = previous != nullptr && previous->name == d.name && previous->path == d.path &&
                        previous->mod_id == d.mod_id;
    // Forgetting the record after a repeat limits the match to pairs. Four equal records in a row
    // are two elements: the first and third are visited, the second and fourth are not.
    previous = repeat ? nullptr : &d;
    if (!repeat) visit(d.name.view(), d.mod_id.view(), d.path.view(), d.line, d.column, SymbolContainer::Ui);
  }
}

SymbolList build_symbol_list(const WorkspaceSession& session) {
  Collector collector(session);
  const auto& index = session.index;
  // Mission scopes are not counted here, so the vector may still grow.
  collector.reserve(index.symbol_definitions.size() + index.localisation_definitions.size() + index.ui_definitions.size());
  visit_index_symbols(index, [&](std::string_view name, std::string_view mod_id, std::string_view path,
                                 std::uint64_t line, std::uint64_t column, SymbolContainer container) {
    collector.add(name, mod_id, path, line, column, container);
  });
  // finish() empties the collector and can only be called on an rvalue, hence the move.
  return std::move(collector).finish();
}

}  // namespace kelm_lsp
