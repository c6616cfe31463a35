/*
 * Builds the file names of journal videos and reads them back. The path of a shared recording is
 * put together from the counter label, the ticket list and the primary trade's own base name, with
 * the whole held to the length limit. The reading side matches the same forms with patterns to
 * recover a trade's counter or the tickets listed, so a separator or prefix changed on one side
 * has to change on the other too.
 */
#include "ui/journal/journal_video_names.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <tuple>
#include <vector>

#include "core/journal_settings.h"
#include "ui/journal/journal_feature.h"

namespace vantrel {

namespace journal_video_names_cpp {

// Sort rank of a key without a counter: the largest counter allowed, so such a key comes after the
// smaller ones.
constexpr long long NO_COUNTER = MAX_JOURNAL_TRADE_COUNTER;

bool edge_char(QChar c) {
  return c == u' ' || c == u'.' || c == u'_' || c == u'-';
}

QString strip_edges(const QString& text) {
  qsizetype from = 0;
  qsizetype to = text.size();
  while (from < to && edge_char(text.at(from))) ++from;
  while (to > from && edge_char(text.at(to - 1))) --to;
  return text.mid(from, to - from);
}

// A missing key reads as 0, which both callers treat as no counter.
long long counter_of(const std::map<std::string, long long>& counters, const std::string& key) {
  const auto it = counters.find(key);
  return it == counters.end() ? 0 : it->second;
}

}  // namespace journal_video_names_cpp

QString safe_file_part(const QString& value, const QString& fallback) {
  using namespace journal_video_names_cpp;
  static const QRegularExpression reserved(QStringLiteral("[<>:\"/\\\\|?*\\x{0}-\\x{1f}]+"));
  static const QRegularExpression space(QStringLiteral("\\s+"));
  QString text = value.trimmed();
  if (text.isEmpty()) return fallback;
  // The two replacements run one after the other, so a mixed run can leave two underscores: "a: b"
  // becomes "a_ b" and then "a__b".
  text.replace(reserved, QStringLiteral("_"));
  text.replace(space, QStringLiteral("_"));
  // Stripped after the replacements, since these can put "_" at an end: "?abc?" becomes "_abc_"
  // and then "abc". A value of nothing but such characters ends up empty and gives the fallback.
  text = strip_edges(text);
  return text.isEmpty() ? fallback : text;
}

QString join_bounded(const QStringList& parts, int max_len) {
  QStringList kept;
  for (const QString& part : parts)
    if (!part.trimmed().isEmpty()) kept.push_back(part);
  if (kept.isEmpty()) return QStringLiteral("unknown");
  // At least 1, so a max_len of zero or less still yields one character of the first part.
  const qsizetype limit = std::max(1, max_len);
  QString joined;
  qsizetype taken = 0;
  for (const QString& part : kept) {
    const qsizetype grown = joined.size() + (taken ? 1 : 0) + part.size();
    if (grown > limit) break;
    if (taken) joined += u'-';
    joined += part;
    ++taken;
  }
  // The first part alone is too long: it is cut rather than dropped, so the result is not empty.
  if (taken == 0) return kept.front().left(limit);
  // With "111", "222" and "333333" in a limit of 12, the first two take 7 characters and the third
  // would make 14. The marker's 5 bring 7 to exactly 12, giving "111-222-more"; in a limit of 11
  // the result is "111-222".
  if (taken < kept.size() && joined.size() + 5 <= limit) joined += QStringLiteral("-more");
  return joined;
}

QString trim_file_name(const QString& name) {
  using namespace journal_video_names_cpp;
  if (name.isEmpty()) return QStringLiteral("trade.mp4");
  if (name.size() <= MAX_VIDEO_FILE_NAME_LEN) return name;
  // The extension as a path split reads it: from the last dot, a leading dot not counting.
  const qsizetype dot = name.lastIndexOf(u'.');
  QString stem = name;
  QString ext = QStringLiteral(".mp4");
  if (dot > 0) {
    qsizetype lead = 0;
    while (lead < dot && name.at(lead) == u'.') ++lead;
    // With only dots before the last one, as in "..name", there is no extension: the whole name
    // stays the stem and ".mp4" is added.
    if (lead < dot) {
      stem = name.left(dot);
      ext = name.mid(dot);
    }
  }
  // With ".mp4" the stem keeps 220 - 4 = 216 characters. Edge characters the cut leaves at its end
  // are then removed, so the result may be shorter.
  const qsizetype keep = std::max<qsizetype>(16, MAX_VIDEO_FILE_NAME_LEN - ext.size());
  stem = stem.left(keep);
  qsizetype end = stem.size();
  while (end > 0 && edge_char(stem.at(end - 1))) --end;
  return stem.left(end) + ext;
}

QString recording_counter_label(const std::set<std::string>& trade_keys,
                                const std::map<std::string, long long>& counters) {
  std::vector<std::pair<long long, std::string>> numbered;
  for (const std::string& key : trade_keys) {
    const long long counter = journal_video_names_cpp::counter_of(counters, key);
    if (counter > 0) numbered.emplace_back(counter, key);
  }
  // Sorted as numbers, so 7 and 12 give "7-12". A counter held by two keys appears twice, which
  // keeps the label's places in line with the tickets'.
  std::sort(numbered.begin(), numbered.end());
  QStringList label;
  for (const auto& item : numbered) label.push_back(QString::number(item.first));
  return label.join(u'-');
}

QStringList recording_ticket_parts(const std::set<std::string>& trade_keys,
                                   const std::map<std::string, long long>& counters) {
  using namespace journal_video_names_cpp;
  std::vector<std::tuple<long long, QString>> parts;
  for (const std::string& key : trade_keys) {
    const long long counter = counter_of(counters, key);
    parts.emplace_back(counter > 0 ? counter : NO_COUNTER, safe_file_part(QString::fromStdString(key)));
  }
  std::sort(parts.begin(), parts.end());
  QStringList out;
  for (const auto& part : parts) out.push_back(std::get<1>(part));
  return out;
}

QString target_path_for_recording(const std::string& primary_key, const std::set<std::string>& trade_keys,
                                  const std::map<std::string, long long>& counters,
                                  const QString& current_path) {
  if (trade_keys.size() < 2) return current_path;
  const QString label = recording_counter_label(trade_keys, counters);
  if (label.isEmpty()) return current_path;
  const QString folder = QFileInfo(current_path).absolutePath();
  // Asked for without a counter, because the label already leads the name.
  const QString base = safe_file_part(QFileInfo(QString::fromStdString(default_trade_video_path(
                                                    Json(primary_key), Json(folder.toStdString()))))
                                          .fileName());
  const QString prefix = label + QStringLiteral(" - tickets_");
  const QString suffix = QStringLiteral(" - ") + base;
  // For trades 101 and 102 with counters 7 and 8 the prefix "7-8 - tickets_" takes 14 characters
  // and the suffix " - trade_101.mp4" 16, leaving 190 for the tickets. Below 8 the ticket list is
  // left out altogether.
  const int budget = MAX_VIDEO_FILE_NAME_LEN - static_cast<int>(prefix.size() + suffix.size());
  const QString name =
      budget >= 8 ? prefix + join_bounded(recording_ticket_parts(trade_keys, counters), budget) + suffix
                  : label + QStringLiteral(" - ") + base;
  return QDir(folder).filePath(trim_file_name(name));
}

std::optional<long long> video_counter_of_trade(const QString& file_name, const std::string& trade_key) {
  // The key group is lazy, so that ".part-5" in "7 - trade_101.part-5.mp4" goes to the optional
  // group and the key reads as "101".
  static const QRegularExpression own(QStringLiteral("^(\\d+) - trade_(.+?)(\\.part-\\d+)?\\.mp4$"),
                                      QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression shared(QStringLiteral("^(\\d+(?:-\\d+)*) - tickets_(.+) - trade_.+\\.mp4$"),
                                         QRegularExpression::CaseInsensitiveOption);
  const auto number = [](const QString& text) -> std::optional<long long> {
    bool ok = false;
    const long long value = text.toLongLong(&ok);
    // A run of digits too long for a long long clears `ok`, so overflow gives nothing just as a
    // number out of range does.
    if (!ok || value < 1 || value > MAX_JOURNAL_TRADE_COUNTER) return std::nullopt;
    return value;
  };
  if (const QRegularExpressionMatch m = own.match(file_name); m.hasMatch()) {
    const QString key = QString::fromStdString(journal_video_file_key(Json(trade_key)));
    if (m.captured(2).compare(key, Qt::CaseInsensitive) != 0) return std::nullopt;
    return number(m.captured(1));
  }
  const QRegularExpressionMatch m = shared.match(file_name);
  if (!m.hasMatch()) return std::nullopt;
  // Tickets with a counter come first, in the label's order.
  const QStringList counters = m.captured(1).split(u'-');
  const QStringList tickets = m.captured(2).split(u'-');
  const qsizetype at = tickets.indexOf(safe_file_part(QString::fromStdString(trade_key)), 0);
  // In "7-8 - tickets_101-102-103 - trade_101.mp4" trade 102 stands at place 1 and gets 8, while
  // 103 stands at place 2, past the two counters, and so has none.
  if (at < 0 || at >= counters.size()) return std::nullopt;
  return number(counters.at(at));
}

QStringList shared_video_tickets(const QString& file_name) {
  static const QRegularExpression shared(QStringLiteral("^\\d+(?:-\\d+)* - tickets_(.+) - trade_.+\\.mp4$"),
                                         QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = shared.match(file_name);
  if (!m.hasMatch()) return {};
  const QStringList tickets = m.captured(1).split(u'-');
  return tickets.contains(QStringLiteral("more")) ? QStringList() : tickets;
}

QString trade_video_part_path(const QString& own_path, qint64 stamp) {
  const QFileInfo info(own_path);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".part-") + QString::number(stamp) +
                             QStringLiteral(".mp4"));
}

QStringList trade_video_parts(const QString& own_path) {
  const QFileInfo own(own_path);
  QStringList parts;
  if (is_journal_video_file_ready(own.absoluteFilePath())) parts.push_back(own.absoluteFilePath());
  const QString prefix = own.completeBaseName() + QStringLiteral(".part-");
  std::vector<std::pair<qint64, QString>> later;
  for (const QFileInfo& info : own.dir().entryInfoList({prefix + QStringLiteral("*.mp4")}, QDir::Files)) {
    const QString name = info.fileName();
    if (!name.startsWith(prefix, Qt::CaseInsensitive)) continue;  // the pattern ignores case
    bool ok = false;
    // What stands between the prefix and the four characters of ".mp4"; a file whose text there is
    // not a number is passed over.
    const qint64 stamp = name.mid(prefix.size(), name.size() - prefix.size() - 4).toLongLong(&ok);
    if (ok && is_journal_video_file_ready(info.absoluteFilePath())) later.emplace_back(stamp, info.absoluteFilePath());
  }
  // Compared as numbers: stamp 900 comes before 1000, where text order would put it after.
  std::sort(later.begin(), later.end());
  for (const auto& part : later) parts.push_back(part.second);
  return parts;
}

}  // namespace vantrel
