/*
 * Inflates a compressed buffer in one zlib pass, doubling the output buffer as it fills until the
 * stream ends, the input runs out or the ceiling is passed; data is handed back only for a
 * complete stream within the limit.
 */
#include "core/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>

namespace vantrel {

InflateResult inflate_limited(std::string_view input, DeflateWrapper wrapper, std::size_t max_output) {
  InflateResult result;
  z_stream zs{};
  const int window_bits = wrapper == DeflateWrapper::raw ? -MAX_WBITS : MAX_WBITS;
  if (inflateInit2(&zs, window_bits) != Z_OK) return result;
  constexpr std::size_t kStep = 64 * 1024;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT32_MAX));
  std::string out;
  // The one byte past max_output tells an exact fit from an overflow: with a limit of 100 the
  // buffer stops at 101, and only a stream yielding a 101st byte is over.
  out.resize(std::min(std::max<std::size_t>(kStep, input.size() * 4), max_output + 1));
  int rc = Z_OK;
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + zs.total_out);
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    if (zs.avail_out != 0) break;  // the input ended inside the stream
    if (zs.total_out > max_output) {
      result.over_limit = true;
      break;
    }
    out.resize(std::min(out.size() * 2, max_output + 1));
  }
  const std::size_t produced = zs.total_out;
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || produced > max_output) {
    result.over_limit = result.over_limit || produced > max_output;
    return result;
  }
  out.resize(produced);
  result.ok = true;
  result.data = std::move(out);
  return result;
}

}  // namespace vantrel
