#include <gtest/gtest.h>

#include <QPointF>
#include <vector>

#include "core/clock.h"
#include "platform/plot/signal_proxy.h"

namespace vantrel::plot::testing {
namespace signal_proxy_test {

class Source : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void moved(QPointF pos);
};

struct Delivered {
  std::vector<int> values;
  std::vector<qint64> at;
};

TEST(SignalProxy, DeliversAtMostItsRateAndAlwaysTheNewestValue) {
  ManualClock clock;
  SignalProxy proxy(60.0, nullptr, &clock);
  Delivered got;
  QObject::connect(&proxy, &SignalProxy::sigDelayed, [&](const QVariantList& args) {
    got.values.push_back(args.value(0).toInt());
    got.at.push_back(clock.monotonic_ms());
  });

  // A second of pointer moves, one a millisecond; the proxy's timer is
  // stood in for by asking it each millisecond whether its slot has come.
  int last = -1;
  for (int ms = 0; ms < 1000; ++ms) {
    proxy.push({ms});
    last = ms;
    proxy.flushIfDue();
    clock.advance_ms(1);
    if (!got.values.empty()) {
      EXPECT_LE(got.values.back(), last);
    }
  }
  ASSERT_FALSE(got.values.empty());
  EXPECT_EQ(got.values.front(), 0);  // the first value goes out at once
  EXPECT_LE(got.values.size(), 61u);
  EXPECT_GE(got.values.size(), 55u);
  for (std::size_t i = 1; i < got.at.size(); ++i) {
    EXPECT_GE(got.at[i] - got.at[i - 1], 17);  // 1000 / 60 ms apart at least
    // Each delivery carries what was pushed last before it.
    EXPECT_EQ(got.values[i], int(got.at[i] - got.at[0]));
  }
}

TEST(SignalProxy, HeldValueWaitsForItsSlotAndOnlyTheLastOneIsSent) {
  ManualClock clock;
  SignalProxy proxy(10.0, nullptr, &clock);  // 100 ms apart
  std::vector<int> got;
  QObject::connect(&proxy, &SignalProxy::sigDelayed,
                   [&](const QVariantList& args) { got.push_back(args.value(0).toInt()); });
  proxy.push({1});
  proxy.push({2});
  proxy.push({3});
  EXPECT_EQ(got, std::vector<int>{1});
  EXPECT_TRUE(proxy.hasPending());
  clock.advance_ms(99);
  EXPECT_FALSE(proxy.flushIfDue());
  clock.advance_ms(1);
  EXPECT_TRUE(proxy.flushIfDue());
  EXPECT_EQ(got, (std::vector<int>{1, 3}));
  EXPECT_FALSE(proxy.hasPending());
  clock.advance_ms(500);  // after a quiet spell the next value is immediate again
  proxy.push({4});
  EXPECT_EQ(got, (std::vector<int>{1, 3, 4}));
}

TEST(SignalProxy, FollowsASignalAndStopsWhenDisconnected) {
  ManualClock clock;
  Source source;
  SignalProxy proxy(60.0, nullptr, &clock);
  proxy.follow(&source, &Source::moved);
  std::vector<QPointF> got;
  QObject::connect(&proxy, &SignalProxy::sigDelayed,
                   [&](const QVariantList& args) { got.push_back(args.value(0).toPointF()); });
  Q_EMIT source.moved(QPointF(1, 2));
  Q_EMIT source.moved(QPointF(3, 4));
  proxy.disconnect();
  clock.advance_ms(100);
  EXPECT_FALSE(proxy.flushIfDue());
  Q_EMIT source.moved(QPointF(5, 6));
  EXPECT_EQ(got, std::vector<QPointF>{QPointF(1, 2)});
}

TEST(SignalProxy, NoRateLimitPassesEveryValue) {
  ManualClock clock;
  SignalProxy proxy(0.0, nullptr, &clock);
  int count = 0;
  QObject::connect(&proxy, &SignalProxy::sigDelayed, [&](const QVariantList&) { ++count; });
  for (int i = 0; i < 5; ++i) proxy.push({i});
  EXPECT_EQ(count, 5);
}

}  // namespace signal_proxy_test
}  // namespace vantrel::plot::testing

#include "signal_proxy_test.moc"
