/*
 * Checks how site addresses are cleaned up, turned into endpoint URLs and lined up as server
 * candidates, and when TLS checks may be relaxed. A base passes through normalize_site_base, which
 * picks the scheme; region, sites file and environment override then decide which bases are tried.
 * Overrides, HOME, the sites file and the server default are process-wide state, so tests set them
 * through scoped objects or put them back by hand. The last tests cover the version marker and the
 * data folder under HOME.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/config.h"
#include "support/scoped_env.h"

namespace vantrel::config {
namespace config_test {

using test::ScopedEnv;

// An ASSERT needs a function returning void and leaves only this helper, so a caller carries on
// after a failed open. The file closes at the end of the scope, which puts the bytes on disk
// before the code under test reads them.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A missing file and an empty one both read as empty bytes; where the difference matters, use
// QFile::exists as SetInstalledVersion does.
QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Points the site lists at a file of the test's own and back at the
// installed (here: built-in) lists afterwards.
class SitesFile {
 public:
  // The file is complete before the lists are pointed at it, so they cannot be read from a path
  // that does not exist yet.
  explicit SitesFile(const QByteArray& json) {
    path_ = dir_.filePath("sites.json");
    write_file(path_, json);
    set_sites_file(path_);
  }
  // The destructor body runs before the members are destroyed, so the lists let go of the path
  // while the temporary folder still exists.
  ~SitesFile() { set_sites_file({}); }

 private:
  QTemporaryDir dir_;
  QString path_;
};

TEST(ConfigBase, NormalisationAddsTheSchemeTheHostAllows) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"192.168.1.5:8000", "http://192.168.1.5:8000"},
      {"10.0.0.5", "http://10.0.0.5"},
      {"127.0.0.1:5000/site/", "http://127.0.0.1:5000/site"},
      {"localhost:8000", "http://localhost:8000"},
      {"LocalHost", "http://LocalHost"},
      {"[::1]:8000", "http://[::1]:8000"},
      {"::1", "http://[::1]"},
      {"fe80::1", "http://[fe80::1]"},
      // Public addresses never get plain http: the desktop token goes there.
      {"185.0.0.10", "https://185.0.0.10"},
      {"185.0.0.10:8443/", "https://185.0.0.10:8443"},
      {"2001:4860::8888", "https://[2001:4860::8888]"},
      {"8.8.8.8:80", "https://8.8.8.8:80"},
      // Not dotted quads, so host names.
      {"10.1", "https://10.1"},
      {"010.0.0.1", "https://010.0.0.1"},
      {"vantrel.ir", "https://vantrel.ir"},
      {" vantrel.ir/path/ ", "https://vantrel.ir/path"},
      {"https://vantrel.app/", "https://vantrel.app"},
      {"http://public.example///", "http://public.example"},
      {"HTTPS://Example.com/", "HTTPS://Example.com"},
      {"   ", ""},
      {"", ""},
      // A base without a host is no override; no blank survives at the end.
      {"https://", ""},
      {"http:///path", ""},
      {"a/ /", "https://a"},
      {"https://a/ / ", "https://a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_site_base(c.in), c.out) << c.in;
    // Normalising is idempotent.
    EXPECT_EQ(normalize_site_base(normalize_site_base(c.in)), c.out) << c.in;
  }
}

// Port, path and IPv6 brackets are dropped while the letter case stays. A colon counts as a port
// only before the first slash: in "a.example/x:1" it belongs to the path.
TEST(ConfigBase, HostOfABase) {
  struct Case {
    const char* in;
    const char* host;
  } cases[] = {
      {"https://a.example:443/x", "a.example"},
      {"a.example/x:1", "a.example"},
      {"http://[::1]:8000/", "::1"},
      {"192.168.0.1:80", "192.168.0.1"},
      {"HTTP://Host.Example", "Host.Example"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(site_host_of(c.in), c.host) << c.in;
}

TEST(ConfigBase, PrivateOrLocalHosts) {
  struct Case {
    const char* host;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},     {"127.8.9.10", true},      {"localhost", true},       {"LOCALHOST", true},
      {"::1", true},           {"10.1.2.3", true},        {"172.16.0.1", true},      {"172.31.255.255", true},
      {"172.32.0.1", false},   {"192.168.0.10", true},    {"169.254.1.1", true},     {"fe80::1", true},
      {"fd00::1", true},       {"::ffff:10.0.0.1", true}, {"::ffff:8.8.8.8", false}, {"8.8.8.8", false},
      {"2001:4860::1", false}, {"router.lan", false},     {"10.1", false},           {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_private_or_local_host(c.host), c.local) << c.host;
}

TEST(ConfigRegions, TextsOfTheOutsideRegion) {
  // Blanks and case are ignored, but the whole word has to match: "out" and "outside" are accepted
  // while "outer" falls to "ir", like empty text and unknown regions.
  for (const char* out : {"o", "co", "int", "out", "intl", "global", "GLOBAL", " Outside ", "Global"}) {
    EXPECT_EQ(normalize_auth_region(out), "out") << out;
  }
  for (const char* ir : {"", "ir", "iran", "IR", "us", "outer"})
    EXPECT_EQ(normalize_auth_region(ir), "ir") << ir;
  EXPECT_EQ(preferred_site_host_for_region("out"), "vantrel.app");
  EXPECT_EQ(preferred_site_host_for_region("ir"), "vantrel.ir");
  EXPECT_EQ(preferred_site_host_for_region(""), "vantrel.ir");
}

TEST(ConfigEndpoints, UrlsFromABase) {
  // The socket scheme follows the base, https to wss and http to ws, and a path in the base is
  // kept in front of the endpoint.
  EXPECT_EQ(ws_url_for("https://vantrel.ir/site"), "wss://vantrel.ir/site/ws/market/");
  EXPECT_EQ(ws_url_for("http://10.0.0.1:8000/"), "ws://10.0.0.1:8000/ws/market/");
  // A bare host becomes ws here, whereas normalize_site_base would make it https; a base has to be
  // normalised first to end up with wss.
  EXPECT_EQ(ws_url_for("vantrel.ir"), "ws://vantrel.ir/ws/market/");
  // A blank base gives an empty URL, not a path without a host.
  EXPECT_EQ(ws_url_for("  "), "");
  EXPECT_EQ(api_base_for("https://vantrel.ir/"), "https://vantrel.ir/backend/api");
  EXPECT_EQ(api_base_for(""), "");
  EXPECT_EQ(update_manifest_url_for(" https://vantrel.ir "), "https://vantrel.ir/updates/latest.json");
}

TEST(ConfigCandidates, BuiltInListsPerRegion) {
  // Removed for the scope because an override set in the developer's shell would replace the lists
  // under test.
  ScopedEnv no_override(SITE_BASE_OVERRIDE_ENV, std::nullopt);
  // The region's own site comes first and the emergency address after it, which gains its https on
  // the way.
  EXPECT_EQ(get_auth_server_candidates("ir"),
            (std::vector<std::string>{"https://vantrel.ir", "https://185.0.0.10"}));
  EXPECT_EQ(get_bootstrap_server_candidates("global"),
            (std::vector<std::string>{"https://vantrel.app", "https://185.0.0.10"}));
}

TEST(ConfigCandidates, SiteListsFromTheSitesFile) {
  ScopedEnv no_override(SITE_BASE_OVERRIDE_ENV, std::nullopt);
  // The entries cover different rules: a www host that belongs to the other region, a mirror named
  // in both lists, a name that ends in vantrel.ir without a dot before it, a private address and a
  // blank.
  SitesFile sites(
      R"({"server_list": ["https://vantrel.ir", "https://www.vantrel.app/", "https://mirror.vantrel.ir/",
                                      "https://evilvantrel.ir"],
                      "emergency_server_list": ["185.0.0.10", "https://mirror.vantrel.ir", "10.0.0.7", " "]})");
  // For "ir" the .app site is left out, and so is evilvantrel.ir, which is no subdomain. The
  // mirror appears once, at its place in the server list. For "out" the mirror enters only through
  // the emergency list and therefore follows 185.0.0.10.
  EXPECT_EQ(get_auth_server_candidates("ir"),
            (std::vector<std::string>{"https://vantrel.ir", "https://mirror.vantrel.ir", "https://185.0.0.10",
                                      "http://10.0.0.7"}));
  // The other region's public site is never tried.
  EXPECT_EQ(get_auth_server_candidates("out"),
            (std::vector<std::string>{"https://www.vantrel.app", "https://185.0.0.10",
                                      "https://mirror.vantrel.ir", "http://10.0.0.7"}));
}

TEST(ConfigCandidates, BrokenSitesFileKeepsTheBuiltInLists) {
  ScopedEnv no_override(SITE_BASE_OVERRIDE_ENV, std::nullopt);
  // The file counts as a whole or not at all: the third text has a good server_list but no
  // emergency list, and the fourth holds a number among the addresses, yet in each case both lists
  // stay built in.
  for (const char* json : {"not json", "[1, 2]", R"({"server_list": ["https://only.one"]})",
                           R"({"server_list": ["https://a.example", 5], "emergency_server_list": "x"})"}) {
    SitesFile sites(json);
    EXPECT_EQ(server_list(), (std::vector<std::string>{"https://vantrel.ir", "https://vantrel.app"})) << json;
    EXPECT_EQ(emergency_server_list(), (std::vector<std::string>{"185.0.0.10"})) << json;
  }
}

// A private or loopback override alone never switches certificate checks off.
TEST(ConfigOverride, APrivateOverrideAloneKeepsTlsVerified) {
  // Cleared explicitly, so a value from the surrounding environment cannot decide the result.
  ScopedEnv unverified(SITE_TLS_UNVERIFIED_ENV, std::nullopt);
  for (const char* base : {"192.168.1.5:8000", "https://10.1.2.3", "https://127.0.0.1:8443", "localhost"}) {
    ScopedEnv override_env(SITE_BASE_OVERRIDE_ENV, base);
    EXPECT_FALSE(site_tls_unverified()) << base;
    // The private base still gets its http or https scheme as usual; what stays on is the
    // certificate check.
    EXPECT_TRUE(urlopen_kwargs_for(get_site_base_override() + "/backend/api").verify_tls) << base;
  }
  // Anything but an explicit "1" counts as off; a public override never relaxes.
  for (const char* value : {"", "0", "true", "yes"}) {
    ScopedEnv override_env(SITE_BASE_OVERRIDE_ENV, "https://10.1.2.3");
    ScopedEnv setting(SITE_TLS_UNVERIFIED_ENV, value);
    EXPECT_TRUE(urlopen_kwargs_for("https://10.1.2.3/backend/api").verify_tls) << value;
  }
  // The reverse of the cases above: the setting is on, but the host is public. Relaxing needs both
  // the exact value "1" and a private or loopback override.
  ScopedEnv override_env(SITE_BASE_OVERRIDE_ENV, "staging.vantrel.example");
  ScopedEnv setting(SITE_TLS_UNVERIFIED_ENV, "1");
  EXPECT_FALSE(site_tls_unverified());
  EXPECT_TRUE(urlopen_kwargs_for("https://staging.vantrel.example/backend/api").verify_tls);
}

TEST(ConfigOverride, PrivateOverrideSkipsTheProbeAndRelaxesTlsForItselfOnly) {
  ScopedEnv unverified(SITE_TLS_UNVERIFIED_ENV, "1");
  ScopedEnv override_env(SITE_BASE_OVERRIDE_ENV, " 192.168.1.5:8000/ ");
  // The raw value has blanks, a slash and no scheme; the override is normalised like any other
  // base before it is compared or used.
  EXPECT_EQ(get_site_base_override(), "http://192.168.1.5:8000");
  EXPECT_TRUE(should_skip_startup_probe());
  // The override replaces the whole candidate list, emergency addresses included, whichever region
  // is asked for.
  EXPECT_EQ(get_auth_server_candidates("ir"), std::vector<std::string>{"http://192.168.1.5:8000"});
  EXPECT_EQ(get_bootstrap_server_candidates("out"), std::vector<std::string>{"http://192.168.1.5:8000"});

  // A URL is covered when it starts with the override and the match ends at a boundary: end of
  // text, a slash or a question mark. Leading blanks and the case of the scheme do not matter, but
  // the scheme itself does, so ws and wss to the same host stay verified.
  struct Case {
    const char* url;
    bool verify;
  } cases[] = {
      {"http://192.168.1.5:8000", false},
      {"http://192.168.1.5:8000/", false},
      {"http://192.168.1.5:8000/backend/api", false},
      {" HTTP://192.168.1.5:8000/updates/latest.json", false},
      {"http://192.168.1.5:8000?x=1", false},
      // Another port that merely starts with the override's.
      {"http://192.168.1.5:80001/backend/api", true},
      {"ws://192.168.1.5:8000/ws/market/", true},
      {"wss://192.168.1.5:8000/ws/market/", true},
      {"https://192.168.1.6/", true},
      {"https://vantrel.ir/backend/api", true},
  };
  for (const auto& c : cases) {
    const RequestOptions options = urlopen_kwargs_for(c.url, 1.8);
    EXPECT_EQ(options.verify_tls, c.verify) << c.url;
    // The timeout passes through unchanged whether or not verification is relaxed.
    EXPECT_DOUBLE_EQ(options.timeout_s, 1.8);
  }
}

TEST(ConfigOverride, RelaxationNeverReachesAHostThatOnlyStartsLikeTheOverride) {
  ScopedEnv unverified(SITE_TLS_UNVERIFIED_ENV, "1");
  ScopedEnv override_env(SITE_BASE_OVERRIDE_ENV, "10.0.0.1");
  EXPECT_EQ(get_site_base_override(), "http://10.0.0.1");
  EXPECT_FALSE(urlopen_kwargs_for("http://10.0.0.1/backend/api").verify_tls);
  EXPECT_TRUE(urlopen_kwargs_for("http://10.0.0.1.attacker.example/backend/api").verify_tls);
  EXPECT_TRUE(urlopen_kwargs_for("http://10.0.0.12/").verify_tls);
}

// A public override is still the only candidate, but the startup probe runs and certificates are
// checked, as for a built-in site.
TEST(ConfigOverride, PublicOverrideIsProbedAndVerified) {
  ScopedEnv override_env(SITE_BASE_OVERRIDE_ENV, "staging.vantrel.example");
  EXPECT_EQ(get_site_base_override(), "https://staging.vantrel.example");
  EXPECT_FALSE(should_skip_startup_probe());
  EXPECT_EQ(get_bootstrap_server_candidates("ir"),
            std::vector<std::string>{"https://staging.vantrel.example"});
  EXPECT_TRUE(urlopen_kwargs_for("https://staging.vantrel.example/backend/api").verify_tls);
}

TEST(ConfigOverride, NoOverride) {
  // A variable that is set but empty counts as no override.
  ScopedEnv no_override(SITE_BASE_OVERRIDE_ENV, "");
  EXPECT_EQ(get_site_base_override(), "");
  EXPECT_FALSE(should_skip_startup_probe());
  // Loopback alone earns no exception: without an override even this URL is verified. Leaving out
  // the second argument gives a timeout of 2 seconds.
  const RequestOptions options = urlopen_kwargs_for("http://127.0.0.1:1/");
  EXPECT_TRUE(options.verify_tls);
  EXPECT_DOUBLE_EQ(options.timeout_s, 2.0);
}

TEST(ConfigServerDefault, MovesAndRebuildsItsUrls) {
  ScopedEnv no_override(SITE_BASE_OVERRIDE_ENV, std::nullopt);
  // The default is global to the process and would leak into later tests, so it is saved here and
  // put back at the end.
  const std::string before = get_server_default();
  // The answer is the normalised base now in force, and the getters below rebuild their URLs from
  // it rather than from values read at startup.
  EXPECT_EQ(set_server_default(" 185.0.0.10/ "), "https://185.0.0.10");
  EXPECT_EQ(get_server_default(), "https://185.0.0.10");
  EXPECT_EQ(get_site_base_url(), "https://185.0.0.10");
  EXPECT_EQ(get_ws_url(), "wss://185.0.0.10/ws/market/");
  EXPECT_EQ(get_api_base_url(), "https://185.0.0.10/backend/api");
  EXPECT_EQ(get_update_manifest_url(), "https://185.0.0.10/updates/latest.json");
  // Empty text changes nothing.
  EXPECT_EQ(set_server_default("  "), "https://185.0.0.10");
  EXPECT_EQ(get_api_base_url(), "https://185.0.0.10/backend/api");
  set_server_default(before);
}

TEST(ConfigServerDefault, OverrideCannotBeReplaced) {
  const std::string before = get_server_default();
  {
    ScopedEnv override_env(SITE_BASE_OVERRIDE_ENV, "192.168.1.5:8000");
    // While an override is set, the call answers with the override instead of the requested base.
    EXPECT_EQ(set_server_default("https://vantrel.app"), "http://192.168.1.5:8000");
    EXPECT_EQ(get_server_default(), "http://192.168.1.5:8000");
    EXPECT_EQ(get_site_base_url(), "http://192.168.1.5:8000");
    EXPECT_EQ(get_ws_url(), "ws://192.168.1.5:8000/ws/market/");
  }
  // This has to stand outside the inner scope: with the override still in force, the saved value
  // would not be accepted.
  set_server_default(before);
}

TEST(ConfigEnvironment, ProgressiveBootstrapSwitches) {
  const char* flag = "VANTREL_REMOTE_PROGRESSIVE_BOOTSTRAP_ENABLED";
  // No value and an empty one both leave the feature on. Once there is text it must be a known
  // yes, so an unknown word such as "banana" switches it off rather than falling back to the
  // default.
  struct FlagCase {
    std::optional<std::string> value;
    bool on;
  } flags[] = {{std::nullopt, true}, {"", true},        {" YES ", true}, {"1", true},
               {"off", false},       {"banana", false}, {"0", false}};
  for (const auto& c : flags) {
    ScopedEnv env(flag, c.value);
    EXPECT_EQ(read_remote_progressive_bootstrap_enabled(), c.on) << c.value.value_or("<unset>");
  }
  const char* bars = "VANTREL_REMOTE_PROGRESSIVE_BOOTSTRAP_BARS";
  // Counts are held between 300 and 5000, so 100 becomes 300 and 9000 becomes 5000. Text that is
  // no number gives the default of 600, not a limit.
  struct BarsCase {
    std::optional<std::string> value;
    int bars;
  } counts[] = {{std::nullopt, 600}, {"100", 300}, {"9000", 5000}, {"abc", 600}, {" 1200 ", 1200}, {"", 600}};
  for (const auto& c : counts) {
    ScopedEnv env(bars, c.value);
    EXPECT_EQ(read_remote_progressive_bootstrap_bars(), c.bars) << c.value.value_or("<unset>");
  }
}

TEST(ConfigVersion, MarkerFollowsTheEmbeddedVersion) {
  QTemporaryDir home;
  // Keeps the test away from the real data folder. It is declared after the temporary folder, so
  // HOME is restored before that folder is deleted.
  ScopedEnv home_env("HOME", home.path().toStdString());
  const std::string embedded = app_version().toStdString();
  ASSERT_FALSE(embedded.empty());

  // Missing marker: written.
  EXPECT_EQ(get_current_version(), embedded);
  // Reading the version has a side effect: it writes the marker, and creates the data folder when
  // that is missing.
  EXPECT_EQ(read_file(installed_version_file()), QByteArray::fromStdString(embedded));

  // An older version is rewritten; the answer is the embedded one regardless.
  write_file(installed_version_file(), "0.0.1\n");
  EXPECT_EQ(get_current_version(), embedded);
  EXPECT_EQ(read_file(installed_version_file()), QByteArray::fromStdString(embedded));

  // The same version with blanks around is left as it is.
  write_file(installed_version_file(), QByteArray::fromStdString(" " + embedded + "\n"));
  EXPECT_EQ(get_current_version(), embedded);
  // The raw bytes are compared, blanks included, because a rewrite would have stored the bare
  // version.
  EXPECT_EQ(read_file(installed_version_file()), QByteArray::fromStdString(" " + embedded + "\n"));
}

TEST(ConfigVersion, SetInstalledVersion) {
  QTemporaryDir home;
  ScopedEnv home_env("HOME", home.path().toStdString());
  // A blank version is a success that does nothing; the marker must not even be created.
  auto written = set_installed_version("  ");
  EXPECT_TRUE(written.ok);
  EXPECT_FALSE(QFile::exists(installed_version_file()));

  written = set_installed_version(" 1.2.3 ");
  ASSERT_TRUE(written.ok) << written.error;
  // The data holds the trimmed text, the same that goes into the file.
  EXPECT_EQ(written.data, "1.2.3");
  EXPECT_EQ(read_file(installed_version_file()), "1.2.3");

  // A data folder that cannot exist reports the failure.
  QTemporaryDir other;
  // A plain file under the folder's name blocks its creation whatever permissions the user running
  // the tests has.
  write_file(other.filePath(".vantrel"), "a file where the folder belongs");
  // This nests inside home_env; the two are undone in reverse order, so HOME ends at its value
  // from before the test.
  ScopedEnv blocked_home("HOME", other.path().toStdString());
  written = set_installed_version("1.2.4");
  EXPECT_FALSE(written.ok);
  EXPECT_FALSE(written.error.empty());
  // get_current_version ignores the failed rewrite.
  EXPECT_EQ(get_current_version(), app_version().toStdString());
}

TEST(ConfigPaths, DataFolderFollowsHome) {
  QTemporaryDir home;
  ScopedEnv home_env("HOME", home.path().toStdString());
  // On Unix QDir::homePath reads HOME on each call, so both sides follow the temporary folder.
  EXPECT_EQ(data_dir(), QDir::homePath() + "/.vantrel");
  EXPECT_EQ(diag_dir(), data_dir() + "/diagnosis");
  EXPECT_EQ(db_file(), data_dir() + "/vantrel_cache.sqlite");
  EXPECT_TRUE(installed_core_dir().endsWith("/core"));
}

}  // namespace config_test
}  // namespace vantrel::config
