#pragma once
// The daily history file: an 8-byte magic, a little-endian format version
// and body length, then a zlib body holding one compact JSON object with
// sorted members whose "a" member lists the day's bars as seven-value rows
// (b, u, o, h, l, c, v).
#include <QByteArray>
#include <QtGlobal>

#include <array>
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

// The body text: canonical compact JSON, members in name order.
std::string encode_payload(const DayPayload& payload);
// Header and zlib body (level 1).
QByteArray encode_file(const DayPayload& payload);

// The inflated body of a file whose header holds; nothing otherwise.
std::optional<std::string> inflate_body(const QByteArray& file);
// Nothing unless the header holds, the body inflates and holds a JSON object.
std::optional<DayPayload> decode_payload(std::string_view json);
std::optional<DayPayload> decode_file(const QByteArray& file);

// SHA-256 of the bytes, lower-case hexadecimal.
std::string sha256_hex(const QByteArray& bytes);

}  // namespace vantrel::day_file
