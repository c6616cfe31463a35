#pragma once
// The selected-account key: one text naming the account the user trades on,
// or none. It is what the app state persists, what the account dock and menus
// compare, what scopes per-account symbol storage and what every backend and
// engine is built from. Parsing never fails: any stored text, canonical or
// older, becomes a selection whose key is canonical.
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

inline constexpr std::string_view VANTREL_DATA_ONLY_KEY = "vantrel:data-only";
inline constexpr std::string_view VANTREL_REMOTE_PREFIX = "vantrel:remote:";
inline constexpr std::string_view VANTREL_DEMO_PREFIX = "vantrel:demo:";
inline constexpr std::string_view BROKER_ACCOUNT_PREFIX = "broker:local:";
inline constexpr std::string_view LOCAL_META_ACCOUNT_PREFIX = "darid-izor:local:";
inline constexpr std::string_view RUVO_PLACEHOLDER_KEY = "ruvo:not-implemented";

// Two selections are the same when their keys are equal; nothing else is
// compared.
struct SelectedTradeAccount {
  std::string key{};
  std::string family{};  // "vantrel", "broker", "darid-izor" or "ruvo"
  std::string kind{};    // "data", "remote", "demo", "local" or "placeholder"
  long long local_account_id = 0;
  std::string account_no{};
  std::string raw{};  // the input, trimmed, in its own letter case
  bool legacy = false;

  bool is_vantrel_data_only() const { return family == "vantrel" && kind == "data"; }
  bool is_remote() const { return family == "vantrel" && kind == "remote"; }
  bool is_demo() const { return family == "vantrel" && kind == "demo"; }
  bool is_broker() const { return family == "broker" && kind == "local"; }
  bool is_local_meta() const { return family == "darid-izor" && kind == "local"; }
  bool is_ruvo() const { return family == "ruvo"; }
  bool can_trade() const { return is_remote() || is_demo() || is_broker() || is_local_meta(); }
  // A demo account needs no proxy at this level; its backend still asks for a session.
  bool requires_proxy() const { return is_remote() || is_broker() || is_local_meta(); }
};

struct ParsedLegacyNumber {
  bool ok = false;
  long long value = 0;
};

std::string make_vantrel_data_only_key();
// Any id not above 0 gives the data-only key.
std::string make_vantrel_remote_key(long long local_account_id);
std::string make_broker_account_key(long long local_account_id);
std::string make_local_meta_account_key(long long local_account_id);
// Trimmed text of a number or text; empty, no value or 0 gives the data-only key.
std::string make_vantrel_demo_key(const Json& account_no);
std::string make_ruvo_placeholder_key();

// A positive whole number from integer or decimal text (truncated).
ParsedLegacyNumber _parse_legacy_numeric(std::string_view text);

SelectedTradeAccount parse_selected_trade_account_state(std::string_view text);

}  // namespace vantrel
