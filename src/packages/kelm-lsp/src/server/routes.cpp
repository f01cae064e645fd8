/*
 * Builds the table from method names to handlers, with requests and notifications kept apart. The
 * document notifications are put in the Documents lane, while `initialized` keeps the route's
 * default.
 */
#include "server/routes.h"

#include "code_action/code_actions.h"
#include "documents/document_sync.h"
#include "initialize/initialize.h"

namespace kelm_lsp {

Routes standard_routes() {
  Routes routes;
  routes.requests.emplace("initialize", handle_initialize);
  // handle_initialized takes the server alone, so the lambda drops the message context.
  routes.notifications.emplace(
      "initialized", NotificationRoute{[](ServerBackend& server, const MessageContext&) { handle_initialized(server); }});
  const std::pair<const char*, NotificationHandler> documents[] = {{"textDocument/didOpen", handle_did_open},
                                                                    {"textDocument/didChange", handle_did_change},
                                                                    {"textDocument/didSave", handle_did_save},
                                                                    {"textDocument/didClose", handle_did_close}};
  // Requests run beside this lane, so one sent right after didOpen may not find the document open
  // yet.
  for (const auto& [method, handler] : documents)
    routes.notifications.emplace(method, NotificationRoute{handler, Lane::Documents});
  // Code actions.
  routes.requests.emplace("textDocument/codeAction", handle_code_action);
  return routes;
}

}  // namespace kelm_lsp
