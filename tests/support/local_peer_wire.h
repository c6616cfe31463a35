#pragma once
// What the local peer puts on the wire, written from the peer's side: the
// history containers of the history API, the rows inside them, and the live
// frames in their plain, key-compacted and deflated forms. Tests use these to
// build odd containers and frames of their own.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::test {

struct PeerBar;

inline constexpr std::string_view BOOTSTRAP_MAGIC = "VTLBOOT1\n";
inline constexpr std::string_view DAY_MAGIC = "VTLDAY1\n";
inline constexpr std::string_view BOOTSTRAP_MEDIA_TYPE = "application/vnd.vantrel.history-bootstrap.v1+vtlb";
inline constexpr std::string_view DAY_MEDIA_TYPE = "application/vnd.vantrel.history-day.v1+vtld";
inline constexpr std::string_view COMPACT_MARKER_KEY = "_";
inline constexpr std::string_view COMPACT_MARKER = "rure1";
inline constexpr std::string_view DEFLATE_PREFIX = "fxdpz1:";

// Magic, version (u32 LE), body length (u32 LE), zlib body of the JSON
// text. `declared_length` overrides the length field, for broken containers.
std::string make_history_container(std::string_view magic, std::string_view json_text, quint32 version = 1,
                                   std::optional<quint32> declared_length = std::nullopt);

// Rows of a container: arrays [b, u, o, h, l, c, v], objects with those
// letters, or full rows with the bar record's own keys.
enum class HistoryRowForm { Array, CompactObject, Full };
Json history_row(const PeerBar& bar, HistoryRowForm form, std::string_view symbol = {},
                 std::string_view timeframe = {});

// Every key at every depth replaced by its short form where it has one, and
// the version marker added at the top.
Json compact_frame(const Json& frame);
// Raw deflate (no zlib header, no checksum).
std::string raw_deflate_bytes(std::string_view data);
std::string zlib_compress(std::string_view data);
// "fxdpz1:" followed by the raw deflate of the compacted frame's text.
std::string deflated_frame(const Json& frame);

}  // namespace vantrel::test
