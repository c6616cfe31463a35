/*
 * Turns stored state and the user's combo pick into single_requested or plan_requested signals,
 * then keeps the splitter sizes of the workspace those signals bring up. Selections made by code
 * block the combo's signals, so only other index changes reach _on_plan_changed. Once the new
 * container is set, schedule_workspace_splitter_restore fixes the layout key, hooks the splitters
 * and brings their sizes back. A moved splitter starts a timer whose save writes the sizes under
 * that key, and switching plans saves before the request goes out. Reply plans, the shortcut
 * dialogs and the loading overlay share the store or the dialogs but not this path.
 */
#include "ui/workspace/workspace_feature.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "application/workspace/plan_records.h"
#include "application/workspace/splitter_layouts.h"
#include "core/config.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/theme_mode.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/common/active_symbols.h"

namespace vantrel {

namespace workspace_feature_cpp {

constexpr const char* kSingleEntry = "Single-Chart";
constexpr const char* kSingleData = "single";
constexpr const char* kNoSymbolFallback = "BTCUSD";
// Dynamic property set on a splitter once its move signal is connected, so repeated hooking passes
// do not connect it twice.
constexpr const char* kSplitterHookedProperty = "vantrelWorkspaceSplitterPersistenceHooked";
// Each splitter move restarts this delay, so a drag ends in one write to the store 450 ms after
// its last move, not one per pixel.
constexpr int kSplitterSaveDelayMs = 450;

// A plan id as stored: a whole number (also as text), else none.
std::optional<long long> plan_id_of(const Json& value) {
  return to_whole_int(value);
}

// Asks the combo's own style where the text field lies, from an option filled by hand with the
// properties that shift it: editable, frame and text. The result is in the combo's coordinates and
// follows its present size.
QRect edit_field_rect(QComboBox& combo) {
  QStyleOptionComboBox option;
  option.initFrom(&combo);
  option.editable = combo.isEditable();
  option.frame = combo.hasFrame();
  option.currentText = combo.currentText();
  return combo.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &combo);
}

// Makes the symbol current without signals, adding it at the end when the list lacks it, so a
// stored symbol the account no longer offers can still be shown. The match is on exact text. An
// empty symbol leaves the selection as it was.
void put_symbol(QComboBox* combo, const std::string& symbol) {
  if (!combo || symbol.empty()) return;
  const QSignalBlocker quiet(combo);
  const QString text = QString::fromStdString(symbol);
  int index = combo->findText(text);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

// Looks at the splitter's own panes and at splitters nested directly as panes, not through plain
// widgets in between. A splitter whose slots have no chart panel yet does not count, so the answer
// can change while a workspace is being filled.
bool holds_chart_panel(const QSplitter& splitter) {
  for (int i = 0; i < splitter.count(); ++i) {
    QWidget* child = splitter.widget(i);
    if (qobject_cast<ChartPanel*>(child)) return true;
    if (auto* nested = qobject_cast<QSplitter*>(child); nested && holds_chart_panel(*nested)) return true;
  }
  return false;
}

// Walks the object tree depth first and puts an outer splitter before its inner ones. With the
// tree unchanged the order is the same each time, which lets a restore match sizes to splitters by
// index.
void collect_splitters(QObject* parent, std::vector<QSplitter*>& out) {
  for (QObject* child : parent->children()) {
    if (auto* splitter = qobject_cast<QSplitter*>(child); splitter && holds_chart_panel(*splitter))
      out.push_back(splitter);
    // The walk stops at a chart panel, so splitters inside a panel are not taken for part of the
    // workspace layout.
    if (!qobject_cast<ChartPanel*>(child)) collect_splitters(child, out);
  }
}

WorkspaceSplitterReading reading_of(const QSplitter& splitter) {
  WorkspaceSplitterReading reading;
  reading.id = splitter.objectName().toStdString();
  reading.orientation = splitter.orientation() == Qt::Horizontal ? "h" : "v";
  for (const int size : splitter.sizes()) reading.sizes.push_back(size);
  return reading;
}

}  // namespace workspace_feature_cpp

// The timer is made here and nowhere else; saving, scheduling and splitter_save_pending use it
// without a null check.
WorkspaceFeature::WorkspaceFeature(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {
  // currentIndexChanged also fires for changes made by code, so code that refills or selects in
  // this combo must block its signals or it starts a workspace switch.
  if (d_.plan_combo) {
    connect(d_.plan_combo, &QComboBox::currentIndexChanged, this, [this](int index) { _on_plan_changed(index); });
  }
  save_timer_ = new QTimer(this);
  save_timer_->setSingleShot(true);
  save_timer_->setInterval(workspace_feature_cpp::kSplitterSaveDelayMs);
  connect(save_timer_, &QTimer::timeout, this, [this] { save_current_workspace_splitter_state(); });
}

WorkspaceFeature::~WorkspaceFeature() = default;

// The order matters: the combo must hold its entries before the snapshot selects one by index, and
// the snapshot comes last because its signal starts the building of a workspace.
void WorkspaceFeature::restore() {
  _reload_plan_combo();
  _restore_reply_plan_selection();
  _restore_snapshot();
}

// Only records what is shown. The key for saved sizes is set separately by
// schedule_workspace_splitter_restore; these two values serve as the fallback when that key is
// empty.
void WorkspaceFeature::set_active_workspace(const std::string& mode, std::optional<qint64> plan_id) {
  active_mode_ = mode;
  active_plan_id_ = plan_id;
}

// A failed read gives an empty list, so callers treat it like a store without plans and fall back
// to a single chart.
std::vector<Json> WorkspaceFeature::read_plans() const {
  Result<std::vector<Json>> plans = d_.store.get_plans();
  return plans.ok ? plans.data : std::vector<Json>{};
}

std::vector<std::string> WorkspaceFeature::active_symbols() const {
  return d_.symbols ? d_.symbols->active_symbols_for_ui() : std::vector<std::string>{};
}

void WorkspaceFeature::select_index(int index) {
  QComboBox* combo = d_.plan_combo;
  if (!combo) return;
  const QSignalBlocker quiet(combo);
  combo->setCurrentIndex(index);
}

// Gives the combo row of a plan, or -1. The search starts at 1 because row 0 is the single chart.
// Rows are searched by id rather than computed from the plan list, since plans without a usable id
// get no row.
int WorkspaceFeature::index_of_plan(long long plan_id) const {
  QComboBox* combo = d_.plan_combo;
  if (!combo) return -1;
  for (int i = 1; i < combo->count(); ++i) {
    const QVariant data = combo->itemData(i);
    bool ok = false;
    const long long id = data.toLongLong(&ok);
    if (ok && id == plan_id) return i;
  }
  return -1;
}

void WorkspaceFeature::open_single(const std::string& symbol, const std::string& timeframe) {
  workspace_feature_cpp::put_symbol(d_.single_symbol_combo, symbol);
  emit single_requested(QString::fromStdString(symbol), QString::fromStdString(timeframe));
}

// ---- combo

void WorkspaceFeature::_reload_plan_combo() {
  const std::vector<Json> plans = read_plans();
  if (QComboBox* combo = d_.plan_combo) {
    // Clearing and refilling moves the current index; unblocked, that would run _on_plan_changed
    // in the middle of the refill.
    const QSignalBlocker quiet(combo);
    combo->clear();
    combo->addItem(QString::fromLatin1(workspace_feature_cpp::kSingleEntry),
                   QString::fromLatin1(workspace_feature_cpp::kSingleData));
    for (const Json& plan : plans) {
      const std::optional<long long> id = workspace_feature_cpp::plan_id_of(plan.value("id", Json()));
      if (!id) continue;
      combo->addItem(QString::fromStdString(to_text(plan.value("name", Json("")))), QVariant::fromValue(*id));
    }
    _ensure_plan_combo_text_capacity();
    _enforce_plan_combo_text_alignment();
    QTimer::singleShot(0, combo, [this] { _enforce_plan_combo_text_alignment(); });
  }
  if (QComboBox* symbols = d_.single_symbol_combo) {
    const QSignalBlocker quiet(symbols);
    symbols->clear();
    for (const std::string& symbol : active_symbols()) symbols->addItem(QString::fromStdString(symbol));
    symbols->hide();
  }
}

// Widens the combo until the single-chart entry fits, and never narrows it. The chrome is what the
// style takes beside the text field: with a combo 210 wide, a field of 180 and a text of 190,
// chrome is 30 and the width needed is 190 + 30 + 6 = 226. A text of 90 needs 126, so the minimum
// of 210 applies.
void WorkspaceFeature::_ensure_plan_combo_text_capacity() {
  QComboBox* combo = d_.plan_combo;
  if (!combo || !combo->lineEdit()) return;
  const QRect field = workspace_feature_cpp::edit_field_rect(*combo);
  const int chrome = std::max(0, combo->width() - field.width());
  const int text = QFontMetrics(combo->lineEdit()->font())
                       .horizontalAdvance(QString::fromLatin1(workspace_feature_cpp::kSingleEntry));
  const int required = std::max(MAIN_PLAN_COMBO_MIN_WIDTH, text + chrome + 6);
  // The maximum is raised first, so the minimum does not exceed it in between.
  if (combo->maximumWidth() < required) combo->setMaximumWidth(required);
  if (combo->minimumWidth() < required) combo->setMinimumWidth(required);
}

void WorkspaceFeature::_enforce_plan_combo_text_alignment() {
  QComboBox* combo = d_.plan_combo;
  if (!combo) return;
  // The window's event filter runs this on the combo's layout and style
  // events: each setter only where the value differs, or the margins' and
  // geometry's own layout requests call it again without end.
  if (QLineEdit* edit = combo->lineEdit()) {
    if (edit->alignment() != Qt::AlignCenter) edit->setAlignment(Qt::AlignCenter);
    if (edit->textMargins() != QMargins()) edit->setTextMargins(0, 0, 0, 0);
    QRect field = workspace_feature_cpp::edit_field_rect(*combo);
    // Moves the field so that its centre meets the combo's. In a combo 200 wide the centre is x
    // 99; a field from 3 to 172 has its centre at 87, so it shifts by 12 and spans 15 to 184,
    // leaving the text centred on the whole combo.
    field.translate(combo->rect().center().x() - field.center().x(), 0);
    if (edit->geometry() != field) edit->setGeometry(field);
    if (edit->cursorPosition() != 0) edit->setCursorPosition(0);
    if (edit->hasSelectedText()) edit->deselect();
  }
  // Held as an int variant, the form in which it is stored below, so the comparison finds entries
  // that are already centred and leaves them alone.
  const QVariant centred = QVariant(int(Qt::AlignCenter));
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemData(i, Qt::TextAlignmentRole) != centred)
      combo->setItemData(i, centred, Qt::TextAlignmentRole);
  }
}

// ---- workspace of the last run and the user's choice

void WorkspaceFeature::_restore_snapshot() {
  CandleStore& store = d_.store;
  std::string mode = store.get_state("mode", "plan");
  // An unknown stored mode counts as a plan, the same as a missing one.
  if (mode != "plan" && mode != "single") mode = "plan";
  const std::vector<std::string> symbols = active_symbols();
  if (mode == "single") {
    std::string symbol = store.get_state("single_symbol", "");
    const std::string tf = store.get_state("single_tf", "M1");
    select_index(0);
    // Runs before the fallback is chosen: with nothing stored the symbol combo keeps its
    // selection, and the fallback goes out only in the signal.
    workspace_feature_cpp::put_symbol(d_.single_symbol_combo, symbol);
    if (symbol.empty())
      symbol = symbols.empty() ? std::string(config::DEFAULT_SYMBOLS.front()) : symbols.front();
    emit single_requested(QString::fromStdString(symbol), QString::fromStdString(tf.empty() ? "M1" : tf));
    return;
  }
  const std::optional<long long> last =
      workspace_feature_cpp::plan_id_of(Json(store.get_state("last_plan_id", "")));
  const std::vector<Json> plans = read_plans();
  if (plans.empty()) {
    const std::string symbol = symbols.empty() ? workspace_feature_cpp::kNoSymbolFallback : symbols.front();
    select_index(0);
    open_single(symbol, "M1");
    return;
  }
  // The last plan is taken only if it is still in the store. With plans 3 and 5 and a stored id of
  // 5, plan 5 reopens; with a stored id of 9, or none, plan 3 does as the first in the list.
  std::optional<long long> id;
  for (const Json& plan : plans) {
    if (last && workspace_feature_cpp::plan_id_of(plan.value("id", Json())) == last) id = last;
  }
  if (!id) id = workspace_feature_cpp::plan_id_of(plans.front().value("id", Json()));
  if (!id) return;
  const int index = index_of_plan(*id);
  // The selection is silent, so the request below is the only one; without the block the selection
  // could ask for the same plan a second time.
  select_index(index >= 1 ? index : 1);
  emit plan_requested(*id);
}

// Handles a changed combo index. Row 0, or an entry holding the single-chart marker, reopens the
// stored single symbol and timeframe; a numeric entry requests that plan. An index of -1, as from
// an emptied combo, has no data and requests nothing.
void WorkspaceFeature::_on_plan_changed(int index) {
  // Comes first because the sizes are read from the live splitters, and the request emitted below
  // may replace them. The active layout key is still that of the workspace being left.
  save_current_workspace_splitter_state();
  QComboBox* combo = d_.plan_combo;
  const QVariant data = combo && index >= 0 ? combo->itemData(index) : QVariant();
  if (index == 0 || data.toString() == QLatin1String(workspace_feature_cpp::kSingleData)) {
    CandleStore& store = d_.store;
    // Trimmed and upper-cased, so a stored " btcusd " opens as "BTCUSD".
    std::string symbol = to_upper(trim(store.get_state("single_symbol", "")));
    std::string tf = to_upper(trim(store.get_state("single_tf", "M1")));
    if (tf.empty()) tf = "M1";
    if (symbol.empty()) {
      const std::vector<std::string> symbols = active_symbols();
      symbol = symbols.empty() ? workspace_feature_cpp::kNoSymbolFallback : symbols.front();
    }
    open_single(symbol, tf);
    return;
  }
  bool ok = false;
  const long long id = data.toLongLong(&ok);
  if (!ok) return;
  emit plan_requested(id);
}

void WorkspaceFeature::_open_plan_manager() {
  // Saves and notes the plan's layout before the dialog runs: the dialog can edit or delete the
  // stored plans, after which the old layout code could no longer be read for comparison.
  save_current_workspace_splitter_state();
  const std::string mode = active_mode_.empty() ? "plan" : active_mode_;
  const std::optional<long long> active_id = active_plan_id_;
  std::string old_layout;
  bool had_active = false;
  for (const Json& plan : read_plans()) {
    if (active_id && workspace_feature_cpp::plan_id_of(plan.value("id", Json())) == active_id) {
      old_layout = to_text(plan.value("layout_code", Json("")));
      had_active = true;
    }
  }
  if (d_.dialogs) d_.dialogs->run_plan_manager();
  _reload_plan_combo();
  const std::vector<Json> plans = read_plans();

  // Decides whether the charts must be rebuilt. It stays true when the active plan is missing from
  // the list read after the dialog, and turns false when the plan is there with the same layout
  // code. Changing only the name therefore leaves the charts standing.
  bool reactivate = false;
  if (mode == "plan" && active_id) {
    reactivate = true;
    for (const Json& plan : plans) {
      if (workspace_feature_cpp::plan_id_of(plan.value("id", Json())) != active_id) continue;
      reactivate = !had_active || to_text(plan.value("layout_code", Json(""))) != old_layout;
    }
  }
  if (reactivate) {
    if (!plans.empty()) {
      const std::optional<long long> first =
          workspace_feature_cpp::plan_id_of(plans.front().value("id", Json()));
      select_index(1);
      if (first) emit plan_requested(*first);
    } else {
      const std::vector<std::string> symbols = active_symbols();
      select_index(0);
      open_single(symbols.empty() ? workspace_feature_cpp::kNoSymbolFallback : symbols.front(), "M1");
    }
    return;
  }
  if (mode == "single" || !active_id) {
    select_index(0);
    return;
  }
  // Nothing to rebuild: the reload has lost the selection, so the active plan's entry is selected
  // again without a request. Its row may have moved if plans were added or removed.
  const int index = index_of_plan(*active_id);
  select_index(index >= 1 ? index : 0);
}

// ---- reply plans

std::vector<Json> WorkspaceFeature::_load_reply_plans() const {
  return read_reply_plans(d_.store.get_kv(REPLY_PLANS_KEY, std::string("[]")).value_or("[]"));
}

// Reads the stored reply plans anew on each call, so a plan deleted in the dialog is no longer
// found right afterwards.
std::optional<Json> WorkspaceFeature::_find_reply_plan(const Json& plan_id) const {
  const std::optional<long long> wanted = workspace_feature_cpp::plan_id_of(plan_id);
  if (!wanted) return std::nullopt;
  for (const Json& plan : _load_reply_plans()) {
    if (workspace_feature_cpp::plan_id_of(plan.value("id", Json())) == wanted) return plan;
  }
  return std::nullopt;
}

// Keeps names of up to 20 characters whole. A name of 21 is cut to its first 17 plus three dots,
// which gives 20 again, so the label never shows more than the limit.
QString WorkspaceFeature::_format_reply_plan_label(const QString& name) {
  const QString text = name.trimmed();
  if (text.size() > REPLY_PLAN_LABEL_MAX_CHARS)
    return text.left(REPLY_PLAN_LABEL_KEPT_CHARS) + QStringLiteral("...");
  return text;
}

void WorkspaceFeature::_update_reply_plan_label() {
  QLabel* label = d_.reply_plan_label;
  if (!label) return;
  const std::optional<Json> plan =
      active_reply_plan_id_ ? _find_reply_plan(Json(*active_reply_plan_id_)) : std::nullopt;
  // No active reply plan, or an id no longer in the store: the old name and its tooltip are both
  // cleared.
  if (!plan) {
    label->clear();
    label->setToolTip(QString());
    return;
  }
  const QString name = QString::fromStdString(to_text(plan->value("name", Json("")))).trimmed();
  label->setText(_format_reply_plan_label(name));
  // The tooltip carries the full name, which the label may have shortened.
  label->setToolTip(name);
}

// Sets, stores and shows the choice together. A value that gives no id clears it, and the store
// then gets an empty text, which _restore_reply_plan_selection reads on the next start.
void WorkspaceFeature::_set_active_reply_plan(const Json& plan_id) {
  active_reply_plan_id_ = workspace_feature_cpp::plan_id_of(plan_id);
  (void)d_.store.set_state(
      "reply_plan_id", active_reply_plan_id_ ? std::to_string(*active_reply_plan_id_) : std::string());
  _update_reply_plan_label();
}

void WorkspaceFeature::_restore_reply_plan_selection() {
  active_reply_plan_id_.reset();
  active_reply_plan_id_ =
      workspace_feature_cpp::plan_id_of(Json(d_.store.get_state("reply_plan_id", "")));
  _update_reply_plan_label();
}

void WorkspaceFeature::_open_reply_plan_manager() {
  ReplyPlanDialogResult result;
  const std::string mode = d_.theme ? d_.theme->mode() : std::string();
  const std::string theme = mode.empty() ? "dark" : mode;
  if (d_.dialogs) result = d_.dialogs->run_reply_plan_manager(active_reply_plan_id_, theme);
  // The dialog may have deleted the active plan, whatever it answered.
  if (active_reply_plan_id_ && !_find_reply_plan(Json(*active_reply_plan_id_)))
    _set_active_reply_plan(Json());
  // Runs after the check for a deleted plan, so a newly accepted choice has the last word over
  // that clearing.
  if (result.accepted && result.selected_plan_id) _set_active_reply_plan(Json(*result.selected_plan_id));
}

// ---- shortcut buttons

void WorkspaceFeature::_open_money_management_setting_dialog() {
  // The dialog is the dialogs family's, other code: a failure of it gets the box.
  const Result<bool> ran = capture("WorkspaceFeature._open_money_management_setting_dialog", [&] {
    if (d_.dialogs) d_.dialogs->run_money_management_dialog();
    return true;
  });
  if (!ran.ok) {
    QMessageBox::critical(
        d_.dialog_parent, QStringLiteral("Money Management"),
        QStringLiteral("Failed to open Money Management dialog.\n\n") + QString::fromStdString(ran.error));
  }
}

// Shown without blocking, so the dialog may already be open: the list is refreshed and placed
// first, then raised and activated to bring it out from behind other windows.
void WorkspaceFeature::_open_symbol_list_dialog() {
  QDialog* dialog = d_.dialogs ? d_.dialogs->symbol_list_dialog() : nullptr;
  if (!dialog) return;
  d_.dialogs->refresh_symbol_list_dialog();
  d_.dialogs->center_dialog(dialog);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

// ---- chart sizes per layout

std::string WorkspaceFeature::layout_key() const {
  return workspace_layout_key(active_mode_, active_plan_id_);
}

// Collected afresh on each call, since a switch replaces the container and panels may still be
// arriving. The container is held weakly, so after its destruction the list is simply empty.
std::vector<QSplitter*> WorkspaceFeature::splitters() const {
  std::vector<QSplitter*> out;
  if (QWidget* container = container_.data()) workspace_feature_cpp::collect_splitters(container, out);
  return out;
}

Json WorkspaceFeature::current_splitter_state() const {
  std::vector<WorkspaceSplitterReading> readings;
  for (QSplitter* splitter : splitters()) readings.push_back(workspace_feature_cpp::reading_of(*splitter));
  return workspace_splitter_state(readings);
}

// Writes the sizes of the splitters on screen under the given key, else the active layout key,
// else the one made from mode and plan. Other layouts' entries in the stored object are kept: it
// is read, one key is replaced, and the whole is written back.
void WorkspaceFeature::save_current_workspace_splitter_state(const std::string& key_in) {
  // This save covers a delayed one still waiting, so the timer must not fire again later, when
  // another workspace may be up.
  save_timer_->stop();
  // While sizes are being set by code, the splitters can be half done; saving then would store a
  // mixture.
  if (restoring_sizes_) return;
  std::string key = trim(key_in);
  if (key.empty()) key = trim(active_layout_key_);
  if (key.empty()) key = layout_key();
  if (key.empty()) return;
  const Json state = current_splitter_state();
  // An empty or not yet filled container gives no items; returning here keeps the sizes stored
  // earlier from being overwritten with nothing.
  if (state.at("items").empty()) return;
  Json layouts = parse_splitter_layouts(d_.store.get_state(STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS));
  layouts[key] = state;
  (void)d_.store.set_state(STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS, dump_splitter_layouts(layouts));
}

bool WorkspaceFeature::splitter_save_pending() const {
  return save_timer_->isActive();
}

void WorkspaceFeature::schedule_splitter_save() {
  if (restoring_sizes_) return;
  save_timer_->start();
}

// Can be called as often as needed. Splitters hooked before are skipped by their property, and
// those that have gained a chart panel since the last pass are picked up.
void WorkspaceFeature::hook_splitter_persistence() {
  for (QSplitter* splitter : splitters()) {
    if (splitter->property(workspace_feature_cpp::kSplitterHookedProperty).toBool()) continue;
    connect(splitter, &QSplitter::splitterMoved, this, [this](int, int) { schedule_splitter_save(); });
    splitter->setProperty(workspace_feature_cpp::kSplitterHookedProperty, true);
  }
}

// Applies the sizes stored for the key and tells whether any splitter was set. Returns false
// without touching a splitter when there is no key, or no object stored under it.
bool WorkspaceFeature::_restore_workspace_splitter_state(const std::string& key_in) {
  std::string key = trim(key_in);
  if (key.empty()) key = trim(active_layout_key_);
  if (key.empty()) key = layout_key();
  if (key.empty()) return false;
  const Json layouts = parse_splitter_layouts(d_.store.get_state(STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS));
  const auto it = layouts.find(key);
  if (it == layouts.end() || !it->is_object()) return false;
  const std::vector<QSplitter*> found = splitters();
  std::vector<WorkspaceSplitterReading> readings;
  for (QSplitter* splitter : found) readings.push_back(workspace_feature_cpp::reading_of(*splitter));
  // One optional entry per reading, lined up with the splitters found above; an entry without a
  // value leaves that splitter as it is. Both loops must therefore use the same list, not a second
  // collection.
  const auto sizes = workspace_splitter_sizes_to_restore(*it, readings);
  bool any = false;
  restoring_sizes_ = true;
  for (std::size_t i = 0; i < found.size() && i < sizes.size(); ++i) {
    if (!sizes[i]) continue;
    found[i]->setSizes(QList<int>(sizes[i]->begin(), sizes[i]->end()));
    any = true;
  }
  restoring_sizes_ = false;
  if (any) emit layout_sizes_changed();
  return any;
}

// Call it once the container is set, since the splitters are looked up in it. The active key is
// changed at once, so later saves go to the new layout.
void WorkspaceFeature::schedule_workspace_splitter_restore(const std::string& mode, std::optional<qint64> plan_id) {
  const std::string key = workspace_layout_key(mode, plan_id);
  active_layout_key_ = key;
  hook_splitter_persistence();
  update_layout_reset();
  // One pass runs on the next event-loop turn and another 160 ms later. Panels can be built one
  // per turn, and a splitter counts only once it holds one, so the later pass finds splitters the
  // first could not.
  for (const int delay : {0, 160}) {
    QTimer::singleShot(delay, this, [this, key] {
      // The key is captured by value: if plan 2 is opened within 160 ms of plan 1, plan 1's late
      // pass sees a different key and leaves plan 2's sizes alone.
      if (active_layout_key_ != key) return;  // a newer activation took over
      hook_splitter_persistence();
      (void)_restore_workspace_splitter_state(key);
      update_layout_reset();
    });
  }
}

void WorkspaceFeature::update_layout_reset() {
  emit layout_reset_available(!splitters().empty());
}

// Shares each splitter's length evenly among its panes and drops the stored entry, so a later
// restore under this key finds nothing unless sizes have been saved again.
void WorkspaceFeature::_reset_current_workspace_splitter_state() {
  std::string key = trim(active_layout_key_);
  if (key.empty()) key = layout_key();
  const std::vector<QSplitter*> found = splitters();
  if (found.empty()) {
    emit status_message(QStringLiteral("No chart layout sizes to reset."), 4000);
    return;
  }
  restoring_sizes_ = true;
  for (QSplitter* splitter : found) {
    if (splitter->count() < 2) continue;
    // The length is at least the pane count, so no pane is given 0: 3 panes in a width of 1000 get
    // 333 each, and in a width of 0 still 1 each. Equal values matter more than their sum, as the
    // splitter spreads the space in proportion.
    const int total =
        std::max(splitter->count(),
                 splitter->orientation() == Qt::Horizontal ? splitter->width() : splitter->height());
    splitter->setSizes(QList<int>(splitter->count(), total / splitter->count()));
  }
  restoring_sizes_ = false;
  if (!key.empty()) {
    Json layouts = parse_splitter_layouts(d_.store.get_state(STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS));
    if (layouts.contains(key)) {
      layouts.erase(key);
      (void)d_.store.set_state(STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS, dump_splitter_layouts(layouts));
    }
  }
  emit layout_sizes_changed();
  emit status_message(QStringLiteral("Current plan chart sizes reset."), 5000);
}

// ---- loading overlay

QWidget* WorkspaceFeature::ensure_overlay() {
  if (overlay_) return overlay_;
  QWidget* parent = overlay_parent_.data();
  if (!parent) return nullptr;
  auto* overlay = new QWidget(parent);
  overlay->setObjectName(QStringLiteral("kelmPlanLoadingOverlay"));
  overlay->setAttribute(Qt::WA_StyledBackground, true);
  overlay->setStyleSheet(QStringLiteral("#kelmPlanLoadingOverlay { background: rgba(0, 0, 0, 150); }"));
  auto* layout = new QVBoxLayout(overlay);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(QString::fromUtf8(WORKSPACE_LOADING_MESSAGE), overlay);
  label->setObjectName(QStringLiteral("kelmPlanLoadingLabel"));
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(
      QStringLiteral("#kelmPlanLoadingLabel { color: #ffffff; background: rgba(8, 12, 16, 190); "
                     "border: 1px solid rgba(255, 255, 255, 90); border-radius: 14px; padding: 12px 22px; "
                     "font-size: 18px; font-weight: 700; }"));
  layout->addWidget(label, 0, Qt::AlignCenter);
  // Without an explicit hide, a child made before its parent is shown would appear along with it.
  overlay->hide();
  overlay_ = overlay;
  overlay_label_ = label;
  return overlay;
}

QWidget* WorkspaceFeature::loading_overlay() const {
  return overlay_;
}

QLabel* WorkspaceFeature::loading_label() const {
  return overlay_label_;
}

// Adds the owner, or replaces the text of one already listed without moving its place. A blank
// owner becomes "general". The owner is recorded even when there is no overlay to show, so its
// hide_loading still matches.
void WorkspaceFeature::show_loading(const std::string& owner, const std::string& message) {
  const std::string key = trim(owner).empty() ? "general" : trim(owner);
  const std::string text = message.empty() ? "Loading ..." : message;
  const auto it = std::find_if(loading_owners_.begin(), loading_owners_.end(),
                               [&](const auto& entry) { return entry.first == key; });
  if (it != loading_owners_.end()) {
    it->second = text;
  } else {
    loading_owners_.emplace_back(key, text);
  }
  QWidget* overlay = ensure_overlay();
  if (!overlay) return;
  overlay_label_->setText(QString::fromStdString(text));
  // The overlay is in no layout, so it takes its parent's present size at each showing; raising it
  // puts it above siblings created later.
  overlay->setGeometry(overlay->parentWidget()->rect());
  overlay->raise();
  overlay->show();
  // Painted before the caller's synchronous work begins.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Releases one owner; the overlay goes only with the last. If "a" and then "b" are held, hiding
// "a" leaves the overlay up with b's text, and hiding "b" removes it. An owner that is not listed
// changes nothing in the list.
void WorkspaceFeature::hide_loading(const std::string& owner) {
  const std::string key = trim(owner).empty() ? "general" : trim(owner);
  std::erase_if(loading_owners_, [&](const auto& entry) { return entry.first == key; });
  if (!overlay_) return;
  if (loading_owners_.empty()) {
    overlay_->hide();
    return;
  }
  const std::string& text = loading_owners_.back().second;
  overlay_label_->setText(QString::fromStdString(text.empty() ? "Loading ..." : text));
}

}  // namespace vantrel
