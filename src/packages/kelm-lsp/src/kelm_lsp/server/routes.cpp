/*
 * Builds the table that maps method names to handlers, one map for requests and one for
 * notifications. The connection looks each incoming method up here, except for shutdown and exit,
 * which it handles itself before the lookup. A notification's route also names the lane it runs
 * on.
 */
#include "kelm_lsp/server/routes.h"

#include "kelm_lsp/code_action/code_actions.h"
#include "kelm_lsp/code_action/localisation_stub.h"
#include "kelm_lsp/completion/completion.h"
#include "kelm_lsp/documents/document_sync.h"
#include "kelm_lsp/hover/hover_request.h"
#include "kelm_lsp/initialize/initialize.h"
#include "kelm_lsp/navigation/navigation_requests.h"
#include "kelm_lsp/symbols/symbols.h"

namespace kelm_lsp {

Routes standard_routes() {
  Routes routes;
  // The connection fetches this entry with at(), which throws when the key is absent, so it must
  // stay registered under this name.
  routes.requests.emplace("initialize", handle_initialize);
  routes.requests.emplace("textDocument/completion", handle_completion);
  routes.requests.emplace("textDocument/documentSymbol", handle_document_symbol);
  routes.requests.emplace("workspace/symbol", handle_workspace_symbol);
  routes.notifications.emplace(
      "initialized", NotificationRoute{[](ServerBackend& server, const MessageContext&) { handle_initialized(server); }});
  const std::pair<const char*, NotificationHandler> documents[] = {{"textDocument/didOpen", handle_did_open},
                                                                    {"textDocument/didChange", handle_did_change},
                                                                    {"textDocument/didSave", handle_did_save},
                                                                    {"textDocument/didClose", handle_did_close}};
  // These change or follow the text of a document, so they share the one-thread lane that keeps
  // them in arrival order; a change can then not overtake its open.
  for (const auto& [method, handler] : documents)
    routes.notifications.emplace(method, NotificationRoute{handler, Lane::Documents});
  routes.requests.emplace("textDocument/hover", handle_hover);
  routes.requests.emplace("textDocument/definition", handle_definition);
  routes.requests.emplace("textDocument/references", handle_references);
  routes.requests.emplace("textDocument/codeAction", handle_code_action);
  routes.requests.emplace("workspace/executeCommand", handle_execute_command);
  return routes;
}

}  // namespace kelm_lsp
