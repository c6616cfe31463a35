#pragma once
// The picker that adds broker symbols to a Darid-Izor account from the
// terminal's complete catalog. The catalog is read on a worker thread each
// time the dialog opens and is thrown away when it closes; only what the
// applier saves of the ticked symbols stays. It knows nothing of accounts:
// it gets the existing symbols, a fetcher and an applier.
#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QSortFilterProxyModel>

#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QThread;

namespace vantrel {

class ShellPrompts;

// (ok, catalog: broker symbol to row, error text).
using LocalMetaCatalogFetch = std::tuple<bool, Json, std::string>;
using LocalMetaCatalogFetcher = std::function<LocalMetaCatalogFetch()>;
// Ticked symbols (ascending) and the catalog in; the message to show out, as
// the data or the error.
using LocalMetaCatalogApplier =
    std::function<Result<std::string>(const std::vector<std::string>& symbols, const Json& catalog)>;

// One row per catalog symbol; column 0 ticks symbols up to the free slots.
class CatalogModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CatalogModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  void load_catalog(const Json& catalog, const std::vector<std::string>& existing);
  void clear();
  std::vector<std::string> selected_symbols() const;
  int existing_count() const { return static_cast<int>(existing_.size()); }
  int free_slots() const { return free_slots_; }
  // Null past the last row.
  const Json* row_at(int row) const;

 signals:
  void selectionChanged();
  void capacityReached();

 private:
  bool is_existing(const std::string& symbol) const;

  std::vector<Json> rows_;
  std::vector<std::string> existing_;
  std::set<std::string> existing_keys_;
  std::set<std::string> checked_;
  int free_slots_;
};

class CatalogFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit CatalogFilterModel(QObject* parent = nullptr);
  void set_search_text(const QString& text);
  void set_category(const QString& category);

 protected:
  bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

 private:
  QString search_;
  QString category_ = QStringLiteral("All");
};

class LocalMetaSymbolCatalogDialog : public QDialog {
  Q_OBJECT
 public:
  explicit LocalMetaSymbolCatalogDialog(QWidget* parent = nullptr);
  ~LocalMetaSymbolCatalogDialog() override;

  void configure(const std::vector<std::string>& existing, LocalMetaCatalogFetcher fetcher,
                 LocalMetaCatalogApplier applier);
  void load_catalog();
  // The message boxes go through these prompts (Qt's own when unset).
  void set_prompts(ShellPrompts* prompts) { prompts_ = prompts; }
  // Told of every fetch worker as it starts, so its owner can wait for it.
  void set_worker_started(std::function<void(QThread*)> started) { worker_started_ = std::move(started); }

  bool is_fetching() const;
  QThread* fetch_worker() const;
  qint64 generation() const { return generation_; }
  CatalogModel* catalog_model() const { return model_; }
  CatalogFilterModel* filter_model() const { return filter_; }
  QLabel* info_label() const { return info_; }
  QLabel* counter_label() const { return counter_; }
  QPushButton* reload_button() const { return reload_button_; }
  QPushButton* add_button() const { return add_button_; }
  QLineEdit* search_field() const { return search_; }
  QComboBox* category_box() const { return category_; }
  QTableView* table() const { return table_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void forget_catalog();
  void on_catalog_result(qint64 generation, bool ok, const Json& catalog, const std::string& error);
  void update_counter();
  void show_limit_message();
  void apply_selected();
  ShellPrompts& prompts() const;

  LocalMetaCatalogFetcher fetcher_;
  LocalMetaCatalogApplier applier_;
  std::vector<std::string> existing_;
  Json catalog_ = Json::object();
  QPointer<QThread> worker_;
  qint64 generation_ = 0;
  ShellPrompts* prompts_ = nullptr;
  std::function<void(QThread*)> worker_started_;

  CatalogModel* model_ = nullptr;
  CatalogFilterModel* filter_ = nullptr;
  QLabel* info_ = nullptr;
  QLabel* counter_ = nullptr;
  QLineEdit* search_ = nullptr;
  QComboBox* category_ = nullptr;
  QTableView* table_ = nullptr;
  QPushButton* reload_button_ = nullptr;
  QPushButton* add_button_ = nullptr;
};

}  // namespace vantrel
