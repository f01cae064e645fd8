/*
 * Turns an ordered child list into its adjacent-pair constraints: n distinct children give n + 1
 * triples, and an empty list still gives the start-to-end one.
 */
#include "kelm/merge/kernel/pcs/pcs.h"

namespace kelm::merge::kernel::pcs {

std::set<PcsTriple> pcs_triples(ClassId parent, std::span<const ClassId> children) {
  std::set<PcsTriple> out;
  PcsSlot previous = PcsSlot::start();
  for (const ClassId c : children) {
    out.insert({parent, previous, PcsSlot::node(c)});
    previous = PcsSlot::node(c);
  }
  out.insert({parent, previous, PcsSlot::end()});
  return out;
}

}  // namespace kelm::merge::kernel::pcs
