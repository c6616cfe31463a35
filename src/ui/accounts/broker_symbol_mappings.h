#pragma once
// The selected remote or broker account's per-symbol broker mappings, as the
// Symbols dock shows and edits them. The trade accounts answer it in the
// program, with their own names. GUI thread.
#include <string>
#include <string_view>

namespace vantrel {

class BrokerSymbolMappings {
 public:
  virtual ~BrokerSymbolMappings() = default;
  // The selected remote or broker account's id; 0: none.
  virtual long long _selected_remote_symbol_mapping_account_id() = 0;
  // "remote", "broker" or "darid-izor".
  virtual std::string _selected_mapping_family(long long account_id) = 0;
  virtual std::string _get_account_broker_symbol_mapping(long long account_id, std::string_view system_symbol,
                                                         std::string_view family) = 0;
  // Stores the mapping (an empty broker symbol clears it); answers the symbol stored.
  virtual std::string _set_account_broker_symbol_mapping(long long account_id, std::string_view system_symbol,
                                                         std::string_view broker_symbol,
                                                         std::string_view family) = 0;
};

}  // namespace vantrel
