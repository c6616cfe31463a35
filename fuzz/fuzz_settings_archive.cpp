// Settings archives: the zip, its manifest and its payload. The first byte
// picks whether the input is the manifest itself or a payload under a
// manifest that matches it, so the payload reader is reached too.
#include "core/user_archives.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_settings_archive) {
  using namespace vantrel;
  fuzz::ensure_app();
  if (size == 0) return 0;
  static const QString path = fuzz::home() + QStringLiteral("/input.vtlsettings");
  const std::string body(fuzz::text_of(data + 1, size - 1));
  std::vector<ArchiveMember> members;
  if (data[0] & 1) {
    members = {{ARCHIVE_MANIFEST_MEMBER, body}};
  } else {
    const Json manifest = {{"magic", SETTINGS_ARCHIVE_MAGIC},
                           {"schema_version", SETTINGS_SCHEMA_VERSION},
                           {"payload_member", ARCHIVE_PAYLOAD_MEMBER},
                           {"payload_sha256", _sha256_hex(body)}};
    members = {{ARCHIVE_MANIFEST_MEMBER, dump_compact(manifest)}, {ARCHIVE_PAYLOAD_MEMBER, body}};
  }
  try {
    _atomic_zip_write(path, members);
    (void)_read_validated_payload(path, SETTINGS_ARCHIVE_MAGIC, SETTINGS_SCHEMA_VERSION,
                                  MAX_SETTINGS_PAYLOAD_BYTES);
  } catch (const ArchiveError&) {
  }
  return 0;
}
