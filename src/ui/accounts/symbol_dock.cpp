/*
 * Builds a dock with a search field, a symbol list and a hint line, and keeps the list in step
 * with the selected trading scope and the primary chart. A refresh gathers scope, symbols and
 * metadata revision into a signature and refills the list when that differs or stale_ is set;
 * otherwise it only syncs selection and styles. Control runs both ways between list and chart, so
 * syncing_ marks selections made by the code and keeps them from loading the chart again. Catalog
 * rows supply labels and tooltips through a cache, and a saved broker mapping comes back through a
 * forced refresh.
 */
#include "ui/accounts/symbol_dock.h"

#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "application/symbol_catalog/repository.h"
#include "application/trading_runtime/symbol_scope.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/chart_feed.h"
#include "local_meta/symbol_catalog.h"
#include "storage/sqlite_store.h"
#include "theming/widget_style.h"
#include "trading/account_selection.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/primary_chart_symbol.h"
#include "ui/common/sidebar_dock_frame.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {
namespace symbol_dock_cpp {

constexpr const char* MAP_BUTTON = "symbolDockMapButton";

// Runs body through capture under a name such as "SymbolDock._add_symbol_dock_item". Callers here
// drop the answer and declare their results beforehand, so a body that ends early leaves those
// results at their starting values, such as an empty list or account 0.
template <typename F>
bool step(const char* name, F&& body) {
  return static_cast<bool>(capture(std::string("SymbolDock.") + name, std::forward<F>(body)));
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// The key form for catalog look-ups and for symbols outside a Darid-Izor scope: " eurusd " becomes
// "EURUSD". The upper-casing goes through QString, so it also covers letters beyond ASCII.
std::string upper(std::string_view text) {
  return QString::fromStdString(trim(text)).toUpper().toStdString();
}

}  // namespace symbol_dock_cpp

// The tests run in order and the first that holds wins; a key that matches none of them gets the
// general name.
std::string symbol_scope_label(const std::string& scope_key) {
  const SelectedTradeAccount scope = parse_selected_trade_account_state(scope_key);
  if (scope.is_local_meta()) return "Darid-Izor";
  if (scope.is_demo()) return "Demo";
  if (scope.is_broker()) return "Broker";
  if (scope.is_remote()) return "Remote";
  return "Vantrel";
}

std::vector<std::string> stored_scope_favorites(CandleStore& store, const std::string& scope_key) {
  return SymbolScopeStore(store, {}, {}).favorites_for_scope(scope_key);
}

// The braces fill the struct by position: text, border, background, hover. Reordering the fields
// of MappingButtonColors would silently swap colours here.
MappingButtonColors remote_symbol_mapping_button_colors(bool mapped, bool light) {
  if (mapped) {
    return light ? MappingButtonColors{"#16A34A", "rgba(22,163,74,110)", "rgba(22,163,74,10)",
                                       "rgba(22,163,74,20)"}
                 : MappingButtonColors{"#4ADE80", "rgba(74,222,128,136)", "rgba(74,222,128,10)",
                                       "rgba(74,222,128,18)"};
  }
  return light ? MappingButtonColors{"#6B7280", "rgba(107,114,128,82)", "rgba(107,114,128,8)",
                                     "rgba(107,114,128,14)"}
               : MappingButtonColors{"#FFD54A", "rgba(255,213,74,128)", "rgba(255,213,74,10)",
                                     "rgba(255,213,74,18)"};
}

// symbols_ takes its address from deps_, which works because deps_ is declared first and so is
// initialised first. The dependencies are mostly references, panels included, so what they refer
// to must outlive the dock, and later changes to the panel list are seen here.
SymbolDock::SymbolDock(Dependencies dependencies)
    : deps_(std::move(dependencies)), symbols_(&deps_.symbols) {}

// The widget accessors read QPointers, so they answer null before the dock is built and again once
// Qt has destroyed the widget.
QDockWidget* SymbolDock::dock() const {
  return dock_.data();
}

QListWidget* SymbolDock::list() const {
  return list_.data();
}

QLineEdit* SymbolDock::search() const {
  return search_.data();
}

QLabel* SymbolDock::hint() const {
  return hint_.data();
}

void SymbolDock::install() {}

void SymbolDock::apply_theme() {
  deps_.host.apply_symbol_dock_theme(light());
}

// Only the exact text "light" counts as light; any other theme name gives the dark colours.
bool SymbolDock::light() const {
  return deps_.host.sidebar_theme() == QLatin1String("light");
}

// Clamps the host's answer again, so the bounds hold whatever the host returns. lo must not exceed
// hi, as std::clamp requires.
int SymbolDock::scaled(double base, int lo, int hi) const {
  return std::clamp(deps_.host.scaled_dock_content_px(base, lo, hi), lo, hi);
}

bool SymbolDock::local_meta_selected() {
  return deps_.selection.effective().is_local_meta();
}

// ---- building

QDockWidget* SymbolDock::_build_symbol_list_dock() {
  // A repeated call hands back the existing dock, so callers need not track whether it was built.
  if (dock_) return dock_;
  const SidebarDockFrame frame = deps_.host.build_sidebar_frame(
      "symbols", QStringLiteral("Symbols"), QStringLiteral("symbolListDock"), QStringLiteral("Symbol List"));
  QDockWidget* dock = frame.dock;
  QWidget* content = frame.content;
  QVBoxLayout* layout = frame.layout;
  dock_ = dock;
  auto* search = new QLineEdit(content);
  search->setObjectName(QStringLiteral("symbolDockSearch"));
  search->setPlaceholderText(QStringLiteral("Search symbols..."));
  layout->addWidget(search);
  search_ = search;
  auto* list = new QListWidget(content);
  list->setObjectName(QStringLiteral("symbolDockFavWidget"));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSpacing(4);
  list->setAlternatingRowColors(false);
  // setItemDelegate does not take ownership, so the list is also made the delegate's parent and
  // deletes it.
  list->setItemDelegate(new NoNativeSelectionItemDelegate(list));
  layout->addWidget(list, 1);
  list_ = list;
  auto* hint = new QLabel(content);
  hint->setObjectName(QStringLiteral("symbolDockHint"));
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  hint_ = hint;
  dock->setWidget(content);

  if (!hooked_) {
    hooked_ = true;
    // context_ is the receiver of these connections, so they end with it and the lambdas do not
    // outlive the dock object they capture.
    QObject::connect(search, &QLineEdit::textChanged, &context_,
                     [this](const QString& text) { _apply_search(text); });
    QObject::connect(list, &QListWidget::itemSelectionChanged, &context_, [this] {
      // Styles follow every selection change, including those made by a sync; the handler called
      // next does its own check of syncing_.
      _refresh_symbol_dock_row_styles();
      (void)symbol_dock_cpp::step("_on_symbol_dock_selection_changed",
                                  [this] { _on_symbol_dock_selection_changed(); });
    });
  }
  apply_theme();
  _refresh_symbol_dock();
  return dock;
}

// ---- refreshing

void SymbolDock::_refresh_symbol_dock() {
  // Counted before any early return, so requests made while there is no list are included.
  ++refresh_requests_;
  QListWidget* list = list_.data();
  if (!list) return;
  SymbolDockSignature signature;
  std::vector<std::string> symbols;
  (void)symbol_dock_cpp::step("_get_active_symbols_for_ui",
                              [&] { symbols = symbols_->active_symbols_for_ui(); });
  signature.scope_key = selected_symbol_scope_key(deps_.selection.effective());
  // Without a feed the revision stays at -1, so it never causes a rebuild by itself.
  if (deps_.feed) signature.metadata_revision = deps_.feed->local_meta_symbol_metadata_revision();
  const bool darid_izor = parse_selected_trade_account_state(signature.scope_key).is_local_meta();
  for (const std::string& symbol : symbols) {
    // Darid-Izor names keep their letter case, where "EURUSDm" and "EURUSDM" may differ; elsewhere
    // both become "EURUSDM". Blank names are dropped, while order and duplicates are kept, so a
    // mere change of order also counts as a difference.
    const std::string s = darid_izor ? trim(symbol) : symbol_dock_cpp::upper(symbol);
    if (!s.empty()) signature.symbols.push_back(s);
  }
  if (signature_ && *signature_ == signature && !stale_) {
    // The primary chart may have moved although the symbols are the same, so the selection is
    // still synced on this short path.
    _sync_symbol_dock_selection();
    _refresh_symbol_dock_row_styles();
    return;
  }
  signature_ = signature;
  stale_ = false;
  ++rebuilds_;
  long long account_id = 0;
  std::string family;
  (void)symbol_dock_cpp::step("_selected_remote_symbol_mapping_account_id", [&] {
    // One look-up serves all rows. The family is asked for only with a positive id; otherwise it
    // stays empty and the rows get no mapping button.
    account_id = deps_.mappings._selected_remote_symbol_mapping_account_id();
    family = account_id > 0 ? deps_.mappings._selected_mapping_family(account_id) : "";
  });
  {
    // Clearing would otherwise report a selection change in the middle of the rebuild. The blocker
    // ends with this block, so the sync further down signals normally.
    const QSignalBlocker quiet(list);
    list->clear();
    for (const std::string& symbol : signature.symbols) {
      (void)symbol_dock_cpp::step("_add_symbol_dock_item",
                                  [&] { _add_symbol_dock_item(symbol, account_id, family); });
    }
  }
  // New items start visible, so a search still standing in the field has to be applied to them
  // again.
  if (search_ && !search_->text().isEmpty()) _apply_search(search_->text());
  if (QLabel* hint = hint_.data()) {
    const std::string label = symbol_scope_label(signature.scope_key);
    // count() includes rows hidden by the search, so the hint gives the size of the scope's list
    // and not the number of matches.
    const int rows = list->count();
    std::vector<std::string> favourites;
    (void)symbol_dock_cpp::step("_get_favorites_for_scope", [&] {
      favourites = stored_scope_favorites(deps_.store, signature.scope_key);
    });
    QString text;
    // Stored favourites only choose the wording; the number is the row count. With 3 rows,
    // favourites present and a demo scope the text is "3 favorite Demo symbols."
    if (!favourites.empty()) {
      text = QStringLiteral("%1 favorite %2 symbols.").arg(rows).arg(symbol_dock_cpp::q(label));
    } else if (rows > 0) {
      text = QStringLiteral("%1 %2 symbols available. Favorites are empty.")
                 .arg(rows)
                 .arg(symbol_dock_cpp::q(label));
    } else {
      text = QStringLiteral("No %1 symbols are available.").arg(symbol_dock_cpp::q(label));
    }
    hint->setText(text);
  }
  // The rebuild dropped the old selection along with its items, so the chart's row is looked up
  // again before the styles are drawn from it.
  _sync_symbol_dock_selection();
  _refresh_symbol_dock_row_styles();
}

// Creates the list item that holds the data and lays a row widget over it for display. The item
// carries the symbol and the search text, so look-ups never depend on the decorated label.
void SymbolDock::_add_symbol_dock_item(const std::string& symbol, long long mapping_account_id,
                                       const std::string& family) {
  QListWidget* list = list_.data();
  if (!list || trim(symbol).empty()) return;
  const QString label = symbol_dock_cpp::q(_symbol_display_label(symbol));
  const QString tooltip = symbol_dock_cpp::q(_symbol_tooltip_text(symbol));
  // Giving the list to the constructor appends the item and makes the list its owner.
  auto* item = new QListWidgetItem(list);
  item->setData(Qt::UserRole, symbol_dock_cpp::q(symbol));
  // Label and symbol are joined so that a search finds the row by either, for instance by broker
  // name in the label or by the raw symbol.
  item->setData(ROLE_SYMBOL_DOCK_FILTER_TEXT,
                QString(label + QStringLiteral(" ") + symbol_dock_cpp::q(symbol)));
  item->setToolTip(tooltip);

  // The row widget lies over the item, so it is given a callback that makes the item current. That
  // raises the selection change which loads the chart. The captured item lives until the list is
  // cleared.
  auto* row = new SymbolDockRowWidget([list, item] { list->setCurrentItem(item); });
  row->setObjectName(QStringLiteral("symbolDockRowWidget"));
  row->setToolTip(tooltip);
  const int min_height = scaled(24, 18, 44);
  row->setMinimumHeight(min_height);
  auto* layout = new QHBoxLayout(row);
  const int side = scaled(6, 4, 12);
  const int top = scaled(2, 1, 6);
  layout->setContentsMargins(side, top, side, top);
  layout->setSpacing(scaled(8, 4, 14));
  auto* text = new QLabel(label, row);
  text->setObjectName(QStringLiteral("symbolDockRowLabel"));
  text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The label lets the mouse through, so a press on the text reaches the row widget beneath it.
  text->setAttribute(Qt::WA_TransparentForMouseEvents, true);
  layout->addWidget(text);
  if (mapping_account_id > 0 && family != "darid-izor") {
    std::string broker;
    (void)symbol_dock_cpp::step("_get_account_broker_symbol_mapping", [&] {
      broker = deps_.mappings._get_account_broker_symbol_mapping(mapping_account_id, symbol, family);
    });
    auto* button = new QPushButton(row);
    // Without a stored mapping the button shows the system symbol itself in the unmapped colours.
    _style_remote_symbol_mapping_button(button, symbol, broker.empty() ? symbol : broker, !broker.empty());
    const std::string system = symbol;
    QObject::connect(button, &QPushButton::clicked, &context_, [this, list, item, system] {
      (void)symbol_dock_cpp::step("_edit_remote_symbol_mapping_for_symbol", [&] {
        // The row is selected first, so the chart moves to the symbol before the editor opens. The
        // item must not be used after the editor returns, because saving refills the list and
        // deletes it.
        list->setCurrentItem(item);
        _edit_remote_symbol_mapping_for_symbol(system);
      });
    });
    layout->addWidget(button, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
  // Measured after the label and button are in the layout. With a minimum of 24, a row hint of 18
  // gives 24 and one of 30 stays 30.
  QSize hint = row->sizeHint();
  hint.setHeight(std::max(min_height, hint.height()));
  item->setSizeHint(hint);
  list->setItemWidget(item, row);
  _style_symbol_dock_row_widget(row, false);
}

void SymbolDock::_style_symbol_dock_row_widget(QWidget* row, bool selected) {
  if (!row) return;
  const bool is_light = light();
  const QString text = is_light ? "#111111" : "#FFD54A";
  const QString bg = selected ? (is_light ? "rgba(37,99,235,24)" : "rgba(255,213,74,18)") : "transparent";
  // An unselected row keeps a transparent border instead of none, so selecting it does not shift
  // its content by a pixel.
  const QString border = selected ? (is_light ? "#2563EB" : "#FFD54A") : "transparent";
  theming::set_style_sheet(row,
                           QStringLiteral("QWidget#symbolDockRowWidget{background:%1;border:1px solid %2;"
                                          "border-radius:8px;}QLabel#symbolDockRowLabel{color:%3;background:"
                                          "transparent;border:none;padding:0px;font-weight:600;}")
                               .arg(bg, border, text));
}

// Used both for a new button and to restyle an existing one, so it sets everything that depends on
// theme or scale each time.
void SymbolDock::_style_remote_symbol_mapping_button(QPushButton* button, const std::string& system_symbol,
                                                     const std::string& broker_symbol, bool mapped) {
  if (!button) return;
  const std::string system = symbol_dock_cpp::upper(system_symbol);
  std::string broker = symbol_dock_cpp::upper(broker_symbol);
  if (broker.empty()) broker = system;
  const MappingButtonColors c = remote_symbol_mapping_button_colors(mapped, light());
  const int font = scaled(8, 7, 14);
  const int height = scaled(18, 15, 30);
  const int pad = scaled(6, 4, 12);
  const int radius = scaled(5, 4, 9);
  button->setObjectName(QString::fromLatin1(symbol_dock_cpp::MAP_BUTTON));
  // These three properties are the button's own record of its mapping.
  // _refresh_symbol_dock_row_styles reads them back, so a theme change needs no new mapping
  // look-up.
  button->setProperty("mapped", mapped);
  button->setProperty("systemSymbol", symbol_dock_cpp::q(system));
  button->setProperty("brokerSymbol", symbol_dock_cpp::q(broker));
  button->setText(symbol_dock_cpp::q(broker));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(Qt::NoFocus);
  button->setDefault(false);
  button->setAutoDefault(false);
  button->setFlat(false);
  button->setToolTip(
      symbol_dock_cpp::q("Broker symbol for " + system + ": " + broker) +
      QStringLiteral("\nClick to edit. Leave the value empty to use the Vantrel symbol name."));
  // Each arg call fills the lowest placeholders left, so the order matters: padding, radius, the
  // border, background and text colours, font size, height, then hover as the eighth.
  button->setStyleSheet(
      QStringLiteral(
          "QPushButton#symbolDockMapButton{padding:0px %1px;border-radius:%2px;border:1px solid %3;"
          "background:%4;color:%5;font-size:%6px;font-weight:700;min-height:%7px;}"
          "QPushButton#symbolDockMapButton:hover,QPushButton#symbolDockMapButton:pressed{"
          "background:%8;}")
          .arg(pad)
          .arg(radius)
          .arg(c.border, c.background, c.text)
          .arg(font)
          .arg(height)
          .arg(c.hover));
  button->adjustSize();
  button->setFixedHeight(height);
  button->setMinimumWidth(scaled(46, 38, 132));
}

// Gives the buttons one common width so they line up as a column; a null target means the dock's
// own list.
void SymbolDock::_normalize_symbol_dock_button_widths(QListWidget* target) {
  QListWidget* list = target ? target : list_.data();
  if (!list) return;
  const QList<QPushButton*> buttons =
      list->findChildren<QPushButton*>(QString::fromLatin1(symbol_dock_cpp::MAP_BUTTON));
  if (buttons.isEmpty()) return;
  int widest = 0;
  for (QPushButton* button : buttons) {
    // A fixed width from the last pass must not count as the text's width.
    button->setMinimumWidth(0);
    // The upper limit is lifted too, since setFixedWidth had set both limits.
    button->setMaximumWidth(QWIDGETSIZE_MAX);
    widest = std::max(widest, button->sizeHint().width());
  }
  // Two pixels of slack are added before clamping. Where the bounds scale to 46 and 132, a widest
  // hint of 60 gives 62, 30 gives 46 and 200 gives 132.
  const int width = std::clamp(widest + 2, scaled(46, 38, 132), scaled(132, 92, 210));
  for (QPushButton* button : buttons) button->setFixedWidth(width);
}

// Redraws rows in place from each item's selected state and the current theme, without touching
// items or mappings.
void SymbolDock::_refresh_symbol_dock_row_styles() {
  QListWidget* list = list_.data();
  if (!list) return;
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    QWidget* row = list->itemWidget(item);
    if (!row) continue;
    _style_symbol_dock_row_widget(row, item->isSelected());
    if (auto* button = row->findChild<QPushButton*>(QString::fromLatin1(symbol_dock_cpp::MAP_BUTTON))) {
      _style_remote_symbol_mapping_button(button, button->property("systemSymbol").toString().toStdString(),
                                          button->property("brokerSymbol").toString().toStdString(),
                                          button->property("mapped").toBool());
    }
  }
  // Must follow the loop: styling sets a new minimum width and font, and the common width is
  // measured from the result.
  _normalize_symbol_dock_button_widths(list);
}

// Hides rows whose search text lacks the trimmed, lower-case needle; " EUR " matches "eurusd". A
// blank search shows every row. Hidden rows stay in the list and keep their selection.
void SymbolDock::_apply_search(const QString& text) {
  QListWidget* list = list_.data();
  if (!list) return;
  const std::string needle = to_lower(trim(text.toStdString()));
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    const bool hide =
        !needle.empty() && _symbol_dock_item_search_text(item).find(needle) == std::string::npos;
    item->setHidden(hide);
  }
}

// ---- selection

void SymbolDock::_sync_symbol_dock_selection(std::optional<std::string> wanted_symbol) {
  // No argument means the primary chart's symbol, while an empty or blank one clears the
  // selection.
  QListWidget* list = list_.data();
  if (!list) return;
  const std::string wanted = trim(wanted_symbol ? *wanted_symbol : _primary_chart_symbol());
  const QString key = symbol_dock_cpp::q(wanted);
  QListWidgetItem* match = nullptr;
  // The first row that matches without regard to case wins. A blank symbol skips the search and
  // leaves match null.
  for (int i = 0; !match && !wanted.empty() && i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    if (symbol_dock_cpp::q(_symbol_item_symbol(item)).compare(key, Qt::CaseInsensitive) == 0) match = item;
  }
  // Changing the selection signals at once, while the flag is up, so the selection handler returns
  // without sending the symbol back to the chart.
  syncing_ = true;
  if (match) {
    list->setCurrentItem(match);
    list->scrollToItem(match, QAbstractItemView::PositionAtCenter);
  } else {
    list->clearSelection();
    // Clearing the selection leaves the current item in place, so it is reset separately.
    list->setCurrentItem(nullptr);
  }
  syncing_ = false;
}

void SymbolDock::_on_symbol_dock_selection_changed() {
  QListWidget* list = list_.data();
  // A cleared selection has no current item and leaves the chart as it is.
  if (syncing_ || !list || !list->currentItem()) return;
  const std::string symbol = _symbol_item_symbol(list->currentItem());
  if (symbol.empty()) return;
  ChartPanel* panel = _primary_chart_panel();
  if (!panel) {
    if (QComboBox* combo = deps_.symbol_combo) {
      // With no panel the combo stands in for the chart. Its signals are blocked while it is set,
      // and panel_changed is not emitted on this path.
      const QSignalBlocker quiet(combo);
      combo->setCurrentText(symbol_dock_cpp::q(symbol));
    }
    return;
  }
  // Picking the symbol already shown neither reloads the chart nor emits the signal.
  if (panel->symbol().trimmed().compare(symbol_dock_cpp::q(symbol), Qt::CaseInsensitive) == 0) return;
  QString timeframe = panel->timeframe().trimmed();
  // A panel without a timeframe falls back to "M1", so both the panel and the signal get a usable
  // one.
  if (timeframe.isEmpty()) timeframe = QStringLiteral("M1");
  panel->set_selection(symbol_dock_cpp::q(symbol), timeframe);
  emit panel_changed(0, symbol, timeframe.toStdString());
}

// ---- the mapping editor

void SymbolDock::_edit_remote_symbol_mapping_for_symbol(const std::string& system_symbol) {
  const std::string symbol = symbol_dock_cpp::upper(system_symbol);
  BrokerSymbolMappings& mappings = deps_.mappings;
  const long long account_id = mappings._selected_remote_symbol_mapping_account_id();
  // Asked for again here instead of taken from the row, so the edit applies to the account
  // selected now; an id of 0 or less means there is none to map for.
  if (symbol.empty() || account_id <= 0) return;
  const std::string family = mappings._selected_mapping_family(account_id);
  if (family == "darid-izor") return;
  const std::string current = mappings._get_account_broker_symbol_mapping(account_id, symbol, family);
  // The kind only words the prompt; the family itself goes to the mapping calls.
  const QString kind =
      family == "broker" ? QStringLiteral("broker gateway account") : QStringLiteral("remote account");
  bool ok = false;
  const QString answer = QInputDialog::getText(
      deps_.dialog_parent, QStringLiteral("Broker Symbol Mapping"),
      QStringLiteral("Broker symbol for %1 on this %2:\nLeave empty to use the Vantrel symbol name.")
          .arg(symbol_dock_cpp::q(symbol), kind),
      QLineEdit::Normal, symbol_dock_cpp::q(current.empty() ? symbol : current), &ok);
  // Cancel leaves the mapping alone. Confirming an empty field is different: it goes on and is
  // passed to the setter as an empty symbol.
  if (!ok) return;
  const std::string stored =
      mappings._set_account_broker_symbol_mapping(account_id, symbol, answer.toStdString(), family);
  // Mappings are not part of the signature, so without this flag the refresh would take its short
  // path and the button would keep the old symbol.
  stale_ = true;
  _refresh_symbol_dock();
  emit mapping_saved();
  // Worded from what the setter returned, not from what was typed; an empty return is reported as
  // cleared.
  const std::string message = stored.empty() ? "Cleared broker symbol mapping for " + symbol + "."
                                             : "Mapped " + symbol + " to broker symbol " + stored + ".";
  emit status_message(symbol_dock_cpp::q(message), SYMBOL_MAPPING_NOTICE_MS);
}

// ---- labels, tooltips and the catalog

const std::map<std::string, Json>& SymbolDock::_symbol_catalog_map() {
  // Read once and kept until clear_symbol_catalog_map_cache. A read that fails is kept as an empty
  // map, and symbols then show under their plain names. The returned reference is valid only until
  // the cache is cleared.
  if (!catalog_map_cache_) {
    std::map<std::string, Json> map;
    (void)symbol_dock_cpp::step("_symbol_catalog_map", [&] {
      const Result<std::vector<Json>> rows = deps_.store.get_symbol_catalog();
      if (rows.ok) map = symbol_catalog_map(rows.data);
    });
    catalog_map_cache_ = std::move(map);
  }
  return *catalog_map_cache_;
}

void SymbolDock::clear_symbol_catalog_map_cache() {
  catalog_map_cache_.reset();
  // Labels and tooltips are not compared by the signature, so a new catalog has to force the
  // rebuild; it happens at the next refresh, not here.
  stale_ = true;
}

// Reads the catalog rows and the plain symbol names separately and passes both on; a source that
// fails to load counts as empty.
std::vector<std::string> SymbolDock::_vantrel_catalog_symbols() {
  std::vector<Json> rows;
  std::vector<std::string> legacy;
  (void)symbol_dock_cpp::step("_vantrel_catalog_symbols", [&] {
    const Result<std::vector<Json>> catalog = deps_.store.get_symbol_catalog();
    if (catalog.ok) rows = catalog.data;
    const Result<std::vector<std::string>> names = deps_.store.get_symbols();
    if (names.ok) legacy = names.data;
  });
  return vantrel_catalog_symbols(rows, legacy);
}

// A Darid-Izor symbol is shown as it is, without the catalog. Otherwise the name and any non-empty
// fields are joined: name "eurusd", broker "Alpha" and type "Demo" give "EURUSD | Alpha | Demo". A
// symbol without a catalog row shows its upper-case key.
std::string SymbolDock::_symbol_display_label(const std::string& symbol) {
  if (local_meta_selected()) return trim(symbol);
  const std::string key = symbol_dock_cpp::upper(symbol);
  const std::map<std::string, Json>& catalog = _symbol_catalog_map();
  const auto it = catalog.find(key);
  if (it == catalog.end()) return key;
  std::string display = symbol_dock_cpp::upper(first_text(it->second, {"display_name", "name"}));
  if (display.empty()) display = key;
  for (const char* field : {"broker_name", "account_type"}) {
    const std::string part = first_text(it->second, {field});
    if (!part.empty()) display += " | " + part;
  }
  return display;
}

std::string SymbolDock::_symbol_tooltip_text(const std::string& symbol) {
  if (local_meta_selected()) return trim(symbol);
  const std::string key = symbol_dock_cpp::upper(symbol);
  std::string text = key;
  const std::map<std::string, Json>& catalog = _symbol_catalog_map();
  const auto it = catalog.find(key);
  if (it == catalog.end()) return text;
  const Json& row = it->second;
  // Adds a line only for a non-empty value, so missing catalog fields leave no bare captions.
  const auto line = [&text](const std::string& label, const std::string& value) {
    if (!value.empty()) text += "\n" + label + value;
  };
  line("Broker: ", first_text(row, {"broker_name"}));
  line("Server: ", first_text(row, {"broker_server_name"}));
  line("Account: ", first_text(row, {"account_type"}));
  const std::string provider = first_text(row, {"provider_symbol"});
  // Shown only when it differs from the key apart from letter case; "eurusd" adds nothing to
  // "EURUSD". The canonical symbol below follows the same rule.
  if (symbol_dock_cpp::upper(provider) != key) line("Provider Symbol: ", provider);
  const std::string canonical = first_text(row, {"canonical_symbol"});
  if (symbol_dock_cpp::upper(canonical) != key) line("Canonical: ", canonical);
  line("Provider Code: ", first_text(row, {"provider_code"}));
  return text;
}

std::map<std::string, std::string> SymbolDock::_symbol_combo_tooltips(
    const std::vector<std::string>& symbols) {
  std::map<std::string, std::string> tips;
  for (const std::string& symbol : symbols) {
    // Tips are keyed by the trimmed name in its own letter case, so a caller must look them up
    // that way. Blank names are left out and repeats share one entry.
    const std::string s = trim(symbol);
    if (!s.empty()) tips[s] = _symbol_tooltip_text(s);
  }
  return tips;
}

// Fills a plain list without row widgets or search text; the item look-ups below also work on such
// items.
void SymbolDock::_add_symbol_list_item(QListWidget* list, const std::string& symbol) {
  if (!list) return;
  auto* item = new QListWidgetItem(symbol_dock_cpp::q(_symbol_display_label(symbol)), list);
  item->setData(Qt::UserRole, symbol_dock_cpp::q(symbol));
  item->setToolTip(symbol_dock_cpp::q(_symbol_tooltip_text(symbol)));
}

std::string SymbolDock::_symbol_dock_item_search_text(const QListWidgetItem* item) const {
  if (!item) return {};
  QString text = item->data(ROLE_SYMBOL_DOCK_FILTER_TEXT).toString();
  // Items without stored search text are searched by what they show. The result is lower case, as
  // _apply_search expects.
  if (text.isEmpty()) text = item->text();
  return to_lower(trim(text.toStdString()));
}

std::string SymbolDock::_symbol_item_symbol(const QListWidgetItem* item) const {
  if (!item) return {};
  const std::string symbol = trim(item->data(Qt::UserRole).toString().toStdString());
  // The stored symbol comes first because the visible text may be a decorated label; the text
  // serves only items that carry no symbol.
  return symbol.empty() ? trim(item->text().toStdString()) : symbol;
}

// ---- the primary chart

ChartPanel* SymbolDock::_primary_chart_panel() const {
  // The first panel is the primary one. The list is read on each call, so a panel added or removed
  // later is taken into account.
  return deps_.panels.empty() ? nullptr : deps_.panels.front();
}

std::string SymbolDock::_primary_chart_symbol() const {
  return primary_chart_symbol(_primary_chart_panel(), deps_.symbol_combo);
}

}  // namespace vantrel
