/*
 * Turns the bytes of a history response into one JSON object, or into a failure naming the first
 * check that did not pass. The checks run from cheap to costly: header fields first, then the
 * inflate, the parse and the row counts, so a damaged header costs no decompression. Only a
 * payload that passed them all is moved on and expanded into bars.
 */
#include "feeds/dp_history_container.h"

#include "core/json_limits.h"
#include "core/zlib_inflate.h"
#include "feeds/dp_chart_feed_frames.h"

namespace vantrel {

namespace dp_history_container_cpp {

// Needs at + 4 <= data.size(), which the caller checks. The lowest byte comes first, so 00 01 00
// 00 reads as 256. The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended
// over the higher bits.
quint32 read_u32_le(std::string_view data, std::size_t at) {
  quint32 value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<quint32>(static_cast<unsigned char>(data[at + i])) << (8 * i);
  return value;
}

}  // namespace dp_history_container_cpp

Result<Json> decode_zlib_container(std::string_view data, std::string_view magic) {
  using dp_history_container_cpp::read_u32_le;
  if (data.size() < magic.size() || data.substr(0, magic.size()) != magic)
    return Failure{"history container: bad magic"};
  // Two u32 fields follow the magic: with the 8-byte day magic the header takes 16 bytes.
  if (data.size() < magic.size() + 8) return Failure{"history container: short header"};
  const quint32 version = read_u32_le(data, magic.size());
  if (version != HISTORY_CONTAINER_VERSION)
    return Failure{"history container: unsupported version " + std::to_string(version)};
  const quint32 length = read_u32_le(data, magic.size() + 4);
  // Bytes beyond the stated length are ignored, not refused.
  const std::string_view rest = data.substr(magic.size() + 8);
  if (rest.size() < length)
    return Failure{"history container: truncated body (" + std::to_string(rest.size()) + " of " +
                   std::to_string(length) + " bytes)"};
  InflateResult inflated =
      inflate_limited(rest.substr(0, length), DeflateWrapper::zlib, HISTORY_CONTAINER_MAX_INFLATED_BYTES);
  if (inflated.over_limit)
    return Failure{"history container: body inflates past " +
                   std::to_string(HISTORY_CONTAINER_MAX_INFLATED_BYTES / 1024) + " KiB"};
  if (!inflated.ok) return Failure{"history container: body does not inflate"};
  // Strict UTF-8 and JSON: the parser refuses invalid UTF-8 in strings.
  std::optional<Json> payload =
      parse_json(inflated.data, JsonLimits{.max_values = HISTORY_CONTAINER_MAX_VALUES});
  if (!payload)
    return Failure{"history container: body is not valid JSON, nests too deep or holds too many values"};
  if (!payload->is_object()) return Failure{"history container: body is not a JSON object"};
  for (const char* key : {"a", "b", "bars"}) {
    const auto rows = payload->find(key);
    if (rows != payload->end() && rows->is_array() && rows->size() > HISTORY_CONTAINER_MAX_ROWS)
      return Failure{"history container: more than " + std::to_string(HISTORY_CONTAINER_MAX_ROWS) + " rows"};
  }
  return Result<Json>::success(expand_history_payload(std::move(*payload)));
}

}  // namespace vantrel
