/*
 * Builds the Trade History dock and ties its range bar, table and preferences to the parts that
 * fetch, draw and overlay the rows. install() writes the start-up range to the store and creates
 * those parts, and it has to run before the first opening, since the build reads that range back.
 * Opening the dock asks for a redraw of the held rows and forces a fetch; the feature's
 * rows_changed signal leads to the next redraw. The range lives in the combo and the two date
 * edits, and is saved under a prefix for the account. Handlers tolerate missing widgets and parts,
 * because either may not exist yet.
 */
#include "ui/history/trade_history_dock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDockWidget>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "application/trading_runtime/broker_time_context.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "theming/widget_style.h"
#include "trading/account_selection.h"
#include "ui/common/command_table.h"
#include "ui/common/guarded_connect.h"
#include "ui/history/trade_history_cells.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_overlays.h"
#include "ui/history/trade_history_redraw.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/history/trade_history_table_model.h"
#include "ui/journal/journal_feature.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trade_tables/trade_dock_frame.h"
#include "ui/trade_tables/trade_table_columns.h"
#include "ui/widgets/dock_widgets.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace trade_history_dock_cpp {

constexpr const char* HINT_TEXT =
    "Tip: click a header to add/toggle sorting. Ctrl+click removes that column from sorting. Click the "
    "Partials count to expand close details.";
constexpr const char* SAVE_TOOLTIP = "Save the selected trades and journals; safely move available videos";
constexpr const char* RR_TOOLTIP = "How many candles wide the history RR overlay should be.";
constexpr const char* DOCK_HOOKED_PROPERTY = "tradeHistoryDockHooked";
// Days added to today for the end date that start-up saves: a start on 10 March saves 10 March to
// 12 March.
constexpr int STARTUP_RANGE_DAYS = 2;

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// The item's data is the key, with its visible text standing in when the data is missing or empty.
// An index of -1 (nothing selected) gives an empty string, so each caller picks its own fallback.
std::string data_key(const QComboBox& combo, int index) {
  const QVariant data = combo.itemData(index);
  const QString text = data.isValid() && !data.toString().isEmpty() ? data.toString() : combo.itemText(index);
  return to_lower(trim(text.toStdString()));
}

// One step of a larger operation: a failure is logged and the rest runs.
template <class F>
bool history_step(const char* name, F&& step) {
  // The result is true when the step ran to its end. The commit of typed dates relies on this: on
  // false it saves the preference itself.
  return capture(std::string("TradeHistoryDock.") + name, std::forward<F>(step));
}

// The dock's colours of a theme.
// `edge` outlines the controls whose fill is the dock's own (the check box's
// box, the spin box): the frame border is too faint for them on white.
struct HistoryColours {
  // Kept as strings because they are pasted into style sheets; `outline` is the exception, going
  // to the table's own painting through set_selection_outline_color().
  QString border, text, secondary, grid, header, accent, outline, edge;
};

HistoryColours colours_for(bool light) {
  // In the light theme `edge` has an alpha of 128 against 46 for `border`. In the dark theme both
  // are the same colour at 140, so there the distinction has no visible effect.
  if (light)
    return {"rgba(0,0,0,46)", "#111111", "#555555", "rgba(0,0,0,18)",
            "rgba(0,0,0,8)",  "#2563EB", "#9CA3AF", "rgba(0,0,0,128)"};
  return {"rgba(255,213,74,140)", "#f3f3f3", "#cfcfcf", "rgba(255,213,74,35)",
          "rgba(255,255,255,8)",  "#FFD54A", "#FFD54A", "rgba(255,213,74,140)"};
}

// Selected, focused and hovered cells get a transparent background because the selection is shown
// by an outline around the row instead. The text and grid colours are used more than once; arg()
// with several arguments replaces every copy of a marker in one pass.
QString table_sheet(const HistoryColours& c) {
  return QStringLiteral(
             "QTableView{border:0px;background:transparent;outline:0;color:%1;selection-background-color:"
             "transparent;}QTableView::item{padding:4px 6px;border-bottom:1px solid %2;}"
             "QTableView::item:selected,QTableView::item:focus,QTableView::item:hover{background:"
             "transparent;}QHeaderView{background:transparent;}QTableCornerButton::section{background:"
             "transparent;border:0px;}QHeaderView::section{background:%3;color:%1;border:0px;padding:4px 6px;"
             "border-bottom:1px solid %2;}")
      .arg(c.text, c.grid, c.header);
}

// The rules select by object name, so they apply just as long as that name matches the one given
// in _build_trade_history_dock(). The same holds for the spin box, the frame and the RR label.
QString check_sheet(const HistoryColours& c) {
  return QStringLiteral(
             "QCheckBox#tradeHistoryShowOnChartCheck{color:%1;font-weight:600;padding-left:4px;}"
             "QCheckBox#tradeHistoryShowOnChartCheck::indicator{width:16px;height:16px;border-radius:4px;"
             "border:1px solid %2;background:transparent;}"
             "QCheckBox#tradeHistoryShowOnChartCheck::indicator:checked{background:%3;border:1px solid %3;}")
      .arg(c.text, c.edge, c.accent);
}

// Here %3 is the faint frame border, used for the line beside the arrows, and %4 is the stronger
// edge around the whole box. The order of the arguments below has to follow these numbers.
QString spin_sheet(const HistoryColours& c) {
  return QStringLiteral(
             "QSpinBox#tradeHistoryRrCandlesSpin{color:%1;background:%2;border:1px solid %4;"
             "border-radius:6px;padding:2px 6px;}QSpinBox#tradeHistoryRrCandlesSpin::up-button,"
             "QSpinBox#tradeHistoryRrCandlesSpin::down-button{width:16px;border:0px;"
             "border-left:1px solid %3;background:transparent;}")
      .arg(c.text, c.header, c.border, c.edge);
}

QDateEdit* make_date_edit(QWidget* parent) {
  auto* edit = new QDateEdit(parent);
  edit->setCalendarPopup(true);
  edit->setDisplayFormat(QString::fromLatin1(TRADE_HISTORY_DATE_FORMAT));
  return edit;
}

void configure_table(RowOutlineTableView* table) {
  configure_trade_table(table, 24);
  // A view does not take ownership of its delegate, so the table is made its parent and deletes
  // it.
  table->setItemDelegate(new NoNativeSelectionItemDelegate(table));
}

// The journal's completion and the trade's video file, as the journal and video columns sort.
class JournalSortSources final : public TradeHistorySortSources {
 public:
  // Keeps a reference, not a copy, so the journal has to outlive this object.
  explicit JournalSortSources(JournalFeature& journal) : journal_(journal) {}
  int journal_state(const Json& row) const override {
    // Ranks the completion for sorting: complete is 2, partial is 1 and any other state is 0, so
    // an ascending order runs from unfinished to complete.
    const std::string state =
        journal_._trade_journal_completion_state(journal_._trade_journal_key_for_row(row));
    return state == "complete" ? 2 : state == "partial" ? 1 : 0;
  }
  bool video_exists(const Json& row) const override {
    // Looks at the disk on every call. An empty path, a missing file and a directory all count as
    // no video.
    const QString path = journal_._trade_video_path_for_row(row);
    return !path.isEmpty() && QFileInfo(path).isFile();
  }

 private:
  JournalFeature& journal_;
};

}  // namespace trade_history_dock_cpp

using namespace trade_history_dock_cpp;

// The timer gathers quick changes of the RR width into one. Its interval of 0 is a placeholder:
// _on_trade_history_rr_candles_input_changed() passes the real delay to start(), which replaces
// it.
TradeHistoryDock::TradeHistoryDock(TradeHistoryFeature& feature) : feature_(feature) {
  rr_timer_ = new QTimer(&alive_);
  rr_timer_->setSingleShot(true);
  rr_timer_->setInterval(0);
  guarded_connect(rr_timer_, &QTimer::timeout, &alive_,
                  "TradeHistoryDock._apply_trade_history_rr_candles_from_ui",
                  [this] { _apply_trade_history_rr_candles_from_ui(); });
}

// The columns family's signals end with `alive_`.
TradeHistoryDock::~TradeHistoryDock() = default;

// Asked of the frame on each call and not kept, so it is null as long as there is no frame.
// Callers have to check the result.
TradeColumns* TradeHistoryDock::columns() const {
  const TradeDockFrame* frame = feature_.frame();
  return frame ? frame->columns() : nullptr;
}

// Without a frame the answer is false, so the dock takes the dark colours.
bool TradeHistoryDock::light() const {
  const TradeDockFrame* frame = feature_.frame();
  return frame && frame->theme_mode() == "light";
}

void TradeHistoryDock::install() {
  // Runs first so that the store holds the start-up range before the dock can be built and read
  // it. As a guarded step, its failure does not stop the parts below from being created.
  history_step("_apply_trade_history_startup_pref", [this] { _apply_trade_history_startup_pref(); });
  fetch_ = std::make_unique<TradeHistoryRefresh>(feature_, *this);
  redraw_ = std::make_unique<TradeHistoryRedraw>(feature_, *this);
  overlays_ = std::make_unique<TradeHistoryOverlays>(feature_, *this);
  // Needed for a dock that was built before its parts existed: its Save button and chart check box
  // were disabled then and are enabled here.
  apply_part_availability();
  // The feature holds the rows: a new list is redrawn.
  QObject::connect(&feature_, &TradeHistoryFeature::rows_changed, &alive_, [this] { refresh_window(true); });
}

// Called at the end of both install() and the build, so the controls end up right whichever runs
// first. Before the build the widgets are null and are skipped.
void TradeHistoryDock::apply_part_availability() {
  const QString not_yet = QString::fromLatin1(NOT_AVAILABLE_YET_TIP);
  if (save_btn_) {
    const bool available = fetch_ != nullptr;
    save_btn_->setEnabled(available);
    save_btn_->setToolTip(available ? QString::fromLatin1(SAVE_TOOLTIP) : not_yet);
  }
  if (show_on_chart_) {
    const bool available = overlays_ != nullptr;
    show_on_chart_->setEnabled(available);
    show_on_chart_->setToolTip(available ? QString() : not_yet);
  }
}

// ---- widgets

QDockWidget* TradeHistoryDock::dock() const {
  return dock_.data();
}
RowOutlineTableView* TradeHistoryDock::table() const {
  return table_.data();
}
TradeHistoryTableModel* TradeHistoryDock::table_model() const {
  return model_.data();
}
QComboBox* TradeHistoryDock::range_combo() const {
  return range_combo_.data();
}
QDateEdit* TradeHistoryDock::from_edit() const {
  return from_edit_.data();
}
QDateEdit* TradeHistoryDock::to_edit() const {
  return to_edit_.data();
}
QPushButton* TradeHistoryDock::refresh_button() const {
  return refresh_btn_.data();
}
QPushButton* TradeHistoryDock::save_button() const {
  return save_btn_.data();
}
QLabel* TradeHistoryDock::status_label() const {
  return status_.data();
}
QCheckBox* TradeHistoryDock::show_on_chart_check() const {
  return show_on_chart_.data();
}
QSpinBox* TradeHistoryDock::rr_candles_spin() const {
  return rr_spin_.data();
}
QToolButton* TradeHistoryDock::columns_button() const {
  return columns_btn_.data();
}
QLabel* TradeHistoryDock::hint_label() const {
  return hint_.data();
}

// ---- the dock

QDockWidget* TradeHistoryDock::_build_trade_history_dock() {
  // A second call returns the dock that is already there, so callers may ask for it without
  // checking.
  if (dock_) return dock_;
  const TradeHistoryFeature::Dependencies& d = feature_.dependencies();
  auto* dock = new QDockWidget(QStringLiteral("Trade History"), d.parent);
  dock->setObjectName(QStringLiteral("tradeHistoryDock"));
  if (d.placement.register_dock) d.placement.register_dock(dock);

  auto* content = new QWidget(dock);
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(10, 10, 10, 10);
  outer->setSpacing(0);
  auto* frame = new QFrame(content);
  frame->setObjectName(QStringLiteral("tradeHistoryFrame"));
  frame->setFrameShape(QFrame::NoFrame);
  outer->addWidget(frame);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(6);

  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(8);
  bar->addWidget(new QLabel(QStringLiteral("Range"), frame));
  auto* combo = new QComboBox(frame);
  combo->setObjectName(QStringLiteral("tradeHistoryRangeCombo"));
  for (const TradeHistoryPreset& preset : trade_history_presets())
    combo->addItem(QString::fromLatin1(preset.label), QString::fromLatin1(preset.key));
  bar->addWidget(combo);
  bar->addWidget(new QLabel(QStringLiteral("From"), frame));
  QDateEdit* from = make_date_edit(frame);
  bar->addWidget(from);
  bar->addWidget(new QLabel(QStringLiteral("To"), frame));
  QDateEdit* to = make_date_edit(frame);
  bar->addWidget(to);
  auto* refresh = new QPushButton(QStringLiteral("Refresh"), frame);
  refresh->setCursor(Qt::PointingHandCursor);
  bar->addWidget(refresh);
  auto* save = new QPushButton(QStringLiteral("Save History..."), frame);
  save->setCursor(Qt::PointingHandCursor);
  bar->addWidget(save);
  bar->addSpacing(20);
  auto* status = new QLabel(frame);
  status->setObjectName(QStringLiteral("tradeHistoryStatus"));
  status->setWordWrap(true);
  // The status takes the bar's spare room; neither it nor the hint widens the dock.
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(status, 1);
  auto* check = new QCheckBox(QStringLiteral("Show history on chart"), frame);
  check->setObjectName(QStringLiteral("tradeHistoryShowOnChartCheck"));
  check->setChecked(false);
  bar->addWidget(check);
  auto* rr_label = new QLabel(QStringLiteral("RR Candles"), frame);
  rr_label->setObjectName(QStringLiteral("tradeHistoryRrCandlesLabel"));
  bar->addWidget(rr_label);
  auto* spin = new TypedSpinBox(frame);
  spin->setObjectName(QStringLiteral("tradeHistoryRrCandlesSpin"));
  spin->setRange(1, TRADE_HISTORY_RR_CANDLES_MAX);
  spin->setFixedWidth(72);
  // Typing reports the value when it is finished, not after each digit: entering 12 does not first
  // apply a width of 1.
  spin->setKeyboardTracking(false);
  spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  spin->setToolTip(QString::fromLatin1(RR_TOOLTIP));
  // Set before valueChanged is connected, so filling in the current width does not start the
  // timer.
  spin->setValue(std::max(1, rr_candles_));
  bar->addWidget(spin);
  bar->addStretch(1);
  layout->addLayout(bar);

  TradeColumns* columns = this->columns();
  // Without the columns family the table still gets a full set of definitions, with the journal's
  // state deciding the first argument. The header then keeps these plain labels, since
  // _update_trade_history_header_labels() returns early.
  const std::vector<TradeTableColumn> defs =
      columns ? columns->_trade_history_column_defs()
              : trade_history_column_defs(feature_.journal() && feature_.journal()->_journal_feature_enabled(), false);
  auto* table = new RowOutlineTableView(frame);
  table->setObjectName(QStringLiteral("tradeHistoryTable"));
  auto* model = new TradeHistoryTableModel(table);
  std::vector<QString> labels;
  for (const TradeTableColumn& column : defs) labels.push_back(q(column.label));
  model->set_columns(defs, std::move(labels));
  table->setModel(model);
  configure_table(table);
  layout->addWidget(table, 1);
  // The button, its chooser and the header's drags are the columns family's;
  // the header's sort marks, the rebuild after the chooser and the rows'
  // heights are this dock's.
  QToolButton* button = columns ? columns->attach_table("trade_history", table) : nullptr;
  if (columns) {
    QObject::connect(columns, &TradeColumns::trade_history_header_labels_wanted, &alive_,
                     [this] { _update_trade_history_header_labels(); });
    QObject::connect(columns, &TradeColumns::trade_history_rebuild_wanted, &alive_,
                     [this] { refresh_window(false); });
    QObject::connect(columns, &TradeColumns::trade_history_row_heights_wanted, &alive_,
                     [this] { set_row_heights(); });
  }
  // The button lies over the table, which would otherwise be able to cover it.
  if (button) button->raise();
  // The table and its header place the button.
  if (TradeDockFrame* watch = feature_.frame()) {
    watch->watch_widget(table);
    watch->watch_widget(table->horizontalHeader());
  }

  auto* hint = new QLabel(QString::fromLatin1(HINT_TEXT), frame);
  hint->setObjectName(QStringLiteral("tradeHistoryHint"));
  hint->setWordWrap(true);
  hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layout->addWidget(hint);
  dock->setWidget(content);
  dock->setMinimumSize(420, 210);
  dock->resize(1380, 330);

  // The members are set before the signals are connected and the range is restored. The handlers
  // and _trade_history_apply_saved_pref() reach the widgets through these members and return early
  // when one is null.
  dock_ = dock;
  table_ = table;
  model_ = model;
  range_combo_ = combo;
  from_edit_ = from;
  to_edit_ = to;
  refresh_btn_ = refresh;
  save_btn_ = save;
  status_ = status;
  show_on_chart_ = check;
  rr_label_ = rr_label;
  rr_spin_ = spin;
  columns_btn_ = button;
  hint_ = hint;

  // Connected before the saved range is filled in below. That raises none of these handlers,
  // because select_preset_item(), set_edit_date() and the spin box restore all block signals while
  // they write.
  guarded_connect(combo, &QComboBox::currentIndexChanged, &alive_,
                  "TradeHistoryDock._on_trade_history_range_changed",
                  [this] { _on_trade_history_range_changed(); });
  for (QDateEdit* edit : {from, to})
    guarded_connect(edit, &QDateEdit::dateChanged, &alive_,
                    "TradeHistoryDock._on_trade_history_datetime_edited",
                    [this] { _on_trade_history_datetime_edited(); });
  guarded_connect(refresh, &QPushButton::clicked, &alive_,
                  "TradeHistoryDock._on_trade_history_refresh_clicked",
                  [this] { _on_trade_history_refresh_clicked(); });
  guarded_connect(save, &QPushButton::clicked, &alive_, "TradeHistoryDock._on_save_trade_history_clicked",
                  [this] {
                    // Until install() has made the fetch part there is nothing to save with, and
                    // the click is ignored.
                    if (fetch_) fetch_->_on_save_trade_history_clicked();
                  });
  guarded_connect(check, &QCheckBox::toggled, &alive_,
                  "TradeHistoryDock._on_trade_history_show_on_chart_toggled", [this](bool shown) {
                    if (overlays_) overlays_->_on_trade_history_show_on_chart_toggled(shown);
                  });
  guarded_connect(spin, &QSpinBox::valueChanged, &alive_,
                  "TradeHistoryDock._on_trade_history_rr_candles_input_changed",
                  [this] { _on_trade_history_rr_candles_input_changed(); });
  guarded_connect(table->horizontalHeader(), &QHeaderView::sectionClicked, &alive_,
                  "TradeHistoryDock._on_trade_history_header_clicked",
                  [this](int section) { _on_trade_history_header_clicked(section); });
  guarded_connect(table, &QAbstractItemView::clicked, &alive_,
                  "TradeHistoryDock._on_trade_history_table_cell_clicked", [this](const QModelIndex& index) {
                    _on_trade_history_table_cell_clicked(index.row(), index.column());
                  });
  if (!dock->property(DOCK_HOOKED_PROPERTY).toBool()) {
    dock->setProperty(DOCK_HOOKED_PROPERTY, true);
    guarded_connect(dock, &QDockWidget::visibilityChanged, &alive_,
                    "TradeHistoryDock._on_trade_history_dock_visibility_changed",
                    [this](bool visible) { _on_trade_history_dock_visibility_changed(visible); });
    // The signal's own flag tells whether the dock floats, not whether it can be seen, so the
    // handler is given isVisible() instead.
    guarded_connect(dock, &QDockWidget::topLevelChanged, &alive_,
                    "TradeHistoryDock._on_trade_history_dock_visibility_changed", [this] {
                      if (dock_) _on_trade_history_dock_visibility_changed(dock_->isVisible());
                    });
  }
  apply_part_availability();

  // Neither path fetches here, as _open_trade_history_window() forces a fetch after the build. If
  // the saved preference could not be applied, the range falls back to today without being saved,
  // which leaves the stored one untouched.
  bool applied = false;
  history_step("_trade_history_apply_saved_pref", [&] { applied = _trade_history_apply_saved_pref(false); });
  if (!applied) _trade_history_set_preset("today", false, false);
  _update_trade_history_header_labels();
  if (columns) columns->_refresh_trade_history_layout();
  return dock;
}

// The first opening builds, places and themes the dock, in that order; later ones just show it.
// Each opening then asks for a redraw of the rows already held and forces a fetch, even when there
// are rows.
void TradeHistoryDock::_open_trade_history_window() {
  if (!dock_) {
    QDockWidget* dock = _build_trade_history_dock();
    if (const auto& place = feature_.dependencies().placement.place_first_open) place(dock);
    _apply_trade_history_theme();
  }
  window_opened_ = true;
  if (const auto& show = feature_.dependencies().placement.show_dock) show(dock_);
  refresh_window(true);
  start_forced_fetch();
}

// Coming back into view asks for a redraw, but fetches only when there are no rows or the last
// fetch left an error. Showing a dock that holds 40 rows and no error therefore costs no request.
// The signal's flag is checked against the dock's real state, and hiding does nothing.
void TradeHistoryDock::_on_trade_history_dock_visibility_changed(bool visible) {
  if (!visible || !dock_ || !dock_->isVisible()) return;
  window_opened_ = true;
  refresh_window(false);
  // The running fetch will bring the rows, so a second one would be wasted.
  if (fetch_inflight()) return;
  if (!feature_.rows().empty() && feature_.last_error().empty()) return;
  // Waits for the event loop because this handler can run inside show_dock, before
  // _open_trade_history_window() reaches its own fetch. In that case the open starts the fetch
  // first, the timer then finds it running, and one request is made instead of two.
  QTimer::singleShot(0, &alive_, [this] {
    // A fetch the open started meanwhile answers this one.
    if (!fetch_inflight()) start_forced_fetch();
  });
}

// The redraw reads the rows a peer sent and the journal; a failure is logged.
void TradeHistoryDock::refresh_window(bool allow_defer) {
  // Before install() there is no redraw part and the call does nothing, so the build and the theme
  // can ask for a redraw without checking.
  if (redraw_)
    history_step("_refresh_trade_history_window",
                 [&] { redraw_->_refresh_trade_history_window(allow_defer); });
}

// The one way from this dock into the fetch part for rows. A failure is captured and goes no
// further, so a click or timer that asked for rows carries on. `source` passes through unchanged;
// the Refresh button gives "manual" and start_forced_fetch() leaves the default.
void TradeHistoryDock::refresh_rows(bool force, const std::string& source) {
  if (fetch_)
    (void)capture("TradeHistoryDock._trade_history_refresh",
                  [&] { fetch_->_trade_history_refresh(force, source); });
}

void TradeHistoryDock::start_forced_fetch() {
  refresh_rows(true);
}

// False before install() as well, when no fetch can be running.
bool TradeHistoryDock::fetch_inflight() const {
  return fetch_ && fetch_->inflight();
}

bool TradeHistoryDock::overlays_shown() const {
  return overlays_ && overlays_->enabled();
}

void TradeHistoryDock::refresh_overlays() {
  if (overlays_) overlays_->_refresh_trade_history_chart_overlays();
}

// ---- header and cells

void TradeHistoryDock::_update_trade_history_header_labels() {
  // Gives the model the displayed columns with their sort marks. The marks come from the effective
  // sort specs, the same ones that order the rows, so the header and the order agree. `labels`
  // gets one entry per displayed column, in the same order, and the two have to stay in step.
  TradeColumns* columns = this->columns();
  if (!table_ || !model_ || !columns) return;
  const std::vector<TradeTableColumn> shown = columns->_trade_history_displayed_column_defs();
  const TradeHistorySortSpecs effective = _trade_history_effective_sort_specs();
  std::vector<QString> labels;
  for (const TradeTableColumn& column : shown)
    labels.push_back(q(trade_history_header_label(column.label, column.key, effective)));
  // A different number of columns makes the current widths useless, so the table is marked as not
  // yet sized: going from 12 columns to 11 clears the mark. The comparison has to come before
  // set_columns(), after which the two counts would be equal.
  if (model_->columnCount() != static_cast<int>(labels.size()))
    table_->setProperty(trade_history_table_config(false, false).widths_initialized_property.c_str(), false);
  model_->set_columns(shown, std::move(labels));
  columns->_apply_trade_history_column_visibility();
  columns->_position_trade_history_columns_button();
}

// The header reports the logical section, which indexes the displayed definitions because the
// model was given its columns from that same list. A section outside the list is ignored.
void TradeHistoryDock::_on_trade_history_header_clicked(int section) {
  TradeColumns* columns = this->columns();
  if (!columns) return;
  const std::vector<TradeTableColumn> shown = columns->_trade_history_displayed_column_defs();
  if (section < 0 || section >= static_cast<int>(shown.size())) return;
  // The click signal carries no modifier keys, so they are read from the application.
  const bool ctrl = QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
  sort_specs_ = trade_history_header_click(std::move(sort_specs_), shown[section].key, ctrl);
  // The labels are updated first, so the new sort marks are in the header before the rows are
  // redrawn in the new order.
  _update_trade_history_header_labels();
  refresh_window(true);
}

// Clicking any row selects its trade, but partial rows go no further than that and the overlays.
// The outline moves just for a trade's own row, and a click on that row's partial count opens or
// closes the list of closes.
void TradeHistoryDock::_on_trade_history_table_cell_clicked(int row, int column) {
  if (!table_ || !model_) return;
  const TradeHistoryTableModel::Line* line = model_->line(row);
  if (!line) return;
  // Index 0 is the trade itself; its partial closes count from 1.
  const bool trade_row = line->partial_index == 0;
  const long long trade_id = line->trade_id;
  selected_trade_id_ = trade_id;
  if (trade_row) table_->set_outline_row(row);
  if (overlays_shown()) history_step("_refresh_trade_history_chart_overlays", [this] { refresh_overlays(); });
  TradeColumns* columns = this->columns();
  if (!trade_row || !columns || column != columns->_trade_history_col_index("partial_count")) return;
  // With a count of 3 the click goes on to toggle the row. With 0, or with a trade id that is not
  // positive, there is nothing to expand and the click has only selected the trade.
  const long long partials = trade_history_partial_count_of(*line->trade, trade_history_partials_of(*line->trade));
  if (trade_id <= 0 || partials <= 0) return;
  // erase() returns how many ids it removed. An open trade gives 1 and is now closed; a closed one
  // gives 0 and is inserted, which opens it. The set holds trade ids and not row numbers, so a
  // trade stays open when sorting moves it.
  if (!expanded_ids_.erase(trade_id)) expanded_ids_.insert(trade_id);
  refresh_window(true);
}

// Partial rows and trade rows have different heights, so this has to run again whenever the rows
// change places. Rows that already have the right height are left alone, which avoids a needless
// layout of the table.
void TradeHistoryDock::set_row_heights() {
  if (!table_ || !model_) return;
  for (int r = 0; r < model_->rowCount(); ++r) {
    const int height = model_->line(r)->partial_index > 0 ? TRADE_HISTORY_PARTIAL_ROW_HEIGHT
                                                          : TRADE_HISTORY_TRADE_ROW_HEIGHT;
    if (table_->rowHeight(r) != height) table_->setRowHeight(r, height);
  }
}

// ---- rows and sorting

const TradeHistorySortSources& TradeHistoryDock::sort_sources() {
  // Shared by every dock without a journal; being static, it can be returned by reference.
  static const TradeHistorySortSources none;
  if (!feature_.journal()) return none;
  // Made on the first call that finds a journal and then kept. It holds on to that journal, and
  // the returned reference is good for as long as this object keeps it.
  if (!journal_sort_)
    journal_sort_ = std::make_unique<trade_history_dock_cpp::JournalSortSources>(*feature_.journal());
  return *journal_sort_;
}

TradeHistorySortValue TradeHistoryDock::_trade_history_sort_value(const Json& row,
                                                                        const std::string& key) {
  return trade_history_sort_value(row, key, sort_sources());
}

// What is really sorted by, as opposed to the user's own clicks in sort_specs_. The header marks
// and both ways of ordering the rows go through here so that they cannot disagree.
TradeHistorySortSpecs TradeHistoryDock::_trade_history_effective_sort_specs() const {
  return trade_history_effective_sort_specs(sort_specs_);
}

// Takes the rows by value and hands back a sorted list, so a caller that is done with its own list
// can move it in.
Json TradeHistoryDock::_sorted_trade_history_rows(Json rows) {
  return sorted_trade_history_rows(std::move(rows), _trade_history_effective_sort_specs(), sort_sources());
}

// Leaves the rows in place and returns pointers in display order. The caller has to keep `rows`
// alive and unchanged while it uses them.
std::vector<const Json*> TradeHistoryDock::trade_history_row_order(const Json& rows) {
  return trade_history_display_order(rows, _trade_history_effective_sort_specs(), sort_sources());
}

// ---- range and preferences

QDate TradeHistoryDock::today() const {
  // The date in the machine's local zone, read from the feature's clock. Presets, bounds and the
  // start-up range all use this one day.
  return QDateTime::fromMSecsSinceEpoch(feature_.clock().wall_ms()).date();
}

// Built from the selected account on each call, so every account has its own preferences and a
// change of account takes effect at the next load or save.
std::string TradeHistoryDock::_trade_history_pref_prefix() const {
  return trade_history_pref_prefix(feature_.reads().selected_account_key());
}

// Replaces the saved range with a fresh one, once per dock. The flag is set before the work, so a
// failure is not tried again and later calls cannot overwrite a range the user has chosen since.
void TradeHistoryDock::_apply_trade_history_startup_pref() {
  if (startup_pref_applied_) return;
  startup_pref_applied_ = true;
  CandleStore& store = *feature_.dependencies().store;
  // A saved Darid-Izor account runs on data only until start-up connects it:
  // the account selected at start-up is the saved one.
  const SelectedTradeAccount* persisted = feature_.dependencies().persisted_account;
  // The saved account's key comes first; the selected account's prefix is used when that key is
  // blank.
  const std::string saved = trim(persisted ? persisted->key : std::string());
  const std::string prefix = saved.empty() ? _trade_history_pref_prefix() : trade_history_pref_prefix(saved);
  // Read before the writes below and then written back in its parsed form, with 3 candles when
  // nothing was stored.
  const int rr = trade_history_rr_candles_from_text(store.get_state(prefix + ":rr_candles", "3"));
  // The range is stored as "custom" because _trade_history_apply_saved_pref() uses the stored
  // dates for that preset alone; any other preset works out its own.
  const QDate day = today();
  // Every start opens on today and tomorrow; the overlay width survives.
  (void)store.set_state(prefix + ":preset", "custom");
  (void)store.set_state(prefix + ":from", trade_history_date_text(day));
  (void)store.set_state(prefix + ":to", trade_history_date_text(day.addDays(STARTUP_RANGE_DAYS)));
  (void)store.set_state(prefix + ":rr_candles", std::to_string(rr));
}

// Stores what the widgets show, so callers have to set them first. Before the dock is built it
// returns, leaving the stored range as it was. The RR width comes from rr_candles_ and not from
// the spin box, so a width still waiting for its timer is not saved yet.
void TradeHistoryDock::_trade_history_save_pref() {
  if (!range_combo_ || !from_edit_ || !to_edit_) return;
  std::string preset = data_key(*range_combo_, range_combo_->currentIndex());
  if (preset.empty()) preset = "today";
  CandleStore& store = *feature_.dependencies().store;
  const std::string prefix = _trade_history_pref_prefix();
  // A failing write loses that preference; the next read gives its default.
  (void)store.set_state(prefix + ":preset", preset);
  (void)store.set_state(prefix + ":from", trade_history_date_text(from_edit_->date()));
  (void)store.set_state(prefix + ":to", trade_history_date_text(to_edit_->date()));
  (void)store.set_state(prefix + ":rr_candles", std::to_string(std::max(1, rr_candles_)));
}

// An account with nothing stored opens on the "today" preset with an RR width of 3.
TradeHistoryPref TradeHistoryDock::_trade_history_load_pref() {
  CandleStore& store = *feature_.dependencies().store;
  const std::string prefix = _trade_history_pref_prefix();
  return read_trade_history_pref(store.get_state(prefix + ":preset", "today"),
                                 store.get_state(prefix + ":from"), store.get_state(prefix + ":to"),
                                 store.get_state(prefix + ":rr_candles", "3"));
}

// Puts the stored range and RR width into the widgets. The result is false only when the widgets
// are missing; unusable dates are handled by falling back to today.
bool TradeHistoryDock::_trade_history_apply_saved_pref(bool refresh) {
  if (!range_combo_ || !from_edit_ || !to_edit_) return false;
  const TradeHistoryPref pref = _trade_history_load_pref();
  // Set before any save below, since _trade_history_save_pref() writes this member and would
  // otherwise store the previous width.
  rr_candles_ = std::max(1, pref.rr_candles);
  if (rr_spin_) {
    // Without the blocker, restoring the width would look like the user's change and start the
    // timer.
    const QSignalBlocker quiet(rr_spin_.data());
    rr_spin_->setValue(rr_candles_);
  }
  std::string preset = pref.preset;
  if (preset == "custom") {
    const QDate from = trade_history_parse_date(pref.from);
    const QDate to = trade_history_parse_date(pref.to);
    // Both dates have to parse. A stored "custom" range with a good start but an unreadable end is
    // dropped as a whole and becomes today.
    if (from.isValid() && to.isValid()) {
      (void)select_preset_item("custom");
      set_edit_date(from_edit_, from);
      set_edit_date(to_edit_, to);
      _trade_history_save_pref();
      if (refresh) start_forced_fetch();
      return true;
    }
    preset = "today";
  }
  // Passes false for persist because the save follows two lines below, once the combo and the
  // dates are both set.
  _trade_history_set_preset(preset, refresh, false);
  (void)select_preset_item(preset);
  _trade_history_save_pref();
  return true;
}

// Blocks the signal because a date set by the code is not an edit:
// _on_trade_history_datetime_edited() would turn the preset just chosen into "custom" and save
// that.
void TradeHistoryDock::set_edit_date(QDateEdit* edit, const QDate& date) {
  if (!edit) return;
  const QSignalBlocker quiet(edit);
  edit->setDate(date);
}

// Selects by the item's key, not its label. An unknown key returns false and leaves the selection
// as it was. The signal is blocked because _on_trade_history_range_changed() would save and start
// a fetch.
bool TradeHistoryDock::select_preset_item(const std::string& preset) {
  if (!range_combo_) return false;
  const int index = range_combo_->findData(q(preset));
  if (index < 0) return false;
  const QSignalBlocker quiet(range_combo_.data());
  range_combo_->setCurrentIndex(index);
  return true;
}

// Takes over text that was typed into the date edits but not yet accepted, and tells whether it
// changed a date. Signals are blocked during this, so changing both dates leads to one run of the
// edit handler, after both hold their final values, and not to one run with a half-changed range.
bool TradeHistoryDock::_trade_history_commit_pending_input_edits() {
  bool changed = false;
  for (QDateEdit* edit : {from_edit_.data(), to_edit_.data()}) {
    if (!edit) continue;
    const QDate before = edit->date();
    {
      const QSignalBlocker quiet(edit);
      edit->interpretText();
    }
    const QDate after = edit->date();
    if (after != before || after.isValid() != before.isValid()) changed = true;
  }
  // The handler normally does the save. If it fails, the save is made here so that the typed dates
  // are still stored.
  if (changed &&
      !history_step("_on_trade_history_datetime_edited", [this] { _on_trade_history_datetime_edited(); }))
    _trade_history_save_pref();
  return changed;
}

std::optional<TradeHistoryDates> TradeHistoryDock::_trade_history_dates_for_preset(
    const std::string& preset) const {
  return trade_history_dates_for_preset(to_lower(trim(preset)), today());
}

// Makes the preset and the stored range match the dates on screen before a manual fetch. If either
// date is invalid, nothing is saved.
void TradeHistoryDock::_trade_history_prepare_refresh_from_visible_range() {
  (void)_trade_history_commit_pending_input_edits();
  if (!range_combo_ || !from_edit_ || !to_edit_) return;
  const QDate from = from_edit_->date();
  const QDate to = to_edit_->date();
  if (!from.isValid() || !to.isValid()) return;
  const std::string preset = _trade_history_selected_preset();
  if (preset != "custom") {
    // The preset is worked out anew for today and compared with the edits. With "today" selected
    // and a start date moved back three days, the dates no longer match, the combo turns to
    // "custom" and the dates on screen are kept.
    const std::optional<TradeHistoryDates> dates = _trade_history_dates_for_preset(preset);
    // A preset whose dates the user changed is a custom range now.
    if (!dates || dates->first != from || dates->second != to) (void)select_preset_item("custom");
  }
  _trade_history_save_pref();
}

// The order matters: combo first, then dates, then the save, which reads both, and last the fetch,
// which needs the finished range. "custom" has no dates of its own, so the edits keep what they
// show.
void TradeHistoryDock::_trade_history_set_preset(const std::string& preset_text, bool refresh,
                                                       bool persist) {
  if (!range_combo_ || !from_edit_ || !to_edit_) return;
  std::string preset = to_lower(trim(preset_text));
  if (preset.empty()) preset = "today";
  (void)select_preset_item(preset);
  if (preset != "custom") {
    const std::optional<TradeHistoryDates> dates = _trade_history_dates_for_preset(preset);
    if (dates) {
      set_edit_date(from_edit_, dates->first);
      set_edit_date(to_edit_, dates->second);
    }
  }
  // The dates stay editable under every preset; editing one turns the preset into "custom".
  from_edit_->setEnabled(true);
  to_edit_->setEnabled(true);
  if (persist) _trade_history_save_pref();
  if (refresh) start_forced_fetch();
}

// Runs for the user's own choice, since changes made by the code are blocked. It saves the choice
// and fetches at once.
void TradeHistoryDock::_on_trade_history_range_changed() {
  if (!range_combo_) return;
  std::string preset = data_key(*range_combo_, range_combo_->currentIndex());
  if (preset.empty()) preset = "custom";
  _trade_history_set_preset(preset, true, true);
}

// Saves the edited range but does not fetch; the rows follow when the user presses Refresh.
void TradeHistoryDock::_on_trade_history_datetime_edited() {
  if (!range_combo_) return;
  if (_trade_history_selected_preset() != "custom") (void)select_preset_item("custom");
  _trade_history_save_pref();
}

// The range has to be settled first, or the fetch would miss a date that is typed but not yet
// accepted.
void TradeHistoryDock::_on_trade_history_refresh_clicked() {
  _trade_history_prepare_refresh_from_visible_range();
  refresh_rows(true, "manual");
}

std::string TradeHistoryDock::_trade_history_selected_preset() const {
  if (!range_combo_) return "custom";
  const std::string preset = data_key(*range_combo_, range_combo_->currentIndex());
  return preset.empty() ? std::string("custom") : preset;
}

// Works out the dates of a dynamic preset again, so that they follow the current day when the dock
// stays open past midnight. Other presets, a custom range among them, are left as they are. It
// never fetches, so a fetch can call it without starting another.
void TradeHistoryDock::_trade_history_sync_dynamic_range() {
  const std::string preset = _trade_history_selected_preset();
  if (!trade_history_is_dynamic_preset(preset)) return;
  _trade_history_set_preset(preset, false, false);
  _trade_history_save_pref();
}

TradeHistoryDates TradeHistoryDock::_trade_history_saved_range_dates() {
  return trade_history_saved_range_dates(_trade_history_load_pref(), today());
}

// Uses the dates on screen or, before the dock is built, the saved ones, and bounds them against
// today. Both ends are local midnight at the start of their day: bounds of 10 and 12 March span 48
// hours, with no clock change between them.
std::pair<QDateTime, QDateTime> TradeHistoryDock::_trade_history_current_range() {
  TradeHistoryDates dates;
  if (from_edit_ && to_edit_) {
    dates = {from_edit_->date(), to_edit_->date()};
  } else {
    dates = _trade_history_saved_range_dates();
  }
  const QDate day = today();
  const TradeHistoryDates bounded = trade_history_bounded_range(dates.first, dates.second, day);
  return {QDateTime(bounded.first, QTime(0, 0)), QDateTime(bounded.second, QTime(0, 0))};
}

std::pair<long long, long long> TradeHistoryDock::current_range_seconds() {
  const auto [from, to] = _trade_history_current_range();
  return {from.toSecsSinceEpoch(), to.toSecsSinceEpoch()};
}

bool TradeHistoryDock::_selected_trade_context_uses_broker_time(const std::string& account_key) const {
  return feature_.reads().uses_broker_time(account_key);
}

// An account that does not use broker time gets 0. For the others the padding comes from the
// broker's time context, and it is assigned as the last action, so a failure on the way there
// leaves the 0.
int TradeHistoryDock::_trade_history_time_padding_seconds(const std::string& account_key) {
  int padding = 0;
  // Any failure leaves the fetch window unpadded.
  history_step("_trade_history_time_padding_seconds", [&] {
    if (!_selected_trade_context_uses_broker_time(account_key)) return;
    const Json context = feature_.reads().broker_time_context(trim(account_key));
    padding = trade_history_time_padding_seconds(true, context);
  });
  return padding;
}

bool TradeHistoryDock::_trade_history_bootstrap_needed(const std::string& account_key,
                                                             const std::string& previous_key,
                                                             const std::vector<long long>& previous_tickets,
                                                             const std::vector<long long>& new_tickets,
                                                             bool is_demo_monitor) {
  return trade_history_bootstrap_needed(bootstrap_accounts_, account_key, previous_key, previous_tickets,
                                        new_tickets, is_demo_monitor);
}

// Each change starts the delay again. Stepping quickly from 3 to 8 therefore causes one save and
// one overlay refresh, both with 8.
void TradeHistoryDock::_on_trade_history_rr_candles_input_changed() {
  if (!rr_timer_) {
    _apply_trade_history_rr_candles_from_ui();
    return;
  }
  rr_timer_->start(TRADE_HISTORY_RR_APPLY_DELAY_MS);
}

// Compares with the width in use, so going from 3 to 4 and back within the delay does nothing. The
// member is set before the save and the overlay refresh, and the save stores it.
void TradeHistoryDock::_apply_trade_history_rr_candles_from_ui() {
  if (!rr_spin_) return;
  const int value = std::max(1, rr_spin_->value());
  if (value == std::max(1, rr_candles_)) return;
  rr_candles_ = value;
  _trade_history_save_pref();
  history_step("_refresh_trade_history_chart_overlays", [this] { refresh_overlays(); });
}

// ---- theme

void TradeHistoryDock::_apply_trade_history_theme() {
  // Nothing can be styled before the dock is built, so _open_trade_history_window() calls this
  // right after the build. The colours are worked out anew from the current theme on each call.
  if (!dock_ || !dock_->findChild<QFrame*>(QStringLiteral("tradeHistoryFrame"))) return;
  const HistoryColours c = colours_for(light());
  auto* frame = dock_->findChild<QFrame*>(QStringLiteral("tradeHistoryFrame"));
  theming::set_style_sheet(
      frame, QStringLiteral(
                 "QFrame#tradeHistoryFrame{background:transparent;border:1px solid %1;border-radius:10px;}")
                 .arg(c.border));
  for (QLabel* label : {status_.data(), hint_.data()})
    theming::set_style_sheet(label, QStringLiteral("color:%1;").arg(c.secondary));
  theming::set_style_sheet(show_on_chart_, check_sheet(c));
  theming::set_style_sheet(
      rr_label_,
      QStringLiteral("QLabel#tradeHistoryRrCandlesLabel{color:%1;font-weight:600;}").arg(c.secondary));
  theming::set_style_sheet(rr_spin_, spin_sheet(c));
  if (table_) {
    theming::set_style_sheet(table_, table_sheet(c));
    // The outline is drawn by the table itself and is out of the style sheet's reach, so its
    // colour is handed over separately.
    table_->set_selection_outline_color(c.outline);
  }
  if (TradeColumns* columns = this->columns())
    columns->_style_trade_monitor_columns_button("trade_history", c.border, c.header, c.text);
  // The rows' and the hint's colours are the theme's too.
  refresh_window(true);
  // Overlays that are switched off are not drawn just because the theme changed.
  if (overlays_shown()) history_step("_refresh_trade_history_chart_overlays", [this] { refresh_overlays(); });
}

}  // namespace vantrel
