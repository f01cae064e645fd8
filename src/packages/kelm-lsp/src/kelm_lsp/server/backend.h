#pragma once
// The server object that every handler receives: the shared state behind its two locks, the
// way to the editor (log messages and diagnostics publications), the blocking pool, and the
// workspace build.

#include "kelm_lsp/rpc/message.h"
#include "kelm_lsp/server/server_state.h"
#include "kelm_lsp/server/work_pool.h"
#include "kelm_lsp/transport/message_writer.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelm_lsp {

// Builds the workspace snapshot from owned copies; run on the blocking pool. It checks
// `abandoned` between files and gives up when it is set (the connection has ended). A null
// result installs nothing.
using WorkspaceBuild = std::function<std::shared_ptr<const WorkspaceSnapshot>(
    const std::vector<ScanTarget>& targets, const SchemaSlot& schema,
    kelm::game::eu4::editor::position::PositionEncoding encoding, const std::atomic<bool>& abandoned)>;

// What a handler gets of one message: its params, and its whole text for readers that must
// see what the JSON parse hides (a repeated key).
struct MessageContext {
  const nlohmann::json& params;
  std::string_view body;
};

enum class LogType : int { Error = 1, Warning = 2, Info = 3 };

// Called by a diagnostics publication with the text it computed for, after computing and
// before its last check of the document: tests hold a computation there.
using DiagnosticsComputedHook = std::function<void(std::string_view text)>;

// Called by the hover task with the text it computed for, after computing and on the blocking
// pool: tests hold a hover there, or make its task fail.
using HoverComputedHook = std::function<void(std::string_view text)>;

class ServerBackend {
 public:
  ServerBackend(MessageWriter& writer, WorkPool& blocking, WorkPool& tasks, WorkspaceBuild build,
                const std::atomic<bool>& abandoned, DiagnosticsComputedHook diagnostics_computed = {},
                HoverComputedHook hover_computed = {})
      : writer_(writer),
        blocking_(blocking),
        tasks_(tasks),
        build_(std::move(build)),
        abandoned_(abandoned),
        diagnostics_computed_(std::move(diagnostics_computed)),
        hover_computed_(std::move(hover_computed)) {}

  Guarded<ServerState> state;
  Guarded<SchemaSlot> schema_slot;

  void log(LogType type, std::string_view message);
  // window/showMessage: what the user must see, not only the log.
  void show_message(LogType type, std::string_view message);
  // textDocument/publishDiagnostics; held back until `initialize` has been answered.
  void publish_diagnostics(nlohmann::json params);
  // Sends a request to the editor (workspace/applyEdit) without waiting for its answer.
  void request_editor(std::string_view method, nlohmann::json params);

  // Runs `work` on the blocking pool; no lock may be held while its future is awaited.
  template <class F>
  auto run_blocking(F work) {
    return blocking_.submit(std::move(work));
  }

  // Runs `task` on the handler pool without waiting for it.
  void post(std::function<void()> task) { tasks_.post(std::move(task)); }

  void diagnostics_computed(std::string_view text) const {
    if (diagnostics_computed_) diagnostics_computed_(text);
  }
  void hover_computed(std::string_view text) const {
    if (hover_computed_) hover_computed_(text);
  }

  // Builds the workspace snapshot on the blocking pool, installs it and publishes the
  // diagnostics of the indexed files whose diagnostics changed; a failed build is logged and
  // keeps the previous snapshot. With `saved` (the files a save wrote), the previous snapshot is
  // updated for those files instead where that tells all that changed, and left as it is when
  // they hold what it read. One refresh runs at a time: a call while one runs asks for one
  // more, which starts when the running one has published (later calls join that request, a
  // whole build winning over saves), and returns at once.
  void refresh_workspace(std::vector<std::filesystem::path> saved = {});

  // The same, not sent when the document's last publication listed the same diagnostics.
  // Whether it was sent.
  bool publish_diagnostics_if_changed(const nlohmann::json& params);

 private:
  MessageWriter& writer_;
  WorkPool& blocking_;
  WorkPool& tasks_;
  WorkspaceBuild build_;
  const std::atomic<bool>& abandoned_;
  DiagnosticsComputedHook diagnostics_computed_;
  HoverComputedHook hover_computed_;

  void refresh_once(const std::vector<std::filesystem::path>& saved, bool whole);
  std::atomic<std::uint64_t> next_request_id_{1};
  std::mutex refresh_mutex_;
  bool refresh_running_ = false;
  bool whole_requested_ = false;
  std::vector<std::filesystem::path> saved_requested_;

  // A digest of each document's last published diagnostics, by URI.
  std::mutex published_mutex_;
  std::unordered_map<std::string, std::size_t> published_;
  bool record_publication(const nlohmann::json& params, bool only_if_changed);
};

}  // namespace kelm_lsp
