// The public messages built alone, as the window builds them but with no
// window: the real store and worker tracking, a bar and label of the test's
// own in the widgets' registry, and the real request against the local peer.
#include "ui/notices/public_messages.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/temp_store.h"
#include "ui/common/background_threads.h"
#include "ui/common/shell_widgets.h"

namespace vantrel {
namespace public_messages_alone_test {

class PublicMessagesAlone : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    label = new QLabel(&bar);
    widgets.pubmsg_bar = &bar;
    widgets.pubmsg_label = label;
    messages = std::make_unique<PublicMessages>(PublicMessages::Dependencies{*store, &owner, threads, widgets});
    messages->set_site_base_provider([this] { return peer.base_url(); });
  }
  void TearDown() override {
    // The owner waits for its workers before it lets the messages go.
    threads.shutdown(10000);
    messages.reset();
    TempStoreTest::TearDown();
  }

  test::LocalPeer peer;
  QObject owner;
  BackgroundThreads threads{BackgroundThreads::Dependencies{.owner = owner}};
  QWidget bar;
  QLabel* label = nullptr;
  ShellWidgets widgets;
  std::unique_ptr<PublicMessages> messages;
};

TEST_F(PublicMessagesAlone, TheCurrentMessagesOfThePeerShowInTheOwnersBar) {
  peer.set_public_messages(
      Json::array({Json{{"id", 1}, {"text", "Maintenance tonight"}},
                   Json{{"id", 2}, {"text", "old news"}, {"expire_date", "2000-01-01"}}}));
  ASSERT_TRUE(general_settings::set_desktop_token(*store, peer.token()).ok);
  bar.hide();
  messages->_check_public_messages();
  const QPointer<QThread> worker = threads.slot(PublicMessages::WORKER_SLOT);
  ASSERT_TRUE(worker);
  EXPECT_EQ(threads.tracked_count(), 1u);
  EXPECT_EQ(worker->parent(), &owner);
  QTRY_VERIFY_WITH_TIMEOUT(!bar.isHidden(), 10000);
  EXPECT_TRUE(label->text().contains("Maintenance tonight")) << label->text().toStdString();
  EXPECT_FALSE(label->text().contains("old news"));

  // Without a token nothing is asked and the bar goes.
  QTRY_COMPARE_WITH_TIMEOUT(threads.tracked_count(), std::size_t{0}, 10000);
  ASSERT_TRUE(general_settings::set_desktop_token(*store, "").ok);
  messages->_check_public_messages();
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(threads.tracked_count(), 0u);
}

}  // namespace public_messages_alone_test
}  // namespace vantrel
