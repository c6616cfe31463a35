// The risk-lock product's files in its data folder: the review bridge
// (runtime/vantrel-review.json) and an account's lock marker (logs/). The
// first byte picks whether the rest is the whole file, or a payload the
// harness signs with the installation key so that the fuzzer reaches what
// is read after the signature. Whatever the files hold, a lock is only one
// for the account asked.
#include <QDir>

#include "core/field_rules.h"
#include "fuzz_support.h"
#include "local_meta/ward_haven_bridge.h"

VANTREL_FUZZ_TARGET(fuzz_ward_haven_bridge) {
  using namespace vantrel;
  if (size == 0) return 0;
  static const QString root = [] {
    const QString folder = fuzz::home() + QStringLiteral("/ward_haven");
    QDir().mkpath(folder + QStringLiteral("/runtime"));
    QDir().mkpath(folder + QStringLiteral("/logs"));
    const uint8_t key[] = {'f', 'u', 'z', 'z', '-', 'k', 'e', 'y'};
    fuzz::write_file(folder + QStringLiteral("/.guard.key"), key, sizeof key);
    return folder;
  }();
  // Set for this input only: the replaying test shares its process.
  qputenv("OSKEL_DATA_ROOT", root.toUtf8());
  std::string file(fuzz::text_of(data + 1, size - 1));
  if (data[0] & 1) {
    const std::optional<Json> payload = parse_json(file);
    if (!payload) {
      qunsetenv("OSKEL_DATA_ROOT");
      return 0;
    }
    file = dump_compact(
        Json{{"payload", *payload},
             {"signature", hmac_sha256_hex("fuzz-key", ward_haven_canonical_signature(*payload))}});
  }
  const auto bytes = reinterpret_cast<const uint8_t*>(file.data());
  const bool marker = (data[0] & 2) != 0;
  fuzz::write_file(root + QStringLiteral("/runtime/vantrel-review.json"), bytes, marker ? 0 : file.size());
  fuzz::write_file(root + QStringLiteral("/logs/account-7-1.lock.json"), bytes, marker ? file.size() : 0);
  fuzz::check(ward_haven_service_available());
  for (const char* server : {"", "Demo-Server"}) {
    const WardHavenAccountStatus status = read_ward_haven_account_status(Json(7), server);
    fuzz::check(status.installed && status.verified);
    if (status.locked) fuzz::check(status.account_login == 7);
    (void)status.as_snapshot();
  }
  (void)ward_haven_status_before_initialize(Json("7"), "demo-server");
  clear_ward_haven_runtime_lock(Json(7));
  qunsetenv("OSKEL_DATA_ROOT");
  return 0;
}
