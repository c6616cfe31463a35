#pragma once
// The demo broker quotes a symbol from its second live price on: two
// one-minute EURUSD bars at bid 1.1 and ask 1.1001.
#include "core/json.h"
#include "trading/demo_engine.h"

namespace vantrel::test {

inline void quote_demo_eurusd() {
  for (qint64 time : {1'700'000'000LL, 1'700'000'060LL})
    demo_push_live_bar("EURUSD", "M1",
                       Json{{"time", time},
                            {"open", 1.1},
                            {"high", 1.1002},
                            {"low", 1.0998},
                            {"close", 1.1},
                            {"bid", 1.1},
                            {"ask", 1.1001}});
}

}  // namespace vantrel::test
