#pragma once
// A snapshot file's archive once it has passed validation, kept read-only so that the process
// map can hold a mod's snapshot in this compact form and decode it again on a hit.

#include <cstddef>
#include <memory>

#include "kelm/input/mod_snapshot/store/cached_mod_data.h"
#include "kelm/platform/gzip/gzip.h"

namespace kelm::input::mod_snapshot::store {

struct StoredCachedModData;

class SnapshotArchive {
 public:
  // `bytes` must have passed validation as a snapshot archive whose data converts.
  explicit SnapshotArchive(platform::gzip::AlignedBytes bytes) : bytes_(std::move(bytes)) {}

  std::size_t size() const { return bytes_.size(); }

  // The root record in its owned form.
  StoredCachedModData decode_root() const;
  // The stored data; everything it could fail on was checked when the archive was loaded.
  CachedModData decode() const;

 private:
  platform::gzip::AlignedBytes bytes_;
};

// What a snapshot file loads to: its data, and the archive it was decoded from.
struct LoadedModSnapshot {
  CachedModData data;
  std::shared_ptr<const SnapshotArchive> archive;
};

}  // namespace kelm::input::mod_snapshot::store
