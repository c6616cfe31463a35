#pragma once
// The trade-rays manager as the window builds it: the window's store,
// clock and panels, its trade sources and theme, and the relay lookups on
// named worker threads the window waits for at close.
#include <memory>

namespace vantrel {

class MainWindow;
class TradeRays;

std::shared_ptr<TradeRays> make_window_trade_rays(MainWindow& window);

}  // namespace vantrel
