#pragma once
// What money management is told of a position that opened: its chart, the
// order's terms as filled and how it was found. The trade features fill it.

#include <QtGlobal>

#include <optional>
#include <string>

namespace vantrel {

// A position handed to money management after it opened.
struct PositionRegistration {
  int chart_id = 0;
  std::string symbol;
  std::string side;
  double volume = 0.0;
  long long ticket = 0;
  double entry = 0.0;
  double sl = 0.0;
  std::optional<double> tp;
  std::optional<std::string> account_key;
  std::optional<std::string> open_trade_kind;
  std::optional<std::string> comment;
  qint64 open_time = 0;  // seconds or milliseconds; 0: unknown
  std::string discovered_via = "open";
};

}  // namespace vantrel
