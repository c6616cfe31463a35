#pragma once
// What trading uses of the Darid-Izor bridge: the session test and the trade
// engine of Darid-Izor selections. The bridge is process-wide and installs
// itself at start-up; until then the default knows the session grammar and
// builds an engine that refuses every call as not available.
#include <memory>
#include <string_view>

namespace vantrel {

struct SelectedTradeAccount;
class TradeEngine;
class TradeGateway;

inline constexpr std::string_view LOCAL_META_SESSION_PREFIX = "darid-izor:";
inline constexpr std::string_view LOCAL_META_HOST = "darid-izor";
inline constexpr int LOCAL_META_PORT = 1;
inline constexpr const char* LOCAL_META_TRADING_UNAVAILABLE = "Darid-Izor trading is not available.";

class LocalMetaBridge {
 public:
  virtual ~LocalMetaBridge();
  // The trimmed, lower-cased text starts with "darid-izor:".
  virtual bool is_local_meta_session(std::string_view session) const;
  // The engine of a Darid-Izor selection: account type "darid-izor",
  // display name "Darid-Izor Trade Engine".
  virtual std::unique_ptr<TradeEngine> build_trade_engine(const SelectedTradeAccount& selection,
                                                          TradeGateway* gateway) const;
};

// The installed bridge, or the default; never null. Safe from any thread.
std::shared_ptr<const LocalMetaBridge> local_meta_bridge();
// Installs a bridge (null restores the default) and returns the previous one.
std::shared_ptr<const LocalMetaBridge> install_local_meta_bridge(
    std::shared_ptr<const LocalMetaBridge> bridge);

}  // namespace vantrel
