/*
 * Builds a sidebar tree of trade accounts, grouped by source, and turns clicks on its rows into
 * calls on deps_.operations. A refresh rebuilds the whole tree from the store's cached lists and
 * stamps each row that can be acted on with a kind, an id or account number, and a selection key;
 * the handlers read that data back instead of keeping item pointers. The gate flags are consulted
 * when rows are drawn and again when one is chosen, because they may change in between. The
 * highlight follows the persisted selection, and syncing_ marks the moments when code moves it, so
 * that the selection handler does not take the move for a user's choice.
 */
#include "ui/accounts/trade_accounts_dock.h"

#include <QAction>
#include <QAbstractItemView>
#include <QDockWidget>
#include <QFont>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QVariantMap>

#include <algorithm>
#include <cctype>
#include <functional>

#include "application/trading_runtime/account_policy.h"
#include "application/trading_runtime/account_status.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/common/command_table.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/sidebar_dock_frame.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {
namespace trade_accounts_dock_cpp {

// The store is asked for up to 50 remote accounts and the list is then cut to this many, so the
// group title and the hint count at most 10.
constexpr int REMOTE_ROWS_SHOWN = 10;

// A release on a row the gate disabled: the view ignores it, so the dock
// tells why instead.
class GatedRowPressFilter : public QObject {
 public:
  // The tree becomes the QObject parent, so Qt deletes the filter along with it and tree_ stays
  // valid for the filter's whole life.
  GatedRowPressFilter(QTreeWidget* tree, std::function<void(QTreeWidgetItem*)> pressed)
      : QObject(tree), tree_(tree), pressed_(std::move(pressed)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Mouse events of an item view arrive at its viewport, and itemAt expects viewport
    // coordinates, so the position can be used without mapping.
    if (event->type() == QEvent::MouseButtonRelease && watched == tree_->viewport()) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      QTreeWidgetItem* item = mouse->button() == Qt::LeftButton ? tree_->itemAt(mouse->position().toPoint()) : nullptr;
      // itemAt gives null over blank space. Enabled rows are left to the tree's own signals, so a
      // single click is not handled twice.
      if (item && !(item->flags() & Qt::ItemIsEnabled)) pressed_(item);
    }
    // Returning false lets the view process the event as usual; the filter only observes.
    return false;
  }

 private:
  QTreeWidget* tree_;
  std::function<void(QTreeWidgetItem*)> pressed_;
};
constexpr const char* SEPARATOR = " \u2014 ";

// The match is exact and case-sensitive, so the caller lower-cases the word first.
bool one_of(const std::string& word, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&word](const char* w) { return word == w; });
}

struct Palette {
  QColor group_text, group_bg, muted;
};

Palette palette_for(bool light) {
  return light ? Palette{QColor("#111827"), QColor("#E5E7EB"), QColor("#6B7280")}
               : Palette{QColor("#F9FAFB"), QColor("#3F3320"), QColor("#C9C9C9")};
}

struct StatusColors {
  QColor text, background;  // an invalid background: none
};

// Remote styles are looked up first, then the three local_meta ones produced by
// local_meta_row_status. A style that matches neither gives nullopt, and the row keeps the colours
// it already has.
std::optional<StatusColors> status_colors(const std::string& style, bool light) {
  if (const auto remote = remote_visual_state_colors(style))
    return StatusColors{QColor(remote->text), QColor(remote->background)};
  if (style == "local_meta_connected") return StatusColors{QColor(light ? "#166534" : "#86EFAC"), QColor()};
  if (style == "local_meta_connecting")
    return light ? StatusColors{QColor("#92400E"), QColor("#FEF3C7")}
                 : StatusColors{QColor("#FBBF24"), QColor("#3D2C0A")};
  if (style == "local_meta_error")
    return light ? StatusColors{QColor("#991B1B"), QColor("#FEE2E2")}
                 : StatusColors{QColor("#FCA5A5"), QColor("#4A1717")};
  return std::nullopt;
}

// One account row as it is added.
struct RowSpec {
  std::string text;
  // An empty kind marks a plain notice: add_group skips the gate check for it, and the leaf list
  // and the selection handler pass over it.
  TradeAccountsDockRow row;
  // Affects only the look. A muted row stays enabled unless disabled or the gate says otherwise.
  bool muted = false;
  std::string style;
  // Adds to the gate's verdict: the row is greyed if either this is set or the gate refuses its
  // kind.
  bool disabled = false;
  std::string tooltip;
};

}  // namespace trade_accounts_dock_cpp

using namespace trade_accounts_dock_cpp;

// ---- row status

LocalMetaRowStatus local_meta_row_status(std::string_view status_text) {
  // Trimming and lower-casing come first, so " Pending " is shown as "Connecting...". A status
  // outside the lists below gives an empty suffix and style, and the account then appears under
  // its bare label.
  const std::string status = to_lower(trim(status_text));
  if (status == "connected") return {"Connected", "local_meta_connected"};
  if (status == "pending" || status == "connecting") return {"Connecting...", "local_meta_connecting"};
  if (status == "busy") return {"In use by another instance", "local_meta_error"};
  if (one_of(status, {"error", "failed", "cancelled", "timed_out"}))
    return {"Connection failed", "local_meta_error"};
  return {};
}

// Reverses the map that add_group stores under Qt::UserRole, so the keys must match in both
// places. A null item, a group title or a notice comes back with an empty kind, which callers
// treat as nothing to act on.
TradeAccountsDockRow trade_accounts_dock_row(const QTreeWidgetItem* item) {
  if (!item) return {};
  const QVariantMap map = item->data(0, Qt::UserRole).toMap();
  return {trim(map.value("kind").toString().toStdString()), map.value("id").toLongLong(),
          trim(map.value("account_no").toString().toStdString()),
          trim(map.value("selection_key").toString().toStdString())};
}

// ---- the dock

AccountsDock::AccountsDock(Dependencies dependencies) : deps_(std::move(dependencies)) {}

QDockWidget* AccountsDock::dock() const {
  return dock_.data();
}

QTreeWidget* AccountsDock::tree() const {
  return list_.data();
}

QLabel* AccountsDock::hint() const {
  return hint_.data();
}

void AccountsDock::install() {}

// Rebuilds only when the answer about the dialog differs from the one the rows were last built
// with, so repeated calls cost little and do not disturb the tree.
void AccountsDock::refresh_manage_availability() {
  if (!dock_) return;
  if (manage_built_with_dialog_ == deps_.operations.offers_trade_accounts_dialog()) return;
  _refresh_trade_accounts_dock();
}

void AccountsDock::apply_theme() {
  deps_.host.apply_accounts_dock_theme(theme());
}

QString AccountsDock::theme() const {
  return deps_.host.sidebar_theme();
}

// Creates the dock on the first call and returns the same one while it exists. The tree is not
// filled directly here; its rows come from _refresh_trade_accounts_dock.
QDockWidget* AccountsDock::_build_trade_accounts_dock() {
  if (dock_) return dock_;
  const SidebarDockFrame frame =
      deps_.host.build_sidebar_frame("accounts", QStringLiteral("Accounts"),
                                     QStringLiteral("tradeAccountsDock"), QStringLiteral("Trade Accounts"));
  QDockWidget* dock = frame.dock;
  QWidget* content = frame.content;
  QVBoxLayout* layout = frame.layout;
  dock_ = dock;

  auto* tree = new QTreeWidget(content);
  tree->setObjectName(QStringLiteral("tradeAccountsDockTree"));
  tree->setColumnCount(1);
  tree->setHeaderHidden(true);
  tree->setRootIsDecorated(false);
  tree->setIndentation(18);
  tree->setUniformRowHeights(false);
  // Together with the hidden root decoration and setItemsExpandable(false), this keeps the groups
  // permanently open to the user; only code expands them.
  tree->setExpandsOnDoubleClick(false);
  tree->setItemsExpandable(false);
  tree->setAnimated(true);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setAllColumnsShowFocus(false);
  tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // setItemDelegate does not take ownership, so the tree is passed as parent to have the delegate
  // deleted with it.
  tree->setItemDelegate(new TradeAccountsTreeItemDelegate(tree));
  layout->addWidget(tree, 1);
  list_ = tree;

  auto* hint = new QLabel(content);
  hint->setObjectName(QStringLiteral("tradeAccountsDockHint"));
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  layout->addWidget(hint);
  hint_ = hint;
  dock->setWidget(content);

  if (!hooked_) {
    hooked_ = true;
    // Both signals are needed: itemSelectionChanged reports a move to another row, while a click
    // on the row already selected changes nothing and is seen only through itemClicked.
    guarded_connect(tree, &QTreeWidget::itemSelectionChanged, &context_,
                    "AccountsDock._on_trade_accounts_dock_selection_changed",
                    [this] { _on_trade_accounts_dock_selection_changed(); });
    guarded_connect(tree, &QTreeWidget::itemClicked, &context_,
                    "AccountsDock._on_trade_accounts_dock_item_clicked",
                    [this](QTreeWidgetItem* item, int) { _on_trade_accounts_dock_item_clicked(item); });
    // This path runs through an event filter instead of guarded_connect, so the handler is wrapped
    // in capture here.
    tree->viewport()->installEventFilter(
        new trade_accounts_dock_cpp::GatedRowPressFilter(tree, [this](QTreeWidgetItem* item) {
          (void)capture("AccountsDock._on_trade_accounts_dock_gated_row_pressed",
                        [&] { _on_trade_accounts_dock_gated_row_pressed(item); });
        }));
  }
  apply_theme();
  deps_.operations._refresh_trade_accounts_menu(false);
  return dock;
}

// Discards and recreates every row, so no QTreeWidgetItem pointer may be held across a call. Does
// nothing until the tree exists.
void AccountsDock::_refresh_trade_accounts_dock() {
  QTreeWidget* tree = list_.data();
  if (!tree) return;
  CandleStore& store = deps_.store;
  std::vector<Json> demo, remote, broker, local_meta;
  TradeAccountGateFlags flags;
  {
    // Clearing the tree can emit itemSelectionChanged, which the handler would answer in the
    // middle of the rebuild. The blocker lasts to the end of this block; the later sync relies on
    // syncing_ instead.
    const QSignalBlocker quiet(tree);
    tree->clear();
    demo = store.list_demo_accounts_cache(500);
    remote = store.list_remote_accounts_cache(50);
    if (remote.size() > static_cast<std::size_t>(REMOTE_ROWS_SHOWN)) remote.resize(REMOTE_ROWS_SHOWN);
    broker = store.list_broker_accounts_cache(50);
    local_meta = store.list_local_meta_accounts_cache(50);
    // One snapshot of the flags serves the whole rebuild, so titles, tooltips and enabled states
    // agree with each other.
    flags = deps_.selection.gate_flags();
    const bool disabled = flags.remote_broker_disabled;
    const bool under_development = flags.remote_under_development;
    const bool light = theme() == QLatin1String("light");
    const Palette colours = palette_for(light);

    // Adds one title row with its children. Styling is applied in a fixed order, muted, then
    // status, then disabled, and the later step wins on text colour.
    const auto add_group = [&](const std::string& title, const std::vector<RowSpec>& rows) {
      auto* group = new QTreeWidgetItem(tree, {QString::fromStdString(title)});
      // Spanning and expansion are kept by the view, so both calls work only because the
      // constructor above has already put the group into the tree.
      group->setFirstColumnSpanned(true);
      group->setExpanded(true);
      QFont bold = group->font(0);
      bold.setBold(true);
      group->setFont(0, bold);
      group->setForeground(0, colours.group_text);
      group->setBackground(0, colours.group_bg);
      // Leaving out ItemIsSelectable keeps a title from being selected while it still draws as an
      // enabled row.
      group->setFlags(Qt::ItemIsEnabled);
      for (const RowSpec& spec : rows) {
        auto* item = new QTreeWidgetItem(group, {QString::fromStdString(spec.text)});
        item->setData(0, Qt::UserRole,
                      QVariantMap{{"kind", QString::fromStdString(spec.row.kind)},
                                  {"id", spec.row.id},
                                  {"account_no", QString::fromStdString(spec.row.account_no)},
                                  {"selection_key", QString::fromStdString(spec.row.selection_key)}});
        if (!spec.tooltip.empty()) item->setToolTip(0, QString::fromStdString(spec.tooltip));
        QFont font = item->font(0);
        if (spec.muted) {
          font.setItalic(true);
          item->setForeground(0, colours.muted);
        }
        // The background is set only when valid: "local_meta_connected" carries green text and no
        // background, so such a row keeps the tree's own.
        if (const std::optional<StatusColors> status = status_colors(spec.style, light)) {
          item->setForeground(0, status->text);
          if (status->background.isValid()) item->setBackground(0, status->background);
        }
        const bool refused =
            !spec.row.kind.empty() && !trade_accounts_dock_item_enabled(spec.row.kind, flags);
        // A disabled row takes the muted text even if a status coloured it just before, but a
        // status background stays. Dropping ItemIsEnabled is also what GatedRowPressFilter looks
        // for.
        if (spec.disabled || refused) {
          item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
          font.setItalic(true);
          item->setForeground(0, colours.muted);
        }
        // Set once at the end because either branch above may have turned the font italic.
        item->setFont(0, font);
      }
    };
    const auto notice = [](const std::string& text) {
      RowSpec spec;
      spec.text = text;
      spec.muted = true;
      return spec;
    };
    // Until the accounts dialog is built, its entries say it is not available yet.
    const bool dialog = deps_.operations.offers_trade_accounts_dialog();
    // Remembered so that refresh_manage_availability can tell whether these rows are out of date.
    manage_built_with_dialog_ = dialog;
    const auto manage = [dialog](const std::string& text, const char* kind, bool off, const std::string& tip) {
      RowSpec spec;
      spec.text = text;
      spec.row.kind = kind;
      spec.muted = true;
      // With no dialog and off false, the row is greyed and shows NOT_AVAILABLE_YET_TIP; with off
      // true it shows the given tip, whether or not the dialog exists.
      spec.disabled = off || !dialog;
      // A release gate's own message comes first.
      spec.tooltip = (dialog || off) ? tip : std::string(NOT_AVAILABLE_YET_TIP);
      return spec;
    };
    // Empty when the gate is open, and add_group then sets no tooltip.
    const std::string gate_tip = disabled ? REMOTE_BROKER_DISABLED_MESSAGE : "";

    RowSpec data_only;
    data_only.text = "Only data from Vantrel servers";
    // Carries the same key that _sync_trade_accounts_dock_selection falls back to when nothing is
    // persisted, so this row is the default highlight.
    data_only.row = {"vantrel", 0, "", make_vantrel_data_only_key()};
    add_group("Vantrel Data", {data_only});

    std::vector<RowSpec> rows = {manage("Manage demo accounts...", "manage-demo", false, "")};
    if (demo.empty()) rows.push_back(notice("No demo accounts saved"));
    for (const Json& account : demo) {
      const std::string number = first_text(account, {"account_no"});
      // A demo account is selected by its number, so an entry without one gets no row. The group
      // title counts the cached list, not the rows.
      if (number.empty()) continue;
      RowSpec spec;
      spec.text = format_demo_account_label(account);
      spec.row = {"demo-account", 0, number, make_vantrel_demo_key(Json(number))};
      rows.push_back(spec);
    }
    add_group("Demo Accounts (" + std::to_string(demo.size()) + ")", rows);

    rows.clear();
    std::string remote_title;
    // In this state the group holds two notices and no account or manage row, whatever the cache
    // contains.
    if (under_development) {
      remote_title = "Remote Accounts (Under Development)";
      rows = {notice("Remote account integration is under development"),
              notice("This release does not allow defining or selecting remote accounts")};
    } else {
      remote_title = "Remote Accounts (" + std::to_string(remote.size()) + ")" +
                     (disabled ? " - Temporarily Disabled" : "");
      rows = {manage("Manage remote accounts...", "manage-remote", disabled, gate_tip)};
      if (remote.empty()) rows.push_back(notice("No remote accounts synced yet"));
      for (const Json& account : remote) {
        // An entry without a usable id becomes 0 and is skipped, since the handlers act only on
        // ids above zero. The broker and Darid-Izor loops follow the same rule.
        const long long id = positive_id(account.value("id", Json())).value_or(0);
        if (id <= 0) continue;
        RowSpec spec;
        spec.text = format_trade_account_label(account);
        spec.row = {"remote-account", id, "", make_vantrel_remote_key(id)};
        spec.style = remote_account_runtime_visual_state(account);
        spec.disabled = disabled;
        spec.tooltip = gate_tip;
        rows.push_back(spec);
      }
    }
    add_group(remote_title, rows);

    rows = {manage("Manage broker accounts...", "manage-broker", disabled, gate_tip)};
    if (broker.empty()) rows.push_back(notice("No broker accounts saved"));
    for (const Json& account : broker) {
      const long long id = positive_id(account.value("id", Json())).value_or(0);
      if (id <= 0) continue;
      RowSpec spec;
      spec.text = format_broker_account_label(account);
      spec.row = {"broker-account", id, "", make_broker_account_key(id)};
      spec.disabled = disabled;
      spec.tooltip = gate_tip;
      rows.push_back(spec);
    }
    add_group("Broker Accounts (" + std::to_string(broker.size()) + ")" +
                  (disabled ? " - Temporarily Disabled" : ""),
              rows);

    rows = {manage("Manage Darid-Izor accounts...", "manage-darid-izor", false, "")};
    if (local_meta.empty()) rows.push_back(notice("No Darid-Izor accounts saved"));
    // Fetched once before the loop, so all rows show statuses from the same moment.
    const Json overrides = deps_.lifecycle.status_overrides();
    for (const Json& account : local_meta) {
      const long long id = positive_id(account.value("id", Json())).value_or(0);
      if (id <= 0) continue;
      const std::string id_text = std::to_string(id);
      // Overrides are keyed by the id as decimal text, so account 7 is looked up under "7".
      // Anything that is not an object is replaced by an empty one, which lets the reads below run
      // without further checks.
      const Json entry =
          overrides.is_object() && overrides.contains(id_text) && overrides[id_text].is_object()
              ? overrides[id_text]
              : Json::object();
      // The override's status is listed ahead of the cached connection_status, and the cached
      // status field comes last. The error tooltip below follows the same order.
      const std::string status =
          first_text({first_text(entry, {"connection_status"}), first_text(account, {"connection_status"}),
                      first_text(account, {"status"})});
      const LocalMetaRowStatus shown = local_meta_row_status(status);
      RowSpec spec;
      const std::string label = format_local_meta_account_label(account);
      spec.text = shown.suffix.empty() ? label : label + SEPARATOR + shown.suffix;
      spec.row = {"darid-izor-account", id, "", make_local_meta_account_key(id)};
      spec.style = shown.style;
      spec.tooltip = first_text({first_text(entry, {"last_error"}), first_text(account, {"last_error"})});
      rows.push_back(spec);
    }
    add_group("Darid-Izor (" + std::to_string(local_meta.size()) + ")", rows);
  }
  tree->expandAll();
  if (QLabel* hint = hint_.data()) {
    hint->setText(QStringLiteral("%1 demo account(s) cached | %2 remote account(s) synced | %3 broker "
                                 "account(s) saved | %4 Darid-Izor account(s) saved.")
                      .arg(demo.size())
                      .arg(remote.size())
                      .arg(broker.size())
                      .arg(local_meta.size()));
  }
  apply_theme();
  // The rebuild dropped the old highlight along with its row, so it has to be restored from the
  // persisted selection.
  _sync_trade_accounts_dock_selection();
}

// Returns the rows that carry a kind, in display order. Notices are left out, so they cannot be
// matched by key.
std::vector<QTreeWidgetItem*> AccountsDock::_trade_accounts_dock_leaf_items() const {
  std::vector<QTreeWidgetItem*> leaves;
  QTreeWidget* tree = list_.data();
  if (!tree) return leaves;
  for (int g = 0; g < tree->topLevelItemCount(); ++g) {
    QTreeWidgetItem* group = tree->topLevelItem(g);
    for (int i = 0; i < group->childCount(); ++i) {
      QTreeWidgetItem* item = group->child(i);
      if (!trade_accounts_dock_row(item).kind.empty()) leaves.push_back(item);
    }
  }
  return leaves;
}

// Moves the highlight to the row of the selection in force, without selecting an account. It also
// serves to undo a click that was refused or that hit something other than an account.
void AccountsDock::_sync_trade_accounts_dock_selection() {
  QTreeWidget* tree = list_.data();
  if (!tree) return;
  std::string persisted = deps_.selection.persisted().key;
  if (persisted.empty()) persisted = make_vantrel_data_only_key();
  const TradeAccountGateFlags flags = deps_.selection.gate_flags();
  // The key to highlight depends on the gate flags as well as the persisted key, so it need not
  // equal the persisted one.
  const std::string target = selection_key_for_account_dock_sync(persisted, flags);
  // setCurrentItem and clearSelection emit itemSelectionChanged synchronously. Without this flag
  // the handler would select the account anew, or call back into this function.
  syncing_ = true;
  QTreeWidgetItem* found = nullptr;
  for (QTreeWidgetItem* item : _trade_accounts_dock_leaf_items()) {
    if (trade_accounts_dock_row(item).selection_key != target) continue;
    found = item;
    break;
  }
  if (found) {
    tree->setCurrentItem(found);
    tree->scrollToItem(found, QAbstractItemView::PositionAtCenter);
  } else {
    // The current item is reset as well as the selection, so that no earlier row remains current
    // when the target has no row.
    tree->clearSelection();
    tree->setCurrentItem(nullptr);
  }
  syncing_ = false;
}

// Ungated sections skip the gate altogether; for a gated one the plan must be accepted before the
// manager opens. The final sync runs in both cases, because clicking a manage row took the
// highlight off the account.
void AccountsDock::open_manager(const char* section, bool gated) {
  TradeAccountGateFlags flags = deps_.selection.gate_flags();
  const bool allowed = !gated || deps_.operations._apply_trade_account_gate_plan(
                                     trade_accounts_manager_open_plan(section, flags));
  if (allowed) deps_.operations._open_trade_accounts_manager(section);
  _sync_trade_accounts_dock_selection();
}

// Dispatches a user's choice by the row's kind. Manage rows open the manager; account rows call
// the matching select operation, by account number for demo and by id for the others.
void AccountsDock::_on_trade_accounts_dock_selection_changed() {
  QTreeWidget* tree = list_.data();
  if (syncing_ || !tree) return;
  QTreeWidgetItem* current = tree->currentItem();
  // A group title selects nothing: the mark goes back to the account trades go to.
  if (!current || !current->parent() || tree->selectedItems().isEmpty())
    return _sync_trade_accounts_dock_selection();
  const TradeAccountsDockRow row = trade_accounts_dock_row(current);
  const std::string kind = to_lower(row.kind);
  if (kind.empty()) return;
  TradeAccountOperations& accounts = deps_.operations;
  // Read afresh, because the gate may have changed since the rows were drawn and an enabled row is
  // no proof that the choice is still allowed.
  const TradeAccountGateFlags flags = deps_.selection.gate_flags();
  if (kind == "vantrel") {
    accounts._select_trade_account_vantrel();
  } else if (kind == "manage-demo") {
    open_manager("demo", false);
  } else if (kind == "manage-darid-izor") {
    open_manager("darid-izor", false);
  } else if (kind == "manage-remote") {
    open_manager("remote", true);
  } else if (kind == "manage-broker") {
    open_manager("broker", true);
  } else if (kind == "demo-account") {
    if (!row.account_no.empty()) accounts._select_trade_account_demo(row.account_no);
  } else if (kind == "remote-account") {
    // On refusal the click has already moved the highlight, so it is put back on the selection in
    // force. The broker branch does the same.
    if (!accounts._apply_trade_account_gate_plan(remote_trade_account_selection_plan(flags))) {
      _sync_trade_accounts_dock_selection();
      return;
    }
    if (row.id > 0) accounts._select_trade_account(row.id);
  } else if (kind == "broker-account") {
    if (!accounts._apply_trade_account_gate_plan(broker_trade_account_selection_plan(flags))) {
      _sync_trade_accounts_dock_selection();
      return;
    }
    if (row.id > 0) accounts._select_broker_account(row.id);
  } else if (kind == "darid-izor-account") {
    if (row.id > 0) accounts._select_local_meta_account(row.id);
  }
}

// Called by the event filter for a left-button release on a disabled row. It draws on the same
// plan functions as the selection handler, so both take their message from one source.
void AccountsDock::_on_trade_accounts_dock_gated_row_pressed(QTreeWidgetItem* item) {
  const std::string kind = to_lower(trade_accounts_dock_row(item).kind);
  const TradeAccountGateFlags flags = deps_.selection.gate_flags();
  // Covers rows such as "Manage demo accounts..." greyed only because the dialog is not offered:
  // if the gate permits the kind, there is no gate message to give.
  if (trade_accounts_dock_item_enabled(kind, flags)) return;  // disabled for another reason
  // Only the gate's notice: the selection in force stays.
  TradeAccountGatePlan plan;
  if (kind == "manage-remote" || kind == "manage-broker") {
    plan = trade_accounts_manager_open_plan(kind == "manage-remote" ? "remote" : "broker", flags);
  } else if (kind == "remote-account") {
    plan = remote_trade_account_selection_plan(flags);
  } else if (kind == "broker-account") {
    plan = broker_trade_account_selection_plan(flags);
  }
  if (!plan.allowed && !plan.notify.empty()) deps_.operations._notify_trade_account_gate(plan.notify);
}

// Lets a click on a Darid-Izor row that is already selected ask for its connection again, which
// the selection signal cannot report. The checks below filter out clicks that would repeat a
// request just made, under way or already fulfilled.
void AccountsDock::_on_trade_accounts_dock_item_clicked(QTreeWidgetItem* item) {
  const TradeAccountsDockRow row = trade_accounts_dock_row(item);
  if (to_lower(row.kind) != "darid-izor-account" || row.id <= 0) return;
  // The release of the press that changed the selection, or the second click
  // of a double-click, is no retry: the lifecycle's record of its last
  // connection request says how recent it is.
  {
    const auto [account, at_s] = deps_.lifecycle.last_connection_request();
    // The clock counts in seconds and the guard in milliseconds: a request at 100.0 s and a click
    // at 100.25 s give 250. A recent request for another account does not hold this click back.
    const double since_ms = (deps_.clock.monotonic_s() - at_s) * 1000.0;
    if (account == row.id && since_ms < static_cast<double>(LOCAL_META_RETRY_CLICK_GUARD_MS)) return;
  }
  const std::string state = to_lower(trim(deps_.lifecycle.connection_state()));
  // This test does not look at the row's id, so while a connection attempt is running a click on
  // any Darid-Izor account is ignored here.
  if (deps_.lifecycle.worker_running() && (state == "pending" || state == "connecting")) return;
  if (state == "connected") {
    // Being connected is a reason to stop only if the effective selection is this very account;
    // when it is another one, the click goes on to select this row.
    const SelectedTradeAccount selected = deps_.selection.effective();
    if (selected.is_local_meta() && selected.local_account_id == row.id) return;
  }
  deps_.operations._select_local_meta_account(row.id);
}

}  // namespace vantrel
