#pragma once
// The texts and count record of the "Storage" menu's cache reset: what the
// question and the result box say, and sizes as people read them.
#include <string>

#include "core/json.h"

namespace vantrel {

struct CandleCacheCounts;

// B, KB, MB, then GB at most: whole bytes, else one decimal, commas between
// the thousands ("1,023 B", "1.5 KB", "5,120.0 GB").
std::string format_cache_bytes(const Json& size);
// The count record: the history-file counts (absent keys read as 0) and
// the store's candle counts, with `legacy_total` and `total`.
Json storage_cache_counts(const Json& history_counts, const CandleCacheCounts& candles);
std::string storage_cache_reset_question(const Json& counts);
// The deleted counts, each falling back to the counts asked about.
std::string storage_cache_reset_done(const Json& deleted, const Json& asked);

}  // namespace vantrel
