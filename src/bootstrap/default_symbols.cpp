#include "bootstrap/default_symbols.h"

#include "core/config.h"
#include "core/json.h"
#include "storage/sqlite_store.h"

namespace vantrel::bootstrap {

bool seed_default_symbols(CandleStore& store) {
  // The store's operations never throw.
  const auto stored = store.get_symbols();
  if (!stored.ok || !stored.data.empty()) return false;
  std::vector<std::pair<std::string, Json>> entries;
  int priority = 0;
  for (std::string_view symbol : config::DEFAULT_SYMBOLS)
    entries.emplace_back(std::string(symbol), ++priority);
  return store.replace_symbols(entries).ok;
}

}  // namespace vantrel::bootstrap
