// History containers of the data proxy's history API. The first byte picks
// the endpoint's magic and whether the rest is a whole container or the body
// text that the harness wraps in a valid one, so the JSON reader and the row
// expansion are reached too.
#include <zlib.h>

#include <string>

#include "feeds/dp_history_container.h"
#include "fuzz_support.h"

namespace {

std::string container_of(std::string_view magic, std::string_view text) {
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string body(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(body.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                static_cast<uLong>(text.size()), 1) != Z_OK)
    std::abort();
  body.resize(size);
  std::string out(magic);
  for (const quint32 field : {quint32{1}, static_cast<quint32>(body.size())})
    for (int i = 0; i < 4; ++i) out += static_cast<char>((field >> (8 * i)) & 0xFF);
  return out + body;
}

}  // namespace

VANTREL_FUZZ_TARGET(fuzz_history_container) {
  using namespace vantrel;
  if (size == 0) return 0;
  const std::string_view magic = (data[0] & 1) ? HISTORY_DAY_MAGIC : HISTORY_BOOTSTRAP_MAGIC;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  const std::string input = (data[0] & 2) ? std::string(rest) : container_of(magic, rest);
  const Result<Json> decoded = decode_zlib_container(input, magic);
  if (!decoded.ok) {
    fuzz::check(!decoded.error.empty());
    return 0;
  }
  fuzz::check(decoded.data.is_object());
  const Json& bars = json_member(decoded.data, "bars");
  fuzz::check(bars.is_array() && bars.size() <= HISTORY_CONTAINER_MAX_ROWS);
  for (const Json& bar : bars) fuzz::check(bar.is_object());
  return 0;
}
