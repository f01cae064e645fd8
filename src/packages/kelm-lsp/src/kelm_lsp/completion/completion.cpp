#include "kelm_lsp/completion/completion.h"

#include "kelm_lsp/annotations/annotation_completions.h"
#include "kelm_lsp/completion/event_id_completion.h"
#include "kelm_lsp/completion/fallback_candidates.h"
#include "kelm/game/eu4/editor/schema/interpret/cursor.h"
#include "kelm_lsp/uri/file_uri.h"
#include "kelm/util/ascii.h"
#include "kelm_lsp/workspace/deepest_scan_target.h"
#include "kelm_lsp/workspace/workspace_candidates.h"
#include "kelm_lsp/workspace/workspace_snapshot.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace kelm_lsp {
namespace {

namespace position = kelm::game::eu4::editor::position;
using kelm::game::eu4::editor::schema::SchemaCompletionKind;
using kelm::model::game_path::GamePathBuf;

constexpr std::size_t kMaxItems = 200;
// Rule completions: names first, values of the lists the rules name (tags, provinces) after.
constexpr std::uint8_t kSchemaRank = 2;
constexpr std::uint8_t kListedValueRank = 5;

int protocol_kind(SchemaCompletionKind kind) {
  switch (kind) {
    case SchemaCompletionKind::Field: return 5;
    case SchemaCompletionKind::Function: return 3;
    case SchemaCompletionKind::EnumMember: return 20;
    case SchemaCompletionKind::Value: return 12;
    case SchemaCompletionKind::Reference: return 18;
  }
  return 5;
}

// Line `line` of the text without its line end; empty past the last line.
std::string_view cursor_line(std::string_view text, std::uint32_t line) {
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < line; ++i) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) return {};
    start = lf + 1;
  }
  std::string_view rest = text.substr(start);
  rest = rest.substr(0, rest.find('\n'));
  if (rest.ends_with('\r') && start + rest.size() < text.size()) rest.remove_suffix(1);
  return rest;
}

bool is_identifier_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '-' ||
         c == '.' || c == ':' || c == '@' || c == '_';
}

std::string identifier_prefix(std::string_view line_prefix) {
  std::size_t start = line_prefix.size();
  while (start > 0 && is_identifier_char(line_prefix[start - 1])) --start;
  return kelm::util::ascii_lowercase(line_prefix.substr(start));
}

bool in_flag_context(std::string_view line_prefix) {
  const auto key = kelm::game::eu4::editor::schema::interpret::key_before_equals(line_prefix);
  return key && flag_kind(*key).has_value();
}

struct CompletionRequest {
  std::string uri;
  std::uint32_t line = 0;
  std::uint32_t character = 0;
};

// The document's path inside the game or a mod of the workspace; none outside every target.
std::optional<GamePathBuf> document_game_path(const ServerState& state, const std::string& uri) {
  const auto path = uri_to_file_path(uri);
  if (!path) return std::nullopt;
  const auto target = deepest_scan_target(state.targets, *path);
  if (!target) return std::nullopt;
  auto game_path = GamePathBuf::from_physical(target->path, *path);
  if (!game_path) return std::nullopt;
  return std::move(*game_path);
}

std::optional<std::vector<CompletionCandidate>> schema_candidates(const ServerState& state, const SchemaSlot& schema,
                                                                  const CompletionRequest& request,
                                                                  const GamePathBuf& game_path, std::string_view text,
                                                                  const DocumentTree* tree, std::uint32_t byte_column,
                                                                  std::string_view prefix) {
  if (!schema) return std::nullopt;
  const auto* index = state.snapshot ? &state.snapshot->schema_workspace : nullptr;
  // An open document's parse is kept between requests; a closed one has no text to complete in.
  auto items = tree ? schema->completions(game_path, text, tree->for_path(game_path.as_str(), text)->statements,
                                          request.line, byte_column, prefix, index)
                    : schema->completions(game_path, text, request.line, byte_column, prefix, index);
  if (!items) return std::nullopt;
  std::vector<CompletionCandidate> out;
  out.reserve(items->size());
  for (auto& item : *items)
    out.push_back({std::move(item.label), std::move(item.insert_text), std::move(item.detail), protocol_kind(item.kind),
                   item.listed_value ? kListedValueRank : kSchemaRank});
  return out;
}

// A completion list, each label once (the first in rank order: a built-in trigger before the
// workspace key of its name). When more candidates match than it holds, it is marked incomplete,
// so the editor asks again as the word grows instead of filtering the first ones only.
nlohmann::json answer(std::vector<const CompletionCandidate*> candidates) {
  std::ranges::stable_sort(candidates, [](const CompletionCandidate* a, const CompletionCandidate* b) {
    return std::pair<int, std::string_view>(a->rank, a->label) < std::pair<int, std::string_view>(b->rank, b->label);
  });
  std::unordered_set<std::string_view> labels;
  nlohmann::json items = nlohmann::json::array();
  bool incomplete = false;
  for (const CompletionCandidate* c : candidates) {
    if (!labels.insert(c->label).second) continue;
    if (items.size() == kMaxItems) {
      incomplete = true;
      break;
    }
    items.push_back({{"label", c->label}, {"kind", c->kind}, {"detail", c->detail}, {"insertText", c->insert_text}});
  }
  return {{"isIncomplete", incomplete}, {"items", std::move(items)}};
}

nlohmann::json answer(const std::vector<CompletionCandidate>& candidates) {
  std::vector<const CompletionCandidate*> pointers;
  pointers.reserve(candidates.size());
  for (const CompletionCandidate& c : candidates) pointers.push_back(&c);
  return answer(std::move(pointers));
}

}  // namespace

std::expected<nlohmann::json, RpcError> handle_completion(ServerBackend& server, const MessageContext& message) {
  CompletionRequest request;
  try {
    request.uri = message.params.at("textDocument").at("uri").get<std::string>();
    const auto& at = message.params.at("position");
    request.line = at.at("line").get<std::uint32_t>();
    request.character = at.at("character").get<std::uint32_t>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(RpcError{error_code::kInvalidParams, e.what()});
  }
  const SchemaSlot schema = server.schema_slot.read([](const SchemaSlot& slot) { return slot; });

  return server.state.read([&](const ServerState& state) -> nlohmann::json {
    std::string_view text;
    const DocumentTree* tree = nullptr;
    if (const auto open = state.documents.find(request.uri); open != state.documents.end() && open->second.text) {
      text = *open->second.text;
      tree = open->second.tree.get();
    }
    const std::string_view line = cursor_line(text, request.line);
    // The cursor counts in the negotiated encoding; a cursor past the line takes the whole line.
    const auto column = static_cast<std::uint32_t>(
        std::min<std::size_t>(position::byte_column(text, request.line, request.character, state.position_encoding),
                              std::numeric_limits<std::uint32_t>::max()));
    const std::string_view line_prefix = line.substr(0, std::min<std::size_t>(column, line.size()));
    const std::string prefix = identifier_prefix(line_prefix);

    if (const auto offset = position::byte_offset(text, request.line, request.character, state.position_encoding))
      if (auto annotation = annotation_completions(text, tree, *offset)) return answer(*annotation);
    static const std::vector<CompletionCandidate> kNoWorkspace;
    const auto& workspace = state.snapshot ? state.snapshot->candidates : kNoWorkspace;
    // The line prefix is a view into the text: its end is the cursor's byte offset.
    if (!line_prefix.empty() &&
        at_event_id_value(text, static_cast<std::size_t>(line_prefix.data() - text.data()) + line_prefix.size()))
      // One more than the answer holds, which marks it incomplete when there are more.
      return answer(event_id_candidates(workspace, prefix, kMaxItems + 1));
    const auto game_path = document_game_path(state, request.uri);
    if (game_path)
      if (auto from_schema = schema_candidates(state, schema, request, *game_path, text, tree, column, prefix))
        return answer(*from_schema);

    return answer(fallback_candidates(state.builtin_candidates, workspace, prefix, in_flag_context(line_prefix)));
  });
}

}  // namespace kelm_lsp
