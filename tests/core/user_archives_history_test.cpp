/*
 * Exports trade history to a temporary folder and checks both what lands on disk and what the
 * archive says about it. The export copies the linked videos, reports its progress, writes the
 * archive and then removes the sources. Tests use the progress call labelled as finalizing to
 * change files between the copying and the final steps. The remaining tests cover exports without
 * videos, refused input and the cleaning of file names.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/user_archives.h"
#include "support/test_files.h"
#include "support/zip_reader.h"

namespace vantrel {
namespace user_archives_history_test {

// Gives each test a destination folder, two source videos and a clock that stands still. Exports
// change the sources, so the files are created afresh for every test.
class HistoryExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    destination = tmp.filePath("exports");
    QDir().mkpath(destination);
    clips = tmp.filePath("jvideos");
    // This clip's size and content are checked again later through the size and hash stored in the
    // payload. The second clip has no extension, to show which one the export adds.
    ASSERT_TRUE(test::write_file(clips + "/1 - trade_101.mp4", QByteArray(5000, 'v')));
    ASSERT_TRUE(test::write_file(clips + "/clip", "no extension"));
  }

  // Uses the same clock as the export, so the expected names match the real ones.
  QString stamp() const { return QString::fromStdString(_archive_stamp(clock.wall_ms())); }

  // Rows as the trade-history dock hands them over, and the journal
  // entries that point at their videos.
  Json rows() const {
    // Rows 101 and 102 share one video. The third has a position_id instead of an id, and
    // characters that do not belong in a file name. Row 104 points at a file that does not exist,
    // and the final string is not an object, so it is left out of the count.
    return Json::array(
        {{{"id", 101},
          {"symbol", "EURUSD"},
          {"profit", -12.5},
          {"comment", "tp, \"hit\""},
          {"_journal_key", "101"},
          {"_video_path", QString(clips + "/1 - trade_101.mp4").toStdString()}},
         {{"id", 102},
          {"symbol", "EURUSD"},
          {"profit", 3},
          {"partials", Json::array({{{"v", 0.1}}})},
          {"_video_path", QString(clips + "/1 - trade_101.mp4").toStdString()}},
         {{"position_id", "A/7:x"},
          {"comment", "=HYPERLINK(\"x\")"},
          {"closed", true},
          {"note", nullptr},
          {"_video_path", QString(clips + "/clip").toStdString()}},
         {{"id", 104}, {"comment", "-"}, {"_video_path", QString(clips + "/missing.mp4").toStdString()}},
         "not a row"});
  }
  // Key "999" matches no row, so the export has to leave that entry out.
  Json entries() const {
    return {{"101", make_journal_entry("101", {{"notes", "good"}}, nullptr,
                                       QString(clips + "/1 - trade_101.mp4").toStdString())},
            {"A/7:x", make_journal_entry("A/7:x", {{"notes", "odd"}}, nullptr,
                                         QString(clips + "/clip").toStdString())},
            {"999", make_journal_entry("999", {{"notes", "other"}})}};
  }

  QTemporaryDir tmp;
  QString destination;
  QString clips;
  // Nothing advances this clock, so two exports in one test get the same stamp and have to avoid
  // each other's folder.
  ManualClock clock{1'772'350'805'000};
};

TEST_F(HistoryExport, CreatesTheFolderWithArchiveReportAndMovedVideos) {
  std::vector<std::tuple<int, int, std::string>> calls;
  const HistoryExportResult result = export_trade_history(
      destination, rows(), entries(), {{"record_video", true}}, "demo:1", "2026-02-01 .. 2026-02-28", "1.2.3",
      [&](int done, int total, const std::string& label) { calls.emplace_back(done, total, label); }, &clock);

  const QString folder = QDir(destination).filePath("Vantrel_History_" + stamp());
  EXPECT_EQ(result.folder, folder);
  EXPECT_EQ(result.archive_path, folder + "/history_" + stamp() + ".vtlhistory");
  EXPECT_EQ(result.trade_count, 4);
  // Entries "101" and "A/7:x" belong to exported trades; "999" does not.
  EXPECT_EQ(result.journal_count, 2);
  // This counts files, not trades: the video shared by 101 and 102 is moved once.
  EXPECT_EQ(result.videos_moved, 2);
  EXPECT_EQ(result.videos_missing, 1);
  EXPECT_TRUE(result.warnings.empty());
  // The first number is the count of trades already done, so it starts at 0 and reaches the total
  // of 4 with the finalizing step.
  EXPECT_EQ(calls,
            (std::vector<std::tuple<int, int, std::string>>{{0, 4, "Processing trade 1 of 4"},
                                                            {1, 4, "Processing trade 2 of 4"},
                                                            {2, 4, "Processing trade 3 of 4"},
                                                            {3, 4, "Processing trade 4 of 4"},
                                                            {4, 4, "Finalizing Vantrel history archive"}}));

  // One copy of the shared video, the sources gone, names cleaned.
  const QString moved = folder + "/videos/101 - 1 - trade_101.mp4";
  // The slash and the colon of the key become underscores, and the file without an extension gets
  // ".mp4".
  const QString odd = folder + "/videos/A_7_x - clip.mp4";
  EXPECT_EQ(QDir(folder + "/videos").entryList(QDir::Files),
            (QStringList{"101 - 1 - trade_101.mp4", "A_7_x - clip.mp4"}));
  EXPECT_EQ(QFileInfo(moved).size(), 5000);
  EXPECT_FALSE(QFileInfo::exists(clips + "/1 - trade_101.mp4"));
  EXPECT_FALSE(QFileInfo::exists(clips + "/clip"));
  // The caller uses this map to repoint its journal. Trade 102 gets the path of the shared copy,
  // and 104 is absent because it has no video to point at.
  EXPECT_EQ(result.video_path_updates,
            (std::map<std::string, QString>{{"101", moved}, {"102", moved}, {"A/7:x", odd}}));
  // Neither temporary nor partial files may remain, hidden ones included.
  EXPECT_TRUE(QDir(folder).entryList({"*.tmp", "*.part"}, QDir::Files | QDir::Hidden).isEmpty());

  std::vector<std::string> names;
  for (const auto& m : test::read_zip(result.archive_path)) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"manifest.json", "data/payload.json", "reports/trades.csv"}));
  const ValidatedArchive archive =
      _read_validated_payload(result.archive_path, HISTORY_ARCHIVE_MAGIC, HISTORY_SCHEMA_VERSION, 1 << 20);
  const std::string report = test::zip_member(result.archive_path, "reports/trades.csv");
  EXPECT_EQ(archive.manifest["report_member"], "reports/trades.csv");
  // The hash covers the report exactly as stored, with its leading byte order mark.
  EXPECT_EQ(archive.manifest["report_sha256"], _sha256_hex(report));
  EXPECT_EQ(archive.manifest["app_version"], "1.2.3");
  EXPECT_FALSE(archive.manifest.contains("security"));

  const Json& payload = archive.payload;
  EXPECT_EQ(payload["account_key"], "demo:1");
  EXPECT_EQ(payload["range"], "2026-02-01 .. 2026-02-28");
  EXPECT_EQ(payload["created_at_utc"], _archive_utc_text(clock.wall_ms()));
  EXPECT_EQ(payload["journal_settings"], (Json{{"record_video", true}}));
  ASSERT_EQ(payload["trades"].size(), 4u);
  const Json& first = payload["trades"][0];
  // The absolute source path stays out of the archive. The trade carries video_file instead, which
  // is relative to the export folder.
  EXPECT_FALSE(first.contains("_video_path"));
  EXPECT_EQ(first["journal_key"], "101");
  EXPECT_EQ(first["video_file"], "videos/101 - 1 - trade_101.mp4");
  EXPECT_EQ(first["video_status"], "moved");
  EXPECT_EQ(payload["trades"][1]["video_file"], "videos/101 - 1 - trade_101.mp4");
  EXPECT_EQ(payload["trades"][2]["journal_key"], "A/7:x");
  EXPECT_EQ(payload["trades"][3]["video_status"], "not_available");
  // The journal entry's path is rewritten in the same relative form, so the folder can be moved as
  // a whole.
  EXPECT_EQ(payload["journals"]["101"]["video_path"], "videos/101 - 1 - trade_101.mp4");
  EXPECT_FALSE(payload["journals"].contains("999"));
  // There is one record per trade with a video, so the shared file is listed for 101 and again for
  // 102, and the missing one is not listed.
  ASSERT_EQ(payload["videos"].size(), 3u);
  EXPECT_EQ(payload["videos"][0], (Json{{"file", "videos/101 - 1 - trade_101.mp4"},
                                        {"sha256", _sha256_hex(std::string(5000, 'v'))},
                                        {"size", 5000},
                                        {"status", "moved"},
                                        {"trade_key", "101"}}));
  EXPECT_EQ(payload["videos"][1]["trade_key"], "102");

  // Known columns come first, then the extra keys closed and note. Text starting with "=" or "-"
  // gets an apostrophe so that a spreadsheet does not take it for a formula, while the number
  // -12.5 is left alone. Quotes are doubled, a nested array becomes JSON text, true is written as
  // True and null as an empty cell.
  const std::string expected =
      "\xEF\xBB\xBF"
      "id,position_id,symbol,profit,comment,partials,journal_key,video_file,video_status,closed,note\r\n"
      "101,,EURUSD,-12.5,\"tp, \"\"hit\"\"\",,101,videos/101 - 1 - trade_101.mp4,moved,,\r\n"
      "102,,EURUSD,3,,\"[{\"\"v\"\": 0.1}]\",102,videos/101 - 1 - trade_101.mp4,moved,,\r\n"
      ",A/7:x,,,\"'=HYPERLINK(\"\"x\"\")\",,A/7:x,videos/A_7_x - clip.mp4,moved,True,\r\n"
      "104,,,,'-,,104,,not_available,,\r\n";
  EXPECT_EQ(report, expected);
}

TEST_F(HistoryExport, WithoutVideosThereIsNoVideosFolder) {
  // One row has no path at all and the other an empty one; both count as missing.
  const Json plain = Json::array({{{"id", 1}}, {{"id", 2}, {"_video_path", ""}}});
  const HistoryExportResult result =
      export_trade_history(destination, plain, nullptr, nullptr, {}, {}, {}, {}, &clock);
  EXPECT_EQ(result.videos_missing, 2);
  EXPECT_EQ(result.videos_moved, 0);
  EXPECT_FALSE(QFileInfo::exists(result.folder + "/videos"));
  const ValidatedArchive archive =
      _read_validated_payload(result.archive_path, HISTORY_ARCHIVE_MAGIC, 1, 1 << 20);
  // The list is empty rather than absent, and null settings become an empty object, so a reader
  // finds the same types as in a full archive.
  EXPECT_EQ(archive.payload["videos"], Json::array());
  EXPECT_EQ(archive.payload["journal_settings"], Json::object());

  // The same second again: a folder of its own, the archive named by the stamp alone.
  const HistoryExportResult again =
      export_trade_history(destination, plain, nullptr, nullptr, {}, {}, {}, {}, &clock);
  // A taken folder name gets a "_2" at its end, so the first export is left untouched.
  EXPECT_EQ(again.folder, QDir(destination).filePath("Vantrel_History_" + stamp() + "_2"));
  EXPECT_EQ(again.archive_path, again.folder + "/history_" + stamp() + ".vtlhistory");
}

// The final write fails after the videos were copied: nothing is removed,
// so every journal entry still points at a file that exists.
TEST_F(HistoryExport, AFailedSecondWriteKeepsTheJournalVideosInPlace) {
  // The entries are kept here so that their paths can be checked again after the failure.
  const Json journal = entries();
  QString archive;
  try {
    export_trade_history(
        destination, rows(), journal, nullptr, {}, {}, {},
        [&](int, int, const std::string& label) {
          // By the time this label arrives the trades have been processed, so the videos are
          // already copied but the sources are still there.
          if (label != "Finalizing Vantrel history archive") return;
          archive = QDir(destination)
                        .filePath("Vantrel_History_" + stamp() + "/history_" + stamp() + ".vtlhistory");
          QFile::remove(archive);
          // A folder with something in it cannot be replaced by a file, so the write that follows
          // fails.
          QDir().mkpath(archive + "/blocked");
        },
        &clock);
    // Reached if no exception was thrown, which would make the checks below meaningless.
    FAIL() << "the export should fail";
  } catch (const ArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find("Could not replace"), std::string::npos) << e.what();
  }
  for (const auto& [key, entry] : journal.items()) {
    const QString video = QString::fromStdString(entry["video_path"].get<std::string>());
    // Entry "999" was made without a video, so there is no file to look for.
    if (!video.isEmpty()) {
      EXPECT_TRUE(QFileInfo(video).isFile()) << key;
    }
  }
  EXPECT_TRUE(QFileInfo(clips + "/1 - trade_101.mp4").isFile());
  EXPECT_TRUE(QFileInfo(clips + "/clip").isFile());
  // The blocking folder is still in place, which shows that the failure came from this setup.
  EXPECT_TRUE(QFileInfo(archive).isDir());
}

TEST_F(HistoryExport, ASourceThatCannotBeRemovedIsRetained) {
  const QString source = clips + "/1 - trade_101.mp4";
  const Json one = Json::array({rows()[0]});
  // After the copy, something takes the source's place that cannot be
  // removed as a file (a permission would not stop root).
  const HistoryExportResult result = export_trade_history(
      destination, one, entries(), nullptr, {}, {}, {},
      [&](int, int, const std::string& label) {
        // Earlier progress calls must leave the source alone, or there would be nothing to copy.
        if (label != "Finalizing Vantrel history archive") return;
        QFile::remove(source);
        // The subfolder keeps the new folder from being empty, so it cannot be removed in a simple
        // way either.
        QDir().mkpath(source + "/busy");
      },
      &clock);
  // A video counts as moved once its source is gone, so a retained source leaves this at 0.
  EXPECT_EQ(result.videos_moved, 0);
  ASSERT_EQ(result.warnings.size(), 1u);
  // Just the start of the text is compared, since the reason after the colon comes from the
  // system.
  EXPECT_EQ(result.warnings[0].rfind(
                "Trade 101: Video was copied and verified, but the source could not be removed: ", 0),
            0u)
      << result.warnings[0];
  // The copy was verified, so the journal is pointed at it even though the source is still
  // occupied.
  EXPECT_EQ(result.video_path_updates.at("101"), result.folder + "/videos/101 - 1 - trade_101.mp4");
  EXPECT_TRUE(QFileInfo(result.video_path_updates.at("101")).isFile());
  const ValidatedArchive archive =
      _read_validated_payload(result.archive_path, HISTORY_ARCHIVE_MAGIC, 1, 1 << 20);
  EXPECT_EQ(archive.payload["trades"][0]["video_status"], "copied_source_retained");
  EXPECT_EQ(archive.payload["videos"][0]["status"], "copied_source_retained");
  // The archive holds the warning about the failed removal, so its final content is written after
  // the removal was tried.
  EXPECT_EQ(archive.payload["warnings"], Json::array({result.warnings[0]}));
}

TEST_F(HistoryExport, Refusals) {
  // Uses the variant that returns ok and an error text instead of throwing, so a refusal can be
  // compared as a string.
  const auto error = [&](const QString& dest, const Json& r) {
    const auto result = try_export_trade_history(dest, r);
    return result.ok ? std::string("no error") : result.error;
  };
  EXPECT_EQ(error(tmp.filePath("nowhere"), rows()),
            "Selected destination folder does not exist: " +
                QDir::toNativeSeparators(tmp.filePath("nowhere")).toStdString());
  // An array without a single object counts as no trades, and so does a value that is not an
  // array.
  EXPECT_EQ(error(destination, Json::array({"x", 1})), "There are no trades in the selected date range.");
  EXPECT_EQ(error(destination, Json::object()), "There are no trades in the selected date range.");
  // Refusals come before anything is created, so the destination stays empty.
  EXPECT_TRUE(QDir(destination).isEmpty());
}

TEST(FileComponents, CleaningForFileNames) {
  // A run of forbidden characters becomes one underscore, and dots and spaces at the ends are
  // removed: " ..a<>b.. " gives "a_b". When nothing usable is left, as with "___" or null, the
  // fallback name is used. Longer text is cut to 120 characters.
  const std::vector<std::pair<Json, std::string>> cases = {{"A/7:x", "A_7_x"},
                                                           {" ..a<>b.. ", "a_b"},
                                                           {"tab\there", "tab_here"},
                                                           {"many   spaces", "many spaces"},
                                                           {"___", "trade"},
                                                           {nullptr, "trade"},
                                                           {12, "12"},
                                                           {std::string(130, 'k'), std::string(120, 'k')}};
  for (const auto& [value, expected] : cases)
    EXPECT_EQ(_clean_file_component(value, "trade"), expected) << value;
}

}  // namespace user_archives_history_test
}  // namespace vantrel
