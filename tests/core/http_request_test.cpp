#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "core/http_request.h"
#include "support/loopback_http_server.h"

namespace vantrel {
namespace http_request_test {

using test::LoopbackHttpServer;
using test::LoopbackReply;
using test::LoopbackRequest;

TEST(HttpRequest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
  LoopbackHttpServer peer;
  peer.set_handler("/api/items", [](const LoopbackRequest& r) {
    return LoopbackReply(201, r.method + ":" + r.body,
                         {{"X-Reply", "yes"}, {"Content-Type", "application/json"}});
  });
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    HttpRequest request;
    request.method = method;
    request.url = peer.url("/api/items?page=2");
    request.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
    request.body = R"({"a":1})";
    const HttpResponse response = http_request(request);
    EXPECT_TRUE(response.ok()) << method << " " << response.error;
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, std::string(method) + R"(:{"a":1})");
    EXPECT_EQ(response.header("x-reply"), "yes");
    EXPECT_EQ(response.header("missing"), "");
  }
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].path, "/api/items");
  EXPECT_EQ(requests[0].query, "page=2");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer t");
  EXPECT_EQ(requests[2].method, "DELETE");
  EXPECT_EQ(requests[2].body, R"({"a":1})");
}

TEST(HttpRequest, CredentialsAndRelaxedTlsStayOnTheirOrigin) {
  LoopbackHttpServer target;
  target.set_fallback(LoopbackReply(200, "moved here"));
  LoopbackHttpServer origin;
  origin.set_reply("/old", LoopbackReply(302, "", {{"Location", target.url("/new")}}));
  origin.set_reply("/same", LoopbackReply(302, "", {{"Location", origin.url("/here")}}));
  origin.set_reply("/here", LoopbackReply(200, "same origin"));

  EXPECT_EQ(http_get(origin.url("/old")).body, "moved here");
  EXPECT_EQ(target.request_count("/new"), 1);

  const HttpResponse with_token = http_get(origin.url("/old"), {{"Authorization", "Bearer secret"}});
  EXPECT_EQ(with_token.status, 302);
  const HttpResponse relaxed = http_get(origin.url("/old"), {}, {2.0, false});
  EXPECT_EQ(relaxed.status, 302);
  EXPECT_EQ(target.request_count("/new"), 1);

  EXPECT_EQ(http_get(origin.url("/same"), {{"Authorization", "Bearer secret"}}).body, "same origin");
}

TEST(HttpRequest, ErrorStatusIsAnAnswer) {
  LoopbackHttpServer peer;
  peer.set_fallback(LoopbackReply(404, "nothing here"));
  const HttpResponse response = http_get(peer.url("/x"));
  EXPECT_TRUE(response.answered());
  EXPECT_FALSE(response.ok());
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "nothing here");
  EXPECT_TRUE(response.error.empty());
}

TEST(HttpRequest, TimeOutAbortsTheExchange) {
  LoopbackHttpServer peer;
  peer.set_fallback(LoopbackReply::never());
  QElapsedTimer clock;
  clock.start();
  const HttpResponse response = http_get(peer.url("/slow"), {}, {0.3, true});
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_GE(clock.elapsed(), 250);
  EXPECT_TRUE(response.timed_out);
  EXPECT_FALSE(response.answered());
  EXPECT_EQ(response.status, 0);
  EXPECT_NE(response.error.find("timed out"), std::string::npos);
}

TEST(HttpRequest, FailuresComeBackAsErrors) {
  for (const char* url : {"", "not a url", "http://", "mailto:x@y"}) {
    const HttpResponse response = http_get(url);
    EXPECT_FALSE(response.answered()) << url;
    EXPECT_FALSE(response.error.empty()) << url;
  }
  const HttpResponse zero_timeout = http_get("http://127.0.0.1:1/", {}, {0.0, true});
  EXPECT_FALSE(zero_timeout.answered());

  std::string closed;
  {
    LoopbackHttpServer gone;
    closed = gone.url("/");
  }
  const HttpResponse refused = http_get(closed, {}, {2.0, true});
  EXPECT_FALSE(refused.answered());
  EXPECT_FALSE(refused.timed_out);
}

TEST(HttpRequest, WorksInAThreadWithoutItsOwnEventLoop) {
  LoopbackHttpServer peer;
  peer.set_fallback(LoopbackReply(200, "from worker"));
  HttpResponse response;
  std::thread worker([&] { response = http_get(peer.url("/w")); });
  worker.join();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "from worker");
}

TEST(HttpRequest, SelfSignedCertificateIsRefusedUnlessVerificationIsRelaxed) {
  LoopbackHttpServer peer(LoopbackHttpServer::Options{true});
  ASSERT_TRUE(peer.listening());
  peer.set_fallback(LoopbackReply(200, "secure"));
  ASSERT_EQ(peer.base_url().rfind("https://", 0), 0u);

  const HttpResponse verified = http_get(peer.url("/"), {}, {3.0, true});
  EXPECT_FALSE(verified.answered());
  EXPECT_FALSE(verified.timed_out);
  EXPECT_TRUE(peer.requests().empty());

  const HttpResponse relaxed = http_get(peer.url("/"), {}, {3.0, false});
  EXPECT_EQ(relaxed.status, 200) << relaxed.error;
  EXPECT_EQ(relaxed.body, "secure");
}

// A worker asked to quit (as the window's shutdown asks each tracked worker)
// must not be kept to its exchange's time-out, and the exchange it gave up
// is no answer. Both ways a worker waits: a plain run, and a slot run by
// the thread's own event loop.
TEST(HttpRequest, AnExchangeEndsAtOnceWhenItsThreadIsAskedToQuit) {
  LoopbackHttpServer peer;
  peer.set_fallback(LoopbackReply::never());
  for (const bool own_loop : {false, true}) {
    SCOPED_TRACE(own_loop ? "in a slot of the thread's event loop" : "in the thread's run");
    const std::string path = own_loop ? "/in-loop" : "/in-run";
    auto answer = std::make_shared<HttpResponse>();
    const auto exchange = [url = peer.url(path), answer] { *answer = http_get(url, {}, {60.0, true}); };
    std::unique_ptr<QThread> thread;
    if (own_loop) {
      thread = std::make_unique<QThread>();
      auto* context = new QObject;
      context->moveToThread(thread.get());
      QObject::connect(thread.get(), &QThread::finished, context, &QObject::deleteLater);
      thread->start();
      QMetaObject::invokeMethod(context, exchange, Qt::QueuedConnection);
    } else {
      thread.reset(QThread::create(exchange));
      thread->start();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.request_count(path) == 1; }, 5000));
    QElapsedTimer clock;
    clock.start();
    thread->quit();
    ASSERT_TRUE(thread->wait(5000)) << "still waiting for the peer";
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(answer->answered());
    EXPECT_FALSE(answer->timed_out);
    EXPECT_EQ(answer->status, 0);
    EXPECT_EQ(answer->error, "the thread is stopping");
  }
}

// In a child process of its own, as the application's quit cannot be taken
// back: an exchange on the GUI thread when the application is asked to quit
// ends then, not at its time-out a minute away.
[[noreturn]] void quit_the_application_during_an_exchange() {
  alarm(20);
  auto* peer = new LoopbackHttpServer;  // left for the process's end
  peer->set_fallback(LoopbackReply::never());
  const std::string url = peer->url("/slow");
  QTimer::singleShot(0, [peer] {
    QTest::qWaitFor([peer] { return peer->request_count("/slow") == 1; }, 10000);
    QCoreApplication::exit(0);
  });
  QElapsedTimer clock;
  clock.start();
  const HttpResponse answer = http_get(url, {}, {60.0, true});
  const long long ended_ms = clock.elapsed();
  std::fprintf(stderr, "ended after %lld ms, asked %d: %s\n", ended_ms, peer->request_count("/slow"),
               answer.error.c_str());
  std::_Exit(ended_ms < 5000 && !answer.answered() && !answer.timed_out && answer.status == 0 ? 0 : 1);
}

TEST(HttpRequestDeathTest, AnExchangeOnTheGuiThreadEndsWhenTheApplicationIsAskedToQuit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quit_the_application_during_an_exchange(), ::testing::ExitedWithCode(0),
              "asked 1: the application is closing");
}

// In a child process of its own: a pooled exchange with a peer that never
// answers (its time-out a minute away) is under way, or waits behind a busy
// pool, when the application object is destroyed. The destructor waits for
// the pool; the exit must not wait for the exchange. Answers through the
// exit code, never returning to the test.
[[noreturn]] void destroy_the_application_during_an_exchange(bool queued) {
  alarm(20);  // a hung exit ends the child by its signal
  auto* peer = new LoopbackHttpServer;  // left for the process's end
  peer->set_fallback(LoopbackReply::never());
  QThreadPool* pool = QThreadPool::globalInstance();
  if (queued) {
    pool->setMaxThreadCount(1);
    // Busy until the application object has gone, so the exchange starts during the destruction.
    pool->start([] {
      while (QCoreApplication::instance()) QThread::msleep(2);
    });
  }
  auto answer = std::make_shared<HttpResponse>();
  auto done = std::make_shared<std::atomic<bool>>(false);
  const std::string url = peer->url("/slow");
  pool->start([url, answer, done] {
    *answer = http_get(url, {}, {60.0, true});
    *done = true;
  });
  if (!queued) {
    QElapsedTimer waited;
    waited.start();
    while (peer->request_count("/slow") == 0 && waited.elapsed() < 10000) QThread::msleep(5);
    if (peer->request_count("/slow") == 0) std::_Exit(2);
  }
  QElapsedTimer clock;
  clock.start();
  static_cast<QApplication*>(QCoreApplication::instance())->~QApplication();
  const long long ended_ms = clock.elapsed();
  std::fprintf(stderr, "ended after %lld ms, answered %d: %s\n", ended_ms, done->load() ? 1 : 0,
               answer->error.c_str());
  std::_Exit(ended_ms < 5000 && done->load() && !answer->answered() && !answer->timed_out ? 0 : 1);
}

TEST(HttpRequestDeathTest, APooledExchangeEndsAtOnceWhenTheApplicationGoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(destroy_the_application_during_an_exchange(false), ::testing::ExitedWithCode(0),
              "answered 1: the application is closing");
  EXPECT_EXIT(destroy_the_application_during_an_exchange(true), ::testing::ExitedWithCode(0),
              "answered 1: the application is closing");
}

}  // namespace http_request_test
}  // namespace vantrel
