#pragma once
// One symbol catalog sync: the catalog and then the chart symbol metadata
// from one API base, and the outcome texts the app-state keys record. The
// run blocks (two fetches of up to three 4 s requests each): call it from a
// worker thread. It touches neither the store nor any widget.
#include <string>
#include <string_view>

#include "application/symbol_catalog/fetching.h"

namespace vantrel {

inline constexpr std::size_t SYMBOL_CATALOG_SYNC_ERROR_LIMIT = 2000;
inline constexpr std::size_t SYMBOL_CATALOG_SYNC_LOG_ERROR_LIMIT = 300;

struct SymbolCatalogSyncResult {
  SymbolCatalogFetch catalog;
  SymbolCatalogFetch metadata;
  std::string api_base;
};

// Both fetches, one after the other; a failure of either makes both halves
// failures with its text (cut to 2,000 characters) and no URL.
SymbolCatalogSyncResult run_symbol_catalog_sync(const std::string& api_base, const std::string& token);
// A sync that did not run: both halves fail with the error.
SymbolCatalogSyncResult failed_symbol_catalog_sync(const std::string& api_base, const std::string& error);

// "fallback:no_api_base", "fallback:empty" or "fallback:error".
std::string symbol_catalog_fallback_status(std::string_view error);

}  // namespace vantrel
