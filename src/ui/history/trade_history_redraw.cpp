/*
 * Takes the history window from a redraw request to an up-to-date table. Deferred requests arm a
 * timed call that waits out chart gestures, immediate ones go straight on, and both meet in a
 * visibility check. A full redraw compares a signature of the table's inputs with the last one and
 * rebuilds the table when they differ; status, hint and overlays are refreshed either way. A
 * rebuild records which trade a row shows, and the link buttons follow as scrolling brings rows
 * near the view. Rows are passed as pointers into a shared list, which must outlive them.
 */
#include "ui/history/trade_history_redraw.h"

#include <QCheckBox>
#include <QDockWidget>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "application/trading_runtime/trade_texts.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/risk_review.h"
#include "ui/history/trade_history_cells.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/history/trade_history_table_model.h"
#include "ui/journal/journal_feature.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/trade_tables/trade_dock_frame.h"
#include "ui/trade_tables/trade_table_columns.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {

namespace trade_history_redraw_cpp {

// Holds HTML entities, so it works only in a label set to rich text.
constexpr const char* HINT_SEPARATOR = "&nbsp;&nbsp;&nbsp;|&nbsp;&nbsp;&nbsp;";
constexpr const char* REVIEW_HINT =
    "Offline snapshot; MetaTrader remains closed and all trading actions are disabled.";
constexpr const char* NOT_CONNECTED_HINT =
    "Select a Trade Account from the Accounts tab and wait for -> Connected.";
constexpr const char* ERROR_HINT = "Try another date range or click Refresh.";

QString redraw_text(const std::string& text) {
  return QString::fromStdString(text);
}

template <class F>
bool window_step(const char* name, F&& step) {
  return capture(std::string("TradeHistoryRedraw.") + name, std::forward<F>(step));
}

// The application's style sheet colours every table item; the history's
// own colours and partial-row backgrounds are painted here instead.
class HistoryCellDelegate final : public NoNativeSelectionItemDelegate {
 public:
  using NoNativeSelectionItemDelegate::NoNativeSelectionItemDelegate;
  // Cells with a foreground brush are drawn by hand: background, then elided text. Others go to
  // the base delegate. The hand-drawn path does not look at the option's state, so selection or
  // hover changes nothing in it.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (!foreground.canConvert<QBrush>()) return NoNativeSelectionItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem opt(option);
    // Fills in the text, font and alignment from the model; the option as passed in does not carry
    // the cell's text.
    initStyleOption(&opt, index);
    painter->save();
    const QVariant background = index.data(Qt::BackgroundRole);
    if (background.canConvert<QBrush>()) painter->fillRect(opt.rect, background.value<QBrush>());
    painter->setFont(painter_font(opt.font));
    painter->setPen(foreground.value<QBrush>().color());
    // Six pixels stay free on both sides: a cell 100 wide leaves 88 for the text, and the elision
    // below uses that width.
    const QRect text = opt.rect.adjusted(6, 0, -6, 0);
    painter->drawText(text, static_cast<int>(opt.displayAlignment),
                      QFontMetrics(opt.font).elidedText(opt.text, Qt::ElideRight, text.width()));
    painter->restore();
  }
};

}  // namespace trade_history_redraw_cpp

using namespace trade_history_redraw_cpp;

// The Journal and Video links of one rebuild, made as their rows come into
// view: a link per row of a long list would cost far more than its items.
struct TradeHistoryRedraw::LinkRows {
  // Turns null when the table is destroyed, which makes the link pass stop early.
  QPointer<RowOutlineTableView> table;
  // The rows the links open, shared by their clicks.
  std::shared_ptr<const Json> listed;
  bool record_video = false;
  int journal_col = -1;
  int video_col = -1;
  // Indexed by table row and pointing into `listed`. A trade with one partial row followed by a
  // second trade gives {first, null, second}.
  std::vector<const Json*> trades;  // per table row; null for partial rows
  // Nonzero once a row's links were attempted; same length as `trades`.
  std::vector<char> made;
};

// Keeps references only, so the feature and the dock must outlive this object.
TradeHistoryRedraw::TradeHistoryRedraw(TradeHistoryFeature& feature, TradeHistoryDock& history)
    : feature_(feature), history_(history) {}

// Defined here because the unique_ptr to LinkRows needs the complete type to delete it, and the
// header only declares it.
TradeHistoryRedraw::~TradeHistoryRedraw() = default;

// Without a frame the theme counts as dark.
bool TradeHistoryRedraw::light() const {
  const TradeDockFrame* frame = feature_.frame();
  return frame && frame->theme_mode() == "light";
}

TradeColumns* TradeHistoryRedraw::columns() const {
  const TradeDockFrame* frame = feature_.frame();
  return frame ? frame->columns() : nullptr;
}

// ---- deferral

void TradeHistoryRedraw::_schedule_trade_history_window_refresh(int delay_ms) {
  pending_ = true;
  // A delay of 0 becomes 30, 5 is raised to 10, and 50 stays 50.
  const int delay = std::max(TRADE_HISTORY_WINDOW_REFRESH_MIN_DELAY_MS,
                             delay_ms == 0 ? TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS : delay_ms);
  // The newest request holds the current token. After two requests in a row the first call finds 1
  // against 2 and returns, so the second alone drains. Cancelling raises the token too.
  const long long token = ++schedule_token_;
  const bool armed = feature_.scheduler().single_shot(delay, &alive_, [this, token] {
    // A later request re-armed the call.
    if (token != schedule_token_) return;
    window_step("_drain_trade_history_window_refresh_queue", [this] { _drain_trade_history_window_refresh_queue(); });
  });
  if (!armed) _drain_trade_history_window_refresh_queue();
}

void TradeHistoryRedraw::_drain_trade_history_window_refresh_queue() {
  // A direct redraw in the meantime clears the flag, so the late call does not draw the same thing
  // twice.
  if (!pending_) return;
  // The gesture is polled this way: while it lasts, the call re-arms itself every 30 ms and the
  // pending flag stays set.
  if (_trade_history_chart_interaction_active()) {
    _schedule_trade_history_window_refresh(TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS);
    return;
  }
  pending_ = false;
  redraw_if_shown();
}

bool TradeHistoryRedraw::_trade_history_chart_interaction_active() const {
  // Read once before the loop. A blocking gesture counts without the button; any other interaction
  // counts only while the button is held.
  const bool left_held = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
  const std::vector<ChartPanel*>* panels = feature_.dependencies().chart_panels;
  if (!panels) return false;
  for (ChartPanel* panel : *panels) {
    const charting::NativeChartView* view = panel ? panel->view() : nullptr;
    if (!view) continue;
    if (view->has_blocking_chart_interaction()) return true;
    if (left_held && view->has_active_chart_interaction()) return true;
  }
  return false;
}

// ---- the redraw

void TradeHistoryRedraw::_refresh_trade_history_window(bool allow_defer) {
  // Counted before the dock check, so requests made without a dock are included.
  ++(allow_defer ? deferred_requests_ : immediate_requests_);
  if (!history_.dock()) return;
  if (allow_defer) {
    const bool busy = _trade_history_chart_interaction_active();
    _schedule_trade_history_window_refresh(busy ? TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS : 0);
    return;
  }
  redraw_if_shown();
}

void TradeHistoryRedraw::redraw_if_shown() {
  QDockWidget* dock = history_.dock();
  if (!dock) return;
  // Cleared before the work, not after: the overlay refresh at the end may schedule another redraw
  // during a chart gesture, and clearing afterwards would lose it.
  pending_ = false;
  // A hidden window leaves the table and the stored signature alone. The next visible redraw then
  // compares against what the table last showed and catches up in one rebuild.
  if (!history_.window_opened() || !dock->isVisible()) {
    if (history_.overlays_shown()) refresh_overlays();
    return;
  }
  redraw_now();
}

void TradeHistoryRedraw::redraw_now() {
  const TradeHistoryFeature& feature = feature_;
  const RiskReview* risk = feature_.dependencies().risk_lock;
  const bool review = risk && risk->_ward_haven_review_mode_active();
  // Review mode counts as connected, so the cached rows are listed without asking the connection.
  // If that question fails, the value stays false.
  bool connected = review;
  if (!connected)
    window_step("_selected_trade_account_is_proxy_connected",
                [&] { connected = feature.connection().connected(); });

  history_._update_trade_history_header_labels();
  TradeColumns* columns = this->columns();
  std::vector<TradeTableColumn> shown;
  if (columns)
    window_step("_trade_history_displayed_column_defs",
                [&] { shown = columns->_trade_history_displayed_column_defs(); });
  else  // without the columns family every column shows
    shown = trade_history_column_defs(feature_.journal() && feature_.journal()->_journal_feature_enabled(), false);
  const Signature now = signature(connected, shown);
  // No signature exists before the first full redraw, so that one always counts as changed.
  const bool unchanged = signature_ && now == *signature_;
  signature_ = now;

  std::size_t count = 0;
  // Adds 1 for an object and 0 for anything else, so stray entries do not inflate the number in
  // the status line.
  for (const Json& row : feature.rows()) count += row.is_object();
  set_status(review, connected, count);
  sync_check_box();
  // Only the table depends on the signature. The status and hint also show the fetch state, the
  // last error and the update time, which the signature leaves out, so they are set on every pass.
  if (history_.table() && !unchanged) rebuild_table(connected, shown);
  window_step("_trade_history_hint", [&] { set_hint(review, connected); });
  refresh_overlays();
}

TradeHistoryRedraw::Signature TradeHistoryRedraw::signature(
    bool connected, const std::vector<TradeTableColumn>& shown) const {
  const TradeHistoryFeature& feature = feature_;
  const JournalFeature* journal = feature_.journal();
  Signature s;
  // The revision stands for the rows' content, which spares comparing the rows themselves. Whoever
  // changes the rows must therefore raise it, or the table keeps its old lines.
  s.rows_revision = feature.rows_revision();
  s.rows_size = feature.rows().size();
  s.connected = connected;
  s.theme = light() ? "light" : "dark";
  s.columns = trade_column_keys(shown);
  s.expanded.assign(history_.expanded_ids().begin(), history_.expanded_ids().end());
  s.selected = history_.selected_trade_id();
  s.sort = history_._trade_history_effective_sort_specs();
  // Journal entries decide the colour and tip of the Journal links, and the settings decide
  // whether Video links exist, so a change in either needs a rebuild. Both are 0 without a
  // journal.
  s.entries_revision = journal ? journal->entries_revision() : 0;
  s.settings_revision = journal ? journal->settings_revision() : 0;
  return s;
}

void TradeHistoryRedraw::set_status(bool review, bool connected, std::size_t count) {
  QLabel* status = history_.status_label();
  if (!status) return;
  const std::string n = std::to_string(count);
  const TradeHistoryFeature& feature = feature_;
  std::string text;
  // The first match wins: review, not connected, loading, error, count. A running fetch thus hides
  // the error of the one before, and review mode hides both.
  if (review) {
    text = "Review Only: showing " + n + " cached closed trade(s).";
  } else if (!connected) {
    text = "Not connected to a Trade Account.";
  } else if (history_.fetch_inflight()) {
    text = "Loading closed trades from history...";
  } else if (!feature.last_error().empty()) {
    text = "Refresh failed: " + feature.last_error();
  } else {
    text = "Showing " + n + " closed trade(s).";
  }
  status->setText(redraw_text(text));
}

void TradeHistoryRedraw::sync_check_box() {
  QCheckBox* check = history_.show_on_chart_check();
  if (!check) return;
  // The overlays' own state is the source; the box only follows it.
  const bool enabled = history_.overlays_shown();
  if (check->isChecked() == enabled) return;
  // The blocker lets the signals go again however the set ends.
  const QSignalBlocker quiet(check);
  check->setChecked(enabled);
}

void TradeHistoryRedraw::refresh_overlays() {
  window_step("_refresh_trade_history_chart_overlays", [this] { history_.refresh_overlays(); });
}

// ---- the table

void TradeHistoryRedraw::rebuild_table(bool connected, const std::vector<TradeTableColumn>& shown) {
  RowOutlineTableView* table = history_.table();
  TradeHistoryTableModel* model = history_.table_model();
  if (!model) return;
  ++rebuilds_;
  // Installed once, since later rebuilds find it in place. The table is its parent and deletes it.
  if (!dynamic_cast<HistoryCellDelegate*>(table->itemDelegate()))
    table->setItemDelegate(new HistoryCellDelegate(table));
  // The earlier state is put back at the end, so a caller that had already turned updates off does
  // not find them on again.
  const bool updates = table->updatesEnabled();
  table->setUpdatesEnabled(false);
  int outline = -1;
  // The list the model's lines and the links point into, kept while they show it.
  const std::shared_ptr<const Json> listed = connected ? feature_.shared_rows()
                                                       : std::make_shared<const Json>(Json::array());
  // The pointers lead into `listed`, so they are valid only while that list is held.
  std::vector<const Json*> order;
  if (connected)
    window_step("_sorted_trade_history_rows", [&] { order = history_.trade_history_row_order(*listed); });
  window_step("_trade_history_table_rows", [&] {
    model->set_rows(listed, order, history_.expanded_ids(), shown, light(),
                    _trade_display_time_zone_id(*feature_.dependencies().store));
  });
  if (connected) {
    // Comes after set_rows because the links are laid out by the model's new row count, partial
    // rows included.
    prepare_links(table, listed, model->rowCount());
    const long long selected = history_.selected_trade_id();
    for (int row = 0; row < model->rowCount(); ++row) {
      const TradeHistoryTableModel::Line* line = model->line(row);
      // Index 0 marks the trade's own line. Partial rows get neither links nor the outline.
      if (line->partial_index != 0) continue;
      if (links_) links_->trades[static_cast<std::size_t>(row)] = line->trade;
      // The first matching row is taken. No selection, or a selected trade that is not listed,
      // leaves -1, which is passed on as it is.
      if (selected > 0 && line->trade_id == selected && outline < 0) outline = row;
    }
  } else {
    links_.reset();
  }
  table->set_outline_row(outline);
  // The layout ends with the rows' own heights.
  if (TradeColumns* columns = this->columns()) {
    columns->_refresh_trade_history_layout();
  } else {
    history_.set_row_heights();
  }
  table->setUpdatesEnabled(updates);
  // Runs last because it asks the table which rows are in view, and that depends on the row
  // heights just set.
  make_visible_links();
}

// Sets up the bookkeeping for one rebuild without making a button. The trade pointers start as
// null and rebuild_table fills them in right after this call.
void TradeHistoryRedraw::prepare_links(RowOutlineTableView* table,
                                                 std::shared_ptr<const Json> listed, int rows) {
  // Dropped before the early returns, so a journal that was switched off leaves no link rows from
  // the previous list behind.
  links_.reset();
  JournalFeature* journal_ptr = feature_.journal();
  TradeColumns* columns = this->columns();
  if (!journal_ptr || !journal_ptr->_journal_feature_enabled() || !columns) return;
  JournalFeature& journal = *journal_ptr;
  auto links = std::make_unique<LinkRows>();
  links->table = table;
  links->listed = std::move(listed);
  links->record_video = truthy(journal._journal_settings_current().value("record_video", Json(false)));
  links->journal_col = columns->_trade_history_col_index("journal");
  // -1 keeps the Video column out when recording is off; a missing setting counts as off.
  links->video_col = links->record_video ? columns->_trade_history_col_index("video") : -1;
  if (links->journal_col < 0 && links->video_col < 0) return;
  links->trades.assign(static_cast<std::size_t>(std::max(0, rows)), nullptr);
  links->made.assign(links->trades.size(), 0);
  links_ = std::move(links);
  // Rebuilds reuse the same table, so it is hooked once; connecting again would run the link pass
  // several times per scroll step.
  if (hooked_table_ == table) return;
  hooked_table_ = table;
  const auto follow = [this] { make_visible_links(); };
  QObject::connect(table->verticalScrollBar(), &QScrollBar::valueChanged, &alive_, follow);
  // A changed range, as after a resize or new row heights, can bring other rows into view without
  // the scroll value moving.
  QObject::connect(table->verticalScrollBar(), &QScrollBar::rangeChanged, &alive_, follow);
}

void TradeHistoryRedraw::make_visible_links() {
  if (!links_ || !links_->table) return;
  RowOutlineTableView* table = links_->table;
  // The smaller of the two counts keeps the loop inside both the model and the trade list should
  // they differ.
  const int count = std::min(table->model()->rowCount(), static_cast<int>(links_->trades.size()));
  if (count <= 0) return;
  int first = table->rowAt(0);
  int last = table->rowAt(std::max(0, table->viewport()->height() - 1));
  if (first < 0) first = 0;
  // rowAt gives -1 below the last row, so a list shorter than the view ends at its last row.
  if (last < 0) last = count - 1;
  // A screen's worth beyond each edge, so a short scroll finds them made.
  const int margin = std::max(1, last - first + 1);
  // With 100 rows and 10 to 29 in view the margin is 20: the start, -10, is held at 0 and the end
  // becomes 49.
  first = std::max(0, first - margin);
  last = std::min(count - 1, last + margin);
  for (int row = first; row <= last; ++row) {
    const std::size_t at = static_cast<std::size_t>(row);
    if (links_->made[at] || !links_->trades[at]) continue;
    // Marked before the attempt, so a row whose links fail is not tried again on every scroll
    // step.
    links_->made[at] = 1;
    window_step("_make_trade_history_link_button", [&] { add_link_cells(row, *links_->trades[at]); });
  }
}

void TradeHistoryRedraw::add_link_cells(int row, const Json& trade) {
  RowOutlineTableView* table = links_->table;
  JournalFeature& journal = *feature_.journal();
  // A copy of the shared pointer goes into the click handlers. It keeps the trade that `kept`
  // points to alive even when a rebuild has replaced the list before the action runs.
  const std::shared_ptr<const Json> listed = links_->listed;
  const Json* kept = &trade;
  // Clicks run on the next turn: the dialog's save rebuilds the table, and
  // with it the button that was clicked.
  const auto later = [this, listed, kept](const char* name, std::function<void(const Json&)> action) {
    return [this, listed, kept, name, action] {
      // The zero timer waits for the event loop, and with `alive_` as its context the action is
      // dropped if this object goes first.
      QTimer::singleShot(0, &alive_, [this, listed, kept, name, action] {
        window_step(name, [&] { action(*kept); });
      });
    };
  };
  const int columns = table->model()->columnCount();
  if (links_->journal_col >= 0 && links_->journal_col < columns) {
    const std::string state =
        journal._trade_journal_completion_state(journal._trade_journal_key_for_row(trade));
    const bool complete = state == "complete";
    const bool partial = state == "partial";
    // Any state other than complete or partial, an unknown one included, gets red and the tip to
    // add a journal.
    const QString color = complete ? "#22c55e" : partial ? "#f59e0b" : "#ef4444";
    const QString tip = complete  ? QStringLiteral("Edit complete trade journal")
                        : partial ? QStringLiteral("Complete partial trade journal")
                                  : QStringLiteral("Add trade journal");
    const auto open = later("_open_trade_journal_dialog", [this](const Json& row) {
      (void)feature_.journal()->_open_trade_journal_dialog(Json(row));
    });
    // The table takes ownership of the button and deletes it when the cell gets another widget or
    // goes away.
    table->setIndexWidget(
        table->model()->index(row, links_->journal_col),
        journal._make_trade_history_link_button(QStringLiteral("Journal"), color, tip, open));
  }
  if (links_->video_col >= 0 && links_->video_col < columns) {
    const TradeVideoStatus status = journal._trade_video_status_for_row(trade);
    const auto open = later("_open_trade_journal_video",
                            [this](const Json& row) { feature_.journal()->_open_trade_journal_video(row); });
    table->setIndexWidget(
        table->model()->index(row, links_->video_col),
        journal._make_trade_history_link_button(QStringLiteral("Video"), status.ready ? "#38bdf8" : "#7b8794",
                                                status.tooltip, open, status.ready));
  }
}

// ---- hint and summary

void TradeHistoryRedraw::set_hint(bool review, bool connected) {
  QLabel* hint = history_.hint_label();
  if (!hint) return;
  // Sets the format as well, since an earlier pass may have left the label on rich text.
  const auto plain = [hint](const char* text) {
    hint->setTextFormat(Qt::PlainText);
    hint->setText(QString::fromUtf8(text));
  };
  if (review) return plain(REVIEW_HINT);
  if (!connected) return plain(NOT_CONNECTED_HINT);
  // The error text itself is in the status line; here an error only replaces the summary with
  // advice.
  if (!feature_.last_error().empty()) return plain(ERROR_HINT);

  const QString hint_color = trade_history_row_colours(light()).hint;
  // Escapes its text before wrapping it in a coloured span. The summary skips this helper because
  // it arrives as finished HTML.
  const auto part = [&hint_color](const QString& text) {
    return QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(hint_color, text.toHtmlEscaped());
  };
  QStringList parts;
  const QString summary = summary_html();
  if (!summary.isEmpty()) parts << summary;
  TradeHistoryRefresh* fetch = history_.fetch();
  const std::string range = fetch ? fetch->last_range_text() : std::string();
  if (!range.empty()) parts << part(QStringLiteral("Range ") + redraw_text(range));
  const qint64 updated = feature_.last_update_ms();
  if (updated > 0)
    parts << part(QStringLiteral("Updated ") +
                  redraw_text(_format_trade_clock_text(Json(updated), _trade_display_time_zone_id(*feature_.dependencies().store))));
  std::vector<TradeTableColumn> defs;
  if (TradeColumns* columns = this->columns()) defs = columns->_trade_history_column_defs();
  QStringList keys;
  for (const TradeHistorySortSpec& spec : history_._trade_history_effective_sort_specs()) {
    // The raw key stays as the title when no column definition matches it or the matching one has
    // no label.
    std::string title = spec.key;
    for (const TradeTableColumn& column : defs)
      if (column.key == spec.key && !column.label.empty()) title = column.label;
    // Two sort keys read like "Close DESC > Profit ASC", in the order in which they apply.
    keys << redraw_text(title) + (spec.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
  }
  parts << part(QStringLiteral("Sort ") + keys.join(QStringLiteral(" > ")));
  hint->setTextFormat(Qt::RichText);
  hint->setText(parts.join(QString::fromLatin1(HINT_SEPARATOR)));
}

QString TradeHistoryRedraw::summary_html() {
  const TradeHistoryFeature& feature = feature_;
  const long long revision = feature.rows_revision();
  // The hint is set on every full redraw, so the totals are kept per rows revision and worked out
  // again only when it changes.
  if (!summary_ || summary_->first != revision) {
    TradeHistorySummaryStats stats;
    // A failure gives an empty summary with a net of 0.
    window_step("_build_trade_history_summary_stats",
                [&] { stats = _build_trade_history_summary_stats(feature.rows()); });
    summary_ = std::make_pair(revision, std::move(stats));
  }
  const TradeHistorySummaryStats& stats = summary_->second;
  if (stats.text.empty()) return {};
  // The colour is looked up on each call, not cached, so a theme change shows without new totals.
  // Passing both values to one arg() call keeps a percent sign in the text from being read as a
  // placeholder.
  return QStringLiteral("<span style=\"color:%1;font-weight:700;\">%2</span>")
      .arg(_trade_history_net_color(Json(stats.net_total)), redraw_text(stats.text).toHtmlEscaped());
}

TradeHistorySummaryStats TradeHistoryRedraw::_build_trade_history_summary_stats(
    const Json& rows) const {
  return trade_history_summary_stats(rows);
}

// The text is assigned only when the build succeeds.
std::string TradeHistoryRedraw::_build_trade_history_summary_line(const Json& rows) const {
  std::string text;
  window_step("_build_trade_history_summary_line",
              [&] { text = _build_trade_history_summary_stats(rows).text; });
  return text;
}

QString TradeHistoryRedraw::_trade_history_net_color(const Json& net_total) const {
  return redraw_text(trade_history_net_color(net_total, light()));
}

}  // namespace vantrel
