/*
 * Puts questions to the merge policy of a content family one at a time, without running a merge,
 * and compares the answers with tables. The first tests parse a statement and ask which anchor or
 * signature identifies it. The later ones lower script into trees, or build one by hand, wrap
 * chosen nodes as contributions, set the change flags directly and ask how a deletion, a subtree
 * or a scalar is resolved. Contributions point into their trees, so the trees must outlive the
 * contexts. The `describe` overloads turn keys and resolutions into short strings that the tables
 * can hold.
 */
#include "kelm/merge/structured/policy/content_family_merge_policy.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>

#include "kelm/game/eu4/script/canonical_encoding.h"
#include "merge/kernel/table_tree_policy.h"

namespace kelm::merge::structured::policy {
namespace {

namespace content = game::eu4::content;
namespace key_source = content::key_source;
using kernel::nway_policy::ClassContribution;
using kernel::nway_policy::DeleteResolution;
using kernel::nway_policy::DeleteUndecided;
using kernel::nway_policy::DivergenceResolution;
using kernel::nway_policy::KeepChanges;
using kernel::nway_policy::MergedValue;
using kernel::nway_policy::NWayClassContext;
using kernel::nway_policy::NWayDeletionContext;
using kernel::nway_policy::SelectRevision;
using kernel::nway_policy::SubtreeChoice;
using kernel::nway_policy::Unresolved;
using kernel::testing::parse_script;
using kernel::tree::NodeId;
using kernel::tree::NormalizedTree;
using kernel::tree::SemanticKey;

// These names have static storage, so a key source built from them stays valid for as long as a
// policy uses it, even if it keeps only a view of the array.
constexpr std::array<std::string_view, 1> kOption = {"option"};
constexpr std::array<std::string_view, 1> kModifier = {"modifier"};

// The edit starts from default policies, so a test names only the fields it depends on. The
// parameter is a plain function pointer, which means that only lambdas without captures can be
// passed.
MergePolicies with(void (*edit)(MergePolicies&)) {
  MergePolicies p;
  edit(p);
  return p;
}

// "scope mode lineage namespace=value", or "none".
std::string describe(const std::optional<SemanticKey>& key) {
  if (!key) return "none";
  // The three enums are printed as their integer values with nothing between them: "120" is scope
  // 1, match mode 2, lineage 0. Renumbering one of these enums changes the strings the tables
  // expect.
  return fmt::format("{}{}{} {}={}", static_cast<int>(key->scope), static_cast<int>(key->match_mode),
                     static_cast<int>(key->lineage), key->namespace_, key->value);
}

// The expected digest is computed from the canonical encoding of the value, so the tables need no
// literal hashes and follow the encoding if it changes.
std::string digest_of(const game::eu4::script::parser::AstValue& value) {
  std::vector<std::uint8_t> bytes;
  encode_value(value, bytes);
  return blake3_hex(bytes);
}

TEST(ContentFamilyMergePolicyTest, AssignmentAnchors) {
  const MergePolicies defaults;
  // A general union rule puts the value's digest into the anchor of a scalar assignment, so `plain
  // = 1` and `plain = 2` become separate entries. A block value such as `plain = { a = 1 }` keeps
  // its plain key.
  const MergePolicies unioned = with([](MergePolicies& p) { p.divergent_block = DivergentBlockPolicy::Union; });
  // A rule for a named block acts on the children of that block: `x` under `names` gets a digest
  // anchor even though its value is a block, while `names` itself under another parent keeps its
  // plain key.
  const MergePolicies rules = with([](MergePolicies& p) {
    p.divergent_block_rules = {{"names", DivergentBlockPolicy::Union}};
  });
  // The identity must be a scalar. With `id = 5` the anchor is `e:5`; with a block as `id` the
  // assignment falls back to its plain key.
  const MergePolicies field = with([](MergePolicies& p) { p.merge_key_source = key_source::FieldValue{"id"}; });
  // The key list limits this source to `option`. The name is also found through nested OR and AND
  // blocks, and an option without one gets the `<missing-name>` placeholder under match mode 2 in
  // place of a plain key.
  const MergePolicies nested = with([](MergePolicies& p) {
    p.nested_merge_key_source = key_source::ChildFieldValue{"name", kOption};
  });
  // An empty key list applies the source to other keys too, such as `condition`. Source-isolated
  // insertion shows as lineage 1 in the anchor, but only where a tooltip was found; without one
  // the plain key returns with lineage 0.
  const MergePolicies isolated = with([](MergePolicies& p) {
    p.nested_merge_key_source = key_source::ChildFieldValue{"tooltip", {}};
    p.nested_insertion = content::NestedInsertionPolicy::SourceIsolatedAppend;
  });
  const MergePolicies own = with([](MergePolicies& p) {
    p.merge_key_source = key_source::ChildFieldValue{"key", kModifier};
  });
  // Without a key list a blank identity falls back to the plain key, whereas the list in `own`
  // turns the same blank into `<missing-key>`.
  const MergePolicies own_any = with([](MergePolicies& p) {
    p.merge_key_source = key_source::ChildFieldValue{"key", {}};
  });
  struct Case {
    const MergePolicies* policies;
    std::optional<std::string_view> parent;
    const char* script;
    std::string anchor;  // "{digest}" stands for the digest of the value
  };
  // An empty parent means that no enclosing key is known. The built-in identities apply under
  // default policies: an `option` uses its name, an event its id and a `triggered_desc` its desc.
  // `if` is left without an anchor only when its value is a block; `if = yes` is an ordinary key.
  const std::vector<Case> cases = {
      {&defaults, {}, "if = { a = 1 }", "none"},
      {&defaults, {}, "else_if = { a = 1 }", "none"},
      {&defaults, {}, "if = yes", "100 clausewitz.assignment.key=if"},
      {&defaults, {}, "option = { x = 1 }", "none"},
      {&defaults, {}, "option = { name = a.1 }", "100 clausewitz.assignment.identity=option:a.1"},
      {&defaults, {}, "country_event = { id = e.1 }", "000 clausewitz.assignment.identity=country_event:e.1"},
      {&defaults, {}, "province_event = { x = 1 }", "none"},
      {&defaults, {}, "triggered_desc = { desc = d1 }", "100 clausewitz.assignment.identity=triggered_desc:d1"},
      {&defaults, {"x"}, "plain = 1", "100 clausewitz.assignment.key=plain"},
      {&unioned, {}, "plain = 1", "100 clausewitz.union.assignment=plain:{digest}"},
      {&unioned, {}, "plain = { a = 1 }", "100 clausewitz.assignment.key=plain"},
      {&rules, {"names"}, "x = { a = 1 }", "100 clausewitz.union.assignment=x:{digest}"},
      {&rules, {"other"}, "names = { a }", "100 clausewitz.assignment.key=names"},
      {&field, {}, "e = { id = 5 }", "000 clausewitz.assignment.identity=e:5"},
      {&field, {}, "e = { id = { x } }", "100 clausewitz.assignment.key=e"},
      {&nested, {}, "option = { name = o.1 }", "100 clausewitz.assignment.identity=option:o.1"},
      {&nested, {}, "option = { OR = { AND = { name = deep } } }", "100 clausewitz.assignment.identity=option:deep"},
      {&nested, {}, "option = { x = 1 }", "120 clausewitz.assignment.identity=option:<missing-name>"},
      {&nested, {}, "other = { name = n }", "100 clausewitz.assignment.key=other"},
      {&isolated, {}, "condition = { tooltip = t }", "101 clausewitz.assignment.identity=condition:t"},
      {&isolated, {}, "condition = { x = 1 }", "100 clausewitz.assignment.key=condition"},
      // The first identity child decides even when it is blank.
      {&own, {}, "modifier = { key = \"  \" key = real }", "120 clausewitz.assignment.identity=modifier:<missing-key>"},
      {&own, {}, "modifier = { key = m }", "100 clausewitz.assignment.identity=modifier:m"},
      {&own, {}, "other = { key = k }", "100 clausewitz.assignment.key=other"},
      {&own_any, {}, "modifier = { key = \" \" }", "100 clausewitz.assignment.key=modifier"},
      {&own_any, {}, "thing = { key = k }", "100 clausewitz.assignment.identity=thing:k"},
  };
  for (const Case& c : cases) {
    const ContentFamilyMergePolicy policy(*c.policies);
    // The parsed file needs a name of its own because `s` refers to a statement inside it.
    const auto file = parse_script(c.script);
    const auto& s = file.statements.front();
    std::string expected = c.anchor;
    // The placeholder is 8 characters long, braces included, and is replaced by the digest of this
    // row's own value.
    if (const auto at = expected.find("{digest}"); at != std::string::npos)
      expected.replace(at, 8, digest_of(s.value()));
    EXPECT_EQ(describe(policy.assignment_anchor(c.parent, s.key(), s.value())), expected) << c.script;
  }
}

TEST(ContentFamilyMergePolicyTest, ItemAnchorsAndSignatures) {
  const MergePolicies defaults;
  const MergePolicies unioned = with([](MergePolicies& p) { p.divergent_block = DivergentBlockPolicy::Union; });
  // The inner block is copied out by value, since the parsed file is a temporary that ends with
  // this statement.
  const auto item = parse_script("x = { { a = 1 } }").statements.front().value().items().front().value();
  // An item has no key to be recognized by, so its digest serves as its identity. That takes both
  // a union policy and a known parent key; the next two checks remove one of these each and get no
  // anchor.
  EXPECT_EQ(describe(ContentFamilyMergePolicy(unioned).item_anchor("x", item)),
            "100 clausewitz.union.item=" + digest_of(item));
  EXPECT_EQ(describe(ContentFamilyMergePolicy(unioned).item_anchor(std::nullopt, item)), "none");
  EXPECT_EQ(describe(ContentFamilyMergePolicy(defaults).item_anchor("x", item)), "none");

  struct Case {
    const char* script;
    std::optional<std::string> signature;
  };
  // For a modifier the first tooltip in document order counts, at whatever depth and also inside
  // an item, so `in_item` wins over `later`. A tooltip that holds a block gives no signature, and
  // neither does an option without a name.
  const std::vector<Case> cases = {
      {"modifier = { a = { b = { tooltip = deep } } }", "modifier:tooltip:deep"},
      {"modifier = { { tooltip = in_item } tooltip = later }", "modifier:tooltip:in_item"},
      {"modifier = { tooltip = { x } }", std::nullopt},
      {"option = { x = 1 }", std::nullopt},
      {"option = { }", std::nullopt},
      {"option = { name = n }", "option:n"},
      {"other = { name = n }", std::nullopt},
  };
  const ContentFamilyMergePolicy policy(defaults);
  for (const Case& c : cases) {
    const auto file = parse_script(c.script);
    const auto& s = file.statements.front();
    EXPECT_EQ(policy.assignment_signature(s.key(), s.value()), c.signature) << c.script;
  }
}

// Returns the first match in node order, so a label that occurs more than once stands for its
// earliest node. A missing label is recorded as a failure and yields node 0, which lets the caller
// carry on.
NodeId node_labelled(const NormalizedTree& t, std::string_view label) {
  for (NodeId n = 0; n < t.size(); ++n)
    if (t.label(n) == label) return n;
  ADD_FAILURE() << "no node " << label;
  return 0;
}

// Wraps a node as the contribution of one revision with the change flags at their defaults;
// callers set the flags a case needs. Only the address of the tree is stored, so the tree must
// outlive the result.
ClassContribution member(const NormalizedTree& t, NodeId n, kernel::RevisionId r) {
  ClassContribution c;
  c.node = n;
  c.node_ref = n;
  c.revision = r;
  c.tree = &t;
  c.parent = t.parent(n);
  return c;
}

// With the three flags false, the revision kept the node exactly as the base has it.
struct Flags {
  bool modified = false, moved = false, reparented = false;
};

std::string describe(const DeleteResolution& r) {
  if (std::holds_alternative<KeepChanges>(r)) return "keep";
  if (std::holds_alternative<DeleteUndecided>(r)) return "defer";
  return "other";
}

TEST(ContentFamilyMergePolicyTest, Deletions) {
  const NormalizedTree base = kernel::testing::lower("root = { OR = { a = 1 } pre_x = { y = 1 } c = 3 }",
                                                     ContentFamilyMergePolicy(MergePolicies{}));
  using content::OneSidedRemovalPolicy;
  // `parent_survives` becomes `parent_everywhere` in the context, and `keeping` lists the
  // revisions that still have the node, beside the one that deleted it.
  struct Case {
    std::string name;
    OneSidedRemovalPolicy removal;
    bool edit_wins;
    const char* node;  // label of the deleted node; "" for a class without base
    std::vector<Flags> keeping;
    bool parent_survives;
    std::string expected;
  };
  // `moved` also sets `modified`, because the case it serves is a node whose only modification is
  // its move; such a node must not count as edited.
  const Flags edited{true, false, false}, moved{true, true, false}, reparented{false, false, true}, plain{};
  const char *a_ = "clausewitz.assignment:a", *c_ = "clausewitz.assignment:c", *pre_x = "clausewitz.assignment:pre_x",
             *number = "clausewitz.scalar.number", *file = "clausewitz.file";
  using enum OneSidedRemovalPolicy;
  // The edit check needs neither a base nor a surviving parent, as the first and third rows show.
  // The additive rule keeps `pre_x` or a child of OR when a revision reparented it, but for
  // `pre_x` only while the parent is gone. The rule for alternatives keeps `a`, which sits in an
  // OR, and leaves `c` undecided.
  const std::vector<Case> cases = {
      {"an edit wins over a removal", Remove, true, c_, {plain, edited}, false, "keep"},
      {"a move is no edit", Remove, true, c_, {moved}, true, "defer"},
      {"edit wins, without base", Remove, true, "", {edited}, false, "keep"},
      {"no base", PreserveIfParentSurvives, false, "", {plain}, true, "defer"},
      {"remove", Remove, false, a_, {reparented}, true, "defer"},
      {"parent survives", PreserveIfParentSurvives, false, c_, {plain}, true, "keep"},
      {"parent gone", PreserveIfParentSurvives, false, c_, {plain}, false, "defer"},
      {"a parent of one child", PreserveIfParentSurvives, false, number, {plain}, true, "defer"},
      {"the file root", PreserveIfParentSurvives, false, file, {plain}, true, "defer"},
      {"an alternative of an OR", PreserveIfParentSurvives, false, a_, {plain}, true, "defer"},
      {"prefix", PreserveAdditiveStructure, false, pre_x, {reparented}, false, "keep"},
      {"prefix, parent survives", PreserveAdditiveStructure, false, pre_x, {reparented}, true, "defer"},
      {"logical block", PreserveAdditiveStructure, false, a_, {plain, reparented}, true, "keep"},
      {"logical block, same parent", PreserveAdditiveStructure, false, a_, {plain}, true, "defer"},
      {"alternative", PreserveBooleanAlternatives, false, a_, {plain}, true, "keep"},
      {"no alternative", PreserveBooleanAlternatives, false, c_, {plain}, true, "defer"},
  };
  for (const Case& c : cases) {
    MergePolicies p;
    p.one_sided_removal = c.removal;
    p.edit_wins_over_remove = c.edit_wins;
    const ContentFamilyMergePolicy policy(p);
    NWayDeletionContext del;
    del.deleted_by = {1};
    del.parent_everywhere = c.parent_survives;
    // An empty label leaves the context without a base, and node 0 then merely gives the
    // contributions a node to point at.
    const NodeId n = *c.node ? node_labelled(base, c.node) : 0;
    if (*c.node) del.base = member(base, n, 0);
    // The base is revision 0 and the deletion belongs to revision 1, so the revisions that keep
    // the node count up from 2. For `{plain, edited}` the edit comes from revision 3.
    kernel::RevisionId r = 2;
    for (const Flags& f : c.keeping) {
      ClassContribution k = member(base, n, r++);
      k.modified = f.modified;
      k.moved = f.moved;
      k.parent_changed = f.reparented;
      del.contributions.push_back(k);
    }
    EXPECT_EQ(describe(policy.resolve_nway_delete(del)), c.expected) << c.name;
  }

  {
    SCOPED_TRACE("a union block keeps its reparented children whatever the removal rule");
    MergePolicies p;
    // The rule names the block OR, the parent of `a`, and the removal policy stays at its default,
    // so "keep" can only come from the union rule.
    p.divergent_block_rules = {{"OR", DivergentBlockPolicy::Union}};
    NWayDeletionContext del;
    del.base = member(base, node_labelled(base, "clausewitz.assignment:a"), 0);
    del.contributions = {member(base, del.base->node, 2)};
    del.contributions[0].parent_changed = true;
    del.parent_everywhere = true;
    EXPECT_EQ(describe(ContentFamilyMergePolicy(p).resolve_nway_delete(del)), "keep");
    // The reparented child is taken whole from revision 2 while it is unedited. Once it is marked
    // modified, or no contribution is left, no revision is chosen for the subtree.
    EXPECT_EQ(ContentFamilyMergePolicy(p).select_nway_deleted_subtree(del), std::optional<kernel::RevisionId>(2));
    del.contributions[0].modified = true;
    EXPECT_EQ(ContentFamilyMergePolicy(p).select_nway_deleted_subtree(del), std::nullopt);
    del.contributions.clear();
    EXPECT_EQ(ContentFamilyMergePolicy(p).select_nway_deleted_subtree(del), std::nullopt);
  }
}

TEST(ContentFamilyMergePolicyTest, DeletedControlFlowBranches) {
  using kernel::tree::NodeSpec;
  // The tree is built by hand so that the labels are exact. The root is node 0 and its children
  // are nodes 1 to 4 in the order they are pushed, which is how the cases below refer to them.
  NodeSpec root{"clausewitz.file"};
  root.children.push_back(NodeSpec{"clausewitz.control_flow.guarded_branch:g"});
  root.children.push_back(NodeSpec{"clausewitz.control_flow.guarded_branch:exclusive:g"});
  root.children.push_back(NodeSpec{"clausewitz.control_flow.chain:opaque"});
  root.children.push_back(NodeSpec{"clausewitz.assignment:c"});
  const auto t = NormalizedTree::from_root(std::move(root));
  ASSERT_TRUE(t);
  // `retained` is passed on as `replaced_in_place` and `survives` as `parent_everywhere`. A plain
  // guarded branch needs both before revision 3 is chosen; an exclusive branch gets no choice even
  // with both.
  struct Case {
    NodeId node;
    bool retained, survives;
    std::optional<kernel::RevisionId> expected;
    bool edit_wins = false;
  };
  // Where an edit wins over the removal, a chain or branch comes whole from the revision that
  // edited it (2), any other node class by class.
  const std::vector<Case> cases = {{1, true, true, 3},
                                   {1, false, true, std::nullopt},
                                   {1, true, false, std::nullopt},
                                   {2, true, true, std::nullopt},
                                   {1, false, false, 2, true},
                                   {2, false, true, 2, true},
                                   {3, false, false, 2, true},
                                   {3, false, false, std::nullopt},
                                   {4, false, false, std::nullopt, true}};
  for (const Case& c : cases) {
    MergePolicies p;
    p.edit_wins_over_remove = c.edit_wins;
    NWayDeletionContext del;
    del.deleted_by = {1};
    del.base = member(*t, c.node, 0);
    del.contributions = {member(*t, c.node, 2), member(*t, c.node, 3)};
    // Revision 2 is the edited contribution and revision 3 the unchanged one, so the expected
    // number tells which of the two was taken.
    del.contributions[0].modified = true;
    del.replaced_in_place = c.retained;
    del.parent_everywhere = c.survives;
    EXPECT_EQ(ContentFamilyMergePolicy(p).select_nway_deleted_subtree(del), c.expected) << c.node;
  }
}

TEST(ContentFamilyMergePolicyTest, SubtreeChoices) {
  const MergePolicies defaults;
  const ContentFamilyMergePolicy lowering(defaults);
  const NormalizedTree base = kernel::testing::lower("NOT = { a = 1 } AND = { b = 1 } c = { d = 1 }", lowering);
  const NormalizedTree first = kernel::testing::lower("NOT = { a = 2 } AND = { b = 2 } c = { d = 2 }", lowering);
  // This has the same text as `first` but is a separate tree, so the row for equal changes passes
  // only if subtrees are compared by content and not by address.
  const NormalizedTree same = kernel::testing::lower("NOT = { a = 2 } AND = { b = 2 } c = { d = 2 }", lowering);
  const NormalizedTree other = kernel::testing::lower("NOT = { a = 3 } AND = { b = 3 } c = { d = 3 }", lowering);
  const MergePolicies replace = with([](MergePolicies& p) { p.block = content::BlockMergePolicy::Replace; });
  const MergePolicies replace_union = with([](MergePolicies& p) {
    p.block = content::BlockMergePolicy::Replace;
    p.divergent_block_rules = {{"AND", DivergentBlockPolicy::Union}};
  });
  struct Case {
    std::string name;
    const MergePolicies* policies;
    const char* label;
    std::vector<const NormalizedTree*> modified;
    bool has_base;
    std::optional<SubtreeChoice> expected;
  };
  // Revision 1 is unmodified throughout and is not counted, so two changed trees are revisions 2
  // and 3 and the message speaks of 2 revisions. Where a subtree is chosen it is the later one,
  // revision 3; the message is set only if a negated block was changed differently.
  const std::vector<Case> cases = {
      {"negated, changed differently",
       &defaults,
       "clausewitz.block:NOT",
       {&first, &other},
       true,
       SubtreeChoice{3, "2 revisions changed negated block `NOT` differently"}},
      {"negated, changed alike", &defaults, "clausewitz.block:NOT", {&first, &same}, true, SubtreeChoice{3, {}}},
      {"negated, changed once", &defaults, "clausewitz.block:NOT", {&first}, true, std::nullopt},
      {"negated, no base", &defaults, "clausewitz.block:NOT", {&first, &other}, false, std::nullopt},
      {"replace and recurse", &replace, "clausewitz.block:AND", {&first, &other}, true, SubtreeChoice{3, {}}},
      {"replace but union", &replace_union, "clausewitz.block:AND", {&first, &other}, true, std::nullopt},
      {"recursive", &defaults, "clausewitz.block:AND", {&first, &other}, true, std::nullopt},
      {"not a block", &replace, "clausewitz.assignment:c", {&first, &other}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    NWayClassContext ctx;
    if (c.has_base) ctx.base = member(base, node_labelled(base, c.label), 0);
    kernel::RevisionId r = 2;
    ctx.contributions.push_back(member(base, node_labelled(base, c.label), 1));  // unmodified
    for (const NormalizedTree* t : c.modified) {
      ctx.contributions.push_back(member(*t, node_labelled(*t, c.label), r++));
      // The flag goes on the contribution just appended, since `member` leaves it unset and an
      // unmodified entry would count like revision 1.
      ctx.contributions.back().modified = true;
    }
    EXPECT_EQ(ContentFamilyMergePolicy(*c.policies).select_nway_subtree(ctx), c.expected) << c.name;
  }
}

std::string describe(const DivergenceResolution& r) {
  if (const auto* v = std::get_if<MergedValue>(&r)) return "value " + v->text;
  if (const auto* s = std::get_if<SelectRevision>(&r)) return fmt::format("revision {}", s->revision);
  if (std::holds_alternative<Unresolved>(r)) return "defer";
  return "other";
}

TEST(ContentFamilyMergePolicyTest, DivergentScalars) {
  using content::ScalarMergePolicy;
  using content::ScalarReducerRule;
  const MergePolicies sum = with([](MergePolicies& p) { p.scalar = ScalarMergePolicy::Sum; });
  // The node's path ends in `b`, `c`, so the rules for `c` and for `b c` both match and the longer
  // one wins: the minimum of 2 and 3 is 2. The maximum would give 3. The `x c` rule does not
  // match.
  const MergePolicies suffixes = with([](MergePolicies& p) {
    p.scalar_reducer_rules = {ScalarReducerRule{{"c"}, ScalarMergePolicy::Max},
                              ScalarReducerRule{{"b", "c"}, ScalarMergePolicy::Min},
                              ScalarReducerRule{{"x", "c"}, ScalarMergePolicy::Sum}};
  });
  const MergePolicies last = with([](MergePolicies& p) { p.scalar = ScalarMergePolicy::LastWriter; });
  const MergePolicies conflict;
  struct Case {
    std::string name;
    const MergePolicies* policies;
    std::vector<const char*> revisions;  // each "a = { b = { c = ... } }"; null: unchanged, "1": moved only
    std::string expected;
    bool has_base = true;  // the base has c = 1
    bool moved_here = false;  // the base's c = 1 is the value the revisions moved here
  };
  // A sum adds the changes to the base: from 1, the values 2 and 3 are +1 and +2, giving 4. With
  // 3, 3 and 2 the repeated +2 counts once, again giving 4. Without a base there is nothing to
  // measure a change from, so 2 and 3 are left unresolved, while 2 and 2.0 agree as numbers.
  const std::vector<Case> cases = {
      {"sum of the changes", &sum, {"2", "3"}, "value 4"},
      {"a change made twice counts once", &sum, {"3", "3", "2"}, "value 4"},
      {"added differently by each mod", &sum, {"2", "3"}, "defer", false},
      {"added alike", &sum, {"2", "2.0"}, "value 2", false},
      {"unchanged revisions stay out", &sum, {"2", nullptr}, "value 2"},
      {"longer suffix", &suffixes, {"2", "3"}, "value 2"},
      {"last writer", &last, {"x", "y"}, "revision 2"},
      {"last writer needs two changes", &last, {"x", nullptr}, "defer"},
      {"a value only moved yields to the change", &last, {"2", "1"}, "defer"},
      {"the last change, not the last move", &last, {"2", "3", "1"}, "revision 2"},
      {"moves alone are the changes", &last, {"1", "1"}, "revision 2"},
      {"a value moved here yields to the change", &last, {"2", "1"}, "defer", false, true},
      {"changed differently where the value moved", &last, {"2", "3"}, "revision 2", false, true},
      {"conflict", &conflict, {"x", "y"}, "defer"},
      {"not numbers", &sum, {"x", "3"}, "defer"},
      {"scalar against block", &sum, {"2", "{ 3 }"}, "defer"},
  };
  const ContentFamilyMergePolicy lowering(conflict);
  for (const Case& c : cases) {
    const NormalizedTree base = kernel::testing::lower("a = { b = { c = 1 } }", lowering);
    std::vector<NormalizedTree> trees;
    for (const char* v : c.revisions)
      trees.push_back(kernel::testing::lower(fmt::format("a = {{ b = {{ c = {} }} }}", v ? v : "1"), lowering));
    NWayClassContext ctx;
    // The contested node is the value under the assignment, its first child, and not the
    // assignment itself.
    const NodeId b = base.children(node_labelled(base, "clausewitz.assignment:c")).front();
    if (c.has_base) ctx.base = member(base, b, 0);
    if (c.moved_here) ctx.moved_from = member(base, b, 0);
    // The contributions are built in a second loop, after the vector has its final size, because
    // they hold the addresses of its elements and a later push_back could move those.
    for (std::size_t i = 0; i < trees.size(); ++i) {
      const NodeId n = trees[i].children(node_labelled(trees[i], "clausewitz.assignment:c")).front();
      ctx.contributions.push_back(member(trees[i], n, static_cast<kernel::RevisionId>(i + 1)));
      // A null entry and "1" both lower to `c = 1`. This flag alone tells an untouched value from
      // one that was moved.
      ctx.contributions.back().content_changed = c.revisions[i] != nullptr;
    }
    EXPECT_EQ(describe(ContentFamilyMergePolicy(*c.policies).resolve_nway_divergent_node(ctx)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kelm::merge::structured::policy
