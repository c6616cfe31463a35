/*
 * Turns an account selection into the key and family its symbol data is filed under, and brings
 * symbol lists to one normal form. The text overloads parse the key first and then follow the
 * rules for a parsed selection. Nothing here keeps state between calls.
 */
#include "application/trading_runtime/symbol_scope.h"

#include <unordered_set>

#include "core/value_rules.h"

namespace vantrel {

namespace symbol_scope_cpp {

bool is_account_selection(const SelectedTradeAccount& selection) {
  return selection.is_remote() || selection.is_broker() || selection.is_local_meta();
}

class SymbolListBuilder {
 public:
  void add(std::string_view text) {
    std::string symbol = to_upper(trim(text));
    // The set keeps its own copy, so the insert must come before the move below. " eurusd" and
    // "EURUSD" give one entry, placed where the first stood.
    if (symbol.empty() || !_seen.insert(symbol).second) return;
    _symbols.push_back(std::move(symbol));
  }
  std::vector<std::string> take() { return std::move(_symbols); }

 private:
  std::unordered_set<std::string> _seen;
  std::vector<std::string> _symbols;
};

}  // namespace symbol_scope_cpp

std::string selected_symbol_scope_key(const SelectedTradeAccount& selection) {
  const std::string key = trim(selection.key);
  return key.empty() ? make_vantrel_data_only_key() : key;
}

std::string selected_symbol_scope_key(std::string_view key_text) {
  return selected_symbol_scope_key(parse_selected_trade_account_state(key_text));
}

long long selected_remote_symbol_mapping_account_id(const SelectedTradeAccount& selection) {
  return symbol_scope_cpp::is_account_selection(selection) ? selection.local_account_id : 0;
}

std::string selected_mapping_family(const SelectedTradeAccount& selection, long long account_id) {
  // An id of zero or less stands for the selected account. With broker account 7 selected, ids 0
  // and 7 give "broker" and id 9 gives "remote".
  const bool selected_account = account_id <= 0 || account_id == selection.local_account_id;
  if (selection.is_broker() && selected_account) return "broker";
  if (selection.is_local_meta() && selected_account) return "darid-izor";
  return "remote";
}

std::string trade_account_scoped_storage_key(long long account_id, std::string_view storage_key,
                                             const SelectedTradeAccount* selection) {
  if (account_id <= 0) return {};
  // A key is taken only when it names this very account: first the given key, then the
  // selection's, then a remote key made from the id. Asked for account 9 with a key of account 7,
  // the given key is passed over.
  if (!trim(storage_key).empty()) {
    const SelectedTradeAccount explicit_key = parse_selected_trade_account_state(storage_key);
    if (symbol_scope_cpp::is_account_selection(explicit_key) && explicit_key.local_account_id == account_id) {
      return explicit_key.key;
    }
  }
  if (selection != nullptr && symbol_scope_cpp::is_account_selection(*selection) &&
      selection->local_account_id == account_id && !trim(selection->key).empty()) {
    return selection->key;
  }
  return make_vantrel_remote_key(account_id);
}

std::vector<std::string> normalized_symbol_list(const std::vector<std::string>& symbols) {
  symbol_scope_cpp::SymbolListBuilder list;
  for (const std::string& symbol : symbols) list.add(symbol);
  return list.take();
}

std::vector<std::string> normalized_symbol_list(const Json& symbols) {
  symbol_scope_cpp::SymbolListBuilder list;
  if (!symbols.is_array()) return list.take();
  for (const Json& value : symbols) list.add(to_text(value));
  return list.take();
}

}  // namespace vantrel
