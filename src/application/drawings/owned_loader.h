#pragma once
// The two loaders the drawings glue fetches a payload with: memory first,
// then the key-value store or the drawings table, then the fall-backs and
// the one-time migration of the old symbol-wide payload.
#include <string>

#include "application/drawings/persistence.h"

namespace vantrel {

struct DrawingsLoadRequest {
  Json owner_idx = 0;
  std::string symbol;
  bool db_primary = false;
  DrawingsLoader restore_owned_from_db;
  DrawingsLoader restore_symbol_from_db;
  OwnedDrawingsPersister persist_owned_drawings;  // the owned loader's migration only
};

// The owned payload text, or empty text.
std::string load_owned_drawings(DrawingsStore& store, DrawingsCache& owned_cache,
                                const DrawingsLoadRequest& request);
// The local payload text, or empty text.
std::string load_local_drawings(DrawingsStore& store, DrawingsCache& local_cache,
                                const DrawingsLoadRequest& request);

}  // namespace vantrel
