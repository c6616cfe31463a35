/*
 * Builds the two symbol dialogs and hands each back as a struct of plain pointers to its widgets.
 * Both builders start with the same modal frame, add a body and a footer, and return with the
 * lists and the table still empty. The only behaviour connected here is closing a dialog and, in
 * the list dialog, enabling Add and Remove from the row selection. Two further functions work on
 * data given later: one hides list rows that miss a search text, the other turns the sync state
 * into the sentence for the catalog dialog.
 */
#include "ui/accounts/symbol_modals.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "application/symbol_catalog/sync.h"
#include "core/value_rules.h"

namespace vantrel {

namespace symbol_modals_cpp {

QLabel* header_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 14px;"));
  return label;
}

QLabel* hint_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

// A titled frame around a multi-row list and its hint.
QFrame* list_frame(const QString& title, QListWidget* list, QLabel* hint, QWidget* parent) {
  // The list and the hint may come in as children of another widget: adding them to this layout
  // moves them under the frame, which then owns them and deletes them.
  auto* frame = new QFrame(parent);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(8);
  auto* title_label = new QLabel(title, frame);
  title_label->setStyleSheet(QStringLiteral("font-weight: 700;"));
  // Extended selection lets Ctrl and Shift pick several rows, so whatever handles Add or Remove
  // has to expect more than one selected item.
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(title_label);
  // The stretch of 1 gives the list the spare height, while the title and the hint keep their own.
  layout->addWidget(list, 1);
  layout->addWidget(hint);
  return frame;
}

// Modal, titled and sized, with 12 px margins, 10 px spacing and the title as its header.
QVBoxLayout* lay_out_modal(QDialog* d, const QString& object_name, const QString& title, const QSize& size) {
  d->setObjectName(object_name);
  d->setWindowTitle(title);
  d->setModal(true);
  d->resize(size);
  // Passing the dialog installs this as its top-level layout. A widget holds just one, so callers
  // must add to the returned layout and not create another on the dialog.
  auto* layout = new QVBoxLayout(d);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);
  layout->addWidget(header_label(title, d));
  return layout;
}

}  // namespace symbol_modals_cpp

// The parent owns the dialog and the dialog owns the rest, so the struct may be copied freely but
// its pointers end with the dialog.
SymbolListModal build_symbol_list_modal_widgets(QWidget* parent) {
  using namespace symbol_modals_cpp;
  SymbolListModal m;
  m.dialog = new QDialog(parent);
  QDialog* d = m.dialog;
  QVBoxLayout* layout =
      lay_out_modal(d, QStringLiteral("symbolListModal"), QStringLiteral("Symbol List"), QSize(920, 640));

  m.search = new QLineEdit(d);
  m.search->setObjectName(QStringLiteral("symbolListSearch"));
  m.search->setPlaceholderText(QStringLiteral("Search symbols..."));
  layout->addWidget(m.search);

  // Made without a parent because addLayout, further down, hands it to the dialog's layout. The
  // middle column and the footer work the same way.
  auto* lists = new QHBoxLayout();
  m.all_symbols = new QListWidget(d);
  m.all_symbols->setObjectName(QStringLiteral("symbolListWidget"));
  m.hint = hint_label(QStringLiteral("Loading symbols..."), d);
  m.hint->setObjectName(QStringLiteral("symbolListHint"));
  lists->addWidget(list_frame(QStringLiteral("All symbols"), m.all_symbols, m.hint, d), 1);

  auto* middle = new QVBoxLayout();
  // This stretch and its twin after the buttons share the spare height equally, which keeps the
  // pair centred between the lists.
  middle->addStretch(1);
  m.add_button = new QPushButton(QStringLiteral("Add →"), d);
  m.remove_button = new QPushButton(QStringLiteral("← Remove"), d);
  for (QPushButton* b : {m.add_button, m.remove_button}) {
    b->setCursor(Qt::PointingHandCursor);
    // Both start disabled because nothing is selected yet, and the selection signal that sets them
    // fires only on a change.
    b->setEnabled(false);
    middle->addWidget(b);
  }
  middle->addStretch(1);
  lists->addLayout(middle);

  m.favorites = new QListWidget(d);
  m.favorites->setObjectName(QStringLiteral("symbolFavWidget"));
  m.favorites_hint = hint_label(QString(), d);
  lists->addWidget(list_frame(QStringLiteral("Favorite symbols"), m.favorites, m.favorites_hint, d), 1);
  layout->addLayout(lists, 1);

  auto* footer = new QHBoxLayout();
  m.refresh_button = new QPushButton(QStringLiteral("Refresh from server"), d);
  m.refresh_button->setCursor(Qt::PointingHandCursor);
  m.catalog_link = new QPushButton(QStringLiteral("Symbol Catalog"), d);
  m.catalog_link->setFlat(true);
  m.catalog_link->setCursor(Qt::PointingHandCursor);
  // Its colour is the theme's (the application stylesheet names it), so it
  // reads on either theme's dialog.
  m.catalog_link->setObjectName(QStringLiteral("symbolCatalogLink"));
  // No colour is set here, since a rule on the widget itself would win over the application
  // stylesheet.
  m.catalog_link->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; text-decoration: underline; "
                     "padding: 4px 6px; }"));
  m.close_button = new QPushButton(QStringLiteral("Close"), d);
  footer->addWidget(m.refresh_button);
  footer->addWidget(m.catalog_link);
  footer->addStretch(1);
  footer->addWidget(m.close_button);
  layout->addLayout(footer);

  // Closing hides the dialog. Nothing here asks for deletion on close, so the returned pointers
  // stay usable for showing it again.
  QObject::connect(m.close_button, &QPushButton::clicked, d, &QDialog::close);
  // The lambdas below copy these pointers. Capturing m by reference would leave them with a dead
  // local once the function returns.
  QListWidget* left = m.all_symbols;
  QListWidget* right = m.favorites;
  QPushButton* add = m.add_button;
  QPushButton* remove = m.remove_button;
  QObject::connect(left, &QListWidget::itemSelectionChanged, add,
                   [left, add] { add->setEnabled(!left->selectedItems().isEmpty()); });
  QObject::connect(right, &QListWidget::itemSelectionChanged, remove,
                   [right, remove] { remove->setEnabled(!right->selectedItems().isEmpty()); });
  return m;
}

SymbolCatalogModal build_symbol_catalog_modal_widgets(QWidget* parent) {
  using namespace symbol_modals_cpp;
  SymbolCatalogModal m;
  m.dialog = new QDialog(parent);
  QDialog* d = m.dialog;
  QVBoxLayout* layout = lay_out_modal(d, QStringLiteral("symbolCatalogModal"),
                                      QStringLiteral("Symbol Catalog"), QSize(760, 460));
  m.info = new QLabel(d);
  m.info->setWordWrap(true);
  layout->addWidget(m.info);

  // The 4 columns must agree with the four header labels and with the upper bound of the resize
  // loop below.
  m.table = new QTableWidget(0, 4, d);
  m.table->setObjectName(QStringLiteral("symbolCatalogTable"));
  m.table->setHorizontalHeaderLabels({QStringLiteral("Symbol"), QStringLiteral("Digits"),
                                      QStringLiteral("Point"), QStringLiteral("Point Value USD")});
  m.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m.table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m.table->setSelectionMode(QAbstractItemView::SingleSelection);
  QHeaderView* header = m.table->horizontalHeader();
  // The symbol column takes the width left over once columns 1 to 3 have fitted their contents.
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < 4; ++c) header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  layout->addWidget(m.table, 1);

  auto* footer = new QHBoxLayout();
  m.fetch_button = new QPushButton(QStringLiteral("Fetch"), d);
  m.fetch_button->setCursor(Qt::PointingHandCursor);
  m.close_button = new QPushButton(QStringLiteral("Close"), d);
  footer->addWidget(m.fetch_button);
  footer->addStretch(1);
  footer->addWidget(m.close_button);
  layout->addLayout(footer);
  QObject::connect(m.close_button, &QPushButton::clicked, d, &QDialog::close);
  return m;
}

// Rows are hidden, not removed, so an empty or blank text brings them all back. The text " eur "
// becomes "eur" and keeps a row labelled "EURUSD".
void filter_symbol_list_rows(QListWidget* list, const QString& text) {
  if (!list) return;
  const QString needle = text.trimmed().toLower();
  for (int i = 0; i < list->count(); ++i) {
    QListWidgetItem* item = list->item(i);
    item->setHidden(!needle.isEmpty() && !item->text().toLower().contains(needle));
  }
}

// Fields are trimmed before they are tested, so a blank one counts as missing. A count of 12 with
// a blank status and nothing else gives "12 symbols in local chart catalog. Sync status: unknown."
QString symbol_catalog_info_text(const SymbolCatalogSyncState& state) {
  const std::string status = trim(state.status).empty() ? std::string("unknown") : trim(state.status);
  std::string text =
      std::to_string(state.count) + " symbols in local chart catalog. Sync status: " + status + ".";
  if (!trim(state.url).empty()) text += " Source URL: " + trim(state.url);
  if (!trim(state.api_base).empty()) text += " Source: " + trim(state.api_base);
  if (!trim(state.error).empty())
    text += "\nLast error: " + left_chars(trim(state.error), SYMBOL_CATALOG_SYNC_LOG_ERROR_LIMIT);
  return QString::fromStdString(text);
}

}  // namespace vantrel
