/*
 * Runs the preparation stage with scripted adapters and checks what it refuses, what it installs
 * in the tree store and what it hands back. Each adapter first declares its reviewed inputs, then
 * prepares transformations from the inventory. The stage merges their source bindings, rejects
 * competing claims and installs derived documents, so a later adapter sees what an earlier one
 * replaced. The project's own repairs become one more transformation at the end. The fixture holds
 * a single real file, whose tree in the store changes as documents are installed.
 */
#include "kelm/merge/transform/prepare_transforms.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelm/merge/planning/dag/path_dag.h"
#include "kelm/merge/transform/derived_document.h"
#include "kelm/platform/hash/sha256.h"
#include "kelm/project/repairs/source_repair.h"
#include "testing/temp_dir.h"
#include "applies_below.h"

namespace kelm::merge::transform {
namespace {

using check::runtime::SharedAst;
using error::MergeError;
using kelm::input::resolve::InputInventory;

constexpr std::string_view kStagePath = "common/x.txt";
// The value `yes` takes up bytes 4..7, the range the repair further down replaces.
constexpr std::string_view kStageText = "a = yes\n";

using testing::AppliesBelow;

using MakeTransforms = std::function<std::vector<PreparedTransformation>(const InputInventory&)>;

// An adapter that declares what it is told and prepares what its script returns, remembering
// the applied inputs it was handed.
class ScriptedAdapter final : public TransformAdapter {
 public:
  // Without `declared`, the adapter falls back on the base class's answer for the project.
  explicit ScriptedAdapter(MakeTransforms make, std::optional<input::ReviewedInputs> declared = std::nullopt)
      : make_(std::move(make)), declared_(std::move(declared)) {}

  std::expected<input::ReviewedInputs, MergeError> reviewed_inputs(const project::Project& project) const override {
    if (declared_) return *declared_;
    return TransformAdapter::reviewed_inputs(project);
  }
  PreparedList prepare(const InputInventory& inputs, const TransformArguments&,
                       input::ReviewedInputReport reviewed) const override {
    // Recorded before the script runs, so an empty `received` proves that prepare() was never
    // called.
    received.push_back(std::move(reviewed));
    return make_(inputs);
  }

  // Mutable because prepare() is const in the interface.
  mutable std::vector<input::ReviewedInputReport> received;

 private:
  MakeTransforms make_;
  std::optional<input::ReviewedInputs> declared_;
};

// Returns null both when the lookup yields nothing and when it yields a failed load, so callers
// must check before they dereference.
SharedAst store_document(const InputInventory& inputs, std::string_view mod, std::string_view path) {
  auto tree = inputs.semantic_snapshot_inputs.cached_ast(mod, path);
  return tree && *tree ? **tree : nullptr;
}

// Builds a replacement tied to the exact tree passed as `parent`. The stage compares that parent
// with what the store holds at the time, so which pointer is passed decides whether the document
// is accepted. Parse diagnostics are dropped, so the text should be well formed.
DerivedDocument derived_document_of(const SharedAst& parent, std::string_view text) {
  auto tree = game::eu4::script::parser::parse_clausewitz_content(parent->relative_path, text).first;
  return derive_transformed_document(parent, std::move(tree), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Has no documents, claims, bindings or review notes. A test adds what it needs; any entry in
// `review` makes the transformation a withheld one.
PreparedTransformation named_transformation(std::string name) {
  PreparedTransformation t;
  t.name = std::move(name);
  return t;
}

class PrepareTransformsTest : public ::testing::Test {
 protected:
  // Also called by hand between table cases, so it has to rebuild all that a run changes: the
  // inventory, its store and `original_`. It does not reset `project_`, so a test that sets
  // repairs there keeps them.
  void SetUp() override {
    inventory_ = InputInventory{};
    tmp_.write(std::string("modA/") + std::string(kStagePath), std::string(kStageText));
    inventory_.documents[std::string(kStagePath)] = {kelm::input::resolve::InventoryContributor{
        .contributor = "modA", .root = tmp_ / "modA", .path = std::string(kStagePath), .precedence = 1}};
    game::eu4::script::ParsedScriptFile file;
    file.mod_id = "modA";
    file.relative_path = std::string(kStagePath);
    file.ast = game::eu4::script::parser::parse_clausewitz_content(kStagePath, kStageText).first;
    file.source = std::string(kStageText);
    // The store receives this same pointer, which lets a document derived from `original_` count
    // as derived from the current one until something replaces it.
    original_ = std::make_shared<const game::eu4::script::ParsedScriptFile>(std::move(file));
    inventory_.semantic_snapshot_inputs.insert_loaded(original_);
    // An entry whose loader fails, for the case where the store knows a parent but cannot load it.
    inventory_.semantic_snapshot_inputs.insert_stored(
        {"modB", "common/bad.txt"}, [] { return check::runtime::AstResult(std::unexpected("cannot decode the file")); });
  }

  // Runs the adapters in the order given, all under the one family. `project_` is read here, so
  // repairs must be set before the call.
  std::expected<PreparedTransforms, MergeError> run(const std::vector<std::shared_ptr<const TransformAdapter>>& adapters) {
    std::vector<FamilyAdapter> list;
    for (const auto& adapter : adapters) list.push_back({&family_, adapter});
    const TransformArguments arguments{{replace_policy_, overrides_, 0}, false, project_, "\t", true};
    return prepare_transforms(list, inventory_, arguments);
  }
  std::string sha() const { return platform::hash::sha256_hex(kStageText); }

  kelm::testing::TempDir tmp_;
  InputInventory inventory_;
  SharedAst original_;
  project::Project project_;
  planning::dag::ReplacePathPolicy replace_policy_;
  planning::dag::DependencyOverrides overrides_;
  // The fixture's file lies outside this prefix, so the tests do not depend on the path belonging
  // to the family. The list entries point at this member, which outlives every run.
  game::eu4::content::ContentFamilyDescriptor family_ =
      game::eu4::content::ContentFamilyDescriptor::prefix("common/cultures", "common/cultures");
};

TEST_F(PrepareTransformsTest, RegistrationRefusesWhatWouldCorruptTheRun) {
  const std::string recompute =
      "semantic transformation was not derived from the current frozen document; recompute after the preceding "
      "transformation";
  // The inner function reads `original_` when it runs, not when the table is built, so it picks up
  // the tree made by the SetUp() call of its own case. The text is held as a view and must come
  // from a literal or something equally long-lived.
  const auto replacing = [this](std::string_view text) {
    return [this, text](const InputInventory&) {
      auto t = named_transformation("first");
      t.documents.push_back(derived_document_of(original_, text));
      return std::vector{t};
    };
  };
  // A replacement of a file that is not the fixture's.
  const auto replacing_other = [](std::string mod, std::string path) {
    return [mod, path](const InputInventory&) {
      game::eu4::script::ParsedScriptFile parent;
      parent.mod_id = mod;
      parent.relative_path = path;
      auto t = named_transformation("other");
      t.documents.push_back(derived_document_of(std::make_shared<const game::eu4::script::ParsedScriptFile>(parent), "b = 1\n"));
      return std::vector{t};
    };
  };
  // Claims the paths under `common/`, which take in the fixture's file. A non-empty `review`
  // withholds the transformation.
  const auto claiming = [](std::vector<std::string> review) {
    return [review](const InputInventory&) {
      auto t = named_transformation("claims");
      t.review = review;
      t.entity_transform = std::make_shared<AppliesBelow>("common/");
      return std::vector{t};
    };
  };
  // Binds the fixture's file to any digest given, without looking at the file.
  const auto binding = [this](std::string digest) {
    return [this, digest](const InputInventory&) {
      auto t = named_transformation("binds");
      t.source_bindings[tmp_ / "modA" / "common" / "x.txt"] = digest;
      return std::vector{t};
    };
  };
  struct Case {
    const char* name;
    std::vector<MakeTransforms> adapters;
    std::string expected;  // the error shown, or the text the store holds for the file afterwards
  };
  // The replaced-parent case differs from the accepted one before it only in the parent: both
  // adapters start from `original_`, and after the first install that tree is no longer the
  // current one. Two documents for one parent fail for the same reason, as only one of them can
  // derive from the current tree. A missing parent gives the recompute message too, while a failed
  // load passes on its own.
  const Case cases[] = {
      {"nothing prepared", {[](const InputInventory&) { return std::vector<PreparedTransformation>{}; }}, "a = yes\n"},
      {"one replacement", {replacing("a = no\n")}, "a = no\n"},
      {"the second derives from the installed document",
       {replacing("a = no\n"),
        [](const InputInventory& inputs) {
          // Asks the store for the parent at run time, and so gets the tree the first adapter
          // installed.
          auto t = named_transformation("second");
          t.documents.push_back(derived_document_of(store_document(inputs, "modA", kStagePath), "a = maybe\n"));
          return std::vector{t};
        }},
       "a = maybe\n"},
      {"the second derives from the replaced parent", {replacing("a = no\n"), replacing("a = maybe\n")},
       "validation error in common/x.txt: " + recompute},
      {"two documents for one parent",
       {[this](const InputInventory&) {
         auto t = named_transformation("twice");
         t.documents = {derived_document_of(original_, "a = no\n"), derived_document_of(original_, "a = maybe\n")};
         return std::vector{t};
       }},
       "validation error in common/x.txt: " + recompute},
      {"a parent the store does not hold", {replacing_other("modC", "common/y.txt")},
       "validation error in common/y.txt: " + recompute},
      {"a parent the store cannot load", {replacing_other("modB", "common/bad.txt")},
       "validation error in common/bad.txt: cannot decode the file"},
      {"overlapping claims", {claiming({}), claiming({})},
       "validation error in common/x.txt: multiple entity transformations claim the same content-family scope"},
      {"a withheld transformation still claims", {claiming({"look at this"}), claiming({})},
       "validation error in common/x.txt: multiple entity transformations claim the same content-family scope"},
      {"a withheld transformation installs nothing",
       {[this](const InputInventory&) {
         // Withholding stops the install but not the claim, as the case before shows, so a pending
         // review cannot hide a conflict.
         auto t = named_transformation("withheld");
         t.review = {"look at this"};
         t.documents.push_back(derived_document_of(original_, "a = no\n"));
         return std::vector{t};
       }},
       "a = yes\n"},
      {"agreeing bindings", {binding(sha()), binding(sha())}, "a = yes\n"},
      {"conflicting bindings", {binding(sha()), binding(std::string(64, 'a'))},
       fmt::format("validation error in {}: transformations bind incompatible versions of the same source",
                   (tmp_ / "modA" / "common" / "x.txt").string())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives the case an untouched store; otherwise a replacement from the case before would still
    // be installed.
    SetUp();
    std::vector<std::shared_ptr<const TransformAdapter>> adapters;
    for (const auto& make : c.adapters) adapters.push_back(std::make_shared<ScriptedAdapter>(make));
    auto prepared = run(adapters);
    // A wrong outcome shows up either way: an unexpected error is compared with the file text, and
    // an unexpected success compares the file text with the error.
    if (!prepared) {
      EXPECT_EQ(prepared.error().display(), c.expected);
      continue;
    }
    const SharedAst now = store_document(inventory_, "modA", kStagePath);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->source, c.expected);
    for (const auto& t : prepared->transforms) {
      // Holds for withheld transformations as well: the stage hands none of the documents back.
      EXPECT_TRUE(t.documents.empty()) << t.name;
      EXPECT_NE(t.name, "syntax-repairs");  // the project has no repairs
    }
  }
}

TEST_F(PrepareTransformsTest, WithheldTransformationsBindAndKeepTheirPlace) {
  auto adapter = std::make_shared<ScriptedAdapter>([this](const InputInventory&) {
    auto withheld = named_transformation("withheld");
    withheld.review = {"look at this"};
    // The digest must reach the merged bindings even though the transformation is not in force.
    withheld.source_bindings[tmp_ / "modA" / "common" / "x.txt"] = sha();
    return std::vector{withheld, named_transformation("in force")};
  });
  auto prepared = run({adapter});
  ASSERT_TRUE(prepared.has_value()) << prepared.error().display();
  // Both are returned, in the order the adapter gave them; a withheld one is neither dropped nor
  // moved.
  ASSERT_EQ(prepared->transforms.size(), 2u);
  EXPECT_EQ(prepared->transforms[0].name, "withheld");
  EXPECT_EQ(prepared->transforms[1].name, "in force");
  EXPECT_EQ(prepared->source_bindings.at(tmp_ / "modA" / "common" / "x.txt"), sha());
}

TEST_F(PrepareTransformsTest, EachAdapterReceivesItsOwnReviewedInputsAndRepairsComeLast) {
  // One repair in the project itself, separate from anything an adapter declares.
  project_.repairs = {{"modA", std::string(kStagePath), sha(), {{4, 7, "yes", "no"}}}};
  // The first adapter reviews nothing; the second reviews the same file as a source.
  auto silent = std::make_shared<ScriptedAdapter>([](const InputInventory&) { return std::vector{named_transformation("silent")}; });
  // The digest is that of the original bytes, and it is accepted although the project's repair
  // changes the same file.
  auto reviewing = std::make_shared<ScriptedAdapter>(
      [](const InputInventory&) { return std::vector{named_transformation("reviewing")}; },
      input::ReviewedInputs{{{"modA", std::string(kStagePath), sha()}}, {}, "culture", {}});
  auto prepared = run({silent, reviewing});
  ASSERT_TRUE(prepared.has_value()) << prepared.error().display();

  const auto location = tmp_ / "modA" / "common" / "x.txt";
  ASSERT_EQ(silent->received.size(), 1u);
  // The project's repair must not leak into an adapter that declared nothing.
  EXPECT_TRUE(silent->received[0].lines.empty());
  EXPECT_TRUE(silent->received[0].bindings.empty());
  ASSERT_EQ(reviewing->received.size(), 1u);
  EXPECT_EQ(reviewing->received[0].bindings.at(location), sha());

  // Two from the adapters and one for the repairs, which is expected at the back.
  ASSERT_EQ(prepared->transforms.size(), 3u);
  const PreparedTransformation& repairs = prepared->transforms.back();
  EXPECT_EQ(repairs.name, "syntax-repairs");
  EXPECT_EQ(repairs.identity, project::repairs::repairs_digest(project_.repairs));
  EXPECT_EQ(repairs.notes,
            std::vector<std::string>{fmt::format("accepted syntax repair: modA:common/x.txt SHA256 {} (1 edits)", sha())});
  // The repairs claim the file they change but, having no entity transform, no scope that could
  // collide with an adapter's.
  ASSERT_EQ(repairs.claimed_sources.size(), 1u);
  EXPECT_EQ(repairs.claimed_sources.begin()->as_str(), kStagePath);
  EXPECT_EQ(repairs.source_bindings.at(location), sha());
  EXPECT_FALSE(repairs.entity_transform);
  EXPECT_EQ(store_document(inventory_, "modA", kStagePath)->source, "a = no\n");
}

TEST_F(PrepareTransformsTest, AStaleReviewedSourceEndsTheStage) {
  // The digest is well formed but belongs to other bytes, so the check against the file has to
  // fail.
  auto stale = std::make_shared<ScriptedAdapter>(
      [](const InputInventory&) { return std::vector{named_transformation("never")}; },
      input::ReviewedInputs{{{"modA", std::string(kStagePath), std::string(64, 'b')}}, {}, "culture", {}});
  auto prepared = run({stale});
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error().display(),
            fmt::format("validation error in common/x.txt: stale culture decision for `modA:common/x.txt`: expected "
                        "SHA256 {}, observed {}",
                        std::string(64, 'b'), sha()));
  // Digests are checked before prepare() is called, so the adapter never works from a file that
  // differs from the reviewed one.
  EXPECT_TRUE(stale->received.empty());
}

}  // namespace
}  // namespace kelm::merge::transform
