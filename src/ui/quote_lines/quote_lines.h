#pragma once
// Live quotes of a broker account on the charts of the quoted symbol: the
// spread in points on the panel's status line, an ask line and the bid in
// place of the last-price line, governed by five app_state settings that
// the Darid-Izor quote lines share. The settings are read at every use.
#include <QObject>
#include <QString>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/trading_runtime/real_server_quotes.h"
#include "core/json.h"
#include "ui/accounts/darid_izor/quote_lines_source.h"

class QCheckBox;
class QDialog;
class QPushButton;
class QWidget;

namespace vantrel {

class AccountSymbolNames;
class CandleStore;
class ChartPanel;
class PromptsSource;
class SymbolTradeMathSource;
class TradeConnection;
struct SelectedTradeAccount;

inline constexpr const char* KEY_REAL_SERVER_SHOW_ASK_LINE = "real_server.show_ask_line";
inline constexpr const char* KEY_REAL_SERVER_SHOW_BID_LINE =
    "real_server.show_bid_line_instead_of_price_line";
inline constexpr const char* KEY_REAL_SERVER_ASK_LINE_COLOR = "real_server.ask_line_color";
inline constexpr const char* KEY_REAL_SERVER_BID_LINE_COLOR = "real_server.bid_line_color";
inline constexpr const char* KEY_REAL_SERVER_APPLY_BID_LINE_COLOR = "real_server.apply_bid_line_color";
inline constexpr const char* REAL_SERVER_DEFAULT_ASK_COLOR = "#a855f7";
inline constexpr const char* REAL_SERVER_DEFAULT_BID_COLOR = "#ef5350";

// "#rrggbb" of a colour text; the fallback when it is no colour.
QString real_server_color_text(const QString& text, const QString& fallback);
// Takes the chosen quote lines off a panel: the spread text, the view's ask
// line, the view's bid in place of the last-price line.
void clear_panel_quote_lines(ChartPanel& panel, bool spread, bool ask, bool bid);

// The Real Server Settings dialog as built, before it runs.
struct RealServerSettingsDialog {
  QDialog* dialog = nullptr;
  QCheckBox* show_ask = nullptr;
  QCheckBox* show_bid = nullptr;
  QPushButton* ask_color = nullptr;
  QPushButton* bid_color = nullptr;
  QCheckBox* apply_bid_color = nullptr;
};
void style_real_server_color_button(QPushButton* button, const QString& color);

class QuoteLines final : public QObject, public DaridIzorQuoteLines {
  Q_OBJECT

 public:
  // What the quote lines work on and ask.
  struct Dependencies {
    CandleStore& store;
    const std::vector<ChartPanel*>& panels;  // the workspace's
    const SelectedTradeAccount& selected_account;
    QWidget* dialog_parent;
    // A symbol's precision when its quote has none.
    const SymbolTradeMathSource& trade_math;
    // The prompts installed now (a provider may replace them).
    const PromptsSource& prompts;
    // The accounts' trade session now, and the system symbols of an
    // account's broker symbols as the accounts map them.
    const TradeConnection& connection;
    AccountSymbolNames& account_symbols;
  };
  explicit QuoteLines(Dependencies dependencies, QObject* parent = nullptr);

  bool _real_server_show_ask_line_enabled() const override;
  bool _real_server_show_bid_line_instead_of_price_line_enabled() const override;
  bool _real_server_apply_bid_line_color_enabled() const override;
  QString _real_server_ask_line_color() const override;
  QString _real_server_bid_line_color() const override;

  bool _real_server_broker_account_active() const;
  std::pair<int, double> _real_server_quote_precision(const std::string& symbol, const Json& quote) const;
  std::string _real_server_quote_system_symbol(const std::string& symbol, const Json& quote) const;
  // The system symbol a Darid-Izor quote is kept under: the symbol, else the
  // quote's own, upper case and mapped back for the selected account; empty
  // stays empty.
  std::string _local_meta_quote_system_symbol(const std::string& symbol,
                                              const Json& quote = Json()) const override;
  QString _format_real_server_spread_text(const std::string& symbol, const Json& quote) const override;
  QString _format_real_server_price_text(const std::string& symbol, const Json& quote,
                                         double price) const override;
  void clear_panel_quote_lines(ChartPanel& panel, bool spread, bool ask, bool bid) const override {
    vantrel::clear_panel_quote_lines(panel, spread, ask, bid);
  }

  void _apply_real_server_quote_to_panels(const std::string& symbol, const Json& quote);
  void _clear_real_server_quote_panels(bool clear_spread = true, bool clear_ask = true,
                                       bool clear_bid = true);
  void _refresh_real_server_quote_panels_from_cache();
  const Json& real_server_last_quote() const { return last_quote_; }

  RealServerSettingsDialog build_real_server_settings_dialog(QWidget* parent);
  void _open_real_server_settings();

 signals:
  // The quote-line settings were stored: the Darid-Izor quote lines follow.
  void quote_settings_changed();

 private:
  bool _switch(const char* key, bool fallback_on, bool strict_on) const;
  QString _color(const char* key, const char* fallback) const;

  Dependencies d_;
  Json last_quote_ = Json::object();
};

}  // namespace vantrel
