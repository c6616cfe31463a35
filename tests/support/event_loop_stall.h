#pragma once
// How long this thread's event loop was held up: a timer ticks every 10 ms
// while `start` runs from the loop and then `running()` holds; the answer
// is the longest gap between ticks. A blocking call on the GUI thread
// shows as a gap of its full length.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace vantrel::test {

inline qint64 longest_event_loop_stall_ms(const std::function<void()>& start,
                                          const std::function<bool()>& running, int timeout_ms) {
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 longest = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  tick.start(10);
  QTimer::singleShot(20, start);
  QTest::qWait(40);
  while (running() && clock.elapsed() < timeout_ms) QTest::qWait(10);
  return std::max(longest, clock.elapsed() - last);
}

}  // namespace vantrel::test
