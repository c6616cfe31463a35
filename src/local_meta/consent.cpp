/*
 * Builds, binds, checks and stores the receipt that records a user's acceptance of the built-in
 * risk document for one terminal account. A receipt carries the document, its digest, a hashed
 * snapshot of the account and a digest over the receipt itself. It is built first, given the
 * account id if it had none, then written into the account JSON, where the check later reads it
 * back. The check recomputes the digests and the snapshot from current data, so a change to the
 * document or to the account's number, path or server makes an old receipt stop counting.
 */
#include "local_meta/consent.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <QUuid>

#include <cstdlib>
#include <set>
#include <vector>

#include "core/attempt.h"
#include "core/failure_count.h"
#include "core/value_rules.h"
#include "local_meta/account_fields.h"

namespace vantrel {
namespace consent_cpp {

namespace fields = local_meta_fields;

constexpr const char* kDefaultServer = "Local MetaTrader";
// Five minutes: how far ahead of the local clock an acceptance time may lie before
// receipt_is_current() refuses it.
constexpr qint64 kMaxFutureSkewMs = 300'000;

// Both the identity snapshot and the display read the account through these three helpers, so the
// account shown to the user is the one whose values are hashed into the receipt.
std::string account_number_of(const Json& account) {
  return fields::first_text(account, {"account_number", "account_no", "login"});
}

std::string terminal_path_of(const Json& account) {
  return fields::unquoted(fields::first_text(account, {"terminal_path", "metatrader_path", "terminal_exe"}));
}

// The default is hashed like a real name, so an account without a server and one that names "Local
// MetaTrader" get the same server digest.
std::string server_name_of(const Json& account) {
  const std::string server = fields::first_text(account, {"server_name", "server"});
  return server.empty() ? kDefaultServer : server;
}

// Windows path normalisation: separators collapsed, "." dropped, ".." taken
// back against the component before it; device paths are kept as they are.
std::string normpath_windows(std::string path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("\\\\?\\", 0) == 0) return path;
  std::string prefix;
  // Exactly two leading backslashes mark a network path, and server and share together act as its
  // root. For \\srv\share\a\..\b the prefix is \\srv\share and \a\..\b is left to resolve, giving
  // \\srv\share\b. A ".." can therefore never eat the share name.
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\' && (path.size() < 3 || path[2] != '\\')) {
    // \\server\share
    const auto server_end = path.find('\\', 2);
    if (server_end != std::string::npos) {
      auto share_end = path.find('\\', server_end + 1);
      // An empty share name, as in \\srv\\x, is not a network root. The path then falls through to
      // the plain rooted case below and becomes \srv\x.
      if (share_end != server_end + 1) {
        if (share_end == std::string::npos) share_end = path.size();
        prefix = path.substr(0, share_end);
        path = path.substr(share_end);
      }
    }
  } else if (path.size() >= 2 && path[1] == ':') {
    // The drive is set aside without a separator, because C:a is relative to the drive's current
    // folder and must stay different from C:\a.
    prefix = path.substr(0, 2);
    path = path.substr(2);
  }
  // However many separators lead the rest, one goes into the prefix. That trailing backslash is
  // also what marks the path as rooted further down.
  if (!path.empty() && path[0] == '\\') {
    prefix += '\\';
    path.erase(
        0, path.find_first_not_of('\\') == std::string::npos ? path.size() : path.find_first_not_of('\\'));
  }
  std::vector<std::string> comps;
  size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('\\', start);
    comps.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const bool rooted = !prefix.empty() && prefix.back() == '\\';
  std::vector<std::string> out;
  for (const auto& c : comps) {
    if (c.empty() || c == ".") continue;
    // A ".." removes the component before it. With nothing left to remove it is dropped under a
    // root, so C:\..\a gives C:\a, but kept in a relative path, so ..\a stays ..\a. A kept ".." is
    // not removed by a following one, so ..\..\a is unchanged.
    if (c == "..") {
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
        continue;
      }
      if (out.empty() && rooted) continue;
    }
    out.push_back(c);
  }
  // An empty path also ends up here and becomes ".", so accounts without a terminal path share one
  // path digest.
  if (prefix.empty() && out.empty()) return ".";
  std::string result = prefix;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) result += '\\';
    result += out[i];
  }
  return result;
}

// Brings different spellings of one path to the same text before it is hashed. Slashes are turned
// first because normpath_windows() splits on backslashes alone, and case is folded last. Changing
// any step changes the path digest, and stored receipts for affected paths would stop matching.
std::string normalized_terminal_path(std::string_view raw) {
  std::string path = fields::unquoted(raw);
  for (char& c : path)
    if (c == '/') c = '\\';
  path = normpath_windows(path);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return fields::case_fold(path);
}

// Shows at most the last four characters behind at least four stars: "1234567890" gives
// "******7890", "12345" gives "****2345", and "123" gives "****123". A blank number gives an empty
// string, not stars.
std::string mask_account_number(std::string_view raw) {
  const QString number = QString::fromStdString(trim(raw));
  if (number.isEmpty()) return {};
  // Counted in code points, so a character that takes several UTF-8 bytes is not cut in half.
  const QList<uint> cps = number.toUcs4();
  const qsizetype shown = std::min<qsizetype>(4, cps.size());
  const qsizetype hidden = cps.size() - shown;
  const QList<uint> tail = cps.mid(cps.size() - shown);
  return std::string(static_cast<size_t>(std::max<qsizetype>(4, hidden)), '*') +
         QString::fromUcs4(reinterpret_cast<const char32_t*>(tail.constData()), tail.size()).toStdString();
}

// Built on first use and then shared. The digest is taken over this whole object, so editing any
// field, even one space in the body, makes every receipt stored under the earlier text fail the
// check and the user has to accept again.
const Json& built_in_document() {
  static const Json doc = [] {
    Json acks = Json::array();
    for (const auto& a : LOCAL_META_CONSENT_ACKNOWLEDGEMENTS)
      acks.push_back({{"id", a.id}, {"text", a.text}});
    return Json{{"document_id", LOCAL_META_CONSENT_DOCUMENT_ID},
                {"document_version", LOCAL_META_CONSENT_DOCUMENT_VERSION},
                {"language", LOCAL_META_CONSENT_LANGUAGE},
                {"effective_date", LOCAL_META_CONSENT_EFFECTIVE_DATE},
                {"title", LOCAL_META_CONSENT_TITLE},
                {"body", LOCAL_META_CONSENT_BODY},
                {"acknowledgements", acks}};
  }();
  return doc;
}

const std::string& built_in_digest() {
  static const std::string digest = fields::sha256_hex(dump_canonical(built_in_document()));
  return digest;
}

// Accepts ASCII digits alone, with no sign or blank, and the bounds test comes first so callers
// may ask for positions past the end. "07" gives 7.
std::optional<int> digits(std::string_view s, size_t pos, size_t count) {
  if (pos + count > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

// Unix seconds of an ISO 8601 date and time whose explicit offset is zero
// ("Z" reads as "+00:00"); nothing for any other text.
std::optional<qint64> utc_seconds_of_iso(std::string_view s) {
  const auto y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
  // The length test stands before the separator tests so that s[10] is not read from a string of
  // ten characters. Sixteen is the length of the shortest form taken, 2024-01-31T10:20.
  if (!y || !mo || !d || s.size() < 16 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != ' '))
    return std::nullopt;
  const auto h = digits(s, 11, 2), mi = digits(s, 14, 2);
  if (!h || !mi || s[13] != ':') return std::nullopt;
  // Position 16 is just after the minutes. Seconds are optional, and a fraction is skipped rather
  // than rounded, so 10:20:05.9 counts as second 5. A point or comma with no digit after it is
  // refused.
  size_t pos = 16;
  int sec = 0;
  if (pos < s.size() && s[pos] == ':') {
    const auto ss = digits(s, pos + 1, 2);
    if (!ss) return std::nullopt;
    sec = *ss;
    pos += 3;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      const size_t frac = pos + 1;
      pos = frac;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
      if (pos == frac) return std::nullopt;
    }
  }
  // An empty zone fails the length test below, so a time without an offset is refused rather than
  // taken as UTC.
  const std::string_view zone = s.substr(pos);
  if (zone != "Z") {
    // [+-]HH[:]MM, optionally :SS, all zero
    if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    // Tells +00:00, six characters long, from +0000, which has five. Offset seconds are read only
    // in the colon form, and the final length comparison refuses trailing text.
    const bool colon = zone[3] == ':';
    const auto oh = digits(zone, 1, 2), om = digits(zone, colon ? 4 : 3, 2);
    size_t used = colon ? 6 : 5;
    std::optional<int> os = 0;
    if (zone.size() > used) {
      if (!colon || zone[used] != ':') return std::nullopt;
      os = digits(zone, used + 1, 2);
      used += 3;
    }
    if (!oh || !om || !os || zone.size() != used || *oh > 23 || *om > 59 || *os > 59) return std::nullopt;
    if (*oh != 0 || *om != 0 || *os != 0) return std::nullopt;
  }
  const QDate date(*y, *mo, *d);
  const QTime time(*h, *mi, sec);
  // The digits were only checked for shape until now. This refuses dates such as 2023-02-30, hour
  // 24, and a leap second written as 60.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
}

// Only a JSON true counts. A missing key, the number 1 or the text "true" is not an
// acknowledgement.
bool is_true(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool text_equals(const Json& object, const char* key, std::string_view expected) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

// Every test must pass, and the first that fails ends the check. It works on a normalized copy of
// the stored receipt. There is no test for age, so a receipt does not run out with time alone.
bool receipt_is_current(const Json& account, const Clock& clock) {
  if (!account.is_object()) return false;
  auto stored = account.find(LOCAL_META_CONSENT_STORAGE_KEY);
  if (stored == account.end()) return false;
  const auto receipt = normalize_local_meta_consent_record(*stored);
  if (!receipt) return false;
  const Json& r = *receipt;
  const Json none;
  // Returns references, not copies, so the null value for missing keys has to be declared outside
  // the lambda and live as long as the results are used.
  const auto field = [&](const char* key) -> const Json& {
    auto it = r.find(key);
    return it == r.end() ? none : *it;
  };

  if (to_int(field("schema_version")) != LOCAL_META_CONSENT_SCHEMA_VERSION) return false;
  if (trim(to_text(field("receipt_id"))).empty()) return false;
  // The digest covers every other field, so a receipt with any field changed and not re-hashed
  // stops here, before its contents are compared.
  if (!text_equals(r, "receipt_sha256", consent_receipt_sha256(r))) return false;
  if (!text_equals(r, "document_id", LOCAL_META_CONSENT_DOCUMENT_ID) ||
      !text_equals(r, "document_version", LOCAL_META_CONSENT_DOCUMENT_VERSION) ||
      !text_equals(r, "language", LOCAL_META_CONSENT_LANGUAGE))
    return false;
  if (!text_equals(r, "document_sha256", built_in_digest())) return false;
  const Json& document = field("document");
  // The embedded document is hashed again, because a matching document_sha256 field alone would
  // not show that the text kept beside it is the same text.
  if (!document.is_object() || consent_document_sha256(document) != built_in_digest()) return false;

  const Json& accepted_text = field("accepted_at_utc");
  if (!accepted_text.is_string() || accepted_text.get_ref<const std::string&>().empty()) return false;
  const auto accepted_unix = to_int(field("accepted_at_unix"));
  if (!accepted_unix || *accepted_unix <= 0) return false;
  // The two stored times must agree to within one second. The one added or taken away here is
  // applied to a value parsed from a four-digit year, which cannot overflow.
  const auto accepted = utc_seconds_of_iso(accepted_text.get_ref<const std::string&>());
  // Compared without arithmetic on the stored number, which may be anything.
  if (!accepted || *accepted_unix < *accepted - 1 || *accepted_unix > *accepted + 1) return false;
  // With the clock at 1,000,000 ms the limit is 1,300,000 / 1000, so second 1300 passes and 1301
  // is refused.
  if (*accepted_unix > (clock.wall_ms() + kMaxFutureSkewMs) / 1000) return false;

  const Json& acks = field("acknowledgements");
  if (!acks.is_object()) return false;
  for (const auto& a : LOCAL_META_CONSENT_ACKNOWLEDGEMENTS)
    if (!is_true(acks, a.id)) return false;

  const Json& identity = field("account_identity");
  if (!identity.is_object()) return false;
  // The snapshot is taken afresh from the account as it is now and compared with the one in the
  // receipt. The masked number, the executable name and the plain server name are not compared, as
  // the digests stand for them.
  const Json current = consent_account_identity_snapshot(account);
  // An account without a usable id has 0 in its snapshot, so a receipt built for it matches until
  // the account gets an id. From then on the receipt must have been bound to that id. The
  // contains() test is needed because operator[] on a const object requires the key to exist.
  const auto bound = to_int(identity.contains("local_account_id") ? identity["local_account_id"] : Json());
  if (!bound || *bound != current["local_account_id"].get<qint64>()) return false;
  for (const char* key : {"account_number_sha256", "terminal_path_sha256", "server_name_sha256"})
    if (!text_equals(identity, key, current[key].get_ref<const std::string&>())) return false;
  return true;
}

// Names a receipt for removing duplicates from the history. Binding an id changes the receipt's
// digest but not its receipt_id, so both versions count as one. The prefixes keep an id from ever
// equaling a digest.
std::string history_identity(const Json& receipt) {
  auto it = receipt.find("receipt_id");
  const std::string id = it == receipt.end() ? std::string() : trim(to_text(*it));
  if (!id.empty()) return "id:" + id;
  return "sha:" + fields::sha256_hex(dump_canonical(receipt));
}

}  // namespace consent_cpp

// clang-format off
const char* const LOCAL_META_CONSENT_TITLE =
    "بیانیه افشای ریسک و اقرار به آگاهی و پذیرش مسئولیت\n"
    "استفاده از قابلیت «متاتریدر محلی» Vantrel";

const char* const LOCAL_META_CONSENT_BODY =
    "لطفاً پیش از فعال\u200cسازی قابلیت «متاتریدر محلی» در Vantrel، این بیانیه را با دقت و به\u200cطور کامل مطالعه کنید. در ادامه این بیانیه، Vantrel «نرم\u200cافزار» نامیده می\u200cشود.\n\n"
    "۱. ماهیت نرم\u200cافزار\n\n"
    "نرم\u200cافزار صرفاً یک رابط فنی میان شما و ترمینال متاتریدری است که خودتان نصب کرده\u200cاید و در کنترل شماست. نرم\u200cافزار بروکر، بازار، تأمین\u200cکننده نقدینگی، امین یا نگهدارنده دارایی، سرور اجرای معاملات، مشاور سرمایه\u200cگذاری یا مدیر دارایی نیست و هیچ سود یا نتیجه\u200cای را تضمین نمی\u200cکند.\n\n"
    "۲. اجرای دستورات معاملاتی\n\n"
    "دستورهای معاملاتی شما به ترمینال محلی خودتان فرستاده می\u200cشوند. پذیرش دستور، قیمت و زمان اجرا، میزان پر شدن، لغزش قیمت، درخواست قیمت مجدد و اجرای بخشی از حجم به حساب، ترمینال، شبکه، شرایط بازار و بروکر شما بستگی دارد و هیچ زمان، قیمت یا نتیجه\u200cای برای اجرا تضمین نمی\u200cشود.\n\n"
    "۳. داده\u200cهای بازار و مشخصات نمادها\n\n"
    "قیمت\u200cها، نمودارها، اسپرد، ارزش پوینت و تیک، کمیسیون، سواپ، مارجین، ساعات معاملاتی و اطلاعات مشابه از ترمینال دریافت می\u200cشوند و ممکن است میان بروکرها، حساب\u200cها و نمادها متفاوت باشند. مرجع نهایی، سوابق رسمی بروکر شماست.\n\n"
    "۴. محاسبه سود و زیان\n\n"
    "سود، زیان و هزینه\u200cهای نهایی را بروکر شما تعیین می\u200cکند. مقادیری که نرم\u200cافزار نمایش می\u200cدهد از داده\u200cهای ترمینال محاسبه می\u200cشوند و تا زمانی که بروکر آن\u200cها را تأیید نکرده است، نهایی نیستند.\n\n"
    "۵. وضعیت نسخه آلفا و آزمون گسترده\n\n"
    "این قابلیت در مرحله آلفا و در حال آزمون گسترده است و ممکن است خطا، توقف، کندی، قطع ارتباط، تأخیر یا اختلاف موقت داده\u200cها رخ دهد. اکیداً توصیه می\u200cشود ابتدا آن را روی حساب آزمایشی و با حجم\u200cهای کوچک بیازمایید.\n\n"
    "۶. زیرساخت و محیط کاربر\n\n"
    "سخت\u200cافزار، سیستم\u200cعامل، ترمینال سالم و به\u200cروز، اتصال پایدار به اینترنت، برق، تنظیمات امنیتی و حفاظت از اطلاعات ورود بر عهده شماست. قطعی\u200cها و خطاهای خدمات اشخاص دیگر خارج از کنترل ارائه\u200cدهنده نرم\u200cافزار است.\n\n"
    "۷. ریسک معاملات و مسئولیت تصمیم\u200cها\n\n"
    "معاملات اهرمی پرریسک است و ممکن است به از دست رفتن تمام سرمایه یا بیش از آن منجر شود. هر تصمیم معاملاتی و بررسی تناسب آن با شرایط شما، تنها بر عهده خود شماست.\n\n"
    "۸. کنترل و مدیریت اضطراری معاملات\n\n"
    "شما هر دستور را پیش و پس از ارسال بررسی می\u200cکنید، دسترسی مستقل خود به ترمینال و بروکر را حفظ می\u200cکنید و هرگاه موردی نادرست به نظر برسد، معاملات خود را مستقیماً از همان\u200cجا مدیریت می\u200cکنید.\n\n"
    "۹. اختیار حساب و مجوز انتقال دستور\n\n"
    "شما اهلیت و اختیار قانونی استفاده از این حساب را دارید، شرایط آن را خوانده\u200cاید و به نرم\u200cافزار اجازه می\u200cدهید دستورهایی را که وارد می\u200cکنید به ترمینال محلی شما منتقل کند. نرم\u200cافزار جایگزین ترمینال یا گزارش\u200cهای رسمی بروکر نیست.\n\n"
    "۱۰. حدود مسئولیت\n\n"
    "تا جایی که قانون حاکم اجازه می\u200cدهد، ارائه\u200cدهنده نرم\u200cافزار و کارکنان و همکاران آن در برابر زیان\u200cهای غیرمستقیم، تبعی، اتفاقی یا خاص هیچ مسئولیتی ندارند.\n\n"
    "هیچ بخشی از این بیانیه حقی را که قانون آمره اسقاط آن را اجازه نمی\u200cدهد، از شما سلب نمی\u200cکند.\n\n"
    "۱۱. پذیرش الکترونیکی\n\n"
    "با علامت زدن همه تأییدها و فشردن دکمه پذیرش، همین نسخه از بیانیه را می\u200cپذیرید و اجازه می\u200cدهید سابقه\u200cای الکترونیکی از این پذیرش برای حساب نمایش\u200cداده\u200cشده ثبت شود. این سابقه به\u200cصورت محلی نگهداری می\u200cشود و شامل نسخه و متن بیانیه، زمان پذیرش به وقت UTC، نسخه برنامه، شناسه نصب، شماره حساب پوشیده و درهم\u200cسازی\u200cشده، مسیر درهم\u200cسازی\u200cشده ترمینال، نام سرور و وضعیت تأییدهاست و هیچ گذرواژه، کلید دسترسی یا اطلاعات محرمانه ورود در آن نگهداری نمی\u200cشود.";

// The ids become the keys of a receipt's acknowledgements object, and the check requires each of
// them to be true. Renaming or adding an entry therefore ends the validity of stored receipts, as
// does rewording one.
const std::array<ConsentAcknowledgement, 4> LOCAL_META_CONSENT_ACKNOWLEDGEMENTS{{
    {"read_and_understood",
     "تأیید می\u200cکنم متن کامل این بیانیه را مطالعه کرده و مفاد آن را درک کرده\u200cام."},
    {"not_broker_or_liquidity_provider",
     "آگاه هستم که Vantrel بروکر یا تأمین\u200cکننده نقدینگی نیست و اجرای نهایی معاملات توسط بروکر من انجام می\u200cشود."},
    {"accept_risks_and_keep_mt_access",
     "ریسک\u200cهای معاملاتی و فنی و وضعیت آلفای این قابلیت را می\u200cپذیرم و دسترسی مستقل خود به MetaTrader را حفظ می\u200cکنم."},
    {"authorized_and_responsible",
     "با اختیار و اهلیت قانونی، مسئولیت تصمیم\u200cها، پارامترها و دستورهای معاملاتی خود را می\u200cپذیرم."},
}};
// clang-format on

const std::string LOCAL_META_CONSENT_DOCUMENT_SHA256 = consent_cpp::built_in_digest();

// No document means the built-in one, answered from the cached digest. A given document is hashed
// as it stands.
std::string consent_document_sha256(const std::optional<Json>& document) {
  if (!document) return consent_cpp::built_in_digest();
  return local_meta_fields::sha256_hex(dump_canonical(*document));
}

// A digest cannot cover itself, so its own field is left out. The result is the same before the
// field is added, when building, and after, when checking.
std::string consent_receipt_sha256(const Json& receipt) {
  Json copy = receipt;
  if (copy.is_object()) copy.erase("receipt_sha256");
  return local_meta_fields::sha256_hex(dump_canonical(copy));
}

Json consent_document_snapshot() {
  return consent_cpp::built_in_document();
}

// The number is hashed as read, the path after normalization and the server after case folding, so
// letter case in the last two does not break a match. The id is 0 when the account has no positive
// one. Any change to these rules alters the digests that stored receipts are compared with.
Json consent_account_identity_snapshot(const Json& account) {
  using namespace consent_cpp;
  const std::string number = account_number_of(account);
  const std::string path = terminal_path_of(account);
  const std::string server = server_name_of(account);
  const auto id =
      account.is_object() && account.contains("id") ? fields::positive_id(account["id"]) : std::nullopt;
  return Json{{"local_account_id", id.value_or(0)},
              {"account_number_masked", mask_account_number(number)},
              {"account_number_sha256", fields::sha256_hex(number)},
              {"terminal_executable", path.empty() ? std::string() : fields::file_name(path)},
              {"terminal_path_sha256", fields::sha256_hex(normalized_terminal_path(path))},
              {"server_name", server},
              {"server_name_sha256", fields::sha256_hex(fields::case_fold(server))}};
}

// Takes no tick marks from the caller and records every acknowledgement as given, so it must be
// called only after the user has accepted them all. A missing or invalid time is replaced by the
// clock's.
Json build_local_meta_consent_record(const Json& account, std::string_view source,
                                     std::string_view app_version, std::string_view installation_id,
                                     std::optional<QDateTime> accepted_at, const Clock& clock) {
  const qint64 accepted_ms =
      accepted_at && accepted_at->isValid() ? accepted_at->toMSecsSinceEpoch() : clock.wall_ms();
  // Rounds down for times before 1970 too: -1500 ms gives -(2499 / 1000) = -2, where plain
  // division would give -1. Both stored times come from this one value, so they agree when
  // checked.
  const qint64 accepted_s = accepted_ms >= 0 ? accepted_ms / 1000 : -((-accepted_ms + 999) / 1000);
  // Anything other than "first_trade", after trimming and lowering, is recorded as "account_add".
  const std::string src = to_lower(trim(source));
  Json acks = Json::object();
  for (const auto& a : LOCAL_META_CONSENT_ACKNOWLEDGEMENTS) acks[a.id] = true;
  Json receipt{
      {"schema_version", LOCAL_META_CONSENT_SCHEMA_VERSION},
      {"receipt_id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
      {"document_id", LOCAL_META_CONSENT_DOCUMENT_ID},
      {"document_version", LOCAL_META_CONSENT_DOCUMENT_VERSION},
      {"document_sha256", consent_cpp::built_in_digest()},
      {"document", consent_document_snapshot()},
      {"language", LOCAL_META_CONSENT_LANGUAGE},
      {"accepted_at_utc", QDateTime::fromSecsSinceEpoch(accepted_s, QTimeZone::utc())
                              .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"))
                              .toStdString()},
      {"accepted_at_unix", accepted_s},
      {"accepted_app_version", trim(app_version)},
      {"installation_id", trim(installation_id)},
      {"source", src == "first_trade" ? "first_trade" : "account_add"},
      {"account_identity", consent_account_identity_snapshot(account)},
      {"acknowledgements", acks},
  };
  // Has to come last, since a field added or changed after this would no longer match the digest.
  receipt["receipt_sha256"] = consent_receipt_sha256(receipt);
  return receipt;
}

std::optional<Json> normalize_local_meta_consent_record(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  // Through text and back, so what is kept is exactly what would be stored.
  auto copy = parse_json(dump_compact(value));
  if (!copy || !copy->is_object()) return std::nullopt;
  return copy;
}

// Completes a receipt that was built before its account had an id. Returns nothing when the value
// is not a readable object, and the receipt unchanged when it cannot or need not be bound, so a
// returned receipt is no proof of binding.
std::optional<Json> bind_local_meta_consent_account_id(const Json& value, long long account_id) {
  auto receipt = normalize_local_meta_consent_record(value);
  if (!receipt) return std::nullopt;
  Json& r = *receipt;
  // A receipt that does not match its own digest is never re-hashed.
  if (!consent_cpp::text_equals(r, "receipt_sha256", consent_receipt_sha256(r))) return receipt;
  if (account_id <= 0 || !r.contains("account_identity") || !r["account_identity"].is_object()) return receipt;
  Json& identity = r["account_identity"];
  const auto bound =
      identity.contains("local_account_id") ? to_int(identity["local_account_id"]) : std::nullopt;
  // A receipt already bound to an account keeps that id, so one copied to a different account is
  // not moved over to it.
  if (bound && *bound > 0) return receipt;
  identity["local_account_id"] = account_id;
  // The id lies inside the hashed content. Without a new digest the receipt would fail its own
  // check.
  r["receipt_sha256"] = consent_receipt_sha256(r);
  return receipt;
}

bool has_current_local_meta_consent(const Json& account, const Clock& clock) {
  // A receipt that cannot be read is no consent.
  const auto current = attempt([&] { return consent_cpp::receipt_is_current(account, clock); });
  // Only a check that broke off is counted. A receipt that was read and found not to apply is an
  // ordinary false.
  if (!current) count_failure("local_meta.has_current_consent", current.error);
  return current && current.data;
}

// Works on a copy and returns it, leaving the caller's account untouched. If the receipt is not a
// readable object the copy comes back without it, and an account that is not an object is replaced
// by an empty one.
Json apply_local_meta_consent_record(const Json& account, const Json& receipt) {
  Json copy = account.is_object() ? account : Json::object();
  const auto fresh = normalize_local_meta_consent_record(receipt);
  if (!fresh) return copy;
  // Collected oldest first: the kept history, then the receipt that was current, then the new one.
  // Entries that are not objects are dropped on the way.
  std::vector<Json> items;
  if (auto it = copy.find(LOCAL_META_CONSENT_HISTORY_KEY); it != copy.end() && it->is_array())
    for (const auto& item : *it)
      if (auto n = normalize_local_meta_consent_record(item)) items.push_back(std::move(*n));
  if (auto it = copy.find(LOCAL_META_CONSENT_STORAGE_KEY); it != copy.end())
    if (auto n = normalize_local_meta_consent_record(*it)) items.push_back(std::move(*n));
  items.push_back(*fresh);
  Json history = Json::array();
  std::set<std::string> seen;
  // The first of several receipts with the same identity stays. If the new one repeats an earlier
  // receipt_id, the history keeps the earlier version while the storage key below holds the new
  // one.
  for (auto& item : items)
    if (seen.insert(consent_cpp::history_identity(item)).second) history.push_back(std::move(item));
  copy[LOCAL_META_CONSENT_STORAGE_KEY] = *fresh;
  copy[LOCAL_META_CONSENT_HISTORY_KEY] = std::move(history);
  return copy;
}

// The account number is returned in full, unlike the masked one in the receipt. The terminal shows
// as its file name, then as the whole path if no file name comes out of it, and as a dash if there
// is no path.
ConsentAccountDisplay consent_account_display(const Json& account) {
  using namespace consent_cpp;
  const std::string path = terminal_path_of(account);
  std::string terminal = path.empty() ? std::string() : fields::file_name(path);
  if (terminal.empty()) terminal = path;
  if (terminal.empty()) terminal = "\u2014";
  return {account_number_of(account), terminal, server_name_of(account)};
}

}  // namespace vantrel
