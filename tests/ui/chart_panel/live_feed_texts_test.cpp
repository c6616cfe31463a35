/*
 * Compares whole display strings for the live feed: numbers, symbols, joined rows, a live bar and
 * the gateway monitor's lines. The first test gives each formatter fixed values. The second fills
 * one GatewayMonitorStatus, reads the returned lines by index, then changes that same status and
 * formats it again, so fields set earlier carry over into the later checks.
 */
#include <gtest/gtest.h>

#include "support/bar_fixtures.h"
#include "ui/chart_panel/live_feed_texts.h"

namespace vantrel::live_feed_texts {
namespace live_feed_texts_test {

TEST(LiveFeedTexts, NumbersAndSymbols) {
  // Null and empty text both become --, numeric text is reformatted like a number (2.50 gives
  // 2.5), and other text passes through unchanged.
  const std::vector<std::pair<Json, const char*>> cases = {
      {1.1, "1.1"}, {100.0, "100"}, {0, "0"},        {Json(), "--"},
      {"", "--"},   {"n/a", "n/a"}, {"2.50", "2.5"}, {1.123456789, "1.12345679"}};
  for (const auto& [value, text] : cases)
    EXPECT_EQ(format_number(value), QString::fromLatin1(text)) << value.dump();
  EXPECT_EQ(normalize_symbol(QStringLiteral(" fx:eurusd ")), QStringLiteral("EURUSD"));
  EXPECT_EQ(prefix(QString(), QStringLiteral("m1")), QStringLiteral("M1"));
  EXPECT_EQ(join_prefix(QString(), QStringLiteral("x")), QStringLiteral("x"));
  // Fields are grouped two to a line and an odd last one stands alone; the rich form puts a break
  // tag between the same pairs.
  EXPECT_EQ(compact_lines(QStringLiteral("A | B | C")), (QStringList{"A | B", "C"}));
  EXPECT_EQ(compact_rich(QStringLiteral("A | B | C | D")), QStringLiteral("A | B<br/>C | D"));
  // A record without open, high and low reads them as 0 (see the bar records' reading).
  EXPECT_EQ(live_bar_texts(QStringLiteral("EURUSD"), QStringLiteral("M1"), test::price_bar(0, 0, 0, 2)).plain,
            QStringLiteral("EURUSD M1 | O 0 | H 0 | L 0 | C 2 | Live"));
}

TEST(GatewayMonitor, ElevenLines) {
  GatewayMonitorStatus status;
  status.session = "ready";
  status.session_note = "Preparing trade line";
  status.stream_line = "tk";
  status.command_line = "X";
  status.stream_event_count = 3;
  status.stream_event_delay_ms = 850;
  // With a count of 0 the 5 ms delay must stay hidden, so the position line reads "-".
  status.position_event_count = 0;
  status.position_event_delay_ms = 5;
  status.snapshot_count = 1;
  // 850 ms stays in milliseconds while 1234 ms turns into 1.23s; the pulse flag adds the star.
  status.snap_delay_ms = 1234;
  status.snapshot_pulse = true;
  const GatewayMonitorTexts texts = gateway_monitor_texts(status);
  ASSERT_EQ(texts.lines.size(), 11);
  EXPECT_EQ(texts.lines[0], QStringLiteral("Stream Line : TK"));
  EXPECT_EQ(texts.lines[1], QStringLiteral("Command Line : BK"));
  EXPECT_EQ(texts.lines[2], QStringLiteral("Session : Ready | Preparing trade line"));
  EXPECT_EQ(texts.lines[3], QStringLiteral("Broker Time : missing | BR - | UTC -"));
  EXPECT_EQ(texts.lines[4], QStringLiteral("Stream Delay : 850ms"));
  EXPECT_EQ(texts.lines[5], QStringLiteral("Position Delay : -"));
  EXPECT_EQ(texts.lines[6], QStringLiteral("Snap Delay : 1.23s *"));
  EXPECT_EQ(texts.lines[10], QStringLiteral("Error : -"));
  EXPECT_EQ(texts.render, texts.plain);

  status.broker_time_missing = true;
  status.session_danger = true;
  status.session = "Connecting";
  // The error line holds 110 characters here, 107 of the message plus three dots, which cuts off
  // the tab and the tag. Escaping therefore needs the short message further down.
  std::string long_error(200, 'x');
  long_error += "\t<b>";
  status.error_message = long_error;
  const GatewayMonitorTexts danger = gateway_monitor_texts(status);
  EXPECT_EQ(danger.lines[3], QStringLiteral("Broker Time : syncing"));
  EXPECT_EQ(danger.lines[2], QStringLiteral("Session : Dead | Preparing trade line"));
  EXPECT_EQ(danger.lines[10],
            QStringLiteral("Error : ") + QString(107, QLatin1Char('x')) + QStringLiteral("..."));
  EXPECT_TRUE(danger.render.contains(QStringLiteral("<span style=\"color:#ff6b6b\">Session : Dead")));
  EXPECT_TRUE(danger.render.contains(QStringLiteral("<span style=\"color:#ffb4b4\">Error : ")));
  status.error_message = "a\n\tb <i>";
  EXPECT_TRUE(gateway_monitor_texts(status).render.contains(QStringLiteral("Error : a b &lt;i&gt;")));
}

}  // namespace live_feed_texts_test
}  // namespace vantrel::live_feed_texts
