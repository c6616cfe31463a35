// The window's public messages against real loopback sites: the local peer
// for the bar's content, a plain loopback server for timing and failures.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QThread>

#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/loopback_http_server.h"
#include "support/temp_store.h"
#include "ui/common/shell_widgets.h"
#include "ui/main_window.h"
#include "ui/notices/public_messages.h"

namespace vantrel {
namespace public_messages_test {

class PublicMessagesWindowTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    MainWindow::Options options;
    options.start_collaborators = false;
    window = std::make_unique<MainWindow>(*store, options);
    bar = new QWidget(window.get());
    label = new QLabel(bar);
    bar->hide();
    window->shell_widgets().pubmsg_bar = bar;
    window->shell_widgets().pubmsg_label = label;
  }
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  void use_site(const std::string& base) {
    window->public_messages().set_site_base_provider([base] { return base; });
  }
  void store_token(const std::string& token) {
    ASSERT_TRUE(general_settings::set_desktop_token(*store, token).ok);
  }
  // Waits for the worker to end and its result to be delivered.
  void finish_request() {
    // The window deletes a finished worker of its own.
    QPointer<QThread> worker = window->public_messages().public_msg_thread();
    QTRY_VERIFY_WITH_TIMEOUT(!worker || worker->isFinished(), 10000);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
  }

  std::unique_ptr<MainWindow> window;
  QWidget* bar = nullptr;
  QLabel* label = nullptr;
};

TEST_F(PublicMessagesWindowTest, CurrentPeerMessagesShowInTheBar) {
  test::LocalPeer peer;
  peer.set_public_messages(Json::array({Json{{"id", 1}, {"text", "Maintenance, see https://x.test/m"}},
                                        Json{{"id", 2}, {"text", "old news"}, {"expire_date", "2000-01-01"}},
                                        Json{{"id", 3}, {"title", "<b>Bold</b> <script>x()</script>"}}}));
  store_token(peer.token());
  use_site(peer.base_url());
  window->public_messages()._check_public_messages();
  ASSERT_NE(window->public_messages().public_msg_thread(), nullptr);
  EXPECT_EQ(window->public_messages().public_msg_thread()->objectName(), "PublicMessagesThread");
  QTRY_VERIFY_WITH_TIMEOUT(!bar->isHidden(), 10000);
  EXPECT_EQ(label->textFormat(), Qt::RichText);
  EXPECT_TRUE(label->text().contains("Maintenance, see https://x.test/m")) << label->text().toStdString();
  EXPECT_TRUE(label->text().contains("<b>Bold</b>"));
  EXPECT_TRUE(label->text().contains("&lt;script&gt;"));
  EXPECT_FALSE(label->text().contains("old news"));

  // All expired: the next check hides the bar.
  peer.set_public_messages(
      Json::array({Json{{"id", 2}, {"text", "old news"}, {"expire_date", "2000-01-01"}}}));
  window->public_messages()._check_public_messages();
  QTRY_VERIFY_WITH_TIMEOUT(bar->isHidden(), 10000);
  EXPECT_TRUE(label->text().isEmpty());
}

TEST_F(PublicMessagesWindowTest, OneRequestAtATimeAndNoneWithoutAToken) {
  test::LoopbackHttpServer site;
  test::LoopbackReply slow{200, R"([{"id": 1, "text": "1 < 2 > 0 & more"}])"};
  slow.delay_ms = 600;
  site.set_reply("/api/desktop/public-messages/", slow);
  use_site(site.base_url());

  bar->show();
  window->public_messages()._check_public_messages();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(window->public_messages().public_msg_thread(), nullptr);

  store_token("tok");
  window->public_messages()._check_public_messages();
  ASSERT_TRUE(site.wait_for_requests(1, 5000));
  window->public_messages()._check_public_messages();
  finish_request();
  EXPECT_EQ(site.request_count("/api/desktop/public-messages/"), 1);
  EXPECT_FALSE(bar->isHidden());
  // Plain text: the markup characters are not interpreted.
  EXPECT_EQ(label->text(), "1 < 2 > 0 & more");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(PublicMessagesWindowTest, AFailureLeavesTheBarAsItWas) {
  test::LoopbackHttpServer site;
  site.set_reply("/api/desktop/public-messages/", {502, "bad gateway"});
  use_site(site.base_url());
  store_token("tok");
  label->setText("kept");
  bar->show();
  window->public_messages()._check_public_messages();
  finish_request();
  EXPECT_EQ(site.request_count("/api/desktop/public-messages/"), 1);
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(label->text(), "kept");
  // No site base: nothing is asked and the bar stays.
  use_site("");
  const std::size_t requests = site.requests().size();
  window->public_messages()._check_public_messages();
  EXPECT_EQ(window->public_messages().public_msg_thread(), nullptr);
  EXPECT_EQ(site.requests().size(), requests);
  EXPECT_FALSE(bar->isHidden());
}

}  // namespace public_messages_test
}  // namespace vantrel
