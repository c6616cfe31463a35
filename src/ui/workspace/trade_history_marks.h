#pragma once
// The trade history's marks on the charts, drawn again when a chart shows
// bars of its own while they are shown; the Trade History feature answers it.
namespace vantrel {

class TradeHistoryMarks {
 public:
  virtual ~TradeHistoryMarks() = default;
  virtual bool overlays_shown() const = 0;
  virtual void refresh_overlays() = 0;
};

}  // namespace vantrel
