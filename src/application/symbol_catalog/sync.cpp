#include "application/symbol_catalog/sync.h"

#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {

SymbolCatalogSyncResult failed_symbol_catalog_sync(const std::string& api_base, const std::string& error) {
  SymbolCatalogSyncResult result;
  result.api_base = api_base;
  const std::string cut = left_chars(error, SYMBOL_CATALOG_SYNC_ERROR_LIMIT);
  result.catalog.error = cut;
  result.metadata.error = cut;
  return result;
}

SymbolCatalogSyncResult run_symbol_catalog_sync(const std::string& api_base, const std::string& token) {
  const Result<SymbolCatalogSyncResult> ran = capture("SymbolCatalogSyncWorker.run", [&] {
    SymbolCatalogSyncResult result;
    result.api_base = api_base;
    result.catalog = fetch_symbol_catalog_blocking(api_base, token);
    result.metadata = fetch_chart_symbol_metadata_blocking(api_base, token);
    return result;
  });
  return ran.ok ? ran.data : failed_symbol_catalog_sync(api_base, ran.error);
}

std::string symbol_catalog_fallback_status(std::string_view error) {
  if (error == "no_api_base") return "fallback:no_api_base";
  if (error == "empty") return "fallback:empty";
  return "fallback:error";
}

}  // namespace vantrel
