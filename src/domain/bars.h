#pragma once
// The bar records every layer passes around: a chart bar with its UTC and
// broker times, the one bar still forming per pair, and a page of older
// bars. Plain values; JSON forms live in domain/bar_json.h.
#include <QtGlobal>

#include <cstring>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// Text of a bar, never cut. Short texts (every source name and broker time
// the servers send) stay inside the bar, so copying bars rarely allocates;
// a longer one moves to the heap.
class BarText {
 public:
  static constexpr std::size_t INLINE_CAPACITY = 39;

  BarText() = default;
  BarText(std::string_view text) { assign(text); }
  BarText(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
  BarText(const std::string& text) { assign(text); }
  BarText(const BarText& other) { assign(other.view()); }
  BarText(BarText&& other) noexcept { take(other); }
  ~BarText() { delete[] heap_; }
  BarText& operator=(const BarText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  BarText& operator=(BarText&& other) noexcept {
    if (this != &other) {
      delete[] heap_;
      take(other);
    }
    return *this;
  }
  BarText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  BarText& operator=(const char* text) {
    return *this = (text ? std::string_view(text) : std::string_view());
  }
  BarText& operator=(const std::string& text) { return *this = std::string_view(text); }

  std::string_view view() const { return {c_str(), size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* c_str() const { return heap_ ? heap_ : inline_; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  friend bool operator==(const BarText& a, const BarText& b) { return a.view() == b.view(); }
  friend bool operator==(const BarText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const BarText& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
  friend bool operator==(const BarText& a, const std::string& b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const BarText& text);

 private:
  void assign(std::string_view text) {
    // The text may point into this object's own buffer.
    char* heap = text.size() > INLINE_CAPACITY ? new char[text.size() + 1] : nullptr;
    char* dest = heap ? heap : inline_;
    std::memmove(dest, text.data(), text.size());
    dest[text.size()] = '\0';
    delete[] heap_;
    heap_ = heap;
    size_ = text.size();
  }
  void take(BarText& other) noexcept {
    std::memcpy(inline_, other.inline_, sizeof inline_);
    heap_ = other.heap_;
    size_ = other.size_;
    other.heap_ = nullptr;
    other.inline_[0] = '\0';
    other.size_ = 0;
  }

  char inline_[INLINE_CAPACITY + 1] = {};
  char* heap_ = nullptr;  // owned; set only for text beyond the inline buffer
  std::size_t size_ = 0;
};

struct Bar {
  qint64 time = 0;            // UTC open time, Unix seconds; above 0 for a usable bar
  qint64 broker_open_ts = 0;  // open time on the broker's clock, seconds; 0 when unknown
  qint64 open_time_utc = 0;   // 0 when unknown (then `time`)
  qint64 close_time_utc = 0;  // 0 when unknown
  BarText broker_open_time;
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  std::optional<double> volume;
  bool confirmed = true;
  BarText source;
  // Broker UTC offset the payload carried, already in seconds.
  std::optional<qint64> utc_offset_sec;

  bool operator==(const Bar&) const = default;
};

// Orders and identifies bars of the daily history files: the broker open
// time when known, else the UTC open time.
inline qint64 order_time(const Bar& bar) {
  return bar.broker_open_ts > 0 ? bar.broker_open_ts : bar.time;
}

// The forming bar of a pair as the main store keeps it.
struct CurrentBar {
  qint64 time = 0;
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  double bid = 0.0;
  double ask = 0.0;
  std::optional<qint64> utc_offset_sec;

  bool operator==(const CurrentBar&) const = default;
};

// Bars older than a time, oldest first, and whether still older ones exist.
struct BarPage {
  std::vector<Bar> bars;
  bool has_more = false;
};

// Bars still unconfirmed although enough bar lengths have passed since they opened.
struct UnconfirmedWindow {
  qint64 first_t = 0;
  qint64 last_t = 0;
  qint64 first_broker_open_ts = 0;  // of the bar at first_t; 0 when none
  int count = 0;                    // distinct open times

  bool operator==(const UnconfirmedWindow&) const = default;
};

// Open times in milliseconds (above 10,000,000,000) read as seconds.
inline qint64 epoch_seconds_from_number(qint64 value) {
  constexpr qint64 kMillisecondsFrom = 10'000'000'000;
  if (value > kMillisecondsFrom || value < -kMillisecondsFrom) {
    // Rounds down, also below zero; never negates, which INT64_MIN cannot take.
    return value / 1000 - (value % 1000 < 0 ? 1 : 0);
  }
  return value;
}

}  // namespace vantrel
