#pragma once
// The chart panel's live feed status line: a badge right of the trade panel
// with the pair and what the live feed last said (waiting, the last bar's
// values, the live line's state, an error) and a coloured state dot. It keeps
// those texts, their kind and whether live packets are taken; the panel
// decides which packets are its own and where the trade panel is.
#include <QLabel>
#include <QStringList>

#include "ui/chart_panel/live_feed_texts.h"

class QFontMetrics;

namespace vantrel {

class ChartPanelScale;

// The widest of the lines in the font, in pixels (0 without lines).
int chart_panel_widest_line(const QFontMetrics& metrics, const QStringList& lines);

// Puts a badge that floats over the panel's layout at `geometry`, fixed at
// that size: a text change then asks no layout above it to run again.
void place_floating_badge(QWidget* badge, const QRect& geometry);

// The look of the panel's status badges for their kind ("idle", "live",
// "warning", "error"), sized by the display factor `scale_key`.
void apply_chart_status_badge_theme(QLabel* label, const QString& kind, const char* object_name, bool light,
                                    const char* scale_key, const ChartPanelScale& scale);

class ChartPanelLiveStatus : public QLabel {
  Q_OBJECT
 public:
  explicit ChartPanelLiveStatus(QWidget* parent = nullptr);

  // Waiting again: the message ("waiting for live OHLCV..." when blank) after
  // the prefix. A message without `accept_live` is a load's own text.
  void reset(const QString& prefix, bool accept_live, const QString& message);
  // A live bar's values; the texts stay for the line's later states.
  void show_bar(const live_feed_texts::LiveBarTexts& texts);
  // The live line's state ("green", "yellow", else red) after the last bar's
  // values or the prefix; returns the state it took.
  QString show_line_state(const QString& state, const QString& prefix);
  // An error after the prefix ("error" when blank); no packets are taken.
  void show_error(const QString& prefix, const QString& message);

  // A replayed bar's values stand in for the live texts until end_replay;
  // the live texts go on following the feed underneath.
  void show_replay_bar(const live_feed_texts::LiveBarTexts& texts);
  void end_replay();
  bool shows_replay() const { return replay_; }

  bool accepts_packets() const { return accepting_; }
  // The text is a load's own (in progress, failed), not the live line's.
  bool shows_load_text() const { return from_load_; }
  // What the line shows.
  QString kind() const { return replay_ ? QStringLiteral("live") : kind_; }
  QString full_text() const { return replay_ ? replay_full_text_ : full_text_; }
  QString rich_text() const { return replay_ ? replay_rich_text_ : rich_text_; }
  bool compact() const { return compact_; }

  void apply_theme(bool light, const ChartPanelScale& scale);
  // Puts the current text on the label: rich, compacted or elided to fit.
  void refresh_text();
  // Right of the trade panel, at most up to the gutter at the overlay's right
  // edge, on two lines when one does not fit; hidden without room or text.
  void place(const QRect& trade_panel, int overlay_width, int gutter);

 private:
  QString kind_ = QStringLiteral("idle");
  QString full_text_, rich_text_;
  QString snapshot_full_text_, snapshot_rich_text_;
  QString replay_full_text_, replay_rich_text_;
  bool replay_ = false;
  bool compact_ = false;
  bool no_room_ = false;  // hidden by the last placing: new texts keep it hidden
  bool accepting_ = false;
  bool from_load_ = false;
};

}  // namespace vantrel
