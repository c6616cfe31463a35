/*
 * Drives the status label through the feed's states and then through its placement, reading back
 * what it would show. The first test walks one parentless label through resets, line states, a bar
 * and an error in a fixed order, so later steps rely on what earlier ones left behind. The second
 * gives the label an overlay as parent and calls place with ever less room, checking position, the
 * two-line form and hiding.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "ui/chart_panel/chart_panel_live_status.h"
#include "ui/chart_panel/chart_panel_scale.h"

namespace vantrel {
namespace chart_panel_live_status_test {

// Tails of the rich text are compared with the closing tag included, so the dot must be the last
// thing in the line whatever colour its span has.
const QString kDot = QStringLiteral("&#9679;</span>");

TEST(ChartPanelLiveStatus, TextsAndKindsThroughTheFeedsStates) {
  ChartPanelLiveStatus status;
  status.reset(QStringLiteral("EURUSD M1"), false, QString());
  EXPECT_EQ(status.full_text(), QStringLiteral("EURUSD M1 | waiting for live OHLCV..."));
  EXPECT_EQ(status.kind(), QStringLiteral("idle"));
  EXPECT_FALSE(status.accepts_packets());
  EXPECT_FALSE(status.shows_load_text());
  EXPECT_TRUE(status.rich_text().startsWith(QStringLiteral("EURUSD M1 | waiting for live OHLCV... | ")));
  EXPECT_TRUE(status.rich_text().endsWith(kDot));

  // A load's own message is kept apart from a wait for live data.
  status.reset(QStringLiteral("EURUSD M1"), false, QStringLiteral(" Loading <history> "));
  EXPECT_EQ(status.full_text(), QStringLiteral("EURUSD M1 | Loading <history>"));
  EXPECT_TRUE(status.rich_text().contains(QStringLiteral("Loading &lt;history&gt;")));
  EXPECT_TRUE(status.shows_load_text());
  // This text also comes from the caller, yet it counts as waiting for live data and not as a
  // load's message, so shows_load_text turns false again.
  status.reset(QStringLiteral("EURUSD M1"), true, QStringLiteral("waiting for first live pack..."));
  EXPECT_TRUE(status.accepts_packets());
  EXPECT_FALSE(status.shows_load_text());

  struct Case {
    const char* state;
    const char* taken;
    const char* kind;
    const char* text;
  };
  // The rows run in order on one label. A state is trimmed and lower-cased first, so " YELLOW " is
  // taken as yellow, while an empty or unknown one is taken as red.
  const Case without_bar[] = {{"green", "green", "live", "EURUSD M1 | live line"},
                              {" YELLOW ", "yellow", "warning", "EURUSD M1 | live line idle"},
                              {"", "red", "error", "EURUSD M1 | live line disconnected"},
                              {"blue", "red", "error", "EURUSD M1 | live line disconnected"}};
  for (const auto& c : without_bar) {
    EXPECT_EQ(status.show_line_state(QString::fromLatin1(c.state), QStringLiteral("EURUSD M1")),
              QString::fromLatin1(c.taken));
    EXPECT_EQ(status.kind(), QString::fromLatin1(c.kind)) << c.state;
    EXPECT_EQ(status.full_text(), QString::fromLatin1(c.text)) << c.state;
  }

  // After a bar, every state keeps the bar's values and changes only the dot.
  live_feed_texts::LiveBarTexts bar{QStringLiteral("EURUSD M1 | C 1.1 | Live"),
                                    QStringLiteral("<b>C</b> 1.1")};
  status.show_bar(bar);
  EXPECT_EQ(status.kind(), QStringLiteral("live"));
  for (const char* state : {"yellow", "red", "green"}) {
    status.show_line_state(QString::fromLatin1(state), QStringLiteral("EURUSD M1"));
    EXPECT_EQ(status.full_text(), bar.plain) << state;
    EXPECT_TRUE(status.rich_text().startsWith(QStringLiteral("<b>C</b> 1.1 | "))) << state;
  }

  status.show_error(QStringLiteral("EURUSD M1"), QStringLiteral("  "));
  EXPECT_EQ(status.full_text(), QStringLiteral("EURUSD M1 | error"));
  EXPECT_EQ(status.kind(), QStringLiteral("error"));
  EXPECT_FALSE(status.accepts_packets());
  // A reset forgets the bar.
  status.reset(QStringLiteral("XAUUSD H1"), true, QString());
  status.show_line_state(QStringLiteral("green"), QStringLiteral("XAUUSD H1"));
  EXPECT_EQ(status.full_text(), QStringLiteral("XAUUSD H1 | live line"));
}

TEST(ChartPanelLiveStatus, PlacedRightOfTheTradePanelWithinTheRoomLeft) {
  QWidget overlay;
  overlay.resize(1200, 600);
  auto* status = new ChartPanelLiveStatus(&overlay);
  status->apply_theme(false, ChartPanelScale());
  const QRect trade(51, 34, 160, 80);
  // QRect::right() is left + width - 1, so here 51 + 160 - 1 = 210 and x is 220.
  const int x = trade.right() + 10;

  status->place(trade, 1200, 18);
  // The overlay is never shown, so isVisible() would be false throughout; isHidden() tells whether
  // the label itself was hidden.
  EXPECT_TRUE(status->isHidden()) << "no text yet";

  status->reset(QStringLiteral("EURUSD M1"), true, QString());
  status->show_bar({QStringLiteral("EURUSD M1 | O 1.1 | H 1.2 | L 1 | C 1.15 | Live"),
                    QStringLiteral("EURUSD M1 | O 1.1 | H 1.2 | L 1 | C 1.15")});
  status->place(trade, 1200, 18);
  ASSERT_FALSE(status->isHidden());
  EXPECT_FALSE(status->compact());
  EXPECT_EQ(status->geometry().topLeft(), QPoint(x, trade.top()));
  // Kept as the yardstick for the compact form, because the height in pixels depends on the font.
  const int one_line_height = status->height();
  EXPECT_LE(status->geometry().right(), 1200 - 18);

  // Narrow: two lines, no wider than the room.
  status->place(trade, x + 200, 18);
  ASSERT_FALSE(status->isHidden());
  EXPECT_TRUE(status->compact());
  EXPECT_GT(status->height(), one_line_height);
  // The right limit is now 220 + 200 = 420 and the margin takes 18, which leaves 182 pixels from
  // x.
  EXPECT_LE(status->width(), 200 - 18);
  EXPECT_EQ(status->text(), live_feed_texts::compact_rich(status->rich_text()));
  // The tooltip keeps the full plain text, so nothing is lost when the label shortens its lines.
  EXPECT_EQ(status->toolTip(), status->full_text());

  // No room: hidden.
  status->place(trade, x + 58, 18);
  // From x there are 58 - 18 = 40 pixels left, too few even for the compact form.
  EXPECT_TRUE(status->isHidden());
}

}  // namespace chart_panel_live_status_test
}  // namespace vantrel
