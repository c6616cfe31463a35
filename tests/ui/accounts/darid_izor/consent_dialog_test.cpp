// The Darid-Izor consent dialog: accept only after the scroll to the end and
// every tick, the texts of the two sources, the indicator colours by theme,
// and the request that queues the decision for the site (the local peer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>

#include <functional>

#include "core/async.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "desktop_api/local_meta_consent.h"
#include "local_meta/consent.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/main_window_test_access.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor/consent_dialog.h"
#include "ui/main_window.h"

namespace vantrel {
namespace local_meta_consent_dialog_test {

// One account for the whole file. The dialog shows the number and the server as given but cuts the
// path down to its file name.
const Json kAccount = {{"account_number", "51234567"},
                       {"server_name", "Broker-Live"},
                       {"terminal_path", "C:/MT5/terminal64.exe"}};

// The hint reads "to enable the accept button, read the text to the end". It shows whenever the
// view is not at the end, so the tests compare against it both ways.
const QString kScrollFirst = QStringLiteral("برای فعال شدن دکمه پذیرش، متن را تا انتها مطالعه کنید.");

// A dialog small enough that the statement needs its scroll bar.
struct ShownDialog {
  // The source defaults to account_add, so a test about scrolling and ticks need not choose one.
  explicit ShownDialog(std::string_view source = "account_add") : dialog(kAccount, source) {
    dialog.setMinimumSize(0, 0);
    dialog.resize(780, 650);
    dialog.show();
    // The first check runs on a zero-delay timer.
    QApplication::processEvents();
  }
  QScrollBar* bar() { return dialog.document_view()->verticalScrollBar(); }
  // setChecked changes the accept button synchronously, so callers can check the button straight
  // after without running the event loop.
  void tick_all(bool on = true) {
    for (QCheckBox* box : dialog.check_boxes()) box->setChecked(on);
  }
  LocalMetaConsentDialog dialog;
};

// Acts on the consent dialog once it runs modally.
void when_consent_dialog_runs(std::function<void(LocalMetaConsentDialog&)> act) {
  // Call this before the request that opens the dialog: the modal run blocks the caller, and the
  // timer fires inside the dialog's own event loop. Being owned by the application, the timer
  // outlives this function.
  auto* poll = new QTimer(qApp);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    // The cast gives null while no modal widget is active or while another kind of dialog is, and
    // the poll then tries again 10 ms later.
    auto* dialog = qobject_cast<LocalMetaConsentDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Stopped before acting, so that act runs once even if it spins the event loop itself.
    poll->stop();
    // Deleting the timer directly here would destroy the lambda that is still running; deleteLater
    // waits until control is back in an event loop.
    poll->deleteLater();
    act(*dialog);
  });
  poll->start(10);
}

TEST(LocalMetaConsentDialog, AcceptWaitsForTheEndOfTheTextAndEveryTick) {
  ShownDialog shown;
  LocalMetaConsentDialog& d = shown.dialog;
  // The tolerance checks below need a real scroll range. With a text that fits, the end would
  // count as reached from the start.
  ASSERT_GT(shown.bar()->maximum(), 10) << "the statement should need a scroll bar";
  ASSERT_EQ(d.check_boxes().size(), 4u);
  EXPECT_FALSE(d.accept_button()->isEnabled());
  EXPECT_EQ(d.scroll_hint()->text(), kScrollFirst);

  // Every tick first: still nothing until the end is reached.
  shown.tick_all();
  EXPECT_FALSE(d.accept_button()->isEnabled());
  // The end counts as reached from two steps above the maximum. With a maximum of 500, a value of
  // 497 is still refused and 498 is enough.
  shown.bar()->setValue(shown.bar()->maximum() - 3);
  EXPECT_FALSE(d.accept_button()->isEnabled());
  shown.bar()->setValue(shown.bar()->maximum() - 2);
  EXPECT_TRUE(d.accept_button()->isEnabled());
  EXPECT_TRUE(d.document_was_scrolled_to_end());
  EXPECT_NE(d.scroll_hint()->text(), kScrollFirst);

  // Unticking one box or scrolling back up takes it away again.
  d.check_boxes()[2]->setChecked(false);
  EXPECT_FALSE(d.accept_button()->isEnabled());
  // Calling accept() past the disabled button must be refused too: the dialog applies the same
  // conditions itself, stays open and keeps its result.
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_NE(d.result(), QDialog::Accepted);
  d.check_boxes()[2]->setChecked(true);
  // Having read to the end once is not remembered. The current position decides, so going back to
  // the top disables the button although every box is ticked again.
  shown.bar()->setValue(0);
  EXPECT_FALSE(d.accept_button()->isEnabled());
  EXPECT_EQ(d.scroll_hint()->text(), kScrollFirst);

  shown.bar()->setValue(shown.bar()->maximum());
  d.accept_button()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(LocalMetaConsentDialog, TextThatFitsCountsAsReadAndTheTicksAloneEnableAccept) {
  ShownDialog shown;
  // Replaces the statement with one short word, so the scroll range shrinks to nothing. The new
  // layout and the dialog's check of it may need events, hence the processEvents call.
  shown.dialog.document_view()->setPlainText(QStringLiteral("کوتاه"));
  QApplication::processEvents();
  ASSERT_LE(shown.bar()->maximum(), 0);
  EXPECT_TRUE(shown.dialog.document_was_scrolled_to_end());
  EXPECT_FALSE(shown.dialog.accept_button()->isEnabled());
  shown.tick_all();
  EXPECT_TRUE(shown.dialog.accept_button()->isEnabled());
}

TEST(LocalMetaConsentDialog, LayoutNamesAndStatesFollowTheStatement) {
  // An empty source falls back to account_add, and source() returns the name that was settled on.
  LocalMetaConsentDialog d(kAccount, "");
  EXPECT_EQ(d.source(), "account_add");
  EXPECT_EQ(d.objectName(), "localMetaConsentDialog");
  EXPECT_EQ(d.layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(d.isModal());
  EXPECT_EQ(d.minimumSize(), QSize(780, 650));
  for (const ConsentAcknowledgement& ack : LOCAL_META_CONSENT_ACKNOWLEDGEMENTS) {
    // Each box is found by a fixed prefix plus the acknowledgement's id. findChild also checks the
    // type, so a plain QCheckBox under that name would come back as null.
    auto* box =
        d.findChild<ConsentCheckBox*>(QStringLiteral("localMetaConsentAck_") + QString::fromUtf8(ack.id));
    ASSERT_NE(box, nullptr) << ack.id;
    EXPECT_EQ(box->text(), QString::fromUtf8(ack.text));
    EXPECT_FALSE(box->isChecked());
  }
  // The boxes stand in the order of the acknowledgements: index 1 is
  // not_broker_or_liquidity_provider, so that key alone turns true below.
  d.check_boxes()[1]->setChecked(true);
  const Json states = d.acknowledgement_states();
  EXPECT_EQ(states.dump(), Json({{"read_and_understood", false},
                                 {"not_broker_or_liquidity_provider", true},
                                 {"accept_risks_and_keep_mt_access", false},
                                 {"authorized_and_responsible", false}})
                               .dump());
  const QString document = d.document_view()->toPlainText();
  EXPECT_TRUE(
      document.startsWith(QStringLiteral("شناسه سند: ") + QString::fromUtf8(LOCAL_META_CONSENT_DOCUMENT_ID)));
  EXPECT_TRUE(document.contains(QString::fromUtf8(LOCAL_META_CONSENT_DOCUMENT_VERSION)));
  // The id and version lines come before the body, and the body ends the document unchanged, with
  // nothing added after it.
  EXPECT_TRUE(document.endsWith(QString::fromUtf8(LOCAL_META_CONSENT_BODY)));
  const auto* title = d.findChild<QLabel*>(QStringLiteral("localMetaConsentTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_FALSE(title->text().contains(QLatin1Char('\n')));
  EXPECT_TRUE(title->text().contains(QStringLiteral(" — ")));
}

TEST(LocalMetaConsentDialog, SourceInCapitalsSelectsTheFirstTradeTexts) {
  struct Case {
    const char* source;
    const char* accept;
    const char* context_start;
  };
  const Case cases[] = {
      {"FIRST_TRADE", "می\u200cپذیرم و قابلیت را فعال می\u200cکنم", "نکته ایمنی:"},
      {" first_trade ", "می\u200cپذیرم و قابلیت را فعال می\u200cکنم", "نکته ایمنی:"},
      {"account_add", "می\u200cپذیرم و حساب را فعال می\u200cکنم", "بدون پذیرش این بیانیه"},
      {"something", "می\u200cپذیرم و حساب را فعال می\u200cکنم", "بدون پذیرش این بیانیه"},
  };
  for (const Case& c : cases) {
    LocalMetaConsentDialog d(kAccount, c.source);
    EXPECT_EQ(d.accept_button()->text(), QString::fromUtf8(c.accept)) << c.source;
    const auto* context = d.findChild<QLabel*>(QStringLiteral("localMetaConsentContextHint"));
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->text().startsWith(QString::fromUtf8(c.context_start))) << c.source;
  }
}

TEST(LocalMetaConsentDialog, MissingAccountFieldsShowADash) {
  // With no fields at all, the number and the terminal show a dash, while the server still gets a
  // name, so the expected text takes it from the same helper.
  LocalMetaConsentDialog d(Json::object(), "account_add");
  const auto* label = d.findChild<QLabel*>(QStringLiteral("localMetaConsentAccount"));
  ASSERT_NE(label, nullptr);
  // The statement's account display names the local terminal's own server.
  EXPECT_EQ(label->text().toStdString(),
            "حساب موضوع این تأییدیه:  —\nسرور بروکر:  " + consent_account_display(Json::object()).server_name +
                "    |    پایانه:  —");
  LocalMetaConsentDialog full(kAccount, "account_add");
  const auto* filled = full.findChild<QLabel*>(QStringLiteral("localMetaConsentAccount"));
  EXPECT_EQ(filled->text(),
            QStringLiteral("حساب موضوع این تأییدیه:  51234567\nسرور بروکر:  Broker-Live    |    پایانه:  "
                           "terminal64.exe"));
}

TEST(LocalMetaConsentDialog, IndicatorFramesFollowTheTheme) {
  // The theme is a property of the application and outlives this test, so it is put back at the
  // end. If it was never set, the saved value is invalid, and setting that removes the property
  // again.
  const QVariant before = qApp->property("theme");
  qApp->setProperty("theme", QStringLiteral("light"));
  {
    LocalMetaConsentDialog d(kAccount, "account_add");
    EXPECT_EQ(d.check_boxes()[0]->indicator_border_color_name(), "#6b7280");
    EXPECT_EQ(d.check_boxes()[0]->property("consentIndicatorBorderColor").toString(), "#6b7280");
    // Shown again after a switch: the new theme's colour.
    qApp->setProperty("theme", QStringLiteral("dark"));
    d.show();
    EXPECT_EQ(d.check_boxes()[0]->indicator_border_color_name(), "#ffd54a");
  }
  // Neither dark nor light: the palette decides.
  qApp->setProperty("theme", QStringLiteral("sepia"));
  // A window colour with lightness 127 reads as dark and one with 128 as light. The expected value
  // is computed from the palette because that differs between machines.
  EXPECT_EQ(consent_theme_mode(),
            QApplication::palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light");
  qApp->setProperty("theme", before);

  ConsentCheckBox box(QStringLiteral("x"));
  // A name that is no colour does not reach the style: the box reports #ffd54a, the same colour
  // the dark theme gives.
  box.set_indicator_border_color(QStringLiteral("not a colour"));
  EXPECT_EQ(box.indicator_border_color_name(), "#ffd54a");
  box.set_indicator_border_color(QStringLiteral("#123456"));
  EXPECT_EQ(box.property("consentIndicatorBorderColor").toString(), "#123456");
}

// Runs the real request against a local peer standing in for the site, with a temporary store
// holding the outbox. The peer is declared before site_env because the override needs its address,
// and it is destroyed after it.
class ConsentRequestTest : public test::TempStoreTest {
 protected:
  static test::LocalPeer::Options peer_options() {
    test::LocalPeer::Options o;
    o.token = "VANTREL-consent";
    return o;
  }
  // The base class opens the store, so it has to run before the token is written. The token is the
  // peer's own, and a failure here skips the test body.
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(general_settings::set_desktop_token(*store, peer.token()).ok);
  }
  // Reads the store afresh on each call, so a wait loop sees what the upload worker has changed
  // since.
  Json outbox() { return _load_outbox(*store); }

  test::LocalPeer peer{peer_options()};
  test::ScopedEnv site_env{config::SITE_BASE_OVERRIDE_ENV, peer.base_url()};
};

TEST_F(ConsentRequestTest, RejectingQueuesTheStatesAndTheScrollFlagAndReturnsNothing) {
  // The site fails, so the decision stays in the outbox after the upload try.
  peer.set_fault(test::PeerFault::BadGateway, test::PeerSurface::Site);
  // Boxes 0 and 3 and the scroll are set before rejecting, to show that a refusal records the
  // state as it stood. Rejecting itself needs neither.
  when_consent_dialog_runs([](LocalMetaConsentDialog& d) {
    d.check_boxes()[0]->setChecked(true);
    d.check_boxes()[3]->setChecked(true);
    d.document_view()->verticalScrollBar()->setValue(d.document_view()->verticalScrollBar()->maximum());
    d.reject_button()->click();
  });
  const std::optional<Json> receipt =
      request_local_meta_consent(nullptr, kAccount, "first_trade", "1.2.3", "install-1", store.get());
  EXPECT_FALSE(receipt.has_value());
  ASSERT_TRUE(wait_until(
      [&] {
        const Json entries = outbox();
        // Waiting for the entry alone could catch it before the upload has run. A missing counter
        // reads as 0, so the wait goes on until at least one attempt is recorded.
        return entries.size() == 1 && entries[0].value("attempts", 0) >= 1;
      },
      20000));
  const Json event = outbox()[0]["event"];
  EXPECT_EQ(event["decision"], "rejected");
  EXPECT_EQ(event["source"], "first_trade");
  // A rejection carries an empty receipt object in the event, while the caller gets no value at
  // all.
  EXPECT_EQ(event["receipt"], Json::object());
  EXPECT_EQ(event["document_scrolled_to_end"], true);
  EXPECT_EQ(event["acknowledgements"].dump(), Json({{"read_and_understood", true},
                                                    {"not_broker_or_liquidity_provider", false},
                                                    {"accept_risks_and_keep_mt_access", false},
                                                    {"authorized_and_responsible", true}})
                                                  .dump());
  EXPECT_EQ(event["app_version"], "1.2.3");
}

TEST_F(ConsentRequestTest, AcceptingReturnsTheReceiptAndSendsTheDecision) {
  when_consent_dialog_runs([](LocalMetaConsentDialog& d) {
    // Both the ticks and the scroll must be done before the click, because a click on a disabled
    // button does nothing and the modal dialog would stay open.
    for (QCheckBox* box : d.check_boxes()) box->setChecked(true);
    d.document_view()->verticalScrollBar()->setValue(d.document_view()->verticalScrollBar()->maximum());
    d.accept_button()->click();
  });
  const std::optional<Json> receipt =
      request_local_meta_consent(nullptr, kAccount, "account_add", "1.2.3", "install-1", store.get());
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ((*receipt)["source"], "account_add");
  // The peer can have the report before the outbox entry is removed, so both are waited for.
  ASSERT_TRUE(wait_until([&] { return peer.consent_reports().size() == 1 && outbox().empty(); }, 20000));
  const Json event = peer.consent_reports()[0];
  EXPECT_EQ(event["decision"], "accepted");
  // The shared id ties the receipt handed to the caller to the decision the site received.
  EXPECT_EQ(event["receipt_id"], (*receipt)["receipt_id"]);
}

// Asked inside the main window, the upload is one of the window's workers,
// which the window waits for when it closes.
TEST_F(ConsentRequestTest, InsideTheWindowTheUploadIsOneOfItsWorkers) {
  // A slow site keeps the upload thread alive long enough to be seen running right after the
  // request returns.
  peer.set_fault(test::PeerFault::Slow, test::PeerSurface::Site);
  MainWindow window(*store, MainWindowTestAccess::quiet());
  when_consent_dialog_runs([](LocalMetaConsentDialog& d) {
    for (QCheckBox* box : d.check_boxes()) box->setChecked(true);
    d.document_view()->verticalScrollBar()->setValue(d.document_view()->verticalScrollBar()->maximum());
    d.accept_button()->click();
  });
  ASSERT_TRUE(
      request_local_meta_consent(&window, kAccount, "first_trade", "1.2.3", "install-1", store.get()));
  // The window may run other workers, so the upload thread is picked out by its object name.
  const auto uploading = [&] {
    for (QThread* thread : window.background_threads().running())
      if (thread->objectName() == QString::fromUtf8(CONSENT_REPORT_THREAD_NAME)) return true;
    return false;
  };
  EXPECT_TRUE(uploading());
  // Also waits for the thread to leave the window's running list, so the upload is over before the
  // window is destroyed.
  ASSERT_TRUE(wait_until([&] { return peer.consent_reports().size() == 1 && !uploading(); }, 20000));
}

TEST_F(ConsentRequestTest, WithoutAStoreNothingIsQueued) {
  when_consent_dialog_runs([](LocalMetaConsentDialog& d) { d.reject(); });
  // No store is passed, so the decision has nowhere to be queued. The check below reads the
  // fixture's own store, which must stay untouched.
  EXPECT_FALSE(request_local_meta_consent(nullptr, kAccount, "account_add").has_value());
  EXPECT_TRUE(outbox().empty());
}

}  // namespace local_meta_consent_dialog_test
}  // namespace vantrel
