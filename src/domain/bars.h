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

// Short text kept inside the bar, so copying bars never allocates: up to 31
// bytes; longer text keeps its first 31 bytes of whole UTF-8 characters.
class BarText {
 public:
  static constexpr std::size_t CAPACITY = 31;

  BarText() = default;
  BarText(std::string_view text) { assign(text); }
  BarText(const char* text) { assign(text ? std::string_view(text) : std::string_view()); }
  BarText(const std::string& text) { assign(text); }
  BarText& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  BarText& operator=(const char* text) {
    return *this = (text ? std::string_view(text) : std::string_view());
  }
  BarText& operator=(const std::string& text) { return *this = std::string_view(text); }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  const char* c_str() const { return data_; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

  friend bool operator==(const BarText& a, const BarText& b) { return a.view() == b.view(); }
  friend bool operator==(const BarText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const BarText& a, const char* b) { return a.view() == std::string_view(b ? b : ""); }
  friend bool operator==(const BarText& a, const std::string& b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const BarText& text);

 private:
  void assign(std::string_view text) {
    std::size_t n = text.size();
    if (n > CAPACITY) {
      n = CAPACITY;
      while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(data_, text.data(), n);
    data_[n] = '\0';
    size_ = static_cast<unsigned char>(n);
  }

  char data_[CAPACITY + 1] = {};
  unsigned char size_ = 0;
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
