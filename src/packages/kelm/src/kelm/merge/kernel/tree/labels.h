/*
 * Fixes the label text that lowering writes into nodes and gives the tests that later tell
 * assignments, blocks and chains apart by that text. A label is either a whole constant or a
 * prefix ending in a colon with the key appended.
 */
#pragma once
// The class labels of normalized script trees and the namespaces of the item keys that the
// lowering makes itself.

#include <string_view>

namespace kelm::merge::kernel::tree::labels {

inline constexpr std::string_view kFile = "clausewitz.file";
inline constexpr std::string_view kAssignmentPrefix = "clausewitz.assignment:";  // + the key
inline constexpr std::string_view kEntityAssignment = "clausewitz.assignment.entity";
inline constexpr std::string_view kBlock = "clausewitz.block";
inline constexpr std::string_view kBlockPrefix = "clausewitz.block:";  // + the key
// Starts with kBlockPrefix, so is_block accepts it without a test of its own.
inline constexpr std::string_view kEntityBlock = "clausewitz.block:entity";
inline constexpr std::string_view kItem = "clausewitz.item";
inline constexpr std::string_view kIdentifier = "clausewitz.scalar.identifier";
inline constexpr std::string_view kString = "clausewitz.scalar.string";
inline constexpr std::string_view kNumber = "clausewitz.scalar.number";
inline constexpr std::string_view kBool = "clausewitz.scalar.bool";
inline constexpr std::string_view kComment = "clausewitz.comment";
inline constexpr std::string_view kChainPrefix = "clausewitz.control_flow.chain:";

inline constexpr std::string_view kNumberItemNamespace = "clausewitz.item.number.position";
inline constexpr std::string_view kScalarItemNamespace = "clausewitz.item.scalar";

// The entity label has a dot where the prefix has a colon, so the prefix test alone would miss it.
inline bool is_assignment(std::string_view label) {
  return label == kEntityAssignment || label.starts_with(kAssignmentPrefix);
}
inline bool is_block(std::string_view label) { return label == kBlock || label.starts_with(kBlockPrefix); }
inline bool is_chain(std::string_view label) { return label.starts_with(kChainPrefix); }

}  // namespace kelm::merge::kernel::tree::labels
