/*
 * Turns a broker quote into what the matching chart panels show, and runs the dialog for the
 * settings that control it. A quote enters through _apply_real_server_quote_to_panels, which
 * resolves its symbol, formats spread and bid, caches the result in last_quote_ and updates the
 * panels with that symbol. Settings are read from the store at the moment of use, so a stored
 * change takes effect at the next quote or refresh. After the dialog is accepted, the cached quote
 * is applied again and a signal is emitted.
 */
#include "ui/quote_lines/quote_lines.h"

#include <QCheckBox>
#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "application/trading_runtime/trade_connection.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "theming/palette.h"
#include "trading/account_selection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/account_symbol_names.h"
#include "ui/common/prompts_source.h"
#include "ui/common/shell_dialogs.h"
#include "ui/money_management/symbol_trade_math.h"

namespace vantrel {

namespace quote_lines_cpp {

// The first key present in the record.
const Json* first_present(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return nullptr;
  for (const char* key : keys) {
    // The pointer refers into the record, so it is usable only while that record lives unchanged.
    // A key that is present wins even when its value is null or unusable.
    if (record.contains(key)) return &record.at(key);
  }
  return nullptr;
}

// Zero stands for no usable number: null pointer, non-numeric, not finite, zero or negative.
// Fractions are cut, so 5.9 gives 5 and 0.5 gives 0.
int positive_whole(const Json* value) {
  if (!value) return 0;
  const std::optional<double> number = to_number(*value);
  if (!number || !std::isfinite(*number) || *number <= 0.0) return 0;
  // The cap comes before the cast because converting a double beyond the range of int is undefined
  // behaviour.
  return static_cast<int>(std::min(std::trunc(*number), 1e6));
}

// Unlike first_present, a key whose value is rejected is passed over and the next key gets its
// turn.
std::optional<double> first_positive(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return std::nullopt;
  for (const char* key : keys) {
    if (!record.contains(key)) continue;
    if (std::optional<double> value = real_server_positive_finite(record.at(key))) return value;
  }
  return std::nullopt;
}

// The given symbol, else the quote's own, trimmed and upper case.
std::string quote_symbol_text(const std::string& symbol, const Json& quote) {
  std::string text = to_upper(trim(symbol));
  if (!text.empty() || !quote.is_object()) return text;
  for (const char* key : {"symbol", "Symbol"}) {
    if (quote.contains(key) && quote.at(key).is_string()) {
      text = to_upper(trim(quote.at(key).get<std::string>()));
      // A blank "symbol" does not end the search, so "Symbol" can still supply the name.
      if (!text.empty()) break;
    }
  }
  return text;
}

}  // namespace quote_lines_cpp

// ---- quote rules

QString real_server_color_text(const QString& text, const QString& fallback) {
  // QColor also accepts colour names, so "Red" comes back as "#ff0000". The fallback is returned
  // exactly as given.
  const QColor color(text.trimmed());
  return color.isValid() ? color.name(QColor::HexRgb).toLower() : fallback;
}

void clear_panel_quote_lines(ChartPanel& panel, bool spread, bool ask, bool bid) {
  if (spread) panel.clear_real_server_spread_text();
  charting::NativeChartView* view = panel.view();
  // The spread text sits on the panel itself, so it is removed even when there is no view. Both
  // lines need the view.
  if (!view) return;
  if (ask) view->price_lines().clear_ask_line();
  if (bid) view->price_lines().clear_override();
}

// The "color" property is the button's value: the click handler and the save step read it back,
// while text and style only display it. Set all three together through this function.
void style_real_server_color_button(QPushButton* button, const QString& color) {
  button->setText(color);
  button->setProperty("color", color);
  button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid "
                                       "rgba(255,255,255,45); padding: 4px 10px; }")
                            .arg(color, theming::text_color_on(QColor(color)).name(QColor::HexRgb)));
}

// ---- the family

QuoteLines::QuoteLines(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

// Blank stored text gives fallback_on. Otherwise strict_on decides how unknown words count: with
// it, only the listed on words are true; without it, everything but the listed off words is true.
// A stored "maybe" is therefore false in strict mode and true otherwise.
bool QuoteLines::_switch(const char* key, bool fallback_on, bool strict_on) const {
  std::string text;
  text = d_.store.get_state(key, "");
  text = to_lower(trim(text));
  if (text.empty()) return fallback_on;
  if (strict_on) return text == "1" || text == "on" || text == "yes" || text == "true";
  return !(text == "0" || text == "no" || text == "off" || text == "false");
}

QString QuoteLines::_color(const char* key, const char* fallback) const {
  std::string text;
  text = d_.store.get_state(key, "");
  return real_server_color_text(QString::fromStdString(text), QString::fromUtf8(fallback));
}

bool QuoteLines::_real_server_show_ask_line_enabled() const {
  return _switch(KEY_REAL_SERVER_SHOW_ASK_LINE, true, false);
}
bool QuoteLines::_real_server_show_bid_line_instead_of_price_line_enabled() const {
  return _switch(KEY_REAL_SERVER_SHOW_BID_LINE, true, false);
}
bool QuoteLines::_real_server_apply_bid_line_color_enabled() const {
  // Strict and off by default: the bid colour is applied only when a recognised on word is stored.
  return _switch(KEY_REAL_SERVER_APPLY_BID_LINE_COLOR, false, true);
}
QString QuoteLines::_real_server_ask_line_color() const {
  return _color(KEY_REAL_SERVER_ASK_LINE_COLOR, REAL_SERVER_DEFAULT_ASK_COLOR);
}
QString QuoteLines::_real_server_bid_line_color() const {
  return _color(KEY_REAL_SERVER_BID_LINE_COLOR, REAL_SERVER_DEFAULT_BID_COLOR);
}

bool QuoteLines::_real_server_broker_account_active() const {
  if (!d_.selected_account.is_broker()) return false;
  // rfind with position 0 tests for the prefix only. A selected broker account is not enough; the
  // current session must be a gateway session too.
  return d_.connection.session().rfind("broker-gateway:", 0) == 0;
}

// Returns digits and point size, each filled from the first source that has it: the quote, the
// symbol's trade metadata, then an estimate from the prices. Digits may still be 0, which the
// price formatter treats as unknown.
std::pair<int, double> QuoteLines::_real_server_quote_precision(const std::string& symbol,
                                                                const Json& quote) const {
  using namespace quote_lines_cpp;
  const Json q = quote.is_object() ? quote : Json::object();
  int digits = positive_whole(q.contains("digits") ? &q.at("digits") : first_present(q, {"Digits"}));
  std::optional<double> point = first_positive(q, {"point", "Point"});
  if (!point) point = first_positive(q, {"trade_tick_size", "tick_size", "TickSize"});
  // Metadata is asked only when something is missing, and it fills only the missing half; a value
  // from the quote is kept.
  if (digits <= 0 || !point) {
    Json math = Json::object();
    math = d_.trade_math._mm_symbol_metadata_trade_math(symbol);
    if (digits <= 0) digits = positive_whole(first_present(math, {"digits"}));
    if (!point) point = first_positive(math, {"point", "trade_tick_size", "tick_size"});
  }
  const std::optional<double> bid = _real_server_quote_float(q, {"bid", "]"});
  const std::optional<double> ask = _real_server_quote_float(q, {"ask", "{"});
  if (digits <= 0) digits = _real_server_infer_digits({bid, ask});
  // Five digits without a point give 0.00001. This comes after the metadata step, so a point found
  // there takes precedence over one derived from digits.
  if (!point && digits > 0) point = std::pow(10.0, -digits);
  if (!point) {
    const std::optional<double> reference = ask ? ask : bid;
    // With no digits to go by, the price level decides, ask before bid: 2350 gives 0.01, while
    // 1.08 or no price at all gives 0.00001.
    point = reference && *reference >= 100.0 ? 0.01 : 0.00001;
  }
  return {std::max(digits, 0), *point};
}

std::string QuoteLines::_real_server_quote_system_symbol(const std::string& symbol, const Json& quote) const {
  std::string text = quote_lines_cpp::quote_symbol_text(symbol, quote);
  // A quote that names no symbol is taken to belong to the first panel's symbol.
  if (text.empty() && !d_.panels.empty() && d_.panels.front())
    text = to_upper(trim(d_.panels.front()->symbol().toStdString()));
  if (text.empty()) return {};
  const long long account = d_.selected_account.local_account_id;
  if (account > 0) {
    const std::string mapped = d_.account_symbols._resolve_system_symbol_for_account(text, account);
    // A blank mapping leaves the broker's name in use.
    if (!trim(mapped).empty()) text = to_upper(trim(mapped));
  }
  return text;
}

std::string QuoteLines::_local_meta_quote_system_symbol(const std::string& symbol, const Json& quote) const {
  const std::string text = quote_lines_cpp::quote_symbol_text(symbol, quote);
  const SelectedTradeAccount& selected = d_.selected_account;
  // A Darid-Izor account's broker names are its system symbols.
  if (text.empty() || selected.local_account_id <= 0 || selected.is_local_meta()) return text;
  const std::string mapped =
      to_upper(trim(d_.account_symbols._resolve_system_symbol_for_account(text, selected.local_account_id)));
  return mapped.empty() ? text : mapped;
}

QString QuoteLines::_format_real_server_spread_text(const std::string& symbol, const Json& quote) const {
  const std::optional<double> bid = _real_server_quote_float(quote, {"bid", "]"});
  const std::optional<double> ask = _real_server_quote_float(quote, {"ask", "{"});
  // An empty result means there is no spread to show; both prices are required.
  if (!bid || !ask) return {};
  const double spread = std::fabs(*ask - *bid);
  if (spread == 0.0) return QStringLiteral("0");
  // The spread is expressed in points: bid 1.08500 and ask 1.08512 with point 0.00001 give about
  // 12.
  const double points = spread / _real_server_quote_precision(symbol, quote).second;
  int decimals = 2;
  // The tolerance absorbs floating-point noise, so 12.0000001 or 11.96 is formatted with no
  // decimals. Otherwise 12.4 gets one decimal and 1.25 gets two.
  if (std::fabs(points - std::round(points)) <= 0.05) {
    decimals = 0;
  } else if (points >= 10.0) {
    decimals = 1;
  }
  return QString::fromStdString(real_server_stripped_fixed(points, decimals));
}

QString QuoteLines::_format_real_server_price_text(const std::string& symbol, const Json& quote,
                                                   double price) const {
  int digits = _real_server_quote_precision(symbol, quote).first;
  // When neither quote nor metadata settles the digits, the price being formatted is examined
  // itself. Fixed output is limited to eight decimals.
  if (digits <= 0) digits = _real_server_infer_digits({price});
  if (digits <= 0) return QString::fromStdString(format_g(price, 6));
  return QString::fromStdString(format_fixed(price, std::min(digits, 8)));
}

void QuoteLines::_apply_real_server_quote_to_panels(const std::string& symbol, const Json& quote) {
  // Once the broker session is no longer active, a late quote removes the spread, both lines and
  // the cached quote instead of drawing.
  if (!_real_server_broker_account_active()) {
    _clear_real_server_quote_panels();
    return;
  }
  Json copy = quote.is_object() ? quote : Json::object();
  const std::string system_symbol = _real_server_quote_system_symbol(symbol, copy);
  if (system_symbol.empty() || copy.empty()) return;
  // The resolved name replaces the quote's own, so the cached symbol and the cached quote agree.
  copy["symbol"] = system_symbol;
  const QString spread = _format_real_server_spread_text(system_symbol, copy);
  const std::optional<double> ask = _real_server_quote_float(copy, {"ask", "{"});
  const std::optional<double> bid = _real_server_quote_float(copy, {"bid", "]"});
  // A quote without any usable price changes nothing and leaves the previous cached quote in
  // place.
  if (spread.isEmpty() && !ask && !bid) return;
  // Cached before the panels are visited, so a later refresh has the quote even if no panel
  // matches now.
  last_quote_ = Json{{"symbol", system_symbol}, {"quote", copy}};
  const bool show_ask = _real_server_show_ask_line_enabled();
  const bool show_bid = _real_server_show_bid_line_instead_of_price_line_enabled();
  const QString ask_color = _real_server_ask_line_color();
  const QString bid_color =
      _real_server_apply_bid_line_color_enabled() ? _real_server_bid_line_color() : QString();
  const QString bid_text = bid ? _format_real_server_price_text(system_symbol, copy, *bid) : QString();
  const QString qsymbol = QString::fromStdString(system_symbol);
  for (ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    if (!_real_server_symbols_match(panel->symbol().toStdString(), system_symbol)) continue;
    if (!spread.isEmpty()) panel->set_real_server_spread_text(spread, qsymbol, true);
    charting::NativeChartView* view = panel->view();
    if (!view) continue;
    // Three outcomes: switched on with a price moves the line, switched off removes it, and
    // switched on without a price leaves the line where it was. The bid below follows the same
    // pattern.
    if (show_ask && ask) {
      view->price_lines().set_ask_line_state(true, *ask, QString(), ask_color);
    } else if (!show_ask) {
      view->price_lines().clear_ask_line();
    }
    if (show_bid && bid) {
      view->price_lines().set_override(true, *bid, bid_text, bid_color);
    } else if (!show_bid) {
      view->price_lines().clear_override();
    }
  }
}

void QuoteLines::_clear_real_server_quote_panels(bool clear_spread, bool clear_ask, bool clear_bid) {
  // The cached quote goes together with the spread. Clearing only the bid or ask keeps it, so a
  // refresh can still redraw from it.
  if (clear_spread) last_quote_ = Json::object();
  for (ChartPanel* panel : d_.panels) {
    if (panel) clear_panel_quote_lines(*panel, clear_spread, clear_ask, clear_bid);
  }
}

void QuoteLines::_refresh_real_server_quote_panels_from_cache() {
  if (last_quote_.is_object() && last_quote_.contains("quote") && last_quote_.contains("symbol")) {
    // A copy is needed because the call replaces or empties last_quote_ while it is still reading
    // the quote passed by reference.
    const Json cached = last_quote_;
    _apply_real_server_quote_to_panels(cached.at("symbol").get<std::string>(), cached.at("quote"));
    return;
  }
  // With no cached quote to apply, a bid left in place of the price line must be taken off here if
  // that setting is off.
  if (!_real_server_show_bid_line_instead_of_price_line_enabled())
    _clear_real_server_quote_panels(false, false, true);
}

// ---- the settings dialog

RealServerSettingsDialog QuoteLines::build_real_server_settings_dialog(QWidget* parent) {
  RealServerSettingsDialog built;
  auto* dialog = new QDialog(parent);
  built.dialog = dialog;
  dialog->setObjectName(QStringLiteral("realServerSettingsDialog"));
  dialog->setWindowTitle(QStringLiteral("Real Server Settings"));
  dialog->setModal(true);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(10);
  built.show_ask = new QCheckBox(QStringLiteral("show ask line"), dialog);
  built.show_ask->setChecked(_real_server_show_ask_line_enabled());
  layout->addWidget(built.show_ask);
  built.show_bid = new QCheckBox(QStringLiteral("Show bid line instead of price line"), dialog);
  built.show_bid->setChecked(_real_server_show_bid_line_instead_of_price_line_enabled());
  layout->addWidget(built.show_bid);
  const auto color_row = [&](const QString& label, const QString& color) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label, dialog));
    row->addStretch(1);
    auto* button = new QPushButton(dialog);
    style_real_server_color_button(button, color);
    // The label is captured by value because the handler runs long after color_row has returned.
    QObject::connect(button, &QPushButton::clicked, dialog, [this, button, label, dialog] {
      const QColor picked =
          d_.prompts.prompts().pick_color(dialog, QColor(button->property("color").toString()), label);
      // A cancelled picker returns an invalid colour, and the button then keeps its current one.
      if (picked.isValid()) style_real_server_color_button(button, picked.name(QColor::HexRgb).toLower());
    });
    row->addWidget(button);
    layout->addLayout(row);
    return button;
  };
  built.ask_color = color_row(QStringLiteral("Ask line color"), _real_server_ask_line_color());
  built.bid_color = color_row(QStringLiteral("Bid line color"), _real_server_bid_line_color());
  built.apply_bid_color = new QCheckBox(QStringLiteral("Apply bid line color"), dialog);
  built.apply_bid_color->setChecked(_real_server_apply_bid_line_color_enabled());
  layout->addWidget(built.apply_bid_color);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);
  return built;
}

void QuoteLines::_open_real_server_settings() {
  const Result<bool> ran = capture("QuoteLines._open_real_server_settings", [this]() -> Result<bool> {
    RealServerSettingsDialog built = build_real_server_settings_dialog(d_.dialog_parent);
    // Deletes the dialog and its child widgets on every way out of the lambda, so the controls
    // must be read before it returns.
    std::unique_ptr<QDialog> owner(built.dialog);
    // Cancelling counts as success with the value false: nothing is written and no warning
    // appears.
    if (d_.prompts.prompts().exec(*built.dialog) != QDialog::Accepted) return Result<bool>::success(false);
    CandleStore& store = d_.store;
    const std::pair<const char*, std::string> writes[] = {
        {KEY_REAL_SERVER_SHOW_ASK_LINE, built.show_ask->isChecked() ? "1" : "0"},
        {KEY_REAL_SERVER_SHOW_BID_LINE, built.show_bid->isChecked() ? "1" : "0"},
        {KEY_REAL_SERVER_ASK_LINE_COLOR, built.ask_color->property("color").toString().toStdString()},
        {KEY_REAL_SERVER_BID_LINE_COLOR, built.bid_color->property("color").toString().toStdString()},
        {KEY_REAL_SERVER_APPLY_BID_LINE_COLOR, built.apply_bid_color->isChecked() ? "1" : "0"},
    };
    for (const auto& [key, value] : writes) {
      // A failed write stops here, before the refresh and the signal, and the key's name ends up
      // in the warning.
      if (!store.set_state(key, value)) return Failure{std::string("could not store ") + key};
    }
    // The refresh touches only panels matching the cached symbol, so the bid is first removed from
    // every panel.
    if (!built.show_bid->isChecked()) _clear_real_server_quote_panels(false, false, true);
    _refresh_real_server_quote_panels_from_cache();
    // Emitted after all writes, so a listener that reads the settings gets the new values.
    emit quote_settings_changed();
    return Result<bool>::success(true);
  });
  if (!ran.ok) {
    d_.prompts.prompts().warning(
        d_.dialog_parent, QStringLiteral("Real Server Settings"),
        QStringLiteral("Failed to open real server settings: ") + QString::fromStdString(ran.error));
  }
}

}  // namespace vantrel
