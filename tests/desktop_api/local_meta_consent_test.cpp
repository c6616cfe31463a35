/*
 * Follows a consent decision from its fields to an event with a digest, then through a stored
 * outbox to a local HTTP peer. The first test builds events alone with a manual clock; the rest
 * use a fixture with a temporary store, the peer and an environment override that points the site
 * address at it. Queueing files an entry with the hash of the current desktop token, and a flush
 * posts the entries that match this token. An entry leaves the outbox when the peer confirms it
 * and otherwise stays with its attempts counted. The tests therefore set the token and the peer's
 * reply before they flush.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QThread>

#include "core/clock.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/general_settings.h"
#include "desktop_api/local_meta_consent.h"
#include "local_meta/consent.h"
#include "support/local_peer.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"

namespace vantrel {
namespace local_meta_consent_test {

using test::LocalPeer;
using test::LoopbackReply;
using test::ScopedEnv;

constexpr const char* kToken = "VANTREL-consent-token";

// The password is here so that the event test can check that its text does not turn up in the
// serialised event.
const Json kAccount = {{"id", 3},
                       {"login", "5001234"},
                       {"server", "Broker-Live"},
                       {"terminal_path", "C:\\MT5\\terminal64.exe"},
                       {"password", "secret"}};

LocalPeer::Options peer_options() {
  LocalPeer::Options options;
  options.token = kToken;
  return options;
}

constexpr const char* kConsentPath = "/api/desktop/darid-izor-consent/";

// Has no evidence, so each event built from it gets an id of its own. Queueing it twice therefore
// files two entries.
ConsentDecision rejected() {
  ConsentDecision d;
  d.account = kAccount;
  d.decision = "rejected";
  d.source = "first_trade";
  return d;
}

// The blanks and the capital in the decision are deliberate input: the event must carry plain
// "accepted". The receipt goes in as evidence and supplies the event's id and time.
ConsentDecision accepted_with_receipt(const Json& receipt) {
  ConsentDecision d;
  d.account = kAccount;
  d.decision = " Accepted ";
  d.source = "account_add";
  d.evidence = receipt;
  return d;
}

TEST(ConsentEvent, BuildsTheEventAndItsDigest) {
  ManualClock clock(1'767'225'600'000);  // 2026-01-01T00:00:00Z
  // An unknown decision is the one field here that fails the build. The lambda changes a copy of
  // the valid decision, so nothing else can be the cause of the error.
  EXPECT_EQ(build_local_meta_consent_event([] {
              ConsentDecision d = rejected();
              d.decision = "maybe";
              return d;
            }())
                .error,
            "decision must be accepted or rejected");

  ConsentDecision r = rejected();
  // An unknown source does not fail as an unknown decision does; it is replaced by "account_add",
  // as checked below.
  r.source = "elsewhere";
  // Only a real boolean true counts as acknowledged. The number 1 and the text "true" both become
  // false, and the entry whose name is blank is dropped, which leaves three of the four.
  r.acknowledgements = Json{{"risk", true}, {"loss", 1}, {"  ", true}, {"terms", "true"}};
  const Json event = build_local_meta_consent_event(r, clock).data;
  EXPECT_EQ(event["decision"], "rejected");
  EXPECT_EQ(event["source"], "account_add");
  EXPECT_EQ(event["receipt_id"], "");
  EXPECT_EQ(event["receipt"], Json::object());
  EXPECT_EQ(event["event_id"].get<std::string>().size(), 36u);
  EXPECT_EQ(event["client_decided_at_utc"], "2026-01-01T00:00:00Z");
  EXPECT_EQ(event["acknowledgements"], (Json{{"risk", true}, {"loss", false}, {"terms", false}}));
  EXPECT_EQ(event["document_id"], LOCAL_META_CONSENT_DOCUMENT_ID);
  EXPECT_EQ(event["document_sha256"], LOCAL_META_CONSENT_DOCUMENT_SHA256);
  EXPECT_EQ(event["document_scrolled_to_end"], false);
  EXPECT_EQ(dump_compact(event).find("secret"), std::string::npos);
  // Same decision and same clock, yet a different id: without a receipt the id is not derived from
  // the content.
  EXPECT_NE(build_local_meta_consent_event(r, clock).data["event_id"], event["event_id"]);

  // The digest covers every other field, whatever their order.
  Json rest = event;
  // The digest cannot cover itself, so its field has to go before the hash is taken again.
  rest.erase("payload_sha256");
  EXPECT_EQ(event["payload_sha256"], sha256_hex(dump_canonical(rest)));
  Json reordered = Json::object();
  // Inserts the members in reverse, so the hash can match just because the canonical form sorts
  // the keys first.
  for (auto it = rest.rbegin(); it != rest.rend(); ++it) reordered[it.key()] = it.value();
  EXPECT_EQ(_sha256_json(reordered), event["payload_sha256"]);
  // Canonical: sorted keys, no blanks, non-ASCII as itself, control characters escaped.
  EXPECT_EQ(dump_canonical(Json{{"b", "\xd8\xa7\n"}, {"a", 1}}), "{\"a\":1,\"b\":\"\xd8\xa7\\n\"}");

  // With a receipt, the id, the time and the app version come from the receipt and not from the
  // clock passed in. The shared id is what later lets the outbox recognise the same acceptance.
  const Json receipt = build_local_meta_consent_record(kAccount, "first_trade", "1.2.3", "install-1");
  const Json yes = build_local_meta_consent_event(accepted_with_receipt(receipt), clock).data;
  EXPECT_EQ(yes["decision"], "accepted");
  EXPECT_EQ(yes["event_id"], receipt["receipt_id"]);
  EXPECT_EQ(yes["receipt_sha256"], receipt["receipt_sha256"]);
  EXPECT_EQ(yes["receipt"], receipt);
  EXPECT_EQ(yes["client_decided_at_utc"], receipt["accepted_at_utc"]);
  EXPECT_EQ(yes["app_version"], "1.2.3");
  EXPECT_EQ(yes["document_scrolled_to_end"], true);
}

class ConsentOutbox : public test::TempStoreTest {
 protected:
  // The base class goes first because the store is used right after it. The token must be in place
  // before anything is queued, since entries are tagged with its hash.
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(site.listening());
    EXPECT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
  }
  // With false as the last argument the entry is left in the outbox, and the test decides when to
  // flush. Returns the event id, which the tests compare with what was stored or sent.
  std::string queue(const ConsentDecision& d) {
    const Result<std::string> id = queue_local_meta_consent_decision(*store, d, false);
    EXPECT_TRUE(id.ok) << id.error;
    return id.data;
  }
  // The site answers this in place of the peer's own reply.
  void answer(int status, const std::string& body) {
    site.server().set_reply(kConsentPath,
                            LoopbackReply(status, body, {{"Content-Type", "application/json"}}));
  }
  // Bodies in the order of arrival, limited to POSTs on the consent path so that other requests to
  // the peer do not disturb the counts.
  std::vector<std::string> posted() {
    std::vector<std::string> bodies;
    for (const auto& r : site.server().requests())
      if (r.path == kConsentPath && r.method == "POST") bodies.push_back(r.body);
    return bodies;
  }

  // Must stay declared before override_env: members are initialised in order of declaration, and
  // the override reads the address of the running peer. In the same way the override is undone
  // before the peer goes away.
  LocalPeer site{peer_options()};
  ScopedEnv override_env{config::SITE_BASE_OVERRIDE_ENV, site.base_url()};
};

TEST_F(ConsentOutbox, FlushesOnOkAndKeepsEntriesOnRefusal) {
  const std::string first = queue(rejected());
  const std::string second = queue(rejected());
  ASSERT_EQ(_load_outbox(*store).size(), 2u);
  EXPECT_EQ(_load_outbox(*store)[0]["token_sha256"], sha256_hex(kToken));
  EXPECT_EQ(_load_outbox(*store)[0]["attempts"], 0);

  // A 200 alone is not success. The body must say ok, so this reply counts as a refusal and the
  // status is recorded as the error.
  answer(200, R"({"ok": false})");
  EXPECT_EQ(flush_local_meta_consent_reports(*store), 0);
  Json outbox = _load_outbox(*store);
  ASSERT_EQ(outbox.size(), 2u);
  EXPECT_EQ(outbox[0]["attempts"], 1);
  EXPECT_EQ(outbox[0]["last_error"], "HTTP 200");
  EXPECT_TRUE(outbox[0].contains("last_attempt_at_utc"));
  answer(503, "busy");
  EXPECT_EQ(flush_local_meta_consent_reports(*store), 0);
  // The second entry is at 2 as well, so a refusal of the first entry does not end the round.
  EXPECT_EQ(_load_outbox(*store)[1]["attempts"], 2);
  EXPECT_EQ(_load_outbox(*store)[1]["last_error"], "HTTP 503");

  // A status of 201 with an ok body is accepted, so success is not tied to 200. The return value
  // is the number of entries delivered.
  answer(201, R"({"ok": true})");
  EXPECT_EQ(flush_local_meta_consent_reports(*store), 2);
  EXPECT_TRUE(_load_outbox(*store).empty());
  // What the site received: the compact event with the token headers.
  const auto bodies = posted();
  // Three flushes with two entries each give six posts. The last body belongs to the second entry,
  // which shows that entries go out in the order they were queued.
  ASSERT_EQ(bodies.size(), 6u);
  const Json sent = *parse_json(bodies.back());
  EXPECT_EQ(sent["event_id"], second);
  // Parsing and writing the body again gives the same bytes, so it was sent in the compact form.
  EXPECT_EQ(bodies.back(), dump_compact(sent));
  for (const auto& request : site.server().requests()) {
    if (request.path != kConsentPath) continue;
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(request.header("X-Desktop-Token"), kToken);
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("User-Agent"), "Vantrel-KELM");
  }
  (void)first;
}

TEST_F(ConsentOutbox, KeepsTheNewestTwoHundredAndOneEntryPerEvent) {
  const Json receipt = build_local_meta_consent_record(kAccount, "first_trade");
  queue(accepted_with_receipt(receipt));
  Json outbox = _load_outbox(*store);
  // Marks the stored entry so that a replacement can be told from an untouched one: after queueing
  // the same receipt again there is still one entry, but its count is back to 0.
  outbox[0]["attempts"] = 4;
  ASSERT_TRUE(_save_outbox(*store, outbox));
  queue(accepted_with_receipt(receipt));
  outbox = _load_outbox(*store);
  ASSERT_EQ(outbox.size(), 1u) << "the same receipt once";
  EXPECT_EQ(outbox[0]["attempts"], 0);

  // 200 entries filed, then one more: the oldest falls off.
  Json full = Json::array();
  for (int i = 0; i < 200; ++i)
    full.push_back(
        {{"event", {{"event_id", "e" + std::to_string(i)}}}, {"token_sha256", ""}, {"attempts", 0}});
  ASSERT_TRUE(_save_outbox(*store, full));
  // The 201st entry pushes out "e0", so the list now starts at "e1" and ends with the new id.
  const std::string newest = queue(rejected());
  outbox = _load_outbox(*store);
  ASSERT_EQ(outbox.size(), 200u);
  EXPECT_EQ(outbox[0]["event"]["event_id"], "e1");
  EXPECT_EQ(outbox[199]["event"]["event_id"], newest);
  // The array now has 201 elements and is saved directly, without queueing, so the limit is shown
  // to sit in the save itself.
  full.push_back(full[0]);
  ASSERT_TRUE(_save_outbox(*store, full));
  EXPECT_EQ(_load_outbox(*store).size(), 200u) << "every save keeps the last 200";

  store->set_state(OUTBOX_STATE_KEY, "[1, {\"event\": {}}, \"x\"");
  EXPECT_TRUE(_load_outbox(*store).empty()) << "broken JSON reads as empty";
  // With valid JSON, elements that are no object are dropped on load. The object stays even though
  // its event is empty.
  store->set_state(OUTBOX_STATE_KEY, "[1, {\"event\": {}}, \"x\"]");
  EXPECT_EQ(_load_outbox(*store).size(), 1u);
}

TEST_F(ConsentOutbox, EntriesOfAnotherTokenWait) {
  queue(rejected());
  // Changing the token leaves the entry in place, but its stored hash no longer matches. The flush
  // then neither posts it nor raises its attempts; once the first token is back it is sent.
  EXPECT_TRUE(general_settings::set_desktop_token(*store, "VANTREL-another-token").ok);
  EXPECT_EQ(flush_local_meta_consent_reports(*store), 0);
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(_load_outbox(*store)[0]["attempts"], 0);
  EXPECT_TRUE(general_settings::set_desktop_token(*store, kToken).ok);
  EXPECT_EQ(flush_local_meta_consent_reports(*store), 1);
  // The peer's own consent route took it.
  ASSERT_EQ(site.consent_reports().size(), 1u);
  EXPECT_EQ(site.consent_reports()[0]["decision"], "rejected");
}

// Entries without an event object are skipped and kept; the good one after
// them is still sent.
TEST_F(ConsentOutbox, MalformedEntriesAreSkippedAndTheRestSent) {
  const std::string good = queue(rejected());
  Json outbox = _load_outbox(*store);
  // The event is missing, a string and null in turn. The token hash matches in all three, so they
  // cannot be passed over merely as entries of another token.
  const Json malformed = Json::array({Json{{"token_sha256", sha256_hex(kToken)}, {"attempts", 0}},
                                      Json{{"event", "not an object"}, {"token_sha256", sha256_hex(kToken)}},
                                      Json{{"event", nullptr}, {"token_sha256", sha256_hex(kToken)}}});
  Json entries = malformed;
  entries.push_back(outbox[0]);
  ASSERT_TRUE(_save_outbox(*store, entries));
  EXPECT_EQ(flush_local_meta_consent_reports(*store), 1);
  ASSERT_EQ(site.consent_reports().size(), 1u);
  EXPECT_EQ(site.consent_reports()[0]["event_id"], good);
  // Equality with the original array shows that the skipped entries were not touched: no attempt
  // was counted and no error was added.
  EXPECT_EQ(_load_outbox(*store), malformed);
}

// The flush on a connection of its own reads and empties the same outbox.
TEST_F(ConsentOutbox, AFlushOnItsOwnConnectionSendsWhatWasQueued) {
  queue(rejected());
  EXPECT_EQ(flush_local_meta_consent_reports_at(store->db_path()), 1);
  EXPECT_EQ(site.consent_reports().size(), 1u);
  EXPECT_TRUE(_load_outbox(*store).empty());
  // A database that cannot be opened counts as nothing sent, not as a crash or an exception.
  EXPECT_EQ(flush_local_meta_consent_reports_at(QStringLiteral("/proc/no/such/dir/x.sqlite")), 0);
}

TEST_F(ConsentOutbox, OneFlushAtATime) {
  queue(rejected());
  LoopbackReply slow(200, R"({"ok": true})");
  // The delay keeps the first flush busy long enough for the second call to meet it.
  slow.delay_ms = 600;
  site.server().set_reply(kConsentPath, slow);
  QPointer<QThread> running = flush_local_meta_consent_reports_async(*store);
  // Waits until the request has reached the peer. Without this the second flush might start before
  // the thread does and send the entry itself.
  ASSERT_TRUE(site.server().wait_for_requests(1, 5000));
  EXPECT_EQ(flush_local_meta_consent_reports(*store), 0) << "returns at once while one runs";
  // The QPointer turns null when the thread object is deleted. qWaitFor keeps the event loop
  // running meanwhile, which a deferred deletion needs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return running.isNull(); }, 5000));
  EXPECT_TRUE(_load_outbox(*store).empty());
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_EQ(running.isNull(), true);
  EXPECT_EQ(std::string(CONSENT_REPORT_THREAD_NAME), "vantrel-darid-izor-consent-report");
}

}  // namespace local_meta_consent_test
}  // namespace vantrel
