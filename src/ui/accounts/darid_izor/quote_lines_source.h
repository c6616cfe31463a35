#pragma once
// What the Darid-Izor quotes ask of the quote lines: which lines show and
// their colours, the system symbol a quote is kept under, the spread and
// price texts, and the lines of a panel cleared. The quote lines answer it
// in the program. GUI thread.

#include <QString>

#include <string>

#include "core/json.h"

namespace vantrel {

class ChartPanel;

class DaridIzorQuoteLines {
 public:
  virtual ~DaridIzorQuoteLines() = default;
  virtual bool _real_server_show_ask_line_enabled() const = 0;
  virtual bool _real_server_show_bid_line_instead_of_price_line_enabled() const = 0;
  virtual bool _real_server_apply_bid_line_color_enabled() const = 0;
  virtual QString _real_server_ask_line_color() const = 0;
  virtual QString _real_server_bid_line_color() const = 0;
  virtual std::string _local_meta_quote_system_symbol(const std::string& symbol,
                                                      const Json& quote = Json()) const = 0;
  virtual QString _format_real_server_spread_text(const std::string& symbol, const Json& quote) const = 0;
  virtual QString _format_real_server_price_text(const std::string& symbol, const Json& quote,
                                                 double price) const = 0;
  virtual void clear_panel_quote_lines(ChartPanel& panel, bool spread, bool ask, bool bid) const = 0;
};

}  // namespace vantrel
