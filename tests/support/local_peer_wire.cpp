/*
 * Encodes JSON and bars into the byte formats the peer sends: compact frames, deflated frames,
 * history rows and history containers. A deflated frame is built by shortening keys, adding the
 * marker, dumping to text, compressing and prefixing. A container instead wraps zlib-compressed
 * text behind a binary header. The functions keep no state besides a constant key table built on
 * first use.
 */
#include "support/local_peer_wire.h"

#include <zlib.h>

#include <map>

#include "support/local_peer_market.h"

namespace vantrel::test {

namespace local_peer_wire_cpp {

// Writes the lowest byte first whatever the host's byte order: 258 becomes 02 01 00 00.
void put_u32(std::string& out, quint32 value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Long name to short key of compacted frames.
const std::map<std::string, std::string, std::less<>>& short_keys() {
  static const std::map<std::string, std::string, std::less<>> keys = [] {
    // Rows are written short key first and inverted below. Both columns must stay unique: a
    // repeated long name would be ignored by emplace, and a repeated short key would merge two
    // fields.
    const std::pair<const char*, const char*> rows[] = {
        {"a", "broker_open_time"},
        {"b", "broker_open_ts"},
        {"c", "open_time_utc"},
        {"d", "timeframe"},
        {"e", "symbol"},
        {"f", "volume"},
        {"g", "close_time_utc"},
        {"h", "close"},
        {"i", "open"},
        {"j", "high"},
        {"k", "confirmed"},
        {"l", "broker_offset_minutes"},
        {"m", "latest_open_time_utc"},
        {"n", "low"},
        {"o", "status"},
        {"p", "source"},
        {"q", "broker_time_msc"},
        {"r", "current_pack"},
        {"s", "received_at"},
        {"t", "producer_id"},
        {"u", "broker_time"},
        {"v", "utc_time"},
        {"w", "bars"},
        {"x", "tick"},
        {"y", "last"},
        {"z", "bar"},
        {"A", "bid"},
        {"B", "ask"},
        {"C", "expected_pairs"},
        {"D", "emitted_pairs"},
        {"E", "snapshot_id"},
        {"F", "empty_pairs"},
        {"G", "error_pairs"},
        {"H", "duration_ms"},
        {"I", "started_at"},
        {"J", "has_error"},
        {"K", "snapshot"},
        {"L", "latest_broker_open_ts"},
        {"M", "latest_broker_open_time"},
        {"N", "dp_updated_at"},
        {"O", "dp_received_at"},
        {"P", "lane"},
        {"Q", "metadata"},
        {"R", "error"},
        {"S", "type"},
        {"T", "connected_at"},
        {"U", "client_id"},
        {"V", "session_id"},
        {"W", "client_ip"},
        {"X", "mode"},
        {"Y", "symbols"},
        {"Z", "count"},
        {"0", "subscribed_symbols"},
        {"1", "last_seen"},
        {"2", "storage_sent_at"},
        {"3", "dropped_count"},
        {"4", "payload"},
        {"5", "message"},
    };
    std::map<std::string, std::string, std::less<>> out;
    for (const auto& [short_key, long_name] : rows) out.emplace(long_name, short_key);
    return out;
  }();
  return keys;
}

// Renames keys at every depth and leaves values alone: {"bars":[{"open":1}]} becomes
// {"w":[{"i":1}]}. Names not in the table pass through unchanged.
Json compact_value(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) {
      const auto it = short_keys().find(key);
      out[it != short_keys().end() ? it->second : key] = compact_value(item);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(compact_value(item));
    return out;
  }
  return value;
}

// The sign of window_bits selects the format: 15 adds the zlib header and checksum, -15 gives a
// bare deflate stream. The result is empty if zlib cannot be initialised.
std::string deflate_with(std::string_view data, int window_bits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return {};
  // deflateBound gives the worst-case size, which lets a single Z_FINISH call complete without an
  // output loop. It needs the initialised stream; the excess is trimmed afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace local_peer_wire_cpp

// Layout: magic, version, length, body, so a 4-byte magic puts the body at offset 12. The length
// counts compressed bytes, and declared_length lets a caller write one that disagrees with the
// body.
std::string make_history_container(std::string_view magic, std::string_view json_text, quint32 version,
                                   std::optional<quint32> declared_length) {
  const std::string body = zlib_compress(json_text);
  std::string out(magic);
  local_peer_wire_cpp::put_u32(out, version);
  local_peer_wire_cpp::put_u32(out, declared_length.value_or(static_cast<quint32>(body.size())));
  out += body;
  return out;
}

Json history_row(const PeerBar& bar, HistoryRowForm form, std::string_view symbol,
                 std::string_view timeframe) {
  switch (form) {
    case HistoryRowForm::Array:
      // Readers depend on this order, as the values have no names. Neither this form nor the
      // compact object carries the closed flag.
      return Json::array({bar.broker_open_ts, bar.time, bar.open, bar.high, bar.low, bar.close, bar.volume});
    case HistoryRowForm::CompactObject:
      // These keys are a separate set from the compact frame table: "o" is the open here but
      // "status" there, and "u" is the UTC time here but "broker_time" there.
      return Json{{"b", bar.broker_open_ts}, {"u", bar.time}, {"o", bar.open},
                  {"h", bar.high},           {"l", bar.low},  {"c", bar.close},
                  {"v", bar.volume}};
    case HistoryRowForm::Full:
      break;
  }
  Json row = Json::object();
  // An empty symbol or timeframe leaves its key out instead of writing an empty string.
  if (!symbol.empty()) row["symbol"] = std::string(symbol);
  if (!timeframe.empty()) row["timeframe"] = std::string(timeframe);
  row["broker_open_ts"] = bar.broker_open_ts;
  row["time"] = bar.time;
  row["open_time_utc"] = bar.time;
  row["open"] = bar.open;
  row["high"] = bar.high;
  row["low"] = bar.low;
  row["close"] = bar.close;
  row["volume"] = bar.volume;
  row["confirmed"] = bar.closed;
  return row;
}

Json compact_frame(const Json& frame) {
  Json out = local_peer_wire_cpp::compact_value(frame);
  // Added after the renaming, so the marker key itself is not looked up in the table. Arrays and
  // scalars get no marker.
  if (out.is_object()) out[std::string(COMPACT_MARKER_KEY)] = std::string(COMPACT_MARKER);
  return out;
}

std::string raw_deflate_bytes(std::string_view data) {
  return local_peer_wire_cpp::deflate_with(data, -15);
}

std::string zlib_compress(std::string_view data) {
  return local_peer_wire_cpp::deflate_with(data, 15);
}

std::string deflated_frame(const Json& frame) {
  // The prefix stays outside the compressed data, so a receiver can recognise the frame before
  // inflating it.
  return std::string(DEFLATE_PREFIX) + raw_deflate_bytes(compact_frame(frame).dump());
}

}  // namespace vantrel::test
