/*
 * Turns the held archive bytes back into data; every call decodes afresh and relies on the
 * validation and conversion that succeeded at load time.
 */
#include "kelm/input/mod_snapshot/store/snapshot_archive.h"

#include "kelm/input/mod_snapshot/store/stored_records.h"
#include "kelm/platform/archive/reader.h"

namespace kelm::input::mod_snapshot::store {

StoredCachedModData SnapshotArchive::decode_root() const {
  return platform::archive::ArchiveReader(bytes_.view()).decode_root<StoredCachedModData>();
}

CachedModData SnapshotArchive::decode() const { return decode_root().into_cached_mod_data().value(); }

}  // namespace kelm::input::mod_snapshot::store
