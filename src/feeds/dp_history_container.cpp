#include "feeds/dp_history_container.h"

#include "core/zlib_inflate.h"
#include "feeds/dp_chart_feed_frames.h"

namespace vantrel {

namespace dp_history_container_cpp {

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
  if (data.size() < magic.size() + 8) return Failure{"history container: short header"};
  const quint32 version = read_u32_le(data, magic.size());
  if (version != HISTORY_CONTAINER_VERSION)
    return Failure{"history container: unsupported version " + std::to_string(version)};
  const quint32 length = read_u32_le(data, magic.size() + 4);
  const std::string_view rest = data.substr(magic.size() + 8);
  if (rest.size() < length)
    return Failure{"history container: truncated body (" + std::to_string(rest.size()) + " of " +
                   std::to_string(length) + " bytes)"};
  InflateResult inflated =
      inflate_limited(rest.substr(0, length), DeflateWrapper::zlib, DP_MAX_INFLATED_BYTES);
  if (inflated.over_limit) return Failure{"history container: body inflates past the limit"};
  if (!inflated.ok) return Failure{"history container: body does not inflate"};
  // Strict UTF-8 and JSON: the parser refuses invalid UTF-8 in strings.
  Json payload = Json::parse(inflated.data, nullptr, false);
  if (payload.is_discarded()) return Failure{"history container: body is not valid JSON"};
  if (!payload.is_object()) return Failure{"history container: body is not a JSON object"};
  return Result<Json>::success(expand_history_payload(std::move(payload)));
}

}  // namespace vantrel
