/*
 * Answers a go-to-definition request by choosing one kind of lookup from the cursor's context and
 * gathering the matches in a sink. The role of the word decides first: a list item, the value of a
 * key, or a key itself. The sink turns index records into locations and, for missions, modifiers
 * and scripted calls, lets an unindexed buffer replace the snapshot's records of the same
 * document. Finishing the sink removes repeats and hands the locations over.
 */
#include "kelm_lsp/navigation/definition.h"

#include "kelm/game/eu4/script/reference/resolution.h"
#include "kelm_lsp/navigation/buffer_index.h"
#include "kelm_lsp/navigation/missions.h"
#include "kelm_lsp/navigation/modifiers.h"
#include "kelm_lsp/navigation/navigation_context.h"
#include "kelm_lsp/workspace/workspace_candidates.h"

namespace kelm_lsp {
namespace {

using kelm::model::semantic::ScalarAssignment;
using kelm::model::semantic::SemanticIndex;
using kelm::model::semantic::SymbolKind;

// Where a flag is set, or where it is used at all when nothing sets it.
std::vector<const ScalarAssignment*> flag_definitions(const NavigationContext& context, std::string_view kind) {
  // The pointers lead into the snapshot's index and are valid only as long as it is.
  std::vector<const ScalarAssignment*> setting;
  std::vector<const ScalarAssignment*> any;
  for (const ScalarAssignment& assignment : context.workspace->index.scalar_assignments) {
    // The kind is compared as well as the name, so a flag of another kind with the same name is
    // not taken for this one.
    if (assignment.value != context.word.text || flag_kind(assignment.key) != kind) continue;
    any.push_back(&assignment);
    if (is_flag_setting_key(assignment.key)) setting.push_back(&assignment);
  }
  return setting.empty() ? any : setting;
}

// Adds the locations of index records, from the snapshot and from the document's own buffer
// when the snapshot did not index its text; where the buffer's records are read, the
// snapshot's records of the document are stale and left out.
class DefinitionSink {
 public:
  // The buffer's index is made once here, since that can mean parsing the whole document; one sink
  // then serves the whole request.
  DefinitionSink(const ServerState& state, const NavigationContext& context)
      : state_(state), context_(context), locator_(state), buffer_(unindexed_buffer_index(state, context.uri)) {}

  // Null means that the buffer has no index of its own and the snapshot's records of the document
  // stand. Callers test this before they use `add_from_buffer`.
  const SemanticIndex* buffer_index() const { return buffer_ ? &buffer_->index : nullptr; }

  template <class Record>
  void add(const Record& record) {
    // A record that the locator cannot place is left out without an error.
    if (auto location = locator_.locate(record.mod_id.view(), record.path.view(), record.line, record.column))
      found_.push_back(std::move(*location));
  }
  // A snapshot record of a kind the buffer's index is read for too.
  template <class Record>
  void add_unless_stale(const Record& record) {
    // Label and path are both compared, because two mods can hold a file with the same game path
    // and only the open document's records are stale.
    if (buffer_ && record.mod_id.view() == context_.label && record.path.view() == context_.game_path.as_str()) return;
    add(record);
  }
  template <class Record>
  void add_from_buffer(const Record& record) {
    // Needs a buffer index, as `buffer_` is dereferenced without a test.
    found_.push_back(buffer_location(*buffer_, context_.uri, record.line, record.column, state_.position_encoding));
  }

  // Callable only on an expiring sink, because it moves the list out and leaves nothing to add to.
  std::vector<Location> finish() && {
    dedup_locations(found_);
    return std::move(found_);
  }

 private:
  // The sink keeps references, so the state and the context must outlive it.
  const ServerState& state_;
  const NavigationContext& context_;
  RecordLocator locator_;
  std::optional<BufferIndex> buffer_;
  std::vector<Location> found_;
};

void add_missions(DefinitionSink& sink, const NavigationContext& context) {
  for (const auto* scope : mission_definitions(context.workspace->index, context.word.text)) sink.add_unless_stale(*scope);
  if (const SemanticIndex* buffer = sink.buffer_index())
    for (const auto* scope : mission_definitions(*buffer, context.word.text)) sink.add_from_buffer(*scope);
}

// A call written `name = yes` (or one the index has no record of, as in an unsaved buffer)
// goes to the scripted effects and triggers of that name.
void add_scripted_calls(DefinitionSink& sink, const NavigationContext& context) {
  // Effects and triggers are both accepted, so one name defined as each gives both places.
  const auto called = [&](const kelm::model::semantic::SymbolDefinition& definition) {
    return (definition.kind == SymbolKind::ScriptedEffect || definition.kind == SymbolKind::ScriptedTrigger) &&
           definition.name == context.word.text;
  };
  for (const auto& definition : context.workspace->index.symbol_definitions)
    if (called(definition)) sink.add_unless_stale(definition);
  if (const SemanticIndex* buffer = sink.buffer_index())
    for (const auto& definition : buffer->symbol_definitions)
      if (called(definition)) sink.add_from_buffer(definition);
}

void add_modifiers(DefinitionSink& sink, const NavigationContext& context) {
  for (const auto* definition : modifier_definitions(context.workspace->index, context.word.text))
    sink.add_unless_stale(*definition);
  if (const SemanticIndex* buffer = sink.buffer_index())
    for (const auto* definition : modifier_definitions(*buffer, context.word.text)) sink.add_from_buffer(*definition);
}


}  // namespace

std::vector<Location> definition_locations(const ServerState& state, std::string_view uri,
                                           kelm::game::eu4::editor::position::Position position) {
  const auto context = prepare_navigation(state, uri, position);
  if (!context) return {};
  const auto& index = context->workspace->index;
  const std::string_view word = context->word.text;
  DefinitionSink sink(state, *context);

  // There is no key when no `=` on the line gives one, as for an item on its own line of a
  // `required_missions` block; the enclosing block then supplies it. With the whole block on one
  // line, the item has that key as a value and takes the branch below.
  if (!context->key) {
    // A word of a list: the list's key.
    if (const auto key = enclosing_block_key(*context); key && is_mission_reference_key(*key)) add_missions(sink, *context);
  } else if (context->key->role == KeyRole::Value) {
    const std::string_view key = context->key->key;
    // The first test that fits decides, so a key accepted by an earlier one does not reach the
    // later ones.
    if (key == "id") {
      // Events, localisation keys and flags are looked up in the snapshot alone, so they go
      // through plain `add`: leaving out the document's own records would lose them with no buffer
      // record to take their place.
      for (const auto* definition : context->workspace->find_definitions(word, SymbolKind::Event)) sink.add(*definition);
    } else if (cursor_names_modifier(*context)) {
      add_modifiers(sink, *context);
    } else if (in_localisation_key_context(key, word)) {
      for (const auto& definition : index.localisation_definitions)
        if (definition.key == word) sink.add(definition);
    } else if (const auto kind = flag_kind(key)) {
      for (const ScalarAssignment* assignment : flag_definitions(*context, *kind)) sink.add(*assignment);
    } else if (is_mission_reference_key(key)) {
      add_missions(sink, *context);
    }
  } else if (context->column >= context->word.start && context->column <= context->word.end) {
    // Set only when a reference leads to a target; a reference that resolves to nothing still
    // falls through to the lookup by name.
    bool resolved = false;
    for (const auto* reference : references_at_cursor(*context))
      for (const std::size_t target : kelm::game::eu4::script::reference::resolve_symbol_reference_targets(index, *reference)) {
        sink.add(index.symbol_definitions[target]);
        resolved = true;
      }
    if (!resolved) add_scripted_calls(sink, *context);
  }
  return std::move(sink).finish();
}

}  // namespace kelm_lsp
