#pragma once
// Collection: the test sources of a mod turned into cases, fixtures, event definitions, helper
// event files and a diagnostic for every problem on the way. Pure, and never fails as a whole.

#include <span>

#include "kelm_test/collect/collection.h"

namespace kelm_test::collect {

// Each source in order: an ordinary file gives its annotation cases and events, a file strictly
// below tests/events is a helper event file, any other tests-directory file gives test and
// fixture blocks. Then repeated node ids and fixture names are dropped, the first one staying.
Collection collect(std::span<const TestSource> sources);

}  // namespace kelm_test::collect
