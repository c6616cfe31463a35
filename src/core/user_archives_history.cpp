// The trade-history export of the user archives.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/on_unwind.h"
#include "core/result.h"
#include "core/user_archives.h"
#include "core/user_archives_detail.h"
#include "core/value_rules.h"

namespace vantrel {
namespace user_archives_history_cpp {

// Bounds each read to 4 MiB, so hashing or copying a video takes the same memory whatever its
// length.
constexpr qint64 COPY_CHUNK = 4'194'304;
// The order here is the column order of the report. The array size has to follow the list: a
// surplus name does not compile, while a missing one leaves an empty name at the end.
constexpr std::array<std::string_view, 21> REPORT_COLUMNS = {"id",
                                                             "position_id",
                                                             "symbol",
                                                             "side",
                                                             "volume",
                                                             "entry_price",
                                                             "exit_price",
                                                             "swap",
                                                             "commission",
                                                             "profit",
                                                             "status",
                                                             "open_time",
                                                             "close_time",
                                                             "open_time_broker_text",
                                                             "close_time_broker_text",
                                                             "comment",
                                                             "partial_count",
                                                             "partials",
                                                             "journal_key",
                                                             "video_file",
                                                             "video_status"};

using user_archives_detail::guarded;
using user_archives_detail::sync_file;

std::string q(const QString& path) {
  return user_archives_detail::native(path);
}

// ---- the CSV report

// A text a spreadsheet would run as a formula gets a leading apostrophe;
// plain numbers such as a negative profit stay numbers.
std::string defuse_formula(const std::string& text) {
  // Only the first character decides, so "a=b" passes unchanged. Of the texts that do start with a
  // sign, "-12.5" and "+.5e3" match the number pattern and stay, while "-1+2" becomes "'-1+2".
  if (text.empty() || (text[0] != '=' && text[0] != '+' && text[0] != '-' && text[0] != '@')) return text;
  static const QRegularExpression number(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
  if (number.match(to_qstring(text)).hasMatch()) return text;
  return "'" + text;
}

// A missing member and a JSON null both give an empty cell. Only strings go through
// defuse_formula, and that happens before quoting, so the apostrophe ends up inside the quotes.
std::string csv_cell(const Json* value) {
  if (!value || value->is_null()) return {};
  std::string text = value->is_string() ? defuse_formula(value->get<std::string>()) : _plain_text(*value);
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  // Wraps the cell in quotes and doubles the inner ones: a "b", c is written as "a ""b"", c".
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Known columns come first in their fixed order, each only if at least one row has it. Other
// members follow in the order they are first met, so nothing in a row is dropped from the report.
std::string build_report(const std::vector<Json>& rows) {
  std::vector<std::string> columns;
  for (std::string_view c : REPORT_COLUMNS) {
    for (const auto& row : rows) {
      if (row.contains(std::string(c))) {
        columns.emplace_back(c);
        break;
      }
    }
  }
  for (const auto& row : rows)
    for (auto it = row.begin(); it != row.end(); ++it)
      if (std::find(columns.begin(), columns.end(), it.key()) == columns.end()) columns.push_back(it.key());

  // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding.
  std::string out = "\xEF\xBB\xBF";
  const auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) out += ',';
      out += cells[i];
    }
    out += "\r\n";
  };
  std::vector<std::string> cells;
  for (const auto& c : columns) {
    // Column names can come from the trade data, so the header gets the same formula and quoting
    // treatment as the cells.
    const Json name(c);
    cells.push_back(csv_cell(&name));
  }
  line(cells);
  for (const auto& row : rows) {
    cells.clear();
    for (const auto& c : columns) {
      // Rows need not share the same members. A gap still yields an empty cell, which keeps later
      // values under their own headers.
      const auto it = row.find(c);
      cells.push_back(csv_cell(it == row.end() ? nullptr : &*it));
    }
    line(cells);
  }
  return out;
}

// ---- files

// The SHA-256 of a file read in chunks, each also written to copy when given.
std::string stream_file(const QString& path, QFile* copy = nullptr) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw ArchiveError(file.errorString().toStdString());
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (;;) {
    const QByteArray chunk = file.read(COPY_CHUNK);
    // read() returns an empty array both at the end and on failure, so the error state has to tell
    // them apart. Without the check, a read error would pass as a digest of the shorter content.
    if (chunk.isEmpty()) {
      if (file.error() != QFileDevice::NoError) throw ArchiveError(file.errorString().toStdString());
      break;
    }
    hash.addData(chunk);
    // The digest covers the bytes read from the source, not those that reached the copy;
    // copy_verified reads the copy back for that. A short write is a failure here.
    if (copy && copy->write(chunk) != chunk.size()) throw ArchiveError(copy->errorString().toStdString());
  }
  return hash.result().toHex().toStdString();
}

// The suffix includes its dot: "clip.mp4" gives ".mp4" and "a.tar.gz" gives ".gz". A name with no
// dot, with its only dot in front (".clip") or with a dot at the end ("clip.") has none.
QString suffix_of(const QString& name) {
  const qsizetype dot = name.lastIndexOf('.');
  if (dot <= 0 || dot == name.size() - 1) return {};
  return name.mid(dot);
}

// Stem and suffix always add up to the full name, so "clip." keeps its dot in the stem.
QString stem_of(const QString& name) {
  const QString suffix = suffix_of(name);
  return name.left(name.size() - suffix.size());
}

// One video file in the archive folder. Rows refer to it by its index in HistoryExport::copies, so
// entries may be appended but not reordered or removed.
struct VideoCopy {
  QString source;
  QString destination;
  // Path inside the export folder, with a forward slash on every platform; this is the form the
  // archive stores.
  std::string relative;
  qint64 size = 0;
  std::string sha256;
  std::string status;  // "moved" while the source awaits removal
  std::string note;
  // Set only after the copy has passed every check. remove_moved_sources deletes no source without
  // it.
  bool remove_source = false;
};

// Copies and verifies twice (the copy before, the file after its rename);
// the source is left alone here. A failure removes the partial copy.
VideoCopy copy_verified(const QString& source, const QString& destination) {
  VideoCopy copy;
  copy.source = source;
  copy.destination = destination;
  const QFileInfo dest_info(destination);
  if (!QDir().mkpath(dest_info.absolutePath()))
    throw ArchiveError("could not create the folder " + q(dest_info.absolutePath()));
  const QString canonical_source = QFileInfo(source).canonicalFilePath();
  // If both paths lead to the same file, copying and then removing the source would delete the
  // only copy, so remove_source stays false here. The exists() test has to come first, because
  // canonicalFilePath() is empty for a missing file and two empty paths would compare equal.
  if (dest_info.exists() && dest_info.canonicalFilePath() == canonical_source) {
    copy.size = dest_info.size();
    copy.sha256 = stream_file(destination);
    copy.status = "copied_source_retained";
    copy.note = "Video was already inside the selected archive folder.";
    return copy;
  }

  // Taken before the copy starts; the source, the part file and the final file are all held
  // against this one value.
  const qint64 source_size = QFileInfo(source).size();
  // The part file sits in the destination's own folder, so the rename stays within one directory.
  // The random id keeps it apart from the part files of other copies.
  const QString part = dest_info.absoluteDir().filePath("." + dest_info.fileName() + "." +
                                                        QUuid::createUuid().toString(QUuid::Id128) + ".part");
  // The cleanup reads this by reference. While it is false the part file is removed, and
  // afterwards the destination, so it must change right after the rename and not before: a rename
  // that throws still leaves the part file to clean up.
  bool renamed = false;
  // A copy that failed verification is no archive of anything.
  const OnUnwind remove_copy([&] { QFile::remove(renamed ? destination : part); });
  {
    std::string digest;
    {
      // The inner block closes the file before it is measured, read back and renamed. Windows
      // generally refuses to rename or delete a file that is still open.
      QFile out(part);
      if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw ArchiveError(out.errorString().toStdString());
      digest = stream_file(source, &out);
      // The content goes to disk before the rename, so that the final name does not come to stand
      // for data that was never written out.
      if (!sync_file(out)) throw ArchiveError(out.errorString().toStdString());
    }
    if (QFileInfo(source).size() != source_size)
      throw ArchiveError("Video changed while it was being archived.");
    if (QFileInfo(part).size() != source_size)
      throw ArchiveError("Copied video size does not match the source.");
    // Reads the part file again from the start, which compares what was stored with what was read
    // from the source.
    if (stream_file(part) != digest) throw ArchiveError("Copied video checksum does not match the source.");

    user_archives_detail::rename_over(part, destination);
    renamed = true;
    if (QFileInfo(destination).size() != source_size)
      throw ArchiveError("Final video size verification failed.");
    if (stream_file(destination) != digest) throw ArchiveError("Final video checksum verification failed.");
    copy.size = source_size;
    copy.sha256 = digest;
    // Set ahead of the fact: the source still exists at this point. If its removal fails later,
    // remove_moved_sources changes the status.
    copy.status = "moved";
    copy.remove_source = true;
    return copy;
  }
}

// Returns the error text, or nullopt once the file is gone by this call. For a missing file,
// filesystem::remove returns false without an error; that is turned into a not-found error, so it
// is not counted as a removal.
std::optional<std::string> remove_file(const QString& path) {
  std::error_code ec;
  if (!std::filesystem::remove(user_archives_detail::fs_path(path), ec) && !ec)
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) return ec.message();
  return std::nullopt;
}

// Tries name, name_2, name_3 and so on. mkdir fails on a folder that already exists, so one
// created by someone else after the check ends in an error and is not shared.
QString unique_folder(const QString& destination, const QString& name) {
  const QDir dest(destination);
  QString chosen = name;
  for (int n = 2; QFileInfo::exists(dest.filePath(chosen)); ++n) chosen = name + "_" + QString::number(n);
  if (!dest.mkdir(chosen)) throw ArchiveError("Could not create the folder " + q(dest.filePath(chosen)));
  return dest.filePath(chosen);
}

// The number goes before the extension, as in "trade - clip_2.mp4", so the file type survives.
// This only picks a name and reserves nothing: the copy must be finished before the next name is
// asked for.
QString unique_video_name(const QDir& videos, const QString& base, const QString& ext) {
  QString name = base + ext;
  for (int n = 2; QFileInfo::exists(videos.filePath(name)); ++n) name = base + "_" + QString::number(n) + ext;
  return name;
}

void write_history_archive(const QString& path, const Json& payload, std::string_view app_version,
                           qint64 now_ms) {
  // Serialised once, and the same text is both hashed and stored, so the digest in the manifest
  // matches the member byte for byte.
  const std::string payload_text = _archive_json(payload);
  std::vector<Json> rows;
  // The payload must have a "trades" member, since indexing a const Json does not create one.
  // Building the report from the payload keeps the two in agreement.
  for (const auto& row : payload["trades"]) rows.push_back(row);
  const std::string report = build_report(rows);

  Json manifest = Json::object();
  manifest["magic"] = HISTORY_ARCHIVE_MAGIC;
  manifest["schema_version"] = HISTORY_SCHEMA_VERSION;
  // The time of this write. The payload carries the start of the export, so the two differ once
  // the archive has been rewritten.
  manifest["created_at_utc"] = _archive_utc_text(now_ms);
  manifest["app_version"] = std::string(app_version);
  manifest["payload_member"] = ARCHIVE_PAYLOAD_MEMBER;
  manifest["payload_sha256"] = _sha256_hex(payload_text);
  manifest["report_member"] = HISTORY_REPORT_MEMBER;
  manifest["report_sha256"] = _sha256_hex(report);
  _atomic_zip_write(path, {{ARCHIVE_MANIFEST_MEMBER, _archive_json(manifest)},
                           {ARCHIVE_PAYLOAD_MEMBER, payload_text},
                           {HISTORY_REPORT_MEMBER, report}});
}

// The whole text of a value, cleaned, with no length limit.
std::string clean_text_of(const Json& value) {
  return _clean_text(value, std::numeric_limits<int>::max());
}

}  // namespace user_archives_history_cpp

std::string _clean_file_component(const Json& value, std::string_view fallback) {
  static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\x{0000}-\\x{001F}]+"));
  static const QRegularExpression spaces(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
  // Null, false, zero and empty values count as no text and so lead to the fallback.
  QString text = to_qstring(truthy(value) ? _plain_text(value) : std::string());
  text.replace(forbidden, QStringLiteral("_"));
  qsizetype b = 0;
  qsizetype e = text.size();
  const auto strip = [](QChar c) { return c == ' ' || c == '.' || c == '_'; };
  while (b < e && strip(text[b])) ++b;
  while (e > b && strip(text[e - 1])) --e;
  text = text.mid(b, e - b);
  text.replace(spaces, QStringLiteral(" "));
  // 120 characters, not UTF-16 units.
  const QList<uint> points = text.toUcs4();
  if (points.size() > 120)
    text = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), 120);
  if (text.isEmpty()) text = to_qstring(fallback);
  // Cutting at 120 characters can leave a space at the end, hence one more trim.
  return text.trimmed().toStdString();
}

namespace user_archives_history_cpp {

// One trade of the export. The row's position in HistoryExport::kept also indexes video_of_row.
struct ExportRow {
  Json data;
  std::string key;
  QString video_source;
  // Index into HistoryExport::copies, or -1 without a copy. Rows with the same source hold the
  // same index. A pointer would not survive the growth of that vector.
  int copy = -1;
};

// One export between its steps: the rows kept, their journals and videos,
// and what the archive will say.
struct HistoryExport {
  // This reference and the three views below borrow from the caller and must not outlive the
  // export call. They are also filled by position when the struct is created: swapping two of the
  // views here would compile and mix up their texts.
  const Json& journal_settings;
  std::string_view account_key;
  std::string_view range_text;
  std::string_view app_version;
  qint64 started_ms = 0;
  QString folder;
  QString archive;
  std::vector<ExportRow> kept;
  Json journals = Json::object();
  std::vector<VideoCopy> copies;
  // One entry for each row that has a video, whereas copies has one for each file. Two trades
  // sharing a video give one copy and two entries here.
  Json videos = Json::array();
  // For each kept row, its index in videos, or -1 when it has none.
  std::vector<int> video_of_row;
  std::vector<std::string> warnings;
  HistoryExportResult result;

  // Builds the whole payload from the current state each time, so a later write carries the
  // statuses and warnings gathered since the one before.
  Json payload() const {
    Json p = Json::object();
    p["schema_version"] = HISTORY_SCHEMA_VERSION;
    p["created_at_utc"] = _archive_utc_text(started_ms);
    p["account_key"] = std::string(account_key);
    p["range"] = std::string(range_text);
    p["trades"] = Json::array();
    for (const auto& row : kept) p["trades"].push_back(row.data);
    p["journal_settings"] = journal_settings.is_object() ? journal_settings : Json::object();
    p["journals"] = journals;
    p["videos"] = videos;
    p["warnings"] = Json::array();
    for (const auto& w : warnings) p["warnings"].push_back(w);
    return p;
  }
  void write(qint64 at_ms) const { write_history_archive(archive, payload(), app_version, at_ms); }
};

// The trades as the archive keeps them: members without a leading
// underscore, the journal key, no video yet.
std::vector<ExportRow> collect_rows(const Json& rows) {
  std::vector<ExportRow> kept;
  // Anything but an array counts as no trades, which the export then reports as an error. Entries
  // that are not objects are skipped.
  if (!rows.is_array()) return kept;
  for (const Json& raw : rows) {
    if (!raw.is_object()) continue;
    ExportRow row;
    row.data = Json::object();
    for (auto it = raw.begin(); it != raw.end(); ++it)
      if (!it.key().starts_with('_')) row.data[it.key()] = it.value();
    Json key_value;
    // The first name with a truthy value wins. With an empty "_journal_key" and an id of 0, the
    // key comes from "position_id".
    for (const char* name : {"_journal_key", "id", "position_id"}) {
      const auto it = raw.find(name);
      if (it != raw.end() && truthy(*it)) {
        key_value = *it;
        break;
      }
    }
    row.key = clean_text_of(key_value);
    // Set after the members were copied, so these three replace any members of the same name in
    // the incoming trade.
    row.data["journal_key"] = row.key;
    row.data["video_file"] = "";
    row.data["video_status"] = "not_available";
    // Read from the raw trade, because names with a leading underscore were left out of row.data.
    const auto video = raw.find("_video_path");
    if (video != raw.end()) row.video_source = to_qstring(clean_text_of(*video));
    kept.push_back(std::move(row));
  }
  return kept;
}

// Rows with the same key share one journal, so the number of journals can be below the number of
// trades. The entries are copies: copy_videos can change their video path without touching the
// caller's data.
Json collect_journals(const std::vector<ExportRow>& kept, const Json& journal_entries) {
  Json journals = Json::object();
  for (const auto& row : kept) {
    if (row.key.empty() || !journal_entries.is_object()) continue;
    const auto it = journal_entries.find(row.key);
    if (it != journal_entries.end() && it->is_object()) journals[row.key] = *it;
  }
  return journals;
}

// Copies each row's video once (rows sharing a source share the copy);
// a copy that fails is a warning and a missing video.
void copy_videos(HistoryExport& x, const ArchiveProgress& progress) {
  const int total = std::max<int>(1, static_cast<int>(x.kept.size()));
  // Holds successful copies only. When a source fails, the next row naming it tries again.
  std::map<QString, int> copy_of_source;
  const QDir videos_dir(QDir(x.folder).filePath(QStringLiteral("videos")));
  for (std::size_t i = 0; i < x.kept.size(); ++i) {
    ExportRow& row = x.kept[i];
    const int n = static_cast<int>(i) + 1;
    // Reports the trades already finished: at the third of five the numbers are 2 and 5, and 5 of
    // 5 is left to the final step.
    if (progress)
      progress(n - 1, total, "Processing trade " + std::to_string(n) + " of " + std::to_string(total));
    const std::string label = row.key.empty() ? std::to_string(n) : row.key;
    // A trade without a usable video only raises the missing count; a warning is given when a copy
    // was tried and failed.
    if (row.video_source.isEmpty() || !QFileInfo(row.video_source).isFile()) {
      ++x.result.videos_missing;
      continue;
    }
    const QString identity = QFileInfo(row.video_source).canonicalFilePath().toCaseFolded();
    const auto known = copy_of_source.find(identity);
    if (known != copy_of_source.end()) {
      row.copy = known->second;
    } else {
      const QFileInfo source_info(row.video_source);
      const QString ext = suffix_of(source_info.fileName()).isEmpty() ? QStringLiteral(".mp4")
                                                                      : suffix_of(source_info.fileName());
      // Key "T/7" with "clip one.mov" gives "T_7 - clip one", and the extension is added after it.
      const QString base =
          to_qstring(_clean_file_component(Json(row.key), "trade")) + " - " +
          to_qstring(_clean_file_component(Json(stem_of(source_info.fileName()).toStdString()), "video"));
      const auto copied = attempt([&] {
        if (!QDir().mkpath(videos_dir.path()))
          throw ArchiveError("could not create the folder " + q(videos_dir.path()));
        VideoCopy copy =
            copy_verified(row.video_source, videos_dir.filePath(unique_video_name(videos_dir, base, ext)));
        copy.relative = "videos/" + QFileInfo(copy.destination).fileName().toStdString();
        // Last in the attempt, so a failure before it leaves no entry behind, and after a success
        // the new copy is the last element.
        x.copies.push_back(std::move(copy));
      });
      if (!copied) {
        ++x.result.videos_missing;
        x.warnings.push_back("Trade " + label + ": video was not moved (" + copied.error + ").");
        continue;
      }
      row.copy = static_cast<int>(x.copies.size()) - 1;
      copy_of_source[identity] = row.copy;
    }
    const VideoCopy& copy = x.copies[static_cast<std::size_t>(row.copy)];
    row.data["video_file"] = copy.relative;
    row.data["video_status"] = copy.status;
    if (!row.key.empty()) {
      // Tells the caller where the video now lies, as an absolute path by journal key. A row
      // without a key cannot be addressed and gets no update.
      x.result.video_path_updates[row.key] = QFileInfo(copy.destination).absoluteFilePath();
      // The contains() test matters because operator[] would otherwise create a journal for a
      // trade that has none.
      if (x.journals.contains(row.key)) x.journals[row.key]["video_path"] = copy.relative;
    }
    // Must come before the push, while the size is still the index of the entry about to be added.
    x.video_of_row[i] = static_cast<int>(x.videos.size());
    x.videos.push_back(Json{{"trade_key", row.key},
                            {"file", copy.relative},
                            {"status", copy.status},
                            {"size", copy.size},
                            {"sha256", copy.sha256}});
    if (!copy.note.empty()) x.warnings.push_back("Trade " + label + ": " + copy.note);
  }
}

// After the archive names every copy: the moved sources go; one that stays
// is recorded in its rows and, when possible, in the archive.
void remove_moved_sources(HistoryExport& x, const Clock& time) {
  bool retained = false;
  for (std::size_t c = 0; c < x.copies.size(); ++c) {
    VideoCopy& copy = x.copies[c];
    // A video that was already at its destination is its own source and must stay.
    if (!copy.remove_source) continue;
    if (const auto failure = remove_file(copy.source)) {
      copy.status = "copied_source_retained";
      copy.note = "Video was copied and verified, but the source could not be removed: " + *failure;
      retained = true;
      // A copy can serve several rows, and each of them needs the new status in its trade and in
      // its video entry, plus a warning.
      for (std::size_t i = 0; i < x.kept.size(); ++i) {
        if (x.kept[i].copy != static_cast<int>(c)) continue;
        x.kept[i].data["video_status"] = copy.status;
        if (x.video_of_row[i] >= 0)
          x.videos[static_cast<std::size_t>(x.video_of_row[i])]["status"] = copy.status;
        x.warnings.push_back("Trade " + (x.kept[i].key.empty() ? std::to_string(i + 1) : x.kept[i].key) +
                             ": " + copy.note);
      }
    } else {
      // Counts files, not trades: two trades sharing one removed source add 1.
      ++x.result.videos_moved;
    }
  }
  if (!retained) return;
  // The videos are archived and the journal must learn where; the archive
  // only misses which sources stayed behind.
  const auto recorded = attempt([&] { x.write(time.wall_ms()); });
  // Nothing writes the archive after this, so this warning reaches the caller through the result
  // alone.
  if (!recorded) x.warnings.push_back("The archive could not record the videos kept in place: " + recorded.error);
}

}  // namespace user_archives_history_cpp

// Runs in a fixed order: collect the rows, write a first archive, copy the videos, write the
// archive again, and only then delete sources. The second write must stay ahead of the deletion,
// so that no original goes before the archive on disk names its copy.
HistoryExportResult export_trade_history(const QString& destination, const Json& rows,
                                         const Json& journal_entries, const Json& journal_settings,
                                         std::string_view account_key, std::string_view range_text,
                                         std::string_view app_version, const ArchiveProgress& progress,
                                         const Clock* clock) {
  using namespace user_archives_history_cpp;
  return guarded([&] {
    const Clock& time = clock ? *clock : system_clock();
    if (!QFileInfo(destination).isDir())
      throw ArchiveError("Selected destination folder does not exist: " + q(destination));

    // Collect.
    HistoryExport x{journal_settings, account_key, range_text, app_version};
    x.kept = collect_rows(rows);
    // Checked before the folder is made, so an empty selection leaves nothing in the destination.
    if (x.kept.empty()) throw ArchiveError("There are no trades in the selected date range.");
    // Read once, so the folder name, the archive name and the payload's creation time all come
    // from the same moment.
    x.started_ms = time.wall_ms();
    const QString stamp = to_qstring(_archive_stamp(x.started_ms));
    x.folder = unique_folder(destination, "Vantrel_History_" + stamp);
    x.archive = QDir(x.folder).filePath("history_" + stamp + HISTORY_EXTENSION);
    x.journals = collect_journals(x.kept, journal_entries);
    // copy_videos assigns by row index, so the vector needs its full length beforehand.
    x.video_of_row.assign(x.kept.size(), -1);
    // Written before any video is copied, so an archive that cannot be written stops the export
    // before the long part begins.
    x.write(x.started_ms);

    // Copy.
    copy_videos(x, progress);

    // Finalise: until this write succeeds every source stays where the journal points.
    const int total = std::max<int>(1, static_cast<int>(x.kept.size()));
    if (progress) progress(total, total, "Finalizing Vantrel history archive");
    x.write(time.wall_ms());
    remove_moved_sources(x, time);

    HistoryExportResult& result = x.result;
    result.folder = x.folder;
    result.archive_path = x.archive;
    result.trade_count = static_cast<int>(x.kept.size());
    result.journal_count = static_cast<int>(x.journals.size());
    // Copied only now, because removing the sources can still add warnings.
    result.warnings = x.warnings;
    // The lambda's deduced return type drops the reference, so the caller gets a copy and not a
    // reference into x, which ends here.
    return result;
  });
}

}  // namespace vantrel
