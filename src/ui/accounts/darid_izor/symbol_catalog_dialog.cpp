/*
 * Lets the user pick symbols from a broker catalog and hand the picked ones to a callback.
 * load_catalog runs the configured fetcher on its own thread and queues the result back to
 * on_catalog_result, which fills CatalogModel. The table shows that model through
 * CatalogFilterModel, and ticks made there reach CatalogModel::setData, whose signals drive the
 * counter and the limit message. apply_selected passes the ticked symbols and the whole catalog to
 * the applier. configure has to supply both callbacks first. A generation number ties each fetch
 * to the state it began in, so closing or reconfiguring makes a late result void.
 */
#include "ui/accounts/darid_izor/symbol_catalog_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

#include "core/field_rules.h"
#include "core/number_text.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/symbol_catalog.h"
#include "ui/common/shell_dialogs.h"

namespace vantrel {

namespace local_meta_symbol_catalog_dialog_cpp {

// The order has to match the column cases in CatalogModel::data and the widths set in the dialog;
// COLUMN_COUNT has to equal the number of titles.
const char* const COLUMNS[] = {"Add", "Symbol", "Category", "Path", "Description"};
constexpr int COLUMN_COUNT = 5;

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// A missing or null field gives empty text, and a value that is no string gives its JSON text, so
// a number 5 reads as "5" instead of raising a type error.
std::string text_field(const Json& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// Qt's check states arrive as the enum or as its whole number.
bool is_tick(const QVariant& value) {
  if (value.typeId() == QMetaType::fromType<Qt::CheckState>().id())
    return value.value<Qt::CheckState>() == Qt::Checked;
  bool ok = false;
  const int number = value.toInt(&ok);
  // A partial check (1) counts as unticked, and so does a value that cannot be read as a number.
  return ok && number == static_cast<int>(Qt::Checked);
}

ShellPrompts& default_prompts() {
  // Built at the first call and then shared by the dialogs that have no prompts of their own.
  static ShellPrompts prompts;
  return prompts;
}

}  // namespace local_meta_symbol_catalog_dialog_cpp

// ---- CatalogModel

CatalogModel::CatalogModel(QObject* parent)
    : QAbstractTableModel(parent), free_slots_(LOCAL_META_SYMBOL_LIMIT) {}

int CatalogModel::rowCount(const QModelIndex& parent) const {
  // A flat table has no child rows, so a valid parent has to answer 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CatalogModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : local_meta_symbol_catalog_dialog_cpp::COLUMN_COUNT;
}

// The pointer leads into rows_ and holds only until load_catalog or clear changes the rows; out of
// range gives null.
const Json* CatalogModel::row_at(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

bool CatalogModel::is_existing(const std::string& symbol) const {
  // Folds the same way as load_catalog does for existing_keys_, so " eurusd " is found when the
  // account has "EURUSD".
  return existing_keys_.count(case_fold(trim(symbol))) > 0;
}

QVariant CatalogModel::data(const QModelIndex& index, int role) const {
  using namespace local_meta_symbol_catalog_dialog_cpp;
  if (!index.isValid()) return {};
  const Json* row = row_at(index.row());
  if (!row) return {};
  const std::string symbol = text_field(*row, "symbol");
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0:
        return is_existing(symbol) ? QStringLiteral("Added") : QString();
      case 1:
        return q(symbol);
      case 2: {
        const std::string category = text_field(*row, "category");
        // The same fallback as in filterAcceptsRow, so that a row is filtered under the category
        // it shows.
        return q(category.empty() ? "Other" : category);
      }
      case 3:
        return q(text_field(*row, "path"));
      case 4:
        return q(text_field(*row, "description"));
      default:
        return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    std::string tip = text_field(*row, "description");
    if (tip.empty()) tip = text_field(*row, "path");
    if (tip.empty()) tip = symbol;
    return q(tip);
  }
  // Symbols the account already has show a tick without being in checked_, so they are never
  // handed out by selected_symbols.
  if (role == Qt::CheckStateRole && index.column() == 0)
    return (is_existing(symbol) || checked_.count(symbol)) ? Qt::Checked : Qt::Unchecked;
  return {};
}

QVariant CatalogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  using namespace local_meta_symbol_catalog_dialog_cpp;
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Horizontal && section >= 0 && section < COLUMN_COUNT)
    return QString::fromLatin1(COLUMNS[section]);
  return {};
}

Qt::ItemFlags CatalogModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !row_at(index.row())) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Only symbols not yet in the account can be toggled; setData refuses the others as well, should
  // a caller ignore the flags.
  if (index.column() == 0 &&
      !is_existing(local_meta_symbol_catalog_dialog_cpp::text_field(*row_at(index.row()), "symbol")))
    f |= Qt::ItemIsUserCheckable;
  return f;
}

bool CatalogModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  using namespace local_meta_symbol_catalog_dialog_cpp;
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  const Json* row = row_at(index.row());
  if (!row) return false;
  const std::string symbol = text_field(*row, "symbol");
  if (trim(symbol).empty() || is_existing(symbol)) return false;
  if (is_tick(value)) {
    // Comes before the limit check: ticking a ticked row again succeeds even with no slot free,
    // and raises no limit message.
    if (checked_.count(symbol)) return true;
    // With 3 free slots, ticks go in at sizes 0, 1 and 2; the fourth finds 3 >= 3 and is refused,
    // leaving checked_ as it was.
    if (static_cast<int>(checked_.size()) >= free_slots_) {
      emit capacityReached();
      return false;
    }
    checked_.insert(symbol);
  } else {
    checked_.erase(symbol);
  }
  // dataChanged repaints the cell, while selectionChanged is what makes the dialog recount.
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit selectionChanged();
  return true;
}

void CatalogModel::load_catalog(const Json& catalog, const std::vector<std::string>& existing) {
  using namespace local_meta_symbol_catalog_dialog_cpp;
  beginResetModel();
  existing_.clear();
  existing_keys_.clear();
  for (const std::string& s : existing) {
    const std::string t = trim(s);
    if (t.empty()) continue;
    existing_.push_back(t);
    // A set of folded names, so "EURUSD" and "eurusd" take up one slot between them.
    existing_keys_.insert(case_fold(t));
  }
  // Ticks do not outlive a reload.
  checked_.clear();
  // Clamped at zero, so an account already over the limit gets no slots instead of a negative
  // count.
  free_slots_ = std::max(0, LOCAL_META_SYMBOL_LIMIT - static_cast<int>(existing_keys_.size()));
  rows_.clear();
  if (catalog.is_object()) {
    rows_.reserve(catalog.size());
    for (auto it = catalog.begin(); it != catalog.end(); ++it) {
      // An entry whose value is no object still gives a row, built from its key alone.
      Json row = it.value().is_object() ? it.value() : Json::object();
      std::string symbol = trim(it.key());
      // The catalog key wins, then the "symbol" field, then "name"; an entry with none of them is
      // dropped.
      if (symbol.empty()) symbol = trim(text_field(row, "symbol"));
      if (symbol.empty()) symbol = trim(text_field(row, "name"));
      if (symbol.empty()) continue;
      // Stores the trimmed name in the row, since display, ticks and search read this field and
      // not the catalog key.
      row["symbol"] = symbol;
      row["category"] = symbol_category(symbol, row);
      rows_.push_back(std::move(row));
    }
  }
  // Orders by category, then path, then symbol. The comparison is by bytes, so upper case comes
  // before lower case: "Zinc" before "apple".
  std::stable_sort(rows_.begin(), rows_.end(), [](const Json& a, const Json& b) {
    return std::make_tuple(text_field(a, "category"), text_field(a, "path"), text_field(a, "symbol")) <
           std::make_tuple(text_field(b, "category"), text_field(b, "path"), text_field(b, "symbol"));
  });
  endResetModel();
  // Sent after the reset has ended, so that listeners read the new rows and the emptied ticks.
  emit selectionChanged();
}

// Emits no selectionChanged, so a caller that wants the counter to follow has to call
// update_counter itself. free_slots_ keeps its old value until the next load_catalog.
void CatalogModel::clear() {
  beginResetModel();
  rows_.clear();
  existing_.clear();
  existing_keys_.clear();
  checked_.clear();
  endResetModel();
}

std::vector<std::string> CatalogModel::selected_symbols() const {
  return {checked_.begin(), checked_.end()};  // std::set keeps plain-text order
}

// ---- CatalogFilterModel

CatalogFilterModel::CatalogFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setDynamicSortFilter(true);
}

void CatalogFilterModel::set_search_text(const QString& text) {
  // Folded once here to match the folded row text in filterAcceptsRow; a search of blanks only
  // becomes empty and lets every row of the category through.
  search_ = text.trimmed().toCaseFolded();
  invalidateFilter();
}

void CatalogFilterModel::set_category(const QString& category) {
  category_ = category;
  invalidateFilter();
}

bool CatalogFilterModel::filterAcceptsRow(int source_row, const QModelIndex&) const {
  using local_meta_symbol_catalog_dialog_cpp::text_field;
  const auto* model = qobject_cast<const CatalogModel*>(sourceModel());
  const Json* row = model ? model->row_at(source_row) : nullptr;
  if (!row) return false;
  std::string category = text_field(*row, "category");
  if (category.empty()) category = "Other";
  if (category_ != QStringLiteral("All") && category_.toStdString() != category) return false;
  if (search_.isEmpty()) return true;
  // The search is looked up as one piece in the joined fields, not word by word: "usd eur" does
  // not match a row whose only text is "EURUSD".
  const std::string haystack = text_field(*row, "symbol") + " " + text_field(*row, "name") + " " +
                               text_field(*row, "path") + " " + text_field(*row, "description") + " " +
                               category;
  return QString::fromStdString(haystack).toCaseFolded().contains(search_);
}

// ---- LocalMetaSymbolCatalogDialog

LocalMetaSymbolCatalogDialog::LocalMetaSymbolCatalogDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("localMetaBrokerCatalogDialog"));
  setWindowTitle(QStringLiteral("Add Symbols from MetaTrader"));
  setModal(true);
  resize(1050, 680);

  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(QStringLiteral("MetaTrader Broker Catalog"), this);
  header->setStyleSheet(QStringLiteral("font-weight: 800; font-size: 15px;"));
  layout->addWidget(header);

  info_ = new QLabel(QStringLiteral("The full broker catalog is temporary and will not be saved."), this);
  info_->setWordWrap(true);
  layout->addWidget(info_);

  auto* filters = new QHBoxLayout();
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Search symbol, path, or description..."));
  category_ = new QComboBox(this);
  category_->addItems({QStringLiteral("All"), QStringLiteral("Forex"), QStringLiteral("Indices"),
                       QStringLiteral("Metals"), QStringLiteral("Crypto"), QStringLiteral("Other")});
  filters->addWidget(search_, 1);
  filters->addWidget(category_);
  layout->addLayout(filters);

  model_ = new CatalogModel(this);
  filter_ = new CatalogFilterModel(this);
  // The view works on filter rows, and the proxy maps them back to model_. Ticks live in model_,
  // so rows hidden by a search stay ticked and are still added.
  filter_->setSourceModel(model_);
  table_ = new QTableView(this);
  table_->setModel(filter_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setAlternatingRowColors(true);
  // No column until the user clicks one: the rows keep the model's order.
  table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
  // Enabling sorting sorts at once by the header's current indicator, so the indicator has to be
  // cleared before this call.
  table_->setSortingEnabled(true);
  table_->verticalHeader()->setVisible(false);
  const int widths[] = {70, 150, 100, 280};
  // Description, the last column, gets no width because it stretches over the rest.
  for (int c = 0; c < 4; ++c) table_->setColumnWidth(c, widths[c]);
  table_->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(table_, 1);

  auto* footer = new QHBoxLayout();
  counter_ = new QLabel(this);
  reload_button_ = new QPushButton(QStringLiteral("Reload from MetaTrader"), this);
  add_button_ = new QPushButton(QStringLiteral("Add Selected Symbols"), this);
  auto* close_button = new QPushButton(QStringLiteral("Close"), this);
  footer->addWidget(counter_);
  footer->addStretch(1);
  footer->addWidget(reload_button_);
  footer->addWidget(add_button_);
  footer->addWidget(close_button);
  layout->addLayout(footer);

  connect(search_, &QLineEdit::textChanged, filter_, &CatalogFilterModel::set_search_text);
  // The combo box was filled before this connection, so the filter hears nothing of the initial
  // "All" and starts with its own category.
  connect(category_, &QComboBox::currentTextChanged, filter_, &CatalogFilterModel::set_category);
  connect(reload_button_, &QPushButton::clicked, this, [this] { load_catalog(); });
  connect(add_button_, &QPushButton::clicked, this, [this] { apply_selected(); });
  connect(close_button, &QPushButton::clicked, this, &QDialog::close);
  connect(model_, &CatalogModel::selectionChanged, this, [this] { update_counter(); });
  connect(model_, &CatalogModel::capacityReached, this, [this] { show_limit_message(); });
  update_counter();
}

LocalMetaSymbolCatalogDialog::~LocalMetaSymbolCatalogDialog() = default;

ShellPrompts& LocalMetaSymbolCatalogDialog::prompts() const {
  return prompts_ ? *prompts_ : local_meta_symbol_catalog_dialog_cpp::default_prompts();
}

void LocalMetaSymbolCatalogDialog::configure(const std::vector<std::string>& existing,
                                             LocalMetaCatalogFetcher fetcher,
                                             LocalMetaCatalogApplier applier) {
  // A result still on its way from an earlier fetch carries the old number and is dropped.
  ++generation_;
  // Keeps at most the first LOCAL_META_SYMBOL_LIMIT symbols. Nothing is fetched here; load_catalog
  // has to be called afterwards.
  existing_.assign(existing.begin(), existing.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                            existing.size(), LOCAL_META_SYMBOL_LIMIT)));
  fetcher_ = std::move(fetcher);
  applier_ = std::move(applier);
  catalog_ = Json::object();
  model_->clear();
  update_counter();
}

QThread* LocalMetaSymbolCatalogDialog::fetch_worker() const {
  return worker_;
}

bool LocalMetaSymbolCatalogDialog::is_fetching() const {
  // A thread created but not yet started counts as fetching too, as it is not finished.
  return worker_ && !worker_->isFinished();
}

void LocalMetaSymbolCatalogDialog::load_catalog() {
  // One fetch at a time: a second call during a running one does nothing.
  if (is_fetching() || !fetcher_) return;
  info_->setText(QStringLiteral("Reading the complete catalog directly from MetaTrader..."));
  reload_button_->setEnabled(false);
  add_button_->setEnabled(false);
  const qint64 generation = generation_;
  QPointer<LocalMetaSymbolCatalogDialog> self(this);
  // The thread works on its own copy, so configure may replace fetcher_ while the fetch runs.
  LocalMetaCatalogFetcher fetcher = fetcher_;
  // Not a child of the dialog: a closed dialog may go while a slow terminal
  // call still runs; the thread deletes itself once it ends.
  QThread* worker = QThread::create([fetcher, generation, self] {
    const Result<LocalMetaCatalogFetch> ran = capture("CatalogFetchWorker.run", [&] { return fetcher(); });
    // A run that failed in capture is turned into a failed fetch with an empty catalog, so both
    // kinds of failure take the same path in on_catalog_result.
    const auto [ok, catalog, error] =
        ran.ok ? ran.data : LocalMetaCatalogFetch{false, Json::object(), ran.error};
    // Queued, so the body runs in the dialog's thread, where widgets may be touched.
    QMetaObject::invokeMethod(
        self.data(),
        [self, generation, ok = ok, catalog = catalog, error = error] {
          if (self) self->on_catalog_result(generation, ok, catalog, error);
        },
        Qt::QueuedConnection);
  });
  worker->setObjectName(QStringLiteral("CatalogFetchWorker"));
  worker_ = worker;
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  // Tied to the thread's end and not to its result, so reloading becomes possible again even after
  // a dropped result. The add button is left to update_counter.
  connect(worker, &QThread::finished, this, [this] { reload_button_->setEnabled(true); });
  // Called before start, so the hook can connect to the thread's signals in time; its failure does
  // not stop the fetch.
  if (worker_started_)
    (void)capture("LocalMetaSymbolCatalogDialog.worker_started", [&] { worker_started_(worker); });
  worker->start();
}

void LocalMetaSymbolCatalogDialog::on_catalog_result(qint64 generation, bool ok, const Json& catalog,
                                                     const std::string& error) {
  // A fetch begun at generation 3 is ignored once closing the dialog has raised the number to 4.
  if (generation != generation_) return;
  if (!ok || !catalog.is_object()) {
    catalog_ = Json::object();
    model_->clear();
    update_counter();
    info_->setText(QStringLiteral("Could not read the MetaTrader catalog: ") +
                   QString::fromStdString(error.empty() ? std::string("unknown error") : error));
    return;
  }
  // A catalog that arrives while the dialog is hidden is not kept.
  if (!isVisible()) {
    catalog_ = Json::object();
    model_->clear();
    return;
  }
  // Kept whole beside the model's rows because apply_selected hands it to the applier.
  catalog_ = catalog;
  model_->load_catalog(catalog_, existing_);
  // Counts the catalog's entries, including nameless ones for which the model made no row.
  info_->setText(QString::fromStdString(grouped_int(static_cast<long long>(catalog_.size()))) +
                 QStringLiteral(" broker symbols loaded temporarily. Only symbols you add will be saved to "
                                "this account."));
  update_counter();
}

void LocalMetaSymbolCatalogDialog::update_counter() {
  const int ticked = static_cast<int>(model_->selected_symbols().size());
  // With 12 existing symbols and 3 ticks the label shows 15; adding needs at least one tick and a
  // total within the limit.
  const int total = static_cast<int>(existing_.size()) + ticked;
  counter_->setText(QStringLiteral("Account symbols: %1 / %2").arg(total).arg(LOCAL_META_SYMBOL_LIMIT));
  add_button_->setEnabled(ticked > 0 && total <= LOCAL_META_SYMBOL_LIMIT);
}

void LocalMetaSymbolCatalogDialog::show_limit_message() {
  // Runs inside setData, through the direct capacityReached connection, before the refused tick
  // returns false.
  prompts().information(
      this, QStringLiteral("Symbol limit"),
      QStringLiteral("Each Darid-Izor account can contain at most %1 symbols.").arg(LOCAL_META_SYMBOL_LIMIT));
}

void LocalMetaSymbolCatalogDialog::apply_selected() {
  const std::vector<std::string> symbols = model_->selected_symbols();
  if (symbols.empty() || !applier_) return;
  const Result<std::string> outcome =
      capture("LocalMetaSymbolCatalogDialog.apply", [&] { return applier_(symbols, catalog_); });
  // On failure the dialog stays open with catalog and ticks intact, so the user can try again.
  if (!outcome) {
    prompts().warning(this, QStringLiteral("Could not add symbols"),
                      outcome.error.empty() ? QStringLiteral("The selected symbols were not added.")
                                            : QString::fromStdString(outcome.error));
    return;
  }
  prompts().information(this, QStringLiteral("Symbols added"),
                        outcome.data.empty() ? QStringLiteral("The selected symbols were added.")
                                             : QString::fromStdString(outcome.data));
  // Last, because closing empties the catalog and the ticks.
  close();
}

void LocalMetaSymbolCatalogDialog::closeEvent(QCloseEvent* event) {
  forget_catalog();
  // The base handler may reject a visible dialog and so reach done, which forgets the catalog
  // again; the second pass merely raises the generation once more.
  QDialog::closeEvent(event);
}

void LocalMetaSymbolCatalogDialog::done(int result) {
  // Escape and reject end here without a close event; they close as well.
  forget_catalog();
  QDialog::done(result);
}

// Raises the generation first, so a running fetch cannot refill the dialog. existing_ and both
// callbacks stay, so load_catalog works again without a new configure.
void LocalMetaSymbolCatalogDialog::forget_catalog() {
  ++generation_;
  catalog_ = Json::object();
  model_->clear();
  update_counter();
}

}  // namespace vantrel
