#pragma once
// The daily history file: an 8-byte magic, a little-endian format version
// and body length, then a zlib body holding one compact JSON object with
// sorted members whose "a" member lists the day's bars as seven-value rows
// (b, u, o, h, l, c, v).
#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/bars.h"

namespace vantrel::day_file {

inline constexpr char MAGIC[] = "VTLDAY1\n";  // the 8 bytes without the terminator
inline constexpr int MAGIC_SIZE = 8;
inline constexpr int HEADER_SIZE = 16;
inline constexpr quint32 FORMAT_VERSION = 1;
inline constexpr int BAR_ARRAY_FORMAT = 2;
inline constexpr std::array<std::string_view, 7> BAR_ARRAY_FIELDS = {"b", "u", "o", "h", "l", "c", "v"};
// Read-back bars name where they came from.
inline constexpr const char* READ_SOURCE = "history-file-cache";

struct DayPayload {
  std::string symbol;
  std::string timeframe;
  std::string server_date;
  qint64 server_day_start = 0;
  qint64 server_day_end = 0;
  qint64 rules_version = 0;
  std::vector<Bar> bars;  // as found in the body; the store sorts them
};

// What a body may hold, so a small file cannot inflate into a huge value:
// rows of the finest timeframe's day (twice over, for a stretched day end)
// and the text of a row at its longest.
inline constexpr std::size_t MAX_DAY_ROWS = 2 * 1440 + 16;
inline constexpr std::size_t MAX_ROW_TEXT = 512;
constexpr std::size_t max_body_bytes(std::size_t max_rows) {
  return max_rows * MAX_ROW_TEXT + 65536;
}

// The body text: canonical compact JSON, members in name order.
std::string encode_payload(const DayPayload& payload);
// Header and zlib body (level 1).
QByteArray encode_file(const DayPayload& payload);

// The inflated body of a file whose header holds and whose body stays
// within max_bytes; nothing otherwise. `verified`: the caller has matched
// the whole file against its digest, so the body's own checksum is not
// computed again.
std::optional<std::string> inflate_body(const QByteArray& file,
                                        std::size_t max_bytes = max_body_bytes(MAX_DAY_ROWS),
                                        bool verified = false);
// Nothing unless the header holds, the body inflates within its bound and
// holds a JSON object of at most max_rows rows. Never throws.
std::optional<DayPayload> decode_payload(std::string_view json, std::size_t max_rows = MAX_DAY_ROWS);
std::optional<DayPayload> decode_file(const QByteArray& file, std::size_t max_rows = MAX_DAY_ROWS,
                                      bool verified = false);
// decode_payload without its shortcut for the form encode_payload writes;
// the two agree on every body.
std::optional<DayPayload> decode_payload_general(std::string_view json, std::size_t max_rows = MAX_DAY_ROWS);

// SHA-256 of the bytes, lower-case hexadecimal.
std::string sha256_hex(const QByteArray& bytes);

}  // namespace vantrel::day_file
