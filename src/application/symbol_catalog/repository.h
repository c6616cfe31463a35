#pragma once
// Views of the stored catalog rows for the symbol lists.
#include <map>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

// Every name of a row (name, canonical symbol, provider symbol, display
// name; upper case) to the row; the first row to claim a name keeps it.
std::map<std::string, Json> symbol_catalog_map(const std::vector<Json>& rows);
// One name per row, once each; only when the rows give none the legacy
// symbols instead.
std::vector<std::string> vantrel_catalog_symbols(const std::vector<Json>& rows,
                                                 const std::vector<std::string>& legacy_symbols = {});

}  // namespace vantrel
