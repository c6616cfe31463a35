/*
 * Holds what the live status line says and draws it on a label floating over the chart. The calls
 * that report a reset, bar, line state, error or replay only change fields; the screen follows
 * when the caller applies the theme and places or refreshes the label. Live and replay texts are
 * kept apart, so a replay ends with the live texts intact. Placement decides whether there is room
 * and whether the text goes compact, and the text refresh relies on both answers. The free
 * functions give other badges of the panel the same look.
 */
#include "ui/chart_panel/chart_panel_live_status.h"

#include <QFontMetrics>

#include <algorithm>

#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel_scale.h"

namespace vantrel {
namespace chart_panel_live_status_cpp {

// The text becomes part of a rich text, so it is escaped first; a "<" in a symbol or message would
// otherwise be read as markup.
QString with_red_dot(const QString& plain) {
  return plain.toHtmlEscaped() + QStringLiteral(" | ") +
         live_feed_texts::state_dot_html(QStringLiteral("red"));
}

}  // namespace chart_panel_live_status_cpp

// Returns 0 for an empty list; callers add their own padding.
int chart_panel_widest_line(const QFontMetrics& metrics, const QStringList& lines) {
  int widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

// A fixed size sets minimum and maximum alike, so the badge keeps this size until it is placed
// again.
void place_floating_badge(QWidget* badge, const QRect& geometry) {
  if (!badge) return;
  badge->setFixedSize(geometry.size());
  badge->move(geometry.topLeft());
}

// object_name must equal the label's objectName, or the sheet's selector matches nothing.
void apply_chart_status_badge_theme(QLabel* label, const QString& kind, const char* object_name, bool light,
                                    const char* scale_key, const ChartPanelScale& scale) {
  if (!label) return;
  const live_feed_texts::BadgeColors colors = live_feed_texts::badge_colors(kind, light);
  QFont font = label->font();
  // Clamped to 7 to 15 points: a factor of 1.5 gives 13.5, a factor of 2 would give 18 and is held
  // at 15.
  font.setPointSizeF(std::clamp(9.0 * scale.factor(scale_key), 7.0, 15.0));
  font.setFamilies(
      {QStringLiteral("Cascadia Mono"), QStringLiteral("Consolas"), QStringLiteral("Courier New")});
  font.setStyleHint(QFont::Monospace);
  label->setFont(font);
  theming::set_style_sheet(
      label, QStringLiteral("QLabel#%1 { background: %2; border: 1px solid %3; border-radius: %4px;"
                            " color: %5; font-size: %6px; padding: %7px %8px; }")
                 .arg(QString::fromLatin1(object_name), colors.background, colors.border)
                 .arg(scale.px(scale_key, 6, 4, 10))
                 .arg(colors.text)
                 .arg(scale.px(scale_key, 11, 8, 18))
                 .arg(scale.px(scale_key, 2, 1, 5))
                 .arg(scale.px(scale_key, 9, 5, 16)));
}

ChartPanelLiveStatus::ChartPanelLiveStatus(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("liveFeedStatus"));
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  setAttribute(Qt::WA_StyledBackground, true);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setWordWrap(false);
  setTextInteractionFlags(Qt::NoTextInteraction);
  setTextFormat(Qt::PlainText);
}

void ChartPanelLiveStatus::reset(const QString& prefix, bool accept_live, const QString& message) {
  const QString text =
      message.trimmed().isEmpty() ? QStringLiteral("waiting for live OHLCV...") : message.trimmed();
  // Without this the next line state would bring back the last bar of the previous symbol or
  // timeframe.
  snapshot_full_text_.clear();
  snapshot_rich_text_.clear();
  accepting_ = accept_live;
  // Only a given message with live data off counts as the load's own text; the default text for a
  // blank message does not.
  from_load_ = !accept_live && !message.trimmed().isEmpty();
  kind_ = QStringLiteral("idle");
  full_text_ = live_feed_texts::join_prefix(prefix, text);
  rich_text_ = chart_panel_live_status_cpp::with_red_dot(full_text_);
}

// rich_text_ is left as it was, so show_line_state has to follow to build it from the snapshot and
// add the dot.
void ChartPanelLiveStatus::show_bar(const live_feed_texts::LiveBarTexts& texts) {
  accepting_ = true;
  kind_ = QStringLiteral("live");
  full_text_ = texts.plain;
  snapshot_full_text_ = texts.plain;
  snapshot_rich_text_ = texts.rich;
}

QString ChartPanelLiveStatus::show_line_state(const QString& state, const QString& prefix) {
  QString s = state.trimmed().toLower();
  if (s != QLatin1String("green") && s != QLatin1String("yellow")) s = QStringLiteral("red");
  const QString message = s == QLatin1String("green")    ? QStringLiteral("live line")
                          : s == QLatin1String("yellow") ? QStringLiteral("live line idle")
                                                         : QStringLiteral("live line disconnected");
  kind_ = s == QLatin1String("green")    ? QStringLiteral("live")
          : s == QLatin1String("yellow") ? QStringLiteral("warning")
                                         : QStringLiteral("error");
  // Once a bar has arrived its text stays, even on a red line; only the dot and the kind change.
  // The state's message shows just while there is no snapshot.
  full_text_ =
      !snapshot_full_text_.isEmpty() ? snapshot_full_text_ : live_feed_texts::join_prefix(prefix, message);
  // The snapshot is already markup and must not be escaped again; the plain fallback must be.
  const QString rich_head = !snapshot_rich_text_.isEmpty() ? snapshot_rich_text_ : full_text_.toHtmlEscaped();
  rich_text_ = rich_head + QStringLiteral(" | ") + live_feed_texts::state_dot_html(s);
  return s;
}

// The snapshots survive, so a later line state shows the last bar again in place of the error.
void ChartPanelLiveStatus::show_error(const QString& prefix, const QString& message) {
  const QString text = message.trimmed().isEmpty() ? QStringLiteral("error") : message.trimmed();
  full_text_ = live_feed_texts::join_prefix(prefix, text);
  accepting_ = false;
  kind_ = QStringLiteral("error");
  rich_text_ = chart_panel_live_status_cpp::with_red_dot(full_text_);
}

void ChartPanelLiveStatus::show_replay_bar(const live_feed_texts::LiveBarTexts& texts) {
  replay_ = true;
  replay_full_text_ = texts.plain;
  replay_rich_text_ = texts.rich;
}

void ChartPanelLiveStatus::end_replay() {
  replay_ = false;
  replay_full_text_.clear();
  replay_rich_text_.clear();
}

void ChartPanelLiveStatus::apply_theme(bool light, const ChartPanelScale& scale) {
  apply_chart_status_badge_theme(this, kind(), "liveFeedStatus", light, "ohlcvPanelScale", scale);
}

// Elides to the label's present width, so the label should have been sized by place first.
void ChartPanelLiveStatus::refresh_text() {
  const QString plain = full_text(), rich = rich_text();
  if (no_room_) {
    hide();
    return;
  }
  if (plain.isEmpty()) {
    setTextFormat(Qt::PlainText);
    setText(QString());
    setToolTip(QString());
    hide();
    return;
  }
  // Rich text is never elided, as a cut could fall inside a tag; the tooltip carries the whole
  // plain text instead.
  if (!rich.isEmpty()) {
    setTextFormat(Qt::RichText);
    setText(compact_ ? live_feed_texts::compact_rich(rich) : rich);
    setToolTip(plain);
  } else {
    setTextFormat(Qt::PlainText);
    if (compact_) {
      setText(live_feed_texts::compact_lines(plain).join(QLatin1Char('\n')));
      setToolTip(QString());
    } else {
      const int available = std::max(40, width() - 14);
      const QString elided = fontMetrics().elidedText(plain, Qt::ElideRight, available);
      setText(elided);
      setToolTip(elided != plain ? plain : QString());
    }
  }
  show();
}

void ChartPanelLiveStatus::place(const QRect& trade_panel, int overlay_width, int gutter) {
  const QString plain = full_text();
  if (plain.isEmpty()) {
    hide();
    return;
  }
  // QRect::right() is the last column inside the rectangle: a panel at 0 with width 200 ends at
  // 199, so x is 209.
  const int x = trade_panel.right() + 10;
  const int y = trade_panel.top();
  const int available = std::max(0, overlay_width - x - gutter);
  // Remembered in no_room_, so that a refresh between placements does not show the label again.
  no_room_ = available <= 40;
  if (no_room_) {
    hide();
    return;
  }
  const int limit = std::max(40, available);
  ensurePolished();  // the stylesheet's font is the one drawn
  const QFontMetrics metrics(font());
  const int one_line = metrics.horizontalAdvance(plain) + 24;
  // With a limit of 300, a text 290 px wide needs 314 with its padding and goes compact.
  compact_ = one_line > limit;
  int w = 0, h = 0;
  if (compact_) {
    const QStringList lines = live_feed_texts::compact_lines(plain);
    h = std::max(24, metrics.height() * static_cast<int>(lines.size()) + 10);
    // At least 120 px wide, but the limit wins: with 80 px available the badge is 80 wide.
    w = std::min(limit, std::max(120, chart_panel_widest_line(metrics, lines) + 24));
  } else {
    h = std::max(24, metrics.height() + 8);
    w = std::min(limit, std::max(120, one_line));
  }
  show();
  place_floating_badge(this, QRect(x, y, w, h));
  raise();
  // Comes last because it needs both the new width and compact_.
  refresh_text();
}

}  // namespace vantrel
