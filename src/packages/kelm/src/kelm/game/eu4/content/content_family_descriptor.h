#pragma once
// One content family of the game: which game paths form it and how the rest of the system
// treats its files (file kind, module name, merge unit, scopes, capabilities, merge keys and
// merge policies). Descriptors are built once into the family table and never change.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kelm/game/eu4/content/merge_policies.h"
#include "kelm/model/game_path/game_path.h"
#include "kelm/model/scope/scope_type.h"

namespace kelm::game::eu4::content {

// A shared immutable text; copies share it (atomic reference count), so consumers may keep one.
class SharedText {
 public:
  SharedText() : text_(std::make_shared<const std::string>()) {}
  explicit SharedText(std::string_view text) : text_(std::make_shared<const std::string>(text)) {}

  std::string_view as_str() const { return *text_; }

  friend bool operator==(const SharedText& a, const SharedText& b) { return a.as_str() == b.as_str(); }
  friend bool operator==(const SharedText& a, std::string_view b) { return a.as_str() == b; }

 private:
  std::shared_ptr<const std::string> text_;
};

// Name of a family such as "common/ideas"; two families may share one.
struct ContentFamilyId : SharedText {
  using SharedText::SharedText;
};

// Kind of script file such as "ideas"; "other" when nothing better is known.
struct ScriptFileKind : SharedText {
  using SharedText::SharedText;
};

// Which game paths belong to a family: every path strictly below a directory, or one exact path.
struct ContentFamilyMatcher {
  enum class Kind { Prefix, Exact };
  Kind kind = Kind::Prefix;
  model::game_path::GamePath path;  // a static game path

  friend bool operator==(const ContentFamilyMatcher&, const ContentFamilyMatcher&) = default;
};

namespace module_name {
// Every file of the family has this module name.
struct Static {
  std::string_view name;
  friend bool operator==(const Static&, const Static&) = default;
};
// `fallback`, extended with "." and each directory between the prefix and the file.
struct Tail {
  std::string_view fallback;
  friend bool operator==(const Tail&, const Tail&) = default;
};
// The file's parent directory written with dots ("other" for a file at the root).
struct FallbackParent {
  friend bool operator==(const FallbackParent&, const FallbackParent&) = default;
};
}  // namespace module_name

using ModuleNameRule = std::variant<module_name::Static, module_name::Tail, module_name::FallbackParent>;

// The merge unit of a family: each file path, or one definition module of all its files.
struct PerPathLoad {
  friend bool operator==(const PerPathLoad&, const PerPathLoad&) = default;
};
using ContentFamilyLoadPolicy = std::variant<PerPathLoad, DefinitionModulePolicy>;

// Known(scope) or Unknown.
using RootScope = model::scope::MaybeScope;

struct ContentFamilyScopePolicy {
  RootScope root_scope = RootScope::unknown();
  std::optional<model::scope::ScopeType> from_alias;  // the scope FROM stands for
  bool dynamic_scope = false;                          // scope given by the caller at run time

  friend bool operator==(const ContentFamilyScopePolicy&, const ContentFamilyScopePolicy&) = default;
};

struct ContentFamilyCapabilities {
  bool semantic_complete = false;
  bool graph_ready = false;
  bool merge_ready = false;
  DedupPolicy dedup_policy = DedupPolicy::None;

  friend bool operator==(const ContentFamilyCapabilities&, const ContentFamilyCapabilities&) = default;
};

struct ContentFamilyDescriptor {
  ContentFamilyId id;
  ContentFamilyMatcher matcher;
  ScriptFileKind script_file_kind;
  ModuleNameRule module_name_rule;
  ContentFamilyLoadPolicy load_policy;
  ContentFamilyScopePolicy scope_policy;
  ContentFamilyCapabilities capabilities;
  std::optional<MergeKeySource> merge_key_source;
  ConflictPolicy conflict_policy = ConflictPolicy::Rename;
  MergePolicies merge_policies;

  // A new descriptor over every path strictly below `path` / over exactly `path`, every other
  // field at its default. `path` must be a valid static game path (else the process stops).
  static ContentFamilyDescriptor prefix(std::string_view id, std::string_view path);
  static ContentFamilyDescriptor exact(std::string_view id, std::string_view path);

  // Whether the matcher accepts `path`. Allocates nothing.
  bool matches(model::game_path::GamePath path) const;

  const DefinitionModulePolicy* definition_module() const { return std::get_if<DefinitionModulePolicy>(&load_policy); }
};

// Validates a path literal of a built-in table; an invalid literal stops the process with
// "static EU4 rule table: {}".
model::game_path::GamePath static_game_path(std::string_view text);

// The module name of `path` under `descriptor` (callers building a parsed file then replace
// "-" with "_").
std::string module_name_for_descriptor(model::game_path::GamePath path, const ContentFamilyDescriptor& descriptor);

}  // namespace kelm::game::eu4::content
