/*
 * Builds display strings and holds no state between calls: numbers, symbols, bar texts, badge
 * colours and the gateway monitor's lines. The live and replay bar texts share one builder, which
 * fills a plain and a rich list side by side and joins both with " | ". The compact forms cut a
 * text at that same separator and regroup the parts in pairs, so builder and splitter must agree
 * on it. The monitor's lines are made as plain text first and coloured afterwards by their
 * position in the list.
 */
#include "ui/chart_panel/live_feed_texts.h"

#include <QRegularExpression>

#include <cmath>
#include <tuple>

#include "core/value_rules.h"

namespace vantrel::live_feed_texts {
namespace live_feed_texts_cpp {

// Blank parts are dropped, but the kept ones are not trimmed, so extra spaces inside a part
// survive into the compact forms.
QStringList parts_of(const QString& text) {
  QStringList out;
  for (const QString& part : text.split(QStringLiteral(" | "))) {
    if (!part.trimmed().isEmpty()) out << part;
  }
  return out;
}

// Joins neighbours and leaves an odd last part alone. The six parts of a live bar become three
// entries: the symbol and timeframe with O, H with L, and C with Live.
QStringList pairs(const QStringList& parts) {
  QStringList out;
  for (qsizetype i = 0; i < parts.size(); i += 2) {
    out << (i + 1 < parts.size() ? parts[i] + QStringLiteral(" | ") + parts[i + 1] : parts[i]);
  }
  return out;
}

// Inserts the text as it is, so callers must escape whatever may hold markup. The two-argument
// arg() fills both places in one pass, so a "%1" inside the text is not replaced.
QString span(const QString& color, const QString& text) {
  return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(color, text);
}

QString text_of(const Json& value) {
  return to_qstring(to_text(value));
}

// Case and outer spaces do not matter, so " tk " gives TK. Every other value, an empty one
// included, falls back to BK.
QString line_code(const Json& value) {
  const QString code = text_of(value).trimmed().toUpper();
  return code == QLatin1String("TK") || code == QLatin1String("BRG") ? code : QStringLiteral("BK");
}

// The three warm-up spellings share one label. An empty or unknown state reads as Dead, so a new
// state needs its own case here.
QString session_label(const Json& value) {
  const QString s = text_of(value).trimmed().toLower();
  if (s == QLatin1String("live")) return QStringLiteral("Live");
  if (s == QLatin1String("ready")) return QStringLiteral("Ready");
  if (s == QLatin1String("warming up") || s == QLatin1String("warmup") || s == QLatin1String("warming")) {
    return QStringLiteral("Warming Up");
  }
  if (s == QLatin1String("disconnected")) return QStringLiteral("Disconnected");
  return QStringLiteral("Dead");
}

QString error_text(const Json& value) {
  QString text = text_of(value);
  // Line breaks and tabs become single spaces, which keeps the error on one line when the monitor
  // joins its lines with newlines.
  text = text.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
  if (text.isEmpty()) return QStringLiteral("-");
  if (text.size() > 110) {
    // 107 characters and three dots make the limit of 110. Spaces at the cut are removed before
    // the dots, so the result can be shorter.
    QString head = text.left(107);
    while (head.endsWith(QLatin1Char(' '))) head.chop(1);
    return head + QStringLiteral("...");
  }
  return text;
}

}  // namespace live_feed_texts_cpp

QString format_number(const Json& value) {
  if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) return QStringLiteral("--");
  // A boolean is kept away from the number conversion and shows its own text. A non-finite number
  // does too, so neither reaches the overload for doubles.
  const auto number = value.is_boolean() ? std::optional<double>() : to_number(value);
  if (!number || !std::isfinite(*number)) return to_qstring(to_text(value));
  return format_number(*number);
}

QString format_number(double value) {
  if (!std::isfinite(value)) return QStringLiteral("null");  // as JSON writes it
  // Eight decimals are written and then cut back: 1.1 goes from "1.10000000" to "1.1", and 2 goes
  // from "2.00000000" through "2." to "2".
  QString text = QString::number(value, 'f', 8);
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  // A tiny negative value such as -0.000000001 rounds to "-0.00000000" and is cut to "-0", so the
  // sign is removed here.
  if (text == QLatin1String("-0")) text = QStringLiteral("0");
  return text;
}

QString normalize_symbol(const QString& value) {
  QString text = value.trimmed().toUpper();
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  // The second trim removes spaces that followed the colon: "fx: eurusd" gives "EURUSD".
  if (colon >= 0) text = text.mid(colon + 1).trimmed().toUpper();
  return text;
}

QString prefix(const QString& symbol, const QString& timeframe) {
  return QString(symbol.trimmed().toUpper() + QLatin1Char(' ') + timeframe.trimmed().toUpper()).trimmed();
}

QString join_prefix(const QString& prefix, const QString& message) {
  return prefix.isEmpty() ? message : prefix + QStringLiteral(" | ") + message;
}

QString state_dot_html(const QString& state) {
  const QString s = state.trimmed().toLower();
  const QString color = s == QLatin1String("green")    ? QStringLiteral("#26a69a")
                        : s == QLatin1String("yellow") ? QStringLiteral("#f6c344")
                                                       : QStringLiteral("#ef5350");
  return QStringLiteral("<span style=\"color:%1;font-size:14px;font-weight:900;\">&#9679;</span>").arg(color);
}

namespace live_feed_texts_cpp {

// The pair and the bar's O/H/L/C, then `word` as the plain text's last part
// (and the rich text's too when `rich_word`).
LiveBarTexts bar_texts(const QString& symbol, const QString& timeframe, const Bar& bar, const QString& word,
                       bool rich_word) {
  const QString head = QString(symbol + QLatin1Char(' ') + timeframe).trimmed();
  // The symbol and timeframe are free text, so the rich list takes them escaped while the plain
  // list keeps them as they are.
  QStringList plain{head}, rich{head.toHtmlEscaped()};
  const std::tuple<char, const char*, double> fields[] = {{'O', "#4fc3f7", bar.open},
                                                          {'H', "#26a69a", bar.high},
                                                          {'L', "#ef5350", bar.low},
                                                          {'C', "#b388ff", bar.close}};
  for (const auto& [initial, color, value] : fields) {
    const QString letter(QChar::fromLatin1(initial));
    const QString number = format_number(value);
    plain << letter + QLatin1Char(' ') + number;
    rich << span(QString::fromLatin1(color), letter) + QLatin1Char(' ') + number.toHtmlEscaped();
  }
  plain << word;
  if (rich_word) rich << word.toHtmlEscaped();
  // With neither symbol nor timeframe the first part is empty. Removing it keeps the joined text
  // from starting with a separator.
  plain.removeAll(QString());
  rich.removeAll(QString());
  return {plain.join(QStringLiteral(" | ")), rich.join(QStringLiteral(" | "))};
}

}  // namespace live_feed_texts_cpp

LiveBarTexts live_bar_texts(const QString& symbol, const QString& timeframe, const Bar& bar) {
  return live_feed_texts_cpp::bar_texts(symbol, timeframe, bar, QStringLiteral("Live"), false);
}

LiveBarTexts replay_bar_texts(const QString& symbol, const QString& timeframe, const Bar& bar) {
  return live_feed_texts_cpp::bar_texts(symbol, timeframe, bar, QStringLiteral("Replay"), true);
}

QStringList compact_lines(const QString& plain) {
  return live_feed_texts_cpp::pairs(live_feed_texts_cpp::parts_of(plain));
}

// Cutting rich text works because the spans built above hold no " | " inside their tags. A tag
// that did would be torn apart between two pairs.
QString compact_rich(const QString& rich) {
  return live_feed_texts_cpp::pairs(live_feed_texts_cpp::parts_of(rich)).join(QStringLiteral("<br/>"));
}

BadgeColors badge_colors(const QString& kind, bool light) {
  const QString k = kind.trimmed().toLower();
  if (k == QLatin1String("error")) {
    return light ? BadgeColors{"#b42318", "rgba(255,235,235,238)", "rgba(180,35,24,95)"}
                 : BadgeColors{"#ef5350", "rgba(120,20,20,120)", "rgba(239,83,80,170)"};
  }
  if (k == QLatin1String("warning")) {
    return light ? BadgeColors{"#9a6700", "rgba(255,248,214,238)", "rgba(154,103,0,95)"}
                 : BadgeColors{"#f6c344", "rgba(92,63,10,140)", "rgba(246,195,68,165)"};
  }
  if (k == QLatin1String("live")) {
    return light ? BadgeColors{"#1f2937", "rgba(255,255,255,236)", "rgba(0,0,0,22)"}
                 : BadgeColors{"#cfd8e3", "rgba(10,13,18,168)", "rgba(255,255,255,28)"};
  }
  // Idle, and any unknown kind, uses the live badge's background and border colours at a lower
  // alpha, with a greyer text.
  return light ? BadgeColors{"#667085", "rgba(255,255,255,216)", "rgba(0,0,0,18)"}
               : BadgeColors{"#92a1b4", "rgba(10,13,18,128)", "rgba(255,255,255,22)"};
}

// The count decides whether there is a delay to show at all: zero, negative or unreadable gives
// "-". With a count, a missing or negative delay shows as "0ms", 850 as "850ms" and 1500 as
// "1.50s".
QString format_gateway_delay(const Json& delay_ms, const Json& count) {
  const long long n = to_int(count).value_or(0);
  if (n <= 0) return QStringLiteral("-");
  const auto number = to_number(delay_ms);
  const long long ms = number && *number > 0 ? truncated_int(*number).value_or(0) : 0;
  if (ms < 1000) return QString::number(ms) + QStringLiteral("ms");
  return QString::number(static_cast<double>(ms) / 1000.0, 'f', 2) + QStringLiteral("s");
}

// Fills the plain lines whatever the state is, then derives the rendered text from them, so both
// forms carry the same words.
GatewayMonitorTexts gateway_monitor_texts(const GatewayMonitorStatus& s) {
  using namespace live_feed_texts_cpp;
  GatewayMonitorTexts out;
  const auto pulse = [](const Json& p) { return truthy(p) ? QStringLiteral(" *") : QString(); };
  const QString note = text_of(s.session_note).trimmed();
  QString session = QStringLiteral("Session : ") + session_label(s.session);
  if (!note.isEmpty()) session += QStringLiteral(" | ") + note;
  QString broker = QStringLiteral("Broker Time : syncing");
  // While the broker time is missing, the three broker texts are not read and the line says
  // syncing. Otherwise each blank text gets its own fallback, so the line keeps its shape.
  if (!s.broker_time_missing) {
    const auto or_text = [](const Json& v, const char* fallback) {
      const QString t = text_of(v).trimmed();
      return t.isEmpty() ? QString::fromLatin1(fallback) : t;
    };
    broker = QStringLiteral("Broker Time : ") + or_text(s.broker_offset_text, "missing") +
             QStringLiteral(" | BR ") + or_text(s.broker_time_text, "-") + QStringLiteral(" | UTC ") +
             or_text(s.broker_utc_text, "-");
  }
  // The order is fixed by the colouring below, which finds the session at index 2, the broker time
  // at 3 and the error at 10. Inserting or moving a line means changing those indexes too.
  out.lines = {
      QStringLiteral("Stream Line : ") + line_code(s.stream_line),
      QStringLiteral("Command Line : ") + line_code(s.command_line),
      session,
      broker,
      QStringLiteral("Stream Delay : ") +
          format_gateway_delay(s.stream_event_delay_ms, s.stream_event_count) + pulse(s.stream_event_pulse),
      QStringLiteral("Position Delay : ") +
          format_gateway_delay(s.position_event_delay_ms, s.position_event_count) +
          pulse(s.position_event_pulse),
      QStringLiteral("Snap Delay : ") + format_gateway_delay(s.snap_delay_ms, s.snapshot_count) +
          pulse(s.snapshot_pulse),
      QStringLiteral("Common Delay : ") + format_gateway_delay(s.common_delay_ms, s.common_count) +
          pulse(s.common_pulse),
      QStringLiteral("Command api ack delay : ") +
          format_gateway_delay(s.command_api_ack_delay_ms, s.command_api_ack_count) +
          pulse(s.command_api_ack_pulse),
      QStringLiteral("First-response delay : ") +
          format_gateway_delay(s.command_first_response_delay_ms, s.command_first_response_count) +
          pulse(s.command_first_response_pulse),
      QStringLiteral("Error : ") + error_text(s.error_message),
  };
  out.plain = out.lines.join(QLatin1Char('\n'));
  // Outside the danger state the rendered text is the plain one, with newlines and no escaping. In
  // danger it is HTML with "<br/>" between the lines, so a consumer has to cope with both forms.
  if (!s.session_danger) {
    out.render = out.plain;
    return out;
  }
  QStringList rich;
  for (qsizetype i = 0; i < out.lines.size(); ++i) {
    QString color = QStringLiteral("#e2ebf6");
    if (i == 2) color = QStringLiteral("#ff6b6b");
    // The broker line is tinted only while its time is missing, but the error line is tinted
    // throughout the danger state, even when it reads "-".
    if ((i == 3 && s.broker_time_missing) || i == 10) color = QStringLiteral("#ffb4b4");
    rich << span(color, out.lines[i].toHtmlEscaped());
  }
  out.render = rich.join(QStringLiteral("<br/>"));
  return out;
}

}  // namespace vantrel::live_feed_texts
