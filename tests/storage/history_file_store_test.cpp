/*
 * Exercises the store that keeps one file of price bars per symbol, timeframe and broker day,
 * beside a SQLite table with each day's status. Most tests write a day through the fixture, then
 * read it back by day or by page, and compare bars, status text and files on disk. Others damage a
 * file or its row to see which check marks the day, feed raw bodies to the decoder, or kill a
 * child process in the middle of a write. Since loaded days stay in a memory cache, a test that
 * changes a file already loaded opens a second store to see the effect.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <charconv>
#include <csignal>
#include <random>

#include <signal.h>
#include <unistd.h>

#include "core/clock.h"
#include "storage/change_journal.h"
#include "storage/history_day_file.h"
#include "storage/history_file_store.h"
#include "storage/sqlite.h"
#include "support/bar_fixtures.h"

namespace vantrel {
namespace history_file_store_test {

using test::times_of;

constexpr qint64 kDay = 1'710'460'800;  // 2024-03-15 00:00 on the broker's clock
constexpr qint64 kOffset = 7200;        // broker clock two hours ahead of UTC

// A bar as a day file gives it back: broker and UTC times, the read source.
Bar day_bar(qint64 broker_time, double price = 1.1) {
  // The offsets keep high above and low below both open and close, so a bar passes the price check
  // unless a test spoils it. At 1.1 the bar runs from 1.0988 to 1.1015 and closes at 1.1004.
  Bar bar;
  bar.broker_open_ts = broker_time;
  bar.open_time_utc = broker_time - kOffset;
  bar.time = broker_time - kOffset;
  bar.open = price;
  bar.high = price + 0.0015;
  bar.low = price - 0.0012;
  bar.close = price + 0.0004;
  bar.volume = 12.0;
  bar.confirmed = true;
  bar.source = day_file::READ_SOURCE;
  return bar;
}

// The range is half open: a step of 300 gives 288 bars, the last at 23:55. To include a bar at a
// given offset, pass an end just past it. The price rises slightly with time, so a bar put in the
// wrong place shows up in a comparison.
std::vector<Bar> day_bars(qint64 day, qint64 step, qint64 first_offset = 0, qint64 end_offset = 86400) {
  std::vector<Bar> bars;
  for (qint64 t = day + first_offset; t < day + end_offset; t += step)
    bars.push_back(day_bar(t, 1.1 + (t - day) * 1e-8));
  return bars;
}

class HistoryFileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    options_.clock = &clock_;
    store_ = open_store();
  }
  // The empty second argument leaves the file root to the store, which places it in cache/hist
  // beside the database; root() repeats that rule for the tests. Each call gives a store with an
  // empty memory cache on the same files.
  std::unique_ptr<HistoryFileStore> open_store() {
    return std::make_unique<HistoryFileStore>(db_path(), QString(), options_);
  }
  QString db_path() const { return dir_.filePath("vantrel_cache.sqlite"); }
  QString root() const { return dir_.filePath("cache/hist"); }

  bool write(std::string_view symbol, std::string_view tf, qint64 day, const std::vector<Bar>& bars,
             qint64 end = 0) {
    // Two results are kept apart: ok is false when the operation itself fails, while data is false
    // when the day was refused by validation. A refused day therefore returns false here without
    // failing the test.
    auto r = store_->write_complete_day(symbol, tf, day, bars, end);
    EXPECT_TRUE(r.ok) << r.error;
    return r.data;
  }
  std::string status(std::string_view symbol, std::string_view tf, qint64 day) {
    return store_->day_status(symbol, tf, day).data.status;
  }
  // Reads the job log over a connection of its own and takes the entry that finished last. Two
  // jobs with the same finish time have no defined order, so a test that writes one day twice must
  // advance the clock in between.
  std::string job_result(const char* symbol, const char* tf, qint64 day) {
    sqlite::Database db(db_path());
    auto v = db.query_value(
        "SELECT result FROM history_job_log WHERE symbol = ? AND tf = ? AND requested_range = ? "
        "ORDER BY finished_at DESC LIMIT 1",
        {symbol, tf, std::to_string(day)});
    return v ? v->to_text() : "";
  }

  // Members are destroyed in reverse order, so the store goes first, before the clock its options
  // point to and before the folder that holds its files.
  QTemporaryDir dir_;
  ManualClock clock_{(kDay + 86400 * 3) * 1000};
  HistoryFileStoreOptions options_;
  std::unique_ptr<HistoryFileStore> store_;
};

TEST_F(HistoryFileStoreTest, ADayLandsAtItsPathReadsBackEqualAndDetectsAChangedByte) {
  const auto bars = day_bars(kDay, 300);
  // The time lies an hour into the day and the timeframe is in lower case; both are normalised,
  // and the row is found under kDay and M5.
  ASSERT_TRUE(write(":EURUSD", "m5", kDay + 3600, bars));

  const QString path = root() + "/EURUSD/M5/2024/03/2024-03-15.vtld";
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
  auto row = store_->day_status(":eurusd", "M5", kDay);
  ASSERT_TRUE(row.ok);
  EXPECT_EQ(row.data.symbol, ":EURUSD");
  EXPECT_EQ(row.data.tf, "M5");
  EXPECT_EQ(row.data.status, "complete");
  EXPECT_EQ(row.data.file_path, path.toStdString());
  EXPECT_EQ(row.data.server_date, "2024-03-15");
  EXPECT_EQ(row.data.actual_count, 288);
  EXPECT_EQ(row.data.expected_count, 288);
  EXPECT_EQ(row.data.rules_version, 5);
  EXPECT_EQ(row.data.file_size, QFileInfo(path).size());
  EXPECT_EQ(row.data.first_open_ts, kDay);
  EXPECT_EQ(row.data.last_open_ts, kDay + 86400 - 300);
  EXPECT_EQ(job_result(":EURUSD", "M5", kDay), "ok");

  auto loaded = store_->load_day_if_complete(":EURUSD", "M5", kDay);
  ASSERT_TRUE(loaded.ok);
  EXPECT_EQ(loaded.data, bars);

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray data = file.readAll();
  // One flipped bit leaves the size as it was, so the change can only be noticed from the content.
  data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x01);
  file.seek(0);
  file.write(data);
  file.close();

  // The first store has already loaded this day and could answer from memory; a new one has to
  // read the changed file.
  auto fresh = open_store();
  EXPECT_TRUE(fresh->load_day_if_complete(":EURUSD", "M5", kDay).data.empty());
  EXPECT_EQ(fresh->day_status(":EURUSD", "M5", kDay).data.status, "hash_mismatch");
  // A marked day stays absent until written again.
  EXPECT_TRUE(fresh->load_day_if_complete(":EURUSD", "M5", kDay).data.empty());
}

TEST_F(HistoryFileStoreTest, TheFileFormatIsTheDocumentedOne) {
  ASSERT_TRUE(write(":EURUSD", "D1", kDay, {day_bar(kDay, 1.25)}));
  QFile file(root() + "/EURUSD/D1/2024/03/2024-03-15.vtld");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  ASSERT_GE(data.size(), 16);
  // The header takes 16 bytes: eight of magic text, four of format version and four of body
  // length, both numbers with the lowest byte first.
  EXPECT_EQ(data.left(8), QByteArray("VTLDAY1\n"));
  EXPECT_EQ(data.mid(8, 4), QByteArray::fromHex("01000000"));
  // Each byte passes through quint8 because char may be signed and would spread its sign bit. The
  // top byte is widened to an unsigned 32-bit value first, as shifting 0x80 or more by 24 would
  // overflow an int.
  const quint32 length = static_cast<quint8>(data[12]) | static_cast<quint8>(data[13]) << 8 |
                         static_cast<quint8>(data[14]) << 16 |
                         static_cast<quint32>(static_cast<quint8>(data[15])) << 24;
  EXPECT_EQ(static_cast<qsizetype>(length), data.size() - 16);
  auto body = day_file::inflate_body(data);
  ASSERT_TRUE(body);
  // The text must match to the byte: keys in alphabetical order, no spaces, and a whole volume
  // written as 12.0. In the row, u is b less the broker offset, 1710460800 - 7200 = 1710453600.
  EXPECT_EQ(
      *body,
      "{\"a\":[[1710460800,1710453600,1.25,1.2515,1.2488,1.2504,12.0]],"
      "\"bar_fields\":[\"b\",\"u\",\"o\",\"h\",\"l\",\"c\",\"v\"],\"bar_format\":2,\"format_version\":1,"
      "\"rules_version\":2,\"server_date\":\"2024-03-15\",\"server_day_end\":1710547200,"
      "\"server_day_start\":1710460800,\"symbol\":\":EURUSD\",\"timeframe\":\"D1\"}");
  // The stored hash covers the whole file, header included, and not just the inflated body.
  EXPECT_EQ(store_->day_status(":EURUSD", "D1", kDay).data.data_hash, day_file::sha256_hex(data));
}

TEST_F(HistoryFileStoreTest, OlderAndForeignBodiesStillDecode) {
  // Object rows of the older "bars" member, text times and a zone-less ISO time.
  const std::string older =
      R"({"bars":[{"time":1710453600,"open":1,"high":2,"low":0.5,"close":1.5,"broker_open_ts":1710460800}],)"
      R"("rules_version":2})";
  // In this form the bar's own members supply the times, and no server day or symbol is needed for
  // the body to decode.
  auto p = day_file::decode_payload(older);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->bars.size(), 1u);
  EXPECT_EQ(p->bars[0].broker_open_ts, 1710460800);
  EXPECT_EQ(p->rules_version, 2);

  const std::string texts =
      R"({ "a" : [ ["1710460800", "2024-03-14T22:00:00", 1, 2, 0.5, 1.5, null, "extra"],)"
      R"([1710460860000, 0, 1, 2, 0.5, 1.5, 3], [1, 2], "junk"] })";
  // Two of the four rows survive: the one with two cells and the plain string are dropped, and an
  // eighth cell is ignored. The time without a zone is read as UTC, so 22:00 on the 14th becomes
  // 1710453600.
  p = day_file::decode_payload(texts);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->bars.size(), 2u);
  EXPECT_EQ(p->bars[0].time, 1710453600);
  EXPECT_FALSE(p->bars[0].volume);
  EXPECT_EQ(p->bars[1].time, 1710460860);  // milliseconds of b when u gives nothing

  // A body needs an object with a list of bars; an empty object, a bare array and a text cut short
  // are all refused.
  EXPECT_FALSE(day_file::decode_payload("{}"));
  EXPECT_FALSE(day_file::decode_payload("[1,2]"));
  EXPECT_FALSE(day_file::decode_payload("{\"a\":[[1,2"));
  // The header promises 255 body bytes and none follow. The explicit length of 16 is needed
  // because the literal contains zero bytes, at which a plain C string would end.
  EXPECT_FALSE(day_file::decode_file(QByteArray("VTLDAY1\n\x01\0\0\0\xff\0\0\0", 16)));
  EXPECT_FALSE(day_file::decode_file(QByteArray("NOTADAY!")));
}

// The shortcut for the form this program writes reads every body exactly as
// the general reader does, and leaves every other body to it.
TEST_F(HistoryFileStoreTest, TheWrittenFormShortcutAgreesWithTheGeneralReader) {
  day_file::DayPayload written;
  written.symbol = "FX:EUR\"USD";
  written.timeframe = "M1";
  written.server_date = "2024-03-15";
  written.server_day_start = kDay;
  written.server_day_end = kDay + 86400;
  written.rules_version = 4;
  written.bars = day_bars(kDay, 60);
  // These three edits bring the special spellings into a written day: a null volume, a price
  // without a fraction and one small enough for an exponent. The quote in the symbol above adds an
  // escaped character.
  written.bars[3].volume.reset();
  written.bars[4].open = written.bars[4].high = 2.0;  // a whole price
  written.bars[5].low = 1e-7;
  const std::string tail = R"(,"rules_version":4,"symbol":"X"})";
  const std::string cases[] = {
      day_file::encode_payload(written),
      day_file::encode_payload(day_file::DayPayload{}),
      R"({"a":[]})",
      R"({"a":[[1710460800,1710453600,1,2,0.5,1.5,3]]})",
      R"({"a":[[1710460800,0,1.5e+3,2E2,-0.5,-0,null]]})" + tail,
      R"({"a":[[null,null,null,null,null,null,null]]})" + tail,
      R"({"a":[[1710460800000,1710453600000000,1,2,0.5,1.5,3]]})",
      R"({"a":[[-9223372036854775808,9223372036854775807,1e300,1,1,1,0]]})",
      // Prices at the edges of the short conversion: 15 and 16 digits, the
      // largest exact power of ten and the next, halfway cases, extremes.
      R"({"a":[[1,2,1.08512,0.1,0.30000000000000004,123456789012345.6,-0.0]]})",
      R"({"a":[[1,2,1.0854800000000001,9007199254740993.0,1e22,1e23,0.000000000000000000001]]})",
      R"({"a":[[1,2,1.00000000000000011102230246251565,2.2250738585072014e-308,5e-324,1.7976931348623157e308,4.35]]})",
      R"({"a":[[1,2,999999999999999.9,0.999999999999999,1E-22,1.5e-23,7.0e+0]]})",
      R"({"a":[[1,2,3,4,5,6,7]],"a":[[8,9,10,11,12,13,14]]})",
      R"({"a":[[1,2,3,4,5,6,7]],"bars":[{"time":5,"open":1,"high":1,"low":1,"close":1}]})",
      R"({"a":[[1,2,3,4,5,6,7]],"nested":{"a":[1]},"list":[[1,[2]]],"rules_version":2.0})",
      R"({"a":[[1,2,3,4,5,6,7]],"server_day_start":"text","symbol":"\u00e9"})",
      // Left to the general reader: other numbers, cells, rows and spacing.
      R"({"a":[[74168006666666660887,1,1,3,3,5,0]]})",
      R"({"a":[[1,2,1e400,4,5,6,7]]})",
      R"({"a":[[1,2,1e-400,4,5,6,7]]})",
      R"({"a":[[1,2,3,4,5,6]]})",
      R"({"a":[[1,2,3,4,5,6,7,8]]})",
      R"({"a":[[1,2,3,4,5,6,"7"]]})",
      R"({"a":[[1,2,3,4,5,6,true]]})",
      R"({"a":[[1,2,3,4,5,6,7],{"time":5}]})",
      R"({"a": [[1,2,3,4,5,6,7]]})",
      R"({"a":[[1,2,3,4,5,6,7]]} )",
      // Not JSON, or not a day: both refuse.
      R"({"a":[[1,2,3,4,5,6,7]],})",
      R"({"a":[[1,2,3,4,5,6,7],]})",
      R"({"a":[[01,2,3,4,5,6,7]]})",
      R"({"a":[[1.,2,3,4,5,6,7]]})",
      R"({"a":[[.5,2,3,4,5,6,7]]})",
      R"({"a":[[-,2,3,4,5,6,7]]})",
      R"({"a":[[1e,2,3,4,5,6,7]]})",
      R"({"a":[[1,2,3,4,5,6,7]]}x)",
      R"({"a":[[1,2,3,4,5,6,7]])",
      R"({"a":[[1,2,3,4,5,6,7]],"x")",
      R"({"a":[[1,2,3,4,5,6,nul]]})",
  };
  for (const std::string& body : cases) {
    // The first body holds a full day of 1,440 rows, so the trace is cut to stay readable.
    SCOPED_TRACE(body.substr(0, 120));
    const auto fast = day_file::decode_payload(body);
    const auto general = day_file::decode_payload_general(body);
    // Both readers must also agree on refusal. Once they do, a refused body has no fields left to
    // compare.
    ASSERT_EQ(fast.has_value(), general.has_value());
    if (!fast) continue;
    EXPECT_EQ(fast->symbol, general->symbol);
    EXPECT_EQ(fast->timeframe, general->timeframe);
    EXPECT_EQ(fast->server_date, general->server_date);
    EXPECT_EQ(fast->server_day_start, general->server_day_start);
    EXPECT_EQ(fast->server_day_end, general->server_day_end);
    EXPECT_EQ(fast->rules_version, general->rules_version);
    EXPECT_EQ(fast->bars, general->bars);
  }
  // Prices of every length and scale, as written, read back to the same double.
  std::mt19937_64 random(121);
  // The seed is fixed, so each run builds the same body of 3,000 rows with five values each.
  std::string body = "{\"a\":[";
  std::vector<double> prices;
  for (int row = 0; row < 3000; ++row) {
    body += row ? ",[1,2" : "[1,2";
    for (int k = 0; k < 5; ++k) {
      // Between 1 and 17 significant digits are asked for; 17 are enough to identify any double.
      // The value is a random 53-bit integer scaled by a power of two from -100 to 19, which
      // covers tiny fractions as well as numbers beyond the 64-bit integers.
      const int digits = int(random() % 17) + 1;
      const double value = std::ldexp(double(random() >> 11), int(random() % 120) - 100);
      char text[64];
      const auto end =
          k == 4 ? std::to_chars(text, text + sizeof text, value).ptr
                 : std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
      // Rounding to a few digits changes the number, so the expected value is parsed back from the
      // printed text and not taken from the original double.
      double expected = 0.0;
      std::from_chars(text, end, expected);
      prices.push_back(expected);
      body += ',';
      body.append(text, end);
      // Digits alone would form a JSON integer. The added ".0" makes the cell a floating-point
      // number without changing its value, so the expected double still holds.
      if (std::string_view(text, end).find_first_of(".e") == std::string_view::npos) body += ".0";
    }
    body += ']';
  }
  body += "]}";
  // The second argument bounds the number of rows; 15,000 leaves ample room for the 3,000 in this
  // body.
  const auto read = day_file::decode_payload(body, prices.size());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->bars.size() * 5, prices.size());
  for (std::size_t i = 0; i < read->bars.size(); ++i) {
    const Bar& bar = read->bars[i];
    // The generated values are never negative, so a volume lost in reading turns into -1 and
    // cannot pass for a match.
    const double got[] = {bar.open, bar.high, bar.low, bar.close, bar.volume.value_or(-1)};
    for (int k = 0; k < 5; ++k) ASSERT_EQ(got[k], prices[i * 5 + k]) << "row " << i << " value " << k;
  }

  // The written day reads back as it was written, with its checksum or
  // (digest already matched) without; a broken stream header still fails.
  const QByteArray file = day_file::encode_file(written);
  for (bool verified : {false, true}) {
    const auto back = day_file::decode_file(file, day_file::MAX_DAY_ROWS, verified);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bars, written.bars);
    EXPECT_EQ(back->symbol, written.symbol);
    QByteArray broken = file;
    // Index 17 is the second byte of the compressed body, right behind the 16-byte header. Damage
    // there has to be noticed even when the checksum is skipped.
    broken[17] = char(broken[17] ^ 0x01);
    EXPECT_FALSE(day_file::decode_file(broken, day_file::MAX_DAY_ROWS, verified));
  }
}

// A body that inflates beyond what a day can hold is refused before any
// value is built; numbers beyond the integer range are no value for the field.
TEST_F(HistoryFileStoreTest, HostileBodiesAreRefusedOrReadWithinRange) {
  QFile bomb(QStringLiteral(VANTREL_TEST_DATA_DIR "/fuzz/fuzz_day_file/body_inflates_to_31m_rows.vtld"));
  ASSERT_TRUE(bomb.open(QIODevice::ReadOnly));
  const QByteArray file = bomb.readAll();
  EXPECT_FALSE(day_file::inflate_body(file));
  EXPECT_FALSE(day_file::decode_file(file));
  // The same bytes with the bound lifted would inflate: the bound refused them.
  EXPECT_TRUE(day_file::inflate_body(file, 64u << 20));

  day_file::DayPayload big;
  // A full M1 day has 1,440 rows: accepted under the default bound and refused under a bound of
  // 1,000.
  big.bars = day_bars(kDay, 60);
  const std::string body = day_file::encode_payload(big);
  EXPECT_TRUE(day_file::decode_payload(body));
  EXPECT_FALSE(day_file::decode_payload(body, 1000));  // more rows than allowed

  struct Case {
    const char* body;
    qint64 broker_open_ts, open_time_utc, time;
  };
  // A number outside 64 bits leaves its own field at 0, yet the bar time may still come from it.
  // In the second row u is too large for open_time_utc, but read as microseconds it gives
  // 19603333333772 seconds. In the third, 9.3e24 stays out of range even after that division, so
  // the time falls back to b, which is 1. The lowest integer is written as a subtraction because
  // its positive digits do not fit the type.
  const Case cases[] = {
      {R"({"a":[[74168006666666660887,1,1,3,3,5,0]]})", 0, 1, 1},
      {R"({"a":[[0,19603333333772409720,0,1,2,8,null]]})", 0, 0, 19603333333772},
      {R"({"a":[[1,9.3e24,1,1,1,1,0]]})", 1, 0, 1},
      {R"({"a":[[-9223372036854775808,1e300,1,1,1,1,0]]})", -9223372036854775807 - 1, 0, 0},
  };
  for (const auto& c : cases) {
    auto p = day_file::decode_payload(c.body);
    ASSERT_TRUE(p) << c.body;
    ASSERT_EQ(p->bars.size(), 1u) << c.body;
    EXPECT_EQ(p->bars[0].broker_open_ts, c.broker_open_ts) << c.body;
    EXPECT_EQ(p->bars[0].open_time_utc, c.open_time_utc) << c.body;
    EXPECT_EQ(p->bars[0].time, c.time) << c.body;
  }
}

TEST_F(HistoryFileStoreTest, DayValidation) {
  struct Case {
    const char* name;
    const char* tf;
    std::vector<Bar> bars;
    qint64 end;
    const char* expected;
  };
  auto with = [](std::vector<Bar> bars, auto change) {
    change(bars);
    return bars;
  };
  // The cases sit on both sides of each limit. An M1 day may open as late as 02:00 and must reach
  // 23:44; an H4 day must reach its 12:00 bar. An end of 0 means a normal day of 86,400 seconds.
  // With an explicit end at 25 hours, 1,500 bars are accepted, and so is a day whose last bar
  // opens at 00:59.
  const Case cases[] = {
      {"M1 opening at 02:00", "M1", day_bars(kDay, 60, 7200), 0, "ok"},
      {"M1 opening at 02:01", "M1", day_bars(kDay, 60, 7260), 0, "partial_day_start"},
      {"M1 ending 23:44", "M1", day_bars(kDay, 60, 0, 85440 + 60), 0, "ok"},
      {"M1 ending 23:43", "M1", day_bars(kDay, 60, 0, 85380 + 60), 0, "partial_day_end"},
      {"M1 1,441 bars", "M1", with(day_bars(kDay, 60), [](auto& b) { b.push_back(day_bar(kDay + 86399)); }),
       0, "too_many_bars"},
      {"M1 long day", "M1", day_bars(kDay, 60, 0, 90000), kDay + 90000, "ok"},
      {"M1 long day, early end", "M1", day_bars(kDay, 60, 0, 3600), kDay + 90000, "ok"},
      {"H4 04:00 to 12:00", "H4", day_bars(kDay, 14400, 14400, 43200 + 1), 0, "ok"},
      {"H4 ending 08:00", "H4", day_bars(kDay, 14400, 0, 28800 + 1), 0, "partial_day_end"},
      {"D1 one bar at noon", "D1", {day_bar(kDay + 43200)}, 0, "ok"},
      {"D1 two bars", "D1", {day_bar(kDay), day_bar(kDay + 3600)}, 0, "too_many_bars"},
      {"W1 two bars", "W1", {day_bar(kDay), day_bar(kDay + 3600)}, 0, "ok"},
      {"high below close", "M5", with(day_bars(kDay, 300), [](auto& b) { b[10].high = b[10].close - 0.001; }),
       0, "bad_ohlc"},
      {"low above open", "M5", with(day_bars(kDay, 300), [](auto& b) { b[3].low = b[3].open + 0.01; }), 0,
       "bad_ohlc"},
      {"not a number", "M5", with(day_bars(kDay, 300), [](auto& b) { b[3].open = std::nan(""); }), 0,
       "bad_ohlc"},
      {"next day's bar", "M5", with(day_bars(kDay, 300), [](auto& b) { b.back() = day_bar(kDay + 86400); }),
       0, "outside_day"},
      {"no bars", "M5", {}, 0, "empty"},
  };
  for (const auto& c : cases) {
    // Validation is given bars in order and without duplicates, so the raw vectors pass through
    // the same sorting first.
    const auto sorted = HistoryFileStore::sorted_unique(c.bars);
    EXPECT_EQ(HistoryFileStore::validate_day(c.tf, kDay, c.end, sorted), c.expected) << c.name;
  }
  // The bar lies far outside day 0, yet the answer is "missing_day": the day is checked before the
  // bars.
  EXPECT_EQ(HistoryFileStore::validate_day("M1", 0, 0, {day_bar(kDay)}), "missing_day");
}

TEST_F(HistoryFileStoreTest, AnInvalidRewriteKeepsTheCompleteDay) {
  auto good = day_bars(kDay, 300);
  ASSERT_TRUE(write(":EURUSD", "M5", kDay, good));
  auto bad = good;
  bad[5].high = bad[5].close - 1.0;
  // Without this step both jobs could carry the same finish time, and job_result might return the
  // earlier "ok".
  clock_.advance_ms(5000);
  EXPECT_FALSE(write(":EURUSD", "M5", kDay, bad));
  EXPECT_EQ(status(":EURUSD", "M5", kDay), "complete");
  EXPECT_EQ(store_->load_day_if_complete(":EURUSD", "M5", kDay).data, good);
  EXPECT_EQ(job_result(":EURUSD", "M5", kDay), "bad_ohlc");

  // A day that was never complete is recorded invalid, without a file.
  const qint64 other = kDay - 86400;
  // An offset of 9000 makes the first bar open at 02:30, too late for a complete day.
  EXPECT_FALSE(write(":EURUSD", "M5", other, day_bars(other, 300, 9000)));
  auto row = store_->day_status(":EURUSD", "M5", other).data;
  EXPECT_EQ(row.status, "invalid");
  EXPECT_EQ(row.file_path, "");
  EXPECT_EQ(row.data_hash, "");
  EXPECT_FALSE(QFileInfo::exists(store_->day_file_path(":EURUSD", "M5", other)));
  EXPECT_TRUE(store_->load_day_if_complete(":EURUSD", "M5", other).data.empty());
}

TEST_F(HistoryFileStoreTest, OrderTimesSortAndDeduplicate) {
  Bar by_time = day_bar(kDay + 120);
  // With no broker time the order time comes from the time field, which places this bar at kDay +
  // 60, between the others.
  by_time.broker_open_ts = 0;
  by_time.time = kDay + 60;
  Bar first = day_bar(kDay + 120, 1.0);
  Bar second = day_bar(kDay + 120, 2.0);
  // Five bars go in and three come out: the one at a negative time is dropped, and two share kDay
  // + 120. The winner is the one later in the input, here priced 1.0, not the one with the higher
  // price.
  const auto sorted = HistoryFileStore::sorted_unique({second, by_time, first, day_bar(kDay), day_bar(-5)});
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(order_time(sorted[0]), kDay);
  EXPECT_EQ(order_time(sorted[1]), kDay + 60);
  EXPECT_EQ(sorted[2].open, 1.0);  // the later of the two at one order time

  const auto days = HistoryFileStore::split_by_day({day_bar(kDay + 86400), day_bar(kDay + 5), day_bar(kDay)});
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days.at(kDay).size(), 2u);
  EXPECT_EQ(HistoryFileStore::latest_day_start({day_bar(kDay), day_bar(kDay + 86400 + 5)}), kDay + 86400);
  // A server time, when given, decides instead of the bars: 200,000 seconds are 2.3 days, rounded
  // down to two days or 172,800.
  EXPECT_EQ(HistoryFileStore::latest_day_start({day_bar(kDay)}, kDay + 200'000), kDay + 172'800);
  EXPECT_EQ(HistoryFileStore::target_day_before(kDay), kDay - 86400);
  // The target is the last day that begins strictly before the given time. Exactly at midnight
  // that is the day before; one second later it is the day itself.
  EXPECT_EQ(HistoryFileStore::target_day_before(kDay + 1), kDay);
  EXPECT_EQ(HistoryFileStore::previous_day_start(kDay + 5), kDay - 86400);
}

TEST_F(HistoryFileStoreTest, FailedLoadChecksMarkTheDay) {
  const qint64 days[] = {kDay, kDay - 86400, kDay - 2 * 86400, kDay - 3 * 86400};
  for (qint64 d : days) ASSERT_TRUE(write(":EURUSD", "M1", d, day_bars(d, 60)));
  // A second connection changes the status rows behind the store's back. Each of the four days
  // gets a different fault, so that each load check is reached on its own.
  sqlite::Database db(db_path());

  QFile::remove(store_->day_file_path(":EURUSD", "M1", days[0]));
  db.execute("UPDATE history_day_status SET rules_version = 3 WHERE server_day_start = ?", {days[1]});
  {
    QFile f(store_->day_file_path(":EURUSD", "M1", days[2]));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage");
  }
  // With the stored hash emptied, the garbage gets past the hash comparison and fails only at
  // decoding.
  db.execute("UPDATE history_day_status SET data_hash = '' WHERE server_day_start = ?", {days[2]});
  {
    day_file::DayPayload p;
    p.rules_version = 99;
    p.bars = day_bars(days[3], 60);
    const QByteArray bytes = day_file::encode_file(p);
    QFile f(store_->day_file_path(":EURUSD", "M1", days[3]));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // The row receives the hash of the new bytes, so the file passes that check and only the rules
    // version inside the payload is left to object to.
    db.execute("UPDATE history_day_status SET data_hash = ? WHERE server_day_start = ?",
               {day_file::sha256_hex(bytes), days[3]});
  }
  const char* expected[] = {"missing_file", "rules_version_mismatch", "decode_error",
                            "payload_rules_mismatch"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(store_->load_day_if_complete(":EURUSD", "M1", days[i]).data.empty()) << expected[i];
    EXPECT_EQ(status(":EURUSD", "M1", days[i]), expected[i]);
  }
  // Marked days no longer count as complete, and 0 stands for no day found.
  EXPECT_EQ(store_->latest_complete_day_before(":EURUSD", "M1", kDay + 86400).data, 0);

  // Writing the day again brings it back.
  ASSERT_TRUE(write(":EURUSD", "M1", days[0], day_bars(days[0], 60)));
  EXPECT_EQ(store_->latest_complete_day_before(":EURUSD", "M1", kDay + 86400).data, days[0]);
}

TEST_F(HistoryFileStoreTest, PagesVisitTheLazyDaysNewestFirst) {
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(write(":EURUSD", "M1", kDay - i * 86400, day_bars(kDay - i * 86400, 60)));

  auto page = store_->get_bars_before_page(":EURUSD", "M1", kDay, 100);
  ASSERT_TRUE(page.ok);
  ASSERT_EQ(page.data.bars.size(), 100u);
  EXPECT_EQ(order_time(page.data.bars.back()), kDay - 60);
  // A hundred one-minute bars reach back 6,000 seconds; the page keeps the newest bars and still
  // lists them in ascending order.
  EXPECT_EQ(order_time(page.data.bars.front()), kDay - 6000);
  EXPECT_TRUE(page.data.has_more);

  // Three days of 1,440 fit; the fourth, older one is what remains.
  page = store_->get_bars_before_page(":EURUSD", "M1", kDay, 10'000);
  EXPECT_EQ(page.data.bars.size(), 3u * 1440u);
  EXPECT_EQ(order_time(page.data.bars.front()), kDay - 3 * 86400);
  EXPECT_TRUE(page.data.has_more);
  // The bound lies two minutes into the third day, which gives two bars, and the whole fourth day
  // adds 1,440. Nothing older exists, so has_more turns false.
  page = store_->get_bars_before_page(":EURUSD", "M1", kDay - 3 * 86400 + 120, 10'000);
  EXPECT_EQ(times_of(page.data.bars).size(), 1442u);
  EXPECT_FALSE(page.data.has_more);
  EXPECT_TRUE(store_->get_bars_before_page(":EURUSD", "M1", 0, 10).data.bars.empty());

  auto recent = store_->get_recent_bars_with_current(":EURUSD", "M1", 2000);
  ASSERT_EQ(recent.data.size(), 2000u);
  EXPECT_EQ(order_time(recent.data.back()), kDay - 60);
  // The 2,000 bars span two files: all 1,440 of the newest day and the last 560 of the one before.
  EXPECT_EQ(order_time(recent.data.front()), kDay - 2000 * 60);
}

// A page names the days its answer rests on: the days it visits, and the
// older days down to the one that makes it report more (all of them when
// none does). Writes, marks and clears of days reach the day journal.
TEST_F(HistoryFileStoreTest, APageNamesItsDaysAndDayChangesAreJournaled) {
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(write(":EURUSD", "M1", kDay - i * 86400, day_bars(kDay - i * 86400, 60)));
  struct Case {
    qint64 before;
    qint64 limit;
    qint64 first_day;
    qint64 last_day;
  };
  const Case cases[] = {
      {kDay, 10'000, kDay - 4 * 86400, kDay - 86400},         // three days, the fourth reports more
      {kDay, 100, kDay - 3 * 86400, kDay - 86400},            // clipped: its own days only
      {kDay - 3 * 86400 + 120, 10'000, 0, kDay - 3 * 86400},  // nothing older: every day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const auto read = store_->read_day_page(":EURUSD", "M1", c.before, c.limit);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.data.first_day, c.first_day);
    EXPECT_EQ(read.data.last_day, c.last_day);
    const auto page = store_->get_bars_before_page(":EURUSD", "M1", c.before, c.limit);
    EXPECT_TRUE(page.data.bars == read.data.page.bars);
    EXPECT_EQ(page.data.has_more, read.data.page.has_more);
  }

  const auto days_since = [&](qint64 position) {
    return history_day_changes().changed_since(":EURUSD", "M1", position);
  };
  // Positions are compared only with earlier positions, so entries left in the journal by previous
  // writes do not disturb the test.
  qint64 at = history_day_changes().position();
  ASSERT_TRUE(write(":EURUSD", "M1", kDay, day_bars(kDay, 60)));
  EXPECT_FALSE(write(":EURUSD", "M1", kDay + 86400, day_bars(kDay + 86400, 60, 7260)));  // partial: invalid
  ASSERT_TRUE(write(":GBPUSD", "M1", kDay, day_bars(kDay, 60)));
  // The refused day is journaled like the accepted one, since its status changed too, while the
  // GBPUSD write stays out of this symbol's answer.
  EXPECT_EQ(days_since(at)->spans,
            (std::vector<ChangeJournal::Span>{{kDay, kDay}, {kDay + 86400, kDay + 86400}}));

  at = history_day_changes().position();
  QFile::remove(store_->day_file_path(":EURUSD", "M1", kDay - 86400));
  // Removing the file journals nothing by itself. The entry comes from the load, which finds the
  // file gone and marks the day; a load that succeeds, as below, adds none.
  EXPECT_TRUE(store_->load_day_if_complete(":EURUSD", "M1", kDay - 86400).data.empty());
  EXPECT_EQ(days_since(at)->spans, (std::vector<ChangeJournal::Span>{{kDay - 86400, kDay - 86400}}));
  at = history_day_changes().position();
  EXPECT_FALSE(store_->load_day_if_complete(":EURUSD", "M1", kDay - 2 * 86400).data.empty());
  EXPECT_TRUE(days_since(at)->spans.empty());

  ASSERT_TRUE(store_->clear_history_cache().ok);
  // After a clear there is no value at all, which is different from an empty list of spans: the
  // journal can no longer name the changed days, so a caller must not read it as "nothing
  // changed".
  EXPECT_FALSE(days_since(at));
}

// A day stretched into the next one: of two bars at one time the older
// day's stays, and the page is still in order.
TEST_F(HistoryFileStoreTest, APageOverOverlappingDaysKeepsTheOlderDaysBar) {
  const qint64 older = kDay - 2 * 86400, newer = kDay - 86400;
  std::vector<Bar> stretched = day_bars(older, 60);
  for (qint64 t = newer; t < newer + 3600; t += 60) stretched.push_back(day_bar(t, 2.0));
  // The explicit end reaches an hour into the next day; with the default end those 60 bars would
  // lie outside the day and the write would be refused.
  ASSERT_TRUE(write(":EURUSD", "M1", older, stretched, newer + 3600));
  ASSERT_TRUE(write(":EURUSD", "M1", newer, day_bars(newer, 60)));
  const auto page = store_->get_bars_before_page(":EURUSD", "M1", kDay, 10'000);
  ASSERT_TRUE(page.ok);
  // The files hold 1,500 and 1,440 bars. Sixty times occur in both, which leaves 2,880.
  ASSERT_EQ(page.data.bars.size(), 2u * 1440u);
  EXPECT_EQ(page.data.bars, HistoryFileStore::sorted_unique(page.data.bars));
  for (const Bar& bar : page.data.bars) {
    const qint64 t = order_time(bar);
    if (t >= newer && t < newer + 3600) { EXPECT_EQ(bar.open, 2.0) << t; }
  }
  EXPECT_EQ(order_time(page.data.bars.front()), older);
  EXPECT_EQ(order_time(page.data.bars.back()), kDay - 60);
}

TEST_F(HistoryFileStoreTest, HistoricalDaysSkipTheFormingDay) {
  std::vector<Bar> bars = day_bars(kDay - 86400, 3600);
  for (const Bar& b : day_bars(kDay, 3600)) bars.push_back(b);
  // The server time is ten seconds into kDay, so that day is still forming and is left out.
  // Without a server time, as in the last call, both days are written. The result counts the days
  // written.
  auto r = store_->write_historical_days(":EURUSD", "H1", bars, kDay + 10);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.data, 1);
  EXPECT_EQ(status(":EURUSD", "H1", kDay), "missing");
  EXPECT_EQ(status(":EURUSD", "H1", kDay - 86400), "complete");
  EXPECT_EQ(store_->write_historical_days(":EURUSD", "H1", bars).data, 2);
}

TEST_F(HistoryFileStoreTest, TheDayCacheIsWeightedLeastRecentlyUsed) {
  // A cached bar weighs 192, so an M5 day of 288 bars weighs 55,296 and the budget of 165,888
  // holds exactly three.
  options_.day_cache_budget = 3 * 192 * 288;  // three M5 days by bar weight
  store_ = open_store();
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(write(":EURUSD", "M5", kDay - i * 86400, day_bars(kDay - i * 86400, 300)));
  auto load = [&](int i) { return store_->load_day_if_complete(":EURUSD", "M5", kDay - i * 86400).data; };
  load(0);
  load(1);
  load(2);
  EXPECT_EQ(store_->cached_day_count(), 3u);
  load(0);  // now the most recently used
  load(3);  // evicts day 1
  EXPECT_EQ(store_->cached_day_count(), 3u);
  EXPECT_EQ(store_->cached_weight(), 3 * 192 * 288);

  // A cached day is served without reading its file again.
  QFile::remove(store_->day_file_path(":EURUSD", "M5", kDay - 86400));
  // Day 0 gets a stray byte but is still in memory, so its file is not looked at. Day 1 was
  // evicted and its file is gone, so its load comes back empty.
  QFile f(store_->day_file_path(":EURUSD", "M5", kDay));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
  f.write("x");
  f.close();
  EXPECT_EQ(load(0).size(), 288u);
  EXPECT_TRUE(load(1).empty());

  // A day heavier than the whole budget is still returned to the caller, but it is not kept.
  options_.day_cache_budget = 1000;
  store_ = open_store();
  EXPECT_EQ(load(2).size(), 288u);
  EXPECT_EQ(store_->cached_day_count(), 0u);
}

TEST_F(HistoryFileStoreTest, SymbolsAndTimeframesNeverLeaveTheRoot) {
  struct Case {
    const char* symbol;
    const char* folder;
  };
  // Names are put in upper case, and a run of other characters becomes one underscore, trimmed at
  // the ends. Dots survive inside a name, but one made only of dots, or of nothing, becomes
  // UNKNOWN. In the last but one case the non-ASCII letter is replaced and then trimmed away.
  const Case cases[] = {
      {":EURUSD", "EURUSD"}, {"fx:eur/usd", "FX_EUR_USD"}, {"../../etc", "ETC"}, {"..", "UNKNOWN"},
      {"", "UNKNOWN"},       {" a b  c ", "A_B_C"},        {"ÄPFEL", "PFEL"},    {"x..y", "X..Y"}};
  for (const auto& c : cases) EXPECT_EQ(HistoryFileStore::symbol_folder(c.symbol), c.folder) << c.symbol;

  const QString path = store_->day_file_path("../x", "../../M5", kDay);
  EXPECT_TRUE(QDir::cleanPath(path).startsWith(root() + "/")) << path.toStdString();
  // Cleaning changes nothing, so the path holds no "." or ".." segments that could lead elsewhere.
  EXPECT_EQ(QDir::cleanPath(path), path);
  EXPECT_EQ(store_->day_file_path(":EURUSD", "", 0), root() + "/EURUSD/M1/0000/00/0.vtld");
}

TEST_F(HistoryFileStoreTest, CountsAndClearing) {
  ASSERT_TRUE(write(":EURUSD", "H1", kDay, day_bars(kDay, 3600)));
  ASSERT_TRUE(write(":GBPUSD", "H1", kDay, day_bars(kDay, 3600)));
  EXPECT_FALSE(write(":GBPUSD", "H1", kDay - 86400, {}));
  {
    QFile stray(root() + "/EURUSD/H1/2024/03/left.vtld.tmp");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.write("12345");
  }
  const qint64 a = QFileInfo(store_->day_file_path(":EURUSD", "H1", kDay)).size();
  const qint64 b = QFileInfo(store_->day_file_path(":GBPUSD", "H1", kDay)).size();
  // The threes match the three attempted writes, the refused one included, and the twos the two
  // days with a file. The five bytes of the leftover .tmp file enter one byte total but not the
  // other.
  const HistoryCacheCounts expected{3, 2, 2, 3, a + b + 5, a + b, 2};
  EXPECT_EQ(store_->count_history_cache_records(), expected);

  auto cleared = store_->clear_history_cache();
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_EQ(cleared.data, expected);
  EXPECT_EQ(store_->count_history_cache_records(), HistoryCacheCounts{});
  // Clearing removes what is under the root and keeps the folder itself.
  EXPECT_TRUE(QDir(root()).exists());
  EXPECT_TRUE(QDir(root()).isEmpty());
  EXPECT_TRUE(store_->load_day_if_complete(":EURUSD", "H1", kDay).data.empty());
}

TEST_F(HistoryFileStoreTest, RulesPerTimeframe) {
  struct Case {
    const char* tf;
    int rules, lazy_days, expected, target;
  };
  // The bar target is the number of lazy days times the bars of a full day, as in 15 x 96 = 1440
  // for M15. Timeframes are trimmed and put in upper case, an empty one counts as M1, and an
  // unknown one gets rules 2 and a single day of 1,440 bars.
  const Case cases[] = {{"M1", 4, 3, 1440, 4320}, {" m5 ", 5, 5, 288, 1440}, {"M15", 6, 15, 96, 1440},
                        {"M30", 2, 30, 48, 1440}, {"H1", 2, 60, 24, 1440},   {"H2", 2, 120, 12, 1440},
                        {"H4", 2, 240, 6, 1440},  {"D1", 2, 1, 1, 1},        {"W1", 2, 1, 1, 1},
                        {"", 4, 3, 1440, 4320},   {"X9", 2, 1, 1440, 1440}};
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryFileStore::rules_version(c.tf), c.rules) << c.tf;
    EXPECT_EQ(HistoryFileStore::lazy_page_days(c.tf), c.lazy_days) << c.tf;
    EXPECT_EQ(HistoryFileStore::expected_count(c.tf), c.expected) << c.tf;
    EXPECT_EQ(HistoryFileStore::lazy_page_bar_target(c.tf), c.target) << c.tf;
  }
}

TEST_F(HistoryFileStoreTest, AnOlderStatusTableGainsTheDayEnd) {
  store_.reset();
  QTemporaryDir other;
  const QString path = other.filePath("old.sqlite");
  {
    sqlite::Database db(path);
    db.exec(
        "CREATE TABLE history_day_status (symbol TEXT NOT NULL, tf TEXT NOT NULL, server_day_start INTEGER "
        "NOT NULL, "
        "server_date TEXT NOT NULL DEFAULT '', status TEXT NOT NULL, file_path TEXT NOT NULL DEFAULT '', "
        "expected_count INTEGER NOT NULL DEFAULT 0, actual_count INTEGER NOT NULL DEFAULT 0, "
        "first_open_ts INTEGER NOT NULL DEFAULT 0, last_open_ts INTEGER NOT NULL DEFAULT 0, "
        "file_size INTEGER NOT NULL DEFAULT 0, data_hash TEXT NOT NULL DEFAULT '', "
        "format_version INTEGER NOT NULL DEFAULT 1, rules_version INTEGER NOT NULL DEFAULT 1, "
        "source_server_time INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL DEFAULT 0, "
        "updated_at INTEGER NOT NULL DEFAULT 0, validated_at INTEGER NOT NULL DEFAULT 0, "
        "PRIMARY KEY (symbol, tf, server_day_start))");
  }
  // Opening the store must add the server_day_end column that the table above lacks; the write
  // that follows fills it with the day start plus 86,400.
  HistoryFileStore upgraded(path, other.filePath("hist"), options_);
  EXPECT_TRUE(upgraded.write_complete_day(":EURUSD", "D1", kDay, {day_bar(kDay)}).data);
  EXPECT_EQ(upgraded.day_status(":EURUSD", "D1", kDay).data.server_day_end, kDay + 86400);
}

// ---- a write killed between its steps

constexpr const char* kKillAtEnv = "VANTREL_TEST_DAY_WRITE_KILL_AT";
// The child is a separate process running the same test program, so the step and the database path
// reach it through its environment.
constexpr const char* kKillDbEnv = "VANTREL_TEST_DAY_WRITE_DB";

// The day again with other prices, as a later answer of the server gives it.
std::vector<Bar> newer_day_bars() {
  // Raising all four prices by the same amount keeps their order, so the newer day is as valid as
  // the older one and differs in each bar.
  auto bars = day_bars(kDay, 300);
  for (Bar& bar : bars) {
    bar.open += 1;
    bar.high += 1;
    bar.low += 1;
    bar.close += 1;
  }
  return bars;
}

// The child's side: writes the newer day and dies by SIGKILL at the step
// its parent names. Skipped unless started by the test below.
TEST(HistoryFileStoreKilledWrite, ChildWritesAndIsKilled) {
  const QByteArray step = qgetenv(kKillAtEnv);
  if (step.isEmpty()) GTEST_SKIP() << "the child of KillBetweenTheStepsServesTheOldOrTheNewDay";
  HistoryFileStoreOptions options;
  options.after_write_step = [step](const char* at) {
    // SIGKILL cannot be caught: no destructor runs and nothing is tidied up, so the disk stays as
    // the step left it.
    if (step == at) ::kill(::getpid(), SIGKILL);
  };
  HistoryFileStore store(QString::fromUtf8(qgetenv(kKillDbEnv)), QString(), options);
  (void)store.write_complete_day(":EURUSD", "M5", kDay, newer_day_bars());
  // Reached only when the hook never saw the named step. The child then exits normally, and the
  // parent's check for a crash fails.
  ADD_FAILURE() << "the write ran past the step " << step.toStdString();
}

TEST_F(HistoryFileStoreTest, KillBetweenTheStepsServesTheOldOrTheNewDay) {
  const auto older = day_bars(kDay, 300);
  const auto newer = newer_day_bars();
  struct Case {
    const char* step;
    const std::vector<Bar>* served;
  };
  // The row commit is the turning point. Killed after the file is written but before the commit,
  // the store must still serve the old day; killed after the commit, it must serve the new one.
  for (const Case& c : {Case{"file_written", &older}, Case{"row_committed", &newer}}) {
    SCOPED_TRACE(c.step);
    ASSERT_TRUE(write(":EURUSD", "M5", kDay, older));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kKillAtEnv, c.step);
    env.insert(kKillDbEnv, db_path());
    child.setProcessEnvironment(env);
    // The filter limits the child to the one test that performs the write, so the parent test does
    // not start itself again.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=HistoryFileStoreKilledWrite.ChildWritesAndIsKilled"});
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

    // A fresh store, as after a restart: one whole version, never none.
    auto fresh = open_store();
    auto loaded = fresh->load_day_if_complete(":EURUSD", "M5", kDay);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.data, *c.served);
    EXPECT_EQ(fresh->day_status(":EURUSD", "M5", kDay).data.status, "complete");
    // Once served, the day is in place and a later write replaces it as usual.
    ASSERT_TRUE(fresh->write_complete_day(":EURUSD", "M5", kDay, older).data);
    EXPECT_EQ(fresh->load_day_if_complete(":EURUSD", "M5", kDay).data, older);
    // One file is left for the day, so the interrupted write leaves no second copy behind in the
    // count.
    EXPECT_EQ(fresh->count_history_cache_records().history_files, 1);
  }
}

}  // namespace history_file_store_test
}  // namespace vantrel
