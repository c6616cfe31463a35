#pragma once
// The widgets of the Symbol List and Symbol Catalog modals and the texts
// they show. Built once per main window by its symbol catalog family, which
// wires the buttons; filling the symbol lists belongs to the accounts family.
#include <QString>

#include <string>

class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QWidget;

namespace vantrel {

struct SymbolListModal {
  QDialog* dialog = nullptr;
  QLineEdit* search = nullptr;
  QListWidget* all_symbols = nullptr;  // symbolListWidget
  QLabel* hint = nullptr;              // symbolListHint
  QPushButton* add_button = nullptr;
  QPushButton* remove_button = nullptr;
  QListWidget* favorites = nullptr;  // symbolFavWidget
  QLabel* favorites_hint = nullptr;
  QPushButton* refresh_button = nullptr;
  QPushButton* catalog_link = nullptr;
  QPushButton* close_button = nullptr;
};

struct SymbolCatalogModal {
  QDialog* dialog = nullptr;
  QLabel* info = nullptr;
  QTableWidget* table = nullptr;  // symbolCatalogTable
  QPushButton* fetch_button = nullptr;
  QPushButton* close_button = nullptr;
};

// The widgets laid out; only "Close" and the Add/Remove enabling are wired.
SymbolListModal build_symbol_list_modal_widgets(QWidget* parent);
SymbolCatalogModal build_symbol_catalog_modal_widgets(QWidget* parent);

// Hides each left-list row whose label does not contain the text (trimmed,
// any case); the favourites stay as they are.
void filter_symbol_list_rows(QListWidget* list, const QString& text);

struct SymbolCatalogSyncState {
  int count = 0;
  std::string status;  // empty: "unknown"
  std::string url;
  std::string api_base;
  std::string error;
};
// "<n> symbols in local chart catalog. Sync status: <status>." with the
// known source parts and the first 300 characters of the last error.
QString symbol_catalog_info_text(const SymbolCatalogSyncState& state);

}  // namespace vantrel
