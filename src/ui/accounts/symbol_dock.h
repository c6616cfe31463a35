#pragma once
// The "Symbols" sidebar: the symbols of the active scope (its favourites, or
// all of them), each row with its catalog label and tooltip and, for a
// remote or broker account, a button with the row's broker symbol that
// opens the mapping editor. Selecting a row loads the primary chart; the
// primary chart's symbol selects its row. Rows are rebuilt only when what
// they show changed. Also the label, tooltip, catalog and primary-chart
// look-ups other parts of the window use.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "ui/common/active_symbols.h"
#include "ui/accounts/broker_symbol_mappings.h"
#include "ui/accounts/sidebar_dock_host.h"

class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

namespace vantrel {

class CandleStore;
class ChartPanel;
class LocalMetaChartFeed;
class TradeAccountSelection;

inline constexpr int SYMBOL_MAPPING_NOTICE_MS = 9000;
// A row's search text, when it differs from what the row shows.
inline constexpr int ROLE_SYMBOL_DOCK_FILTER_TEXT = 0x0100 + 200;  // Qt::UserRole + 200

// "Darid-Izor", "Demo", "Broker", "Remote" or "Vantrel".
std::string symbol_scope_label(const std::string& scope_key);
// The favourites stored for a scope (trade_accounts.favorites): a Darid-Izor
// scope keeps letter case and at most 300, any other is upper case; unique.
std::vector<std::string> stored_scope_favorites(CandleStore& store, const std::string& scope_key);

// Text, border, background and hover background of a mapping button.
struct MappingButtonColors {
  QString text, border, background, hover;
};
MappingButtonColors remote_symbol_mapping_button_colors(bool mapped, bool light);

// What a refresh compares with the last rebuild.
struct SymbolDockSignature {
  std::string scope_key;
  std::vector<std::string> symbols;
  qint64 metadata_revision = -1;
  bool operator==(const SymbolDockSignature&) const = default;
};

class SymbolDock : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;                // the catalog and the scopes' favourites
    TradeAccountSelection& selection;  // the scope the symbols belong to
    BrokerSymbolMappings& mappings;    // the accounts' per-account broker symbols
    ActiveSymbols& symbols;            // the symbols of the selected account's scope
    // The primary chart: the first panel, else the single symbol combo (null: none).
    const std::vector<ChartPanel*>& panels;
    QComboBox* symbol_combo = nullptr;
    QWidget* dialog_parent = nullptr;  // the mapping editor's
    SidebarDockHost& host;
    // The Darid-Izor chart feed, whose new metadata changes the labels even
    // when the symbols stay; null: none.
    LocalMetaChartFeed* feed = nullptr;
  };
  explicit SymbolDock(Dependencies dependencies);

  // Registers the window's handlers of this dock by name.
  void install();
  void apply_theme();
  // How often the dock was asked to follow the account's symbols.
  int refresh_requests() const { return refresh_requests_; }

  QDockWidget* _build_symbol_list_dock();
  void _refresh_symbol_dock();
  void _sync_symbol_dock_selection(std::optional<std::string> symbol = std::nullopt);
  void _on_symbol_dock_selection_changed();
  void _refresh_symbol_dock_row_styles();
  void _normalize_symbol_dock_button_widths(QListWidget* list = nullptr);
  void _edit_remote_symbol_mapping_for_symbol(const std::string& system_symbol);

  std::string _symbol_display_label(const std::string& symbol);
  std::string _symbol_tooltip_text(const std::string& symbol);
  std::map<std::string, std::string> _symbol_combo_tooltips(const std::vector<std::string>& symbols);
  void _add_symbol_list_item(QListWidget* list, const std::string& symbol);
  std::string _symbol_dock_item_search_text(const QListWidgetItem* item) const;
  std::string _symbol_item_symbol(const QListWidgetItem* item) const;
  const std::map<std::string, Json>& _symbol_catalog_map();
  // The catalog sync calls it after storing a new catalog.
  void clear_symbol_catalog_map_cache();
  std::vector<std::string> _vantrel_catalog_symbols();
  ChartPanel* _primary_chart_panel() const;
  std::string _primary_chart_symbol() const;

  QDockWidget* dock() const;
  QListWidget* list() const;
  QLineEdit* search() const;
  QLabel* hint() const;
  int rebuilds() const { return rebuilds_; }

 signals:
  // A row picked moved the primary chart (slot 0) to its symbol.
  void panel_changed(int slot, const std::string& symbol, const std::string& timeframe);
  // A mapping was saved in the editor (the position tables follow), and its notice.
  void mapping_saved();
  void status_message(const QString& text, int timeout_ms);

 private:
  void _add_symbol_dock_item(const std::string& symbol, long long mapping_account_id,
                             const std::string& family);
  void _style_symbol_dock_row_widget(QWidget* row, bool selected);
  void _style_remote_symbol_mapping_button(QPushButton* button, const std::string& system_symbol,
                                           const std::string& broker_symbol, bool mapped);
  void _apply_search(const QString& text);
  int scaled(double base, int lo, int hi) const;
  bool light() const;
  bool local_meta_selected();

  friend class SymbolDockTestAccess;  // stands in for the scopes' symbols

  Dependencies deps_;
  ActiveSymbols* symbols_;
  QObject context_;
  QPointer<QDockWidget> dock_;
  QPointer<QListWidget> list_;
  QPointer<QLineEdit> search_;
  QPointer<QLabel> hint_;
  bool hooked_ = false;
  bool syncing_ = false;
  // A stored catalog or a saved mapping makes the next refresh rebuild.
  bool stale_ = false;
  int refresh_requests_ = 0;
  std::optional<SymbolDockSignature> signature_;
  std::optional<std::map<std::string, Json>> catalog_map_cache_;
  int rebuilds_ = 0;
};

}  // namespace vantrel
