/*
 * Checks the consent receipt from creation to storage: it is built for an account, bound to the
 * stored account id, placed in the account record and then judged current or not. A receipt passes
 * when its digest, document copy, acknowledgements, times and account identity all agree with the
 * account at hand. Most tests start from a receipt that passes, change one thing and look at the
 * verdict again. One manual clock supplies both the acceptance time and the "now" of the check.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <functional>
#include <limits>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "local_meta/consent.h"

namespace vantrel {
namespace consent_test {

constexpr qint64 kNowMs = 1'784'536'215'000;  // 2026-07-20T08:30:15Z

// The spaces around the number and the quotes around the path are deliberate, since later tests
// expect them to make no difference. With no id given the key is left out, as for an account not
// stored yet.
Json account(Json id = nullptr) {
  Json a{{"account_number", " 51234567 "},
         {"terminal_path", "\"C:\\Program Files\\Broker MT5\\terminal64.exe\""},
         {"server_name", "Broker-Live"}};
  if (!id.is_null()) a["id"] = id;
  return a;
}

Json with_receipt(Json acc, const Json& receipt) {
  acc[LOCAL_META_CONSENT_STORAGE_KEY] = receipt;
  return acc;
}

// Changes a receipt and signs it again, as a forger with the algorithm would.
Json resigned(Json receipt, const std::function<void(Json&)>& change) {
  change(receipt);
  // The old digest is still in the receipt while the new one is computed. That works because the
  // digest does not depend on its own field.
  receipt["receipt_sha256"] = consent_receipt_sha256(receipt);
  return receipt;
}

class Consent : public ::testing::Test {
 protected:
  // Version and installation id are padded to show that the receipt stores them trimmed. Without a
  // time, the acceptance time comes from the clock.
  Json build(const Json& acc, std::optional<QDateTime> at = std::nullopt) {
    return build_local_meta_consent_record(acc, "account_add", " 1.4.0 ", " inst-1 ", at, clock);
  }
  bool current(const Json& acc) { return has_current_local_meta_consent(acc, clock); }
  ManualClock clock{kNowMs};
};

TEST(ConsentDocument, TextsAndDigest) {
  const QString body = QString::fromUtf8(LOCAL_META_CONSENT_BODY);
  // 24 pieces mean 23 blank-line breaks; the next check rules out empty paragraphs, which would
  // also raise the count.
  EXPECT_EQ(body.split("\n\n").size(), 24);
  EXPECT_FALSE(body.contains("\n\n\n"));
  EXPECT_TRUE(body.contains("Vantrel"));
  EXPECT_TRUE(body.contains(QString::fromUtf8("۱۱. پذیرش الکترونیکی")));
  EXPECT_EQ(QString::fromUtf8(LOCAL_META_CONSENT_TITLE).split('\n').size(), 2);
  // U+200C is the invisible zero-width non-joiner of Persian spelling. An editor or a text
  // clean-up can drop it unnoticed, and that would change the text and with it the document
  // digest.
  for (const auto& ack : LOCAL_META_CONSENT_ACKNOWLEDGEMENTS)
    EXPECT_TRUE(QString::fromUtf8(ack.text).contains(QChar(0x200C))) << ack.id;
  EXPECT_STREQ(LOCAL_META_CONSENT_ACKNOWLEDGEMENTS[0].id, "read_and_understood");
  EXPECT_STREQ(LOCAL_META_CONSENT_ACKNOWLEDGEMENTS[3].id, "authorized_and_responsible");

  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$")
                  .match(QString::fromStdString(LOCAL_META_CONSENT_DOCUMENT_SHA256))
                  .hasMatch());
  // The digest constant must match the document text, so editing the text without the constant
  // fails here.
  EXPECT_EQ(consent_document_sha256(), LOCAL_META_CONSENT_DOCUMENT_SHA256);
  Json doc = consent_document_snapshot();
  EXPECT_EQ(consent_document_sha256(doc), LOCAL_META_CONSENT_DOCUMENT_SHA256);
  EXPECT_EQ(doc["acknowledgements"].size(), 4u);
  doc["body"] = "changed";
  EXPECT_NE(consent_document_sha256(doc), LOCAL_META_CONSENT_DOCUMENT_SHA256);
  // The snapshot is a copy.
  EXPECT_EQ(consent_document_sha256(consent_document_snapshot()), LOCAL_META_CONSENT_DOCUMENT_SHA256);
}

TEST_F(Consent, NewReceiptPassesForItsAccount) {
  const Json r = build(account());
  EXPECT_EQ(r["schema_version"], 1);
  // The pattern is that of a random UUID: the third group starts with 4 for the version, and the
  // fourth with 8, 9, a or b for the variant.
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                  .match(QString::fromStdString(r["receipt_id"].get<std::string>()))
                  .hasMatch());
  EXPECT_EQ(r["accepted_at_utc"], "2026-07-20T08:30:15Z");
  EXPECT_EQ(r["accepted_at_unix"], 1'784'536'215);
  EXPECT_EQ(r["accepted_app_version"], "1.4.0");
  EXPECT_EQ(r["installation_id"], "inst-1");
  EXPECT_EQ(r["source"], "account_add");
  EXPECT_EQ(r["document_sha256"], LOCAL_META_CONSENT_DOCUMENT_SHA256);
  EXPECT_EQ(r["receipt_sha256"], consent_receipt_sha256(r));
  // The receipt keeps the account recognisable without the full number or path: the last four
  // digits and the file name. Id 0 marks a receipt that is not bound to a stored account yet.
  const Json& id = r["account_identity"];
  EXPECT_EQ(id["local_account_id"], 0);
  EXPECT_EQ(id["account_number_masked"], "****4567");
  EXPECT_EQ(id["terminal_executable"], "terminal64.exe");
  EXPECT_EQ(id["server_name"], "Broker-Live");
  for (const auto& ack : LOCAL_META_CONSENT_ACKNOWLEDGEMENTS) EXPECT_EQ(r["acknowledgements"][ack.id], true);

  EXPECT_TRUE(current(with_receipt(account(), r)));
  // An account without a receipt, a value that is no account and a receipt that is no object are
  // all answered with false, not with an exception.
  EXPECT_FALSE(current(account()));
  EXPECT_FALSE(current(Json("not an account")));
  EXPECT_FALSE(current(with_receipt(account(), Json::array())));
}

TEST_F(Consent, SourceWordsAndTimes) {
  // The source word is trimmed and lower-cased before it is compared; an unknown word such as
  // "dialog" falls back to account_add.
  EXPECT_EQ(build_local_meta_consent_record(account(), " FIRST_TRADE ", {}, {}, {}, clock)["source"],
            "first_trade");
  EXPECT_EQ(build_local_meta_consent_record(account(), "dialog", {}, {}, {}, clock)["source"], "account_add");
  // A given time is taken as its instant, fractions dropped.
  const QDateTime tehran(QDate(2026, 7, 20), QTime(12, 0, 30, 999), QTimeZone(12'600));
  // The offset of 12'600 seconds is 3:30 hours, so 12:00:30.999 becomes 08:30:30 UTC, and the .999
  // is cut rather than rounded up to 31.
  const Json r = build(account(), tehran);
  EXPECT_EQ(r["accepted_at_utc"], "2026-07-20T08:30:30Z");
  EXPECT_EQ(r["accepted_at_unix"], 1'784'536'230);
}

TEST_F(Consent, BindingToTheStoredId) {
  const Json unbound = build(account());
  // Binding changes the identity inside the receipt, so it has to compute the digest again;
  // otherwise the bound receipt would fail its own check.
  const auto bound = bind_local_meta_consent_account_id(unbound, 17);
  ASSERT_TRUE(bound);
  EXPECT_EQ((*bound)["account_identity"]["local_account_id"], 17);
  EXPECT_EQ((*bound)["receipt_sha256"], consent_receipt_sha256(*bound));
  EXPECT_TRUE(current(with_receipt(account(17), *bound)));
  EXPECT_FALSE(current(with_receipt(account(18), *bound)));
  // Once the account has an id, an unbound receipt no longer passes: its 0 does not match 17.
  // Binding must therefore follow when the account is stored.
  EXPECT_FALSE(current(with_receipt(account(17), unbound)));

  // Bound once, bound for good.
  EXPECT_EQ(bind_local_meta_consent_account_id(*bound, 18), bound);
  // Ids that are not positive whole numbers leave it alone; outside ids are
  // read by their callers (positive_id) before they reach the receipt.
  for (const Json& id : {Json(0), Json(-3), Json("x"), Json(true), Json(nullptr)})
    EXPECT_EQ(bind_local_meta_consent_account_id(unbound, positive_id(id).value_or(0)), unbound) << id.dump();
  const auto from_text = bind_local_meta_consent_account_id(unbound, positive_id(Json("21")).value_or(0));
  EXPECT_EQ((*from_text)["account_identity"]["local_account_id"], 21);
  // A receipt that does not match its digest is never re-signed.
  Json broken = unbound;
  broken["installation_id"] = "forged";
  EXPECT_EQ(bind_local_meta_consent_account_id(broken, 17), broken);
  // A value that is no object gives no result at all, unlike a damaged receipt, which comes back
  // unchanged.
  EXPECT_EQ(bind_local_meta_consent_account_id(Json::array(), 17), std::nullopt);
}

// The first group of edits leaves the old digest in place. The second signs again after the edit,
// so there the digest is right and the other rules have to refuse the receipt.
TEST_F(Consent, AnyChangeOfTheReceiptFailsTheCheck) {
  const Json acc = account(5);
  // Bound to 5 to match the account; otherwise the id mismatch would fail each case and hide what
  // the edit does.
  const Json good = *bind_local_meta_consent_account_id(build(acc), 5);
  ASSERT_TRUE(current(with_receipt(acc, good)));

  const std::vector<std::pair<const char*, std::function<void(Json&)>>> edits{
      {"body copy", [](Json& r) { r["document"]["body"] = r["document"]["body"].get<std::string>() + " "; }},
      {"acknowledgement text",
       [](Json& r) { r["document"]["acknowledgements"][0]["text"] = "تأیید می‌کنم"; }},
      {"acknowledgement", [](Json& r) { r["acknowledgements"]["read_and_understood"] = false; }},
      {"time text", [](Json& r) { r["accepted_at_utc"] = "2026-07-20T08:30:16Z"; }},
      {"time", [](Json& r) { r["accepted_at_unix"] = 1'784'536'216; }},
      {"identity", [](Json& r) { r["account_identity"]["server_name_sha256"] = std::string(64, '0'); }},
      {"installation", [](Json& r) { r["installation_id"] = "inst-2"; }},
      {"digest", [](Json& r) { r["receipt_sha256"] = std::string(64, 'a'); }},
  };
  for (const auto& [what, edit] : edits) {
    // A fresh copy for each case, so that edits do not add up.
    Json r = good;
    edit(r);
    EXPECT_FALSE(current(with_receipt(acc, r))) << what;
  }

  // Re-signed changes that still fail: the document, its version, the schema,
  // acknowledgements that are not exactly true, a missing id.
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> forged{
      {"document copy", [](Json& r) { r["document"]["body"] = "shorter"; }},
      {"document and its digest",
       [](Json& r) {
         r["document"]["body"] = "shorter";
         // The copy and its digest now agree with each other, yet the receipt is refused because
         // this is not the current document.
         r["document_sha256"] = consent_document_sha256(r["document"]);
       }},
      {"version", [](Json& r) { r["document_version"] = "LM-RISK-FA-0.9"; }},
      {"language", [](Json& r) { r["language"] = "en"; }},
      {"schema", [](Json& r) { r["schema_version"] = 2; }},
      {"acknowledgement as 1", [](Json& r) { r["acknowledgements"]["read_and_understood"] = 1; }},
      {"acknowledgement as text",
       [](Json& r) { r["acknowledgements"]["authorized_and_responsible"] = "true"; }},
      {"acknowledgement missing",
       [](Json& r) { r["acknowledgements"].erase("not_broker_or_liquidity_provider"); }},
      {"no receipt id", [](Json& r) { r["receipt_id"] = "  "; }},
      {"time apart", [](Json& r) { r["accepted_at_unix"] = r["accepted_at_unix"].get<qint64>() + 2; }},
      {"no offset", [](Json& r) { r["accepted_at_utc"] = "2026-07-20T08:30:15"; }},
      {"other offset", [](Json& r) { r["accepted_at_utc"] = "2026-07-20T12:00:15+03:30"; }},
      {"not a time", [](Json& r) { r["accepted_at_utc"] = "yesterday"; }},
      {"zero time", [](Json& r) { r["accepted_at_unix"] = 0; }},
      // Stored numbers at the ends of the range are refused, never overflowed.
      {"largest time", [](Json& r) { r["accepted_at_unix"] = std::numeric_limits<qint64>::max(); }},
      {"largest time from year one",
       [](Json& r) {
         // Year one lies 62'135'596'800 seconds before 1970. Subtracting that negative time from
         // the largest qint64 would overflow, so the two times cannot simply be subtracted before
         // the range is known to be sane.
         r["accepted_at_utc"] = "0001-01-01T00:00:00Z";
         r["accepted_at_unix"] = std::numeric_limits<qint64>::max();
       }},
      {"smallest time", [](Json& r) { r["accepted_at_unix"] = std::numeric_limits<qint64>::min(); }},
      {"foreign account", [](Json& r) { r["account_identity"]["local_account_id"] = 6; }},
  };
  for (const auto& [what, edit] : forged)
    EXPECT_FALSE(current(with_receipt(acc, resigned(good, edit)))) << what;

  // Equivalent spellings of the same instant pass.
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> same{
      {"+00:00", [](Json& r) { r["accepted_at_utc"] = "2026-07-20T08:30:15+00:00"; }},
      {"fraction", [](Json& r) { r["accepted_at_utc"] = "2026-07-20T08:30:15.250Z"; }},
      {"one second apart", [](Json& r) { r["accepted_at_unix"] = r["accepted_at_unix"].get<qint64>() + 1; }},
      {"schema as text", [](Json& r) { r["schema_version"] = "1"; }},
  };
  // These mark the tolerance. Text and number may be one second apart, while two seconds failed
  // above. An offset written as +00:00 equals Z, but +03:30 was refused even for the same instant.
  for (const auto& [what, edit] : same) EXPECT_TRUE(current(with_receipt(acc, resigned(good, edit)))) << what;
}

TEST_F(Consent, FutureReceiptsAreRefused) {
  const auto at = [](qint64 ahead_s) {
    return QDateTime::fromMSecsSinceEpoch(kNowMs + ahead_s * 1000, QTimeZone::utc());
  };
  // The limit is inclusive: 300 seconds ahead of the clock passes and 301 does not. A receipt 400
  // days old still passes.
  EXPECT_TRUE(current(with_receipt(account(), build(account(), at(300)))));
  EXPECT_FALSE(current(with_receipt(account(), build(account(), at(301)))));
  EXPECT_TRUE(current(with_receipt(account(), build(account(), at(-86'400 * 400)))));
}

TEST_F(Consent, IdentityFollowsTheAccountFields) {
  const Json r = build(account(3));
  const Json bound = *bind_local_meta_consent_account_id(r, 3);
  // Changes one field of the account but keeps the receipt bound to the original. True therefore
  // means that the new spelling gives the same identity.
  const auto with = [&](const char* key, const Json& value) {
    Json acc = account(3);
    acc[key] = value;
    return current(with_receipt(acc, bound));
  };
  // Slash direction, letter case, outer spaces, doubled separators and "." or ".." steps are
  // evened out before the path is hashed. A change here would make receipts already stored stop
  // matching their accounts.
  for (const char* path :
       {"C:/Program Files/Broker MT5/terminal64.exe", "c:\\program files\\broker mt5\\TERMINAL64.EXE",
        "  C:\\Program Files\\Broker MT5\\terminal64.exe  ",
        "C:\\Program Files\\\\Broker MT5\\.\\x\\..\\terminal64.exe"})
    EXPECT_TRUE(with("terminal_path", path)) << path;
  // A different drive or folder is a different terminal, even though the file name shown in the
  // receipt is the same.
  EXPECT_FALSE(with("terminal_path", "D:\\Program Files\\Broker MT5\\terminal64.exe"));
  EXPECT_FALSE(with("terminal_path", "C:\\Program Files\\Other MT5\\terminal64.exe"));
  EXPECT_TRUE(with("server_name", "BROKER-live"));
  EXPECT_FALSE(with("server_name", "Broker-Demo"));
  EXPECT_TRUE(with("account_number", "51234567"));
  // Differs from the stored number in the last digit alone.
  EXPECT_FALSE(with("account_number", "51234568"));

  // A folder with or without its trailing separator is the same folder.
  const auto digest = [](const char* path) {
    return consent_account_identity_snapshot(Json{{"terminal_path", path}})["terminal_path_sha256"];
  };
  EXPECT_EQ(digest("C:\\MT5\\"), digest("C:\\MT5"));
  // Quotes, two trailing separators, case and slash direction all at once still give the same
  // digest.
  EXPECT_EQ(digest("\"C:\\MT5\\\\\""), digest("c:/mt5"));
  EXPECT_NE(digest("C:\\MT5"), digest("C:\\MT4"));
  // Full case folding: ß and SS are the same server.
  const auto server = [](const char* name) {
    return consent_account_identity_snapshot(Json{{"server_name", name}})["server_name_sha256"];
  };
  // Plain lower-casing would keep ß and "ss" apart; case folding turns both names into
  // "strasse-live".
  EXPECT_EQ(server("Straße-Live"), server("STRASSE-LIVE"));
  // Fallback fields and the default server.
  const Json fallback = consent_account_identity_snapshot(Json{{"login", 123}, {"server", " Srv "}});
  // The login is a number in the JSON here, not text, and is still read.
  EXPECT_EQ(fallback["account_number_masked"], "****123");
  EXPECT_EQ(fallback["server_name"], "Srv");
  EXPECT_EQ(consent_account_identity_snapshot(Json::object())["server_name"], "Local MetaTrader");
}

// At least four stars are shown: ten digits give 10 - 4 = 6, eight give 4, and three digits still
// get 4 stars in front of the whole number. A blank number stays empty instead of turning into
// stars.
TEST(ConsentMask, HidesAllButTheLastFour) {
  const auto masked = [](const char* number) {
    return consent_account_identity_snapshot(Json{{"account_number", number}})["account_number_masked"];
  };
  EXPECT_EQ(masked("123"), "****123");
  EXPECT_EQ(masked("12345678"), "****5678");
  EXPECT_EQ(masked("1234567890"), "******7890");
  EXPECT_EQ(masked("  "), "");
}

TEST_F(Consent, ApplyingKeepsOneCopyPerReceipt) {
  const Json first = build(account());
  // Moves the clock so that the second receipt differs from the first in its time as well as its
  // id. The last part of this test needs that.
  clock.advance_ms(1000);
  const Json second = build(account());
  Json acc = apply_local_meta_consent_record(account(), first);
  acc = apply_local_meta_consent_record(acc, first);
  ASSERT_EQ(acc[LOCAL_META_CONSENT_HISTORY_KEY].size(), 1u);
  acc = apply_local_meta_consent_record(acc, second);
  // The storage key holds the receipt applied last, while the history keeps them in the order they
  // were applied.
  EXPECT_EQ(acc[LOCAL_META_CONSENT_STORAGE_KEY], second);
  ASSERT_EQ(acc[LOCAL_META_CONSENT_HISTORY_KEY].size(), 2u);
  EXPECT_EQ(acc[LOCAL_META_CONSENT_HISTORY_KEY][0], first);
  EXPECT_EQ(acc[LOCAL_META_CONSENT_HISTORY_KEY][1], second);
  EXPECT_TRUE(current(acc));

  // Junk in the history is dropped; a receipt that is no object changes nothing.
  acc[LOCAL_META_CONSENT_HISTORY_KEY].push_back("junk");
  // The account comes back with the junk still in its history; the clean-up happens when a proper
  // receipt is applied.
  EXPECT_EQ(apply_local_meta_consent_record(acc, Json("junk")), acc);
  // Three entries go in and two come out: the junk is dropped, and the receipt already listed is
  // not added again.
  EXPECT_EQ(apply_local_meta_consent_record(acc, second)[LOCAL_META_CONSENT_HISTORY_KEY].size(), 2u);
  // Receipts without an id are told apart by their content.
  Json a = first, b = second;
  a.erase("receipt_id");
  b.erase("receipt_id");
  Json plain = apply_local_meta_consent_record(apply_local_meta_consent_record(account(), a), b);
  // Applying the first one again finds its equal by content, so the history stays at two.
  plain = apply_local_meta_consent_record(plain, a);
  EXPECT_EQ(plain[LOCAL_META_CONSENT_HISTORY_KEY].size(), 2u);
}

TEST(ConsentDisplay, Fields) {
  // Meant for showing to the user, so the number is trimmed but not masked, unlike in the receipt.
  const auto d = consent_account_display(account());
  EXPECT_EQ(d.account_number, "51234567");
  EXPECT_EQ(d.terminal_name, "terminal64.exe");
  EXPECT_EQ(d.server_name, "Broker-Live");
  const auto empty = consent_account_display(Json::object());
  EXPECT_EQ(empty.account_number, "");
  EXPECT_EQ(empty.terminal_name, "—");
  EXPECT_EQ(empty.server_name, "Local MetaTrader");
  // A path that ends in a separator has no file name, so the whole path is shown. It also shows
  // that metatrader_path is read when terminal_path is absent.
  EXPECT_EQ(consent_account_display(Json{{"metatrader_path", "C:\\MT5\\"}}).terminal_name, "C:\\MT5\\");
}

TEST(ConsentNormalize, OnlyObjects) {
  EXPECT_EQ(normalize_local_meta_consent_record(Json::array()), std::nullopt);
  EXPECT_EQ(normalize_local_meta_consent_record(Json("x")), std::nullopt);
  // An object comes back equal in content, nested values included.
  EXPECT_EQ(normalize_local_meta_consent_record(Json{{"a", {{"b", 1}}}}), (Json{{"a", {{"b", 1}}}}));
}

}  // namespace consent_test
}  // namespace vantrel
