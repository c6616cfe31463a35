#pragma once
// A bar write that skips rows the Store already holds as they are: copying
// bars the Store mostly holds costs a read instead of a write.
#include <QtGlobal>

#include <memory>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "domain/bars.h"

namespace vantrel {

class CandleStore;
struct StoredCandleSpan;

// The stored rows of one pair's time span, read ahead of the write that
// covers them; keeps its read-only connection until it goes.
class StoredCandleRead {
 public:
  ~StoredCandleRead();
  StoredCandleRead(const StoredCandleRead&) = delete;
  StoredCandleRead& operator=(const StoredCandleRead&) = delete;
  const StoredCandleSpan& span() const { return *span_; }

 private:
  friend class StoredCandleReads;
  struct Pool;
  StoredCandleRead(std::shared_ptr<Pool> pool, std::unique_ptr<StoredCandleSpan> span);
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<StoredCandleSpan> span_;
};

// Reads of the Store's rows on read-only connections of its file, kept for
// reuse; safe from any thread, one read a connection at a time.
class StoredCandleReads {
 public:
  explicit StoredCandleReads(const CandleStore& store);
  ~StoredCandleReads();
  // The pair's rows with times in [first_t, last_t]; nothing when the file
  // could not be read.
  std::unique_ptr<StoredCandleRead> read(std::string_view symbol, std::string_view timeframe, qint64 first_t,
                                         qint64 last_t) const;

 private:
  std::shared_ptr<StoredCandleRead::Pool> pool_;
};

// As CandleStore::upsert_bars, leaving the same rows, but a row already
// stored with every value the write would give it is not written again; the
// read and the writes share one transaction. A read ahead of the same pair
// covering the rows' times stands in for the read when nothing was committed
// to the file since it; otherwise the rows are read again. The rows written.
Result<int> upsert_changed_bars(CandleStore& store, std::string_view symbol, std::string_view timeframe,
                                const std::vector<Bar>& bars, const StoredCandleRead* read_ahead = nullptr);

}  // namespace vantrel
