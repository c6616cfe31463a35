/*
 * Drives TokenDialog through its own widgets, with a loopback peer as the auth site and a
 * temporary store, and checks the status text, the result and what ends up stored. The fixture
 * points the site base at its peer through an environment override, so the peer's records show
 * what was sent. A submit only starts the verification on a worker thread; tests that need the
 * answer must then run the event loop until the dialog has settled. The last cases cancel or
 * destroy the dialog before the answer arrives and check that the token is not stored.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "auth/token_auth.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/loopback_site_peer.h"
#include "support/scoped_env.h"
#include "support/scoped_sites_file.h"
#include "support/secret_key.h"
#include "support/temp_store.h"
#include "ui/dialogs/token_dialog.h"

namespace vantrel {
namespace token_dialog_test {

using test::LoopbackSitePeer;
using test::ScopedEnv;
using VerifyMode = LoopbackSitePeer::VerifyMode;

constexpr const char* kToken = "KELM-5f1c0ffee";

// Adds a site peer that accepts one token to the temporary store. The override is declared after
// the peer, so it is destroyed before the peer whose address it holds.
class TokenDialogTest : public test::TempStoreTest {
 protected:
  LoopbackSitePeer site_;
  // Optional because the peer's address is only put in during SetUp, and because one test has to
  // end the override early.
  std::optional<ScopedEnv> override_;

  void SetUp() override {
    TempStoreTest::SetUp();
    site_.set_valid_token(kToken);
    override_.emplace(config::SITE_BASE_OVERRIDE_ENV, site_.base_url());
  }

  // Waits until the dialog has stopped verifying.
  static bool settled(TokenDialog& dialog, int timeout_ms = 8000) {
    // A failure enables the confirm button again, a success sets a nonzero result. Call it only
    // after a submit, since an idle dialog already counts as settled. A cancelled dialog does not
    // settle through its result, because Rejected is 0 as well.
    return QTest::qWaitFor([&] { return dialog.confirm_button()->isEnabled() || dialog.result() != 0; },
                           timeout_ms);
  }

  // Replaces whatever the field held, then takes the same path as a user's click.
  static void submit(TokenDialog& dialog, const QString& token) {
    dialog.token_edit()->setText(token);
    QTest::mouseClick(dialog.confirm_button(), Qt::LeftButton);
  }
};

TEST_F(TokenDialogTest, StartupAndSettingsContextsDiffer) {
  // Built without options, the dialog takes the startup wording and has no eye button.
  TokenDialog startup(*store);
  EXPECT_EQ(startup.windowTitle(), "Authentication");
  EXPECT_EQ(startup.cancel_button()->text(), "Exit");
  EXPECT_EQ(startup.confirm_button()->text(), "Verify && Start");  // shown as "Verify & Start"
  EXPECT_TRUE(startup.confirm_button()->isDefault());
  EXPECT_EQ(startup.eye_button(), nullptr);
  EXPECT_EQ(startup.token_edit()->echoMode(), QLineEdit::Password);
  EXPECT_GE(startup.width(), TOKEN_DIALOG_MIN_WIDTH);
  EXPECT_GE(startup.height(), TOKEN_DIALOG_MIN_HEIGHT);
  EXPECT_EQ(startup.windowModality(), Qt::ApplicationModal);
  EXPECT_TRUE(startup.iran_button()->isChecked());

  // The context name is trimmed and lowercased before it is used: " Settings " selects the
  // "settings" wording.
  TokenDialog settings(*store, nullptr, {" Settings ", true});
  EXPECT_EQ(settings.context(), "settings");
  EXPECT_EQ(settings.cancel_button()->text(), "Cancel");
  EXPECT_EQ(settings.confirm_button()->text(), "Save");
  // The button exists in this context only, so it is asserted before it is used.
  ASSERT_NE(settings.eye_button(), nullptr);
  EXPECT_EQ(settings.eye_button()->toolTip(), "Show token");
  settings.eye_button()->setChecked(true);
  EXPECT_EQ(settings.token_edit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(settings.eye_button()->toolTip(), "Hide token");
  settings.eye_button()->setChecked(false);
  EXPECT_EQ(settings.token_edit()->echoMode(), QLineEdit::Password);
}

TEST_F(TokenDialogTest, StoredValuesAreLoaded) {
  EXPECT_TRUE(general_settings::set_desktop_token(*store, "  stored-token ").ok);
  // With a region stored, the outside button must be preselected instead of the iran button that
  // an empty store gives.
  auth::set_auth_region(*store, "out");
  TokenDialog dialog(*store);
  EXPECT_EQ(dialog.token_edit()->text(), "stored-token");
  EXPECT_TRUE(dialog.outside_button()->isChecked());

  // Written straight into the state to plant a region the dialog does not know; it must fall back
  // to the iran button.
  store->set_state(auth::STATE_KEY_AUTH_REGION, "mars");
  TokenDialog unknown(*store);
  EXPECT_TRUE(unknown.iran_button()->isChecked());
}

TEST_F(TokenDialogTest, AnEmptyFieldSendsNothing) {
  TokenDialog dialog(*store);
  dialog.show();
  // Blanks alone count as empty. The dialog answers by itself, so there is nothing to wait for,
  // and the peer's count must stay at zero.
  submit(dialog, "   ");
  EXPECT_EQ(dialog.status_label()->text(), "Please enter your token.");
  EXPECT_TRUE(dialog.status_label()->styleSheet().contains("#c62828"));
  EXPECT_EQ(site_.verify_count(), 0);
  EXPECT_EQ(dialog.result(), 0);
}

TEST_F(TokenDialogTest, AValidTokenIsStoredAndAccepted) {
  TokenDialog dialog(*store);
  dialog.show();
  dialog.outside_button()->setChecked(true);
  submit(dialog, QString("  ") + kToken + "  ");
  // Checked before waiting, while the answer is still outstanding: the inputs are locked so that
  // token and region cannot change under the running verification.
  EXPECT_EQ(dialog.status_label()->text(), "Verifying token...");
  EXPECT_TRUE(dialog.status_label()->styleSheet().contains("#0b5394"));
  EXPECT_FALSE(dialog.token_edit()->isEnabled());
  EXPECT_FALSE(dialog.outside_button()->isEnabled());
  ASSERT_TRUE(settled(dialog));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Comparing the whole list checks two things at once: a single request was made, and the blanks
  // around the token were removed before sending.
  EXPECT_EQ(site_.tokens_seen(), std::vector<std::string>{kToken});
  EXPECT_EQ(general_settings::get_desktop_token(*store), kToken);
  EXPECT_EQ(auth::get_auth_region(*store), "out");
  ASSERT_TRUE(dialog.result_value());
  EXPECT_EQ(dialog.result_value()->token, kToken);
  EXPECT_EQ(dialog.result_value()->region, "out");
  // The store held no token before, so this one counts as a change.
  EXPECT_TRUE(dialog.result_value()->changed);
  // The token is kept protected, never in the clear.
  EXPECT_EQ(store->get_state(general_settings::KEY_DESKTOP_TOKEN).find(kToken), std::string::npos);
}

TEST_F(TokenDialogTest, FailuresKeepTheDialogOpen) {
  struct Case {
    std::string name;
    // Prepares the case's own peer; an empty function leaves the peer's normal answer.
    std::function<void(LoopbackSitePeer&)> setup;
    QString token;
    QString status;
  };
  // The first case is refused by the peer's own token check. The second has no reason code in its
  // answer and must read the same, with INVALID filled in. The last two send the valid token: an
  // answer with ok false, or an HTTP error, is headed "Verification failed." instead of "Invalid
  // token."
  const std::vector<Case> cases = {
      {"rejected", [](LoopbackSitePeer&) {}, "wrong", "Invalid token. (INVALID)\nToken is invalid."},
      {"bare refusal", [](LoopbackSitePeer& p) { p.set_verify_body(R"({"valid": false})"); }, "wrong",
       "Invalid token. (INVALID)\nToken is invalid."},
      {"service not ok",
       [](LoopbackSitePeer& p) { p.set_verify_body(R"({"ok": false, "reason_code": "LOCKED"})"); }, kToken,
       "Verification failed. (LOCKED)\nToken is invalid."},
      {"site down", [](LoopbackSitePeer& p) { p.set_verify_failure(502, ""); }, kToken,
       "Verification failed. (HTTP_502)\nThe auth server responded with HTTP 502: Bad Gateway.\nThe selected "
       "authentication server was reached, but it returned an unexpected response for token verification."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackSitePeer peer;
    peer.set_valid_token(kToken);
    c.setup(peer);
    // Points the site base at this case's peer in place of the fixture's. It is set before the
    // dialog is built and outlives it.
    ScopedEnv here(config::SITE_BASE_OVERRIDE_ENV, peer.base_url());
    TokenDialog dialog(*store);
    dialog.show();
    submit(dialog, c.token);
    ASSERT_TRUE(settled(dialog));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.status_label()->text(), c.status);
    EXPECT_TRUE(dialog.status_label()->styleSheet().contains("#c62828"));
    EXPECT_TRUE(dialog.token_edit()->isEnabled());
    EXPECT_TRUE(dialog.cancel_button()->isEnabled());
    EXPECT_FALSE(dialog.result_value());
    // The cases share one store, so a token saved by any earlier case would show here too.
    EXPECT_EQ(general_settings::get_desktop_token(*store), "");
  }
}

// A valid token that cannot be stored protected is not reported as saved:
// the dialog shows why and stays open, and the token kept so far stays.
TEST_F(TokenDialogTest, ATokenThatCannotBeProtectedKeepsTheDialogOpen) {
  ASSERT_TRUE(general_settings::set_desktop_token(*store, "earlier-token").ok);
  // The raw protected text is kept, so the comparison at the end does not depend on reading the
  // token back with the damaged key.
  const std::string before = store->get_state(general_settings::KEY_DESKTOP_TOKEN);
  // Damaged only after the earlier token was stored, which itself needed a working key. From here
  // on the site still accepts the token but protecting it fails.
  ASSERT_TRUE(test::damage_secret_key_beyond_repair());

  TokenDialog dialog(*store);
  dialog.show();
  submit(dialog, kToken);
  ASSERT_TRUE(settled(dialog));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_FALSE(dialog.result_value());
  EXPECT_TRUE(dialog.status_label()->text().startsWith(
      "Token could not be saved.\nThe token could not be stored protected"))
      << dialog.status_label()->text().toStdString();
  EXPECT_TRUE(dialog.status_label()->styleSheet().contains("#c62828"));
  EXPECT_TRUE(dialog.token_edit()->isEnabled());
  EXPECT_EQ(store->get_state(general_settings::KEY_DESKTOP_TOKEN), before);
}

TEST_F(TokenDialogTest, SettingsChangeShowsTheRestartNoteThenAccepts) {
  TokenDialog dialog(*store, nullptr, {"settings", true});
  dialog.show();
  submit(dialog, kToken);
  // settled() would not stop here: while the note is shown the confirm button stays disabled and
  // the result is 0, so it would run on until the dialog is accepted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.status_label()->text().startsWith("Saved."); }, 8000));
  EXPECT_EQ(dialog.status_label()->text(), "Saved. Vantrel will restart to apply authentication changes.");
  EXPECT_TRUE(dialog.status_label()->styleSheet().contains("#ef6c00"));
  EXPECT_TRUE(dialog.status_label()->styleSheet().contains("bold"));
  EXPECT_FALSE(dialog.confirm_button()->isEnabled());
  EXPECT_FALSE(dialog.eye_button()->isEnabled());
  EXPECT_EQ(dialog.result(), 0);
  // No further click is made; the dialog accepts by itself after showing the note.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.result() == QDialog::Accepted; }, 3000));
  EXPECT_TRUE(dialog.result_value()->changed);
}

TEST_F(TokenDialogTest, SameTokenWithBlanksIsNoChange) {
  EXPECT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
  TokenDialog dialog(*store, nullptr, {"settings", false});
  dialog.show();
  // The comparison with the stored token is made after trimming, so the added blanks do not count
  // as a change and the dialog is still accepted.
  submit(dialog, QString(" ") + kToken + "   ");
  ASSERT_TRUE(settled(dialog));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_TRUE(dialog.result_value());
  EXPECT_FALSE(dialog.result_value()->changed);
}

TEST_F(TokenDialogTest, ALateAnswerAfterCancelIsDropped) {
  // Without an override the dialog itself moves the site base on success.
  override_.reset();
  ScopedEnv no_override(config::SITE_BASE_OVERRIDE_ENV, std::nullopt);
  // No region is stored, so the dialog starts on the iran button, and the first address is the
  // base expected after the accepted run.
  test::ScopedSitesFile sites({site_.base_url(), "https://abroad.example"});
  // Differs from both site addresses, so any move of the base would be seen.
  config::set_server_default("https://before.example");
  // The delay leaves time to press Escape before the answer comes.
  site_.set_verify_mode(VerifyMode::Slow, 600);

  {
    TokenDialog dialog(*store);
    dialog.show();
    submit(dialog, kToken);
    // The worker may be deleted once it is done, so the wait below takes a null pointer as
    // finished too.
    QPointer<TokenVerifyThread> worker = dialog.current_worker();
    ASSERT_TRUE(worker);
    QTest::keyClick(&dialog, Qt::Key_Escape);  // Escape rejects also while busy
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !worker || worker->isFinished(); }, 8000));
    // The late answer has its chance to arrive; it must change nothing.
    EXPECT_FALSE(QTest::qWaitFor([&] { return dialog.result_value().has_value(); }, 50));
    // The request did reach the site, so what was dropped is the answer.
    EXPECT_EQ(site_.verify_count(), 1);
    EXPECT_FALSE(dialog.result_value());
    // Rejected is 0, the same as the result of an untouched dialog; the hidden window above is
    // what shows that it closed.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  EXPECT_EQ(general_settings::get_desktop_token(*store), "");
  EXPECT_EQ(store->get_state(auth::STATE_KEY_AUTH_REGION), "");
  EXPECT_EQ(config::get_server_default(), "https://before.example");

  // Accepted, the same answer moves the base.
  site_.set_verify_mode(VerifyMode::Normal);
  TokenDialog again(*store);
  again.show();
  submit(again, kToken);
  ASSERT_TRUE(settled(again));
  EXPECT_EQ(again.result(), QDialog::Accepted);
  EXPECT_EQ(config::get_server_default(), site_.base_url());
}

TEST_F(TokenDialogTest, ADestroyedDialogLeavesItsWorkerToFinish) {
  site_.set_verify_mode(VerifyMode::Slow, 300);
  // Declared outside the block so that the worker can be followed after its dialog is gone.
  QPointer<TokenVerifyThread> worker;
  {
    TokenDialog dialog(*store);
    submit(dialog, kToken);
    worker = dialog.current_worker();
    ASSERT_TRUE(worker);
  }
  // Null means the worker has ended and been deleted. Only then does an empty token in the store
  // show that its answer was not saved.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !worker; }, 8000));
  EXPECT_EQ(general_settings::get_desktop_token(*store), "");
}

}  // namespace token_dialog_test
}  // namespace vantrel
