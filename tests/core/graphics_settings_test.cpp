/*
 * Checks how the graphics configuration is stored, judged against the browser engine's log and
 * chosen for a start. Saved settings pass through normalisation, "auto" is resolved from failure
 * signs counted in the log, and a command-line argument or an environment override can replace the
 * saved choice. A boot guard ties successive starts together: prepare_graphics_start arms it,
 * boot_guard_clear disarms it, and a start that finds it still armed uses the safe configuration.
 * The tests share this state through the store, the log file and the environment, so the order of
 * calls within a test matters.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/clock.h"
#include "core/config.h"
#include "core/graphics_settings.h"
#include "core/runtime_profile.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"

namespace vantrel {
namespace graphics_settings_test {

namespace gfx = graphics_settings;

// Gives each test a clock it controls and both graphics variables without a value, so settings in
// the surrounding environment cannot steer the results.
class GraphicsSettings : public test::TempStoreTest {
 protected:
  // Replaces the whole log on each call, so a test sees only the lines it wrote last. The file is
  // closed when the function returns, which flushes the bytes before they are read. A failed
  // ASSERT leaves only this helper, not the calling test.
  void write_log(const QByteArray& bytes) {
    QFile f(gfx::chromium_log_file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  void store_state(const char* key, const std::string& value) { ASSERT_TRUE(store->set_state(key, value)); }

  // In milliseconds; the odd 123 shows that the boot guard stores whole seconds, "1700000000".
  ManualClock clock{1'700'000'000'123};
  test::ScopedEnv override_env{gfx::GFX_OVERRIDE_ENV, std::nullopt};
  // prepare_graphics_start sets this variable itself, so the scoped value also keeps that change
  // from reaching later tests.
  test::ScopedEnv viewport_env{gfx::VIEWPORT_MODE_ENV, std::nullopt};
};

TEST_F(GraphicsSettings, FreshStoreGivesTheSafeConfiguration) {
  const GraphicsConfig c = gfx::get_graphics_config(*store);
  EXPECT_EQ(c, gfx::safe_fallback_config());
  EXPECT_EQ(c.render_mode, "software");
  EXPECT_FALSE(c.webgl_enabled);
  EXPECT_FALSE(c.accel_2d_canvas_enabled);
  EXPECT_FALSE(c.ignore_gpu_blocklist);
  EXPECT_EQ(c.devtools_port, 0);
  EXPECT_FALSE(c.enable_logging);
  EXPECT_EQ(c.log_verbosity, 1);
  EXPECT_EQ(c.extra_chromium_flags, "");
  EXPECT_TRUE(c.disable_direct_composition);
  EXPECT_EQ(gfx::get_native_chart_viewport_mode(*store), "raster");
  EXPECT_EQ(gfx::get_native_chart_viewport_probe_result(*store), Json::object());
  // This call counts a failed boot when the guard is armed. It is not armed here, so the row for
  // the count must still be absent afterwards.
  EXPECT_FALSE(gfx::boot_guard_should_fallback(*store));
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS, "<none>"), "<none>") << "reading never writes";
}

// Text is trimmed and matched without regard to case, and what cannot be understood gives the
// default. Empty text counts as no choice, not as "off": for disable_direct_composition it yields
// true, while "0" yields false. Numbers are truncated and clamped, so "9222.7" becomes 9222,
// "70000" becomes 65535, and verbosity stays within 0 to 3.
TEST_F(GraphicsSettings, StoredTextRules) {
  struct Case {
    const char* key;
    const char* stored;
    std::function<bool(const GraphicsConfig&)> check;
  } cases[] = {
      {gfx::KEY_RENDER_MODE, "AUTO ", [](const GraphicsConfig& c) { return c.render_mode == "auto"; }},
      {gfx::KEY_RENDER_MODE, "Angle_D3D11",
       [](const GraphicsConfig& c) { return c.render_mode == "angle_d3d11"; }},
      {gfx::KEY_RENDER_MODE, "vulkan", [](const GraphicsConfig& c) { return c.render_mode == "software"; }},
      {gfx::KEY_WEBGL_ENABLED, "maybe", [](const GraphicsConfig& c) { return !c.webgl_enabled; }},
      {gfx::KEY_WEBGL_ENABLED, " YES ", [](const GraphicsConfig& c) { return c.webgl_enabled; }},
      {gfx::KEY_WEBGL_ENABLED, "  ", [](const GraphicsConfig& c) { return !c.webgl_enabled; }},
      {gfx::KEY_ACCEL_2D_CANVAS_ENABLED, "on",
       [](const GraphicsConfig& c) { return c.accel_2d_canvas_enabled; }},
      {gfx::KEY_IGNORE_GPU_BLOCKLIST, "true", [](const GraphicsConfig& c) { return c.ignore_gpu_blocklist; }},
      {gfx::KEY_ENABLE_LOGGING, "1", [](const GraphicsConfig& c) { return c.enable_logging; }},
      {gfx::KEY_DISABLE_DIRECT_COMPOSITION, "",
       [](const GraphicsConfig& c) { return c.disable_direct_composition; }},
      {gfx::KEY_DISABLE_DIRECT_COMPOSITION, "0",
       [](const GraphicsConfig& c) { return !c.disable_direct_composition; }},
      {gfx::KEY_DEVTOOLS_PORT, "70000", [](const GraphicsConfig& c) { return c.devtools_port == 65535; }},
      {gfx::KEY_DEVTOOLS_PORT, "9222.7", [](const GraphicsConfig& c) { return c.devtools_port == 9222; }},
      {gfx::KEY_DEVTOOLS_PORT, "port", [](const GraphicsConfig& c) { return c.devtools_port == 0; }},
      {gfx::KEY_LOG_VERBOSITY, "9", [](const GraphicsConfig& c) { return c.log_verbosity == 3; }},
      {gfx::KEY_LOG_VERBOSITY, "-2", [](const GraphicsConfig& c) { return c.log_verbosity == 0; }},
      {gfx::KEY_LOG_VERBOSITY, "", [](const GraphicsConfig& c) { return c.log_verbosity == 1; }},
      {gfx::KEY_EXTRA_CHROMIUM_FLAGS, "  --x  ",
       [](const GraphicsConfig& c) { return c.extra_chromium_flags == "--x"; }},
  };
  for (const auto& c : cases) {
    // Each row gets its own database, so it sees one planted key and defaults for the rest.
    auto fresh = std::make_unique<CandleStore>(home_path() + "/case.sqlite");
    ASSERT_TRUE(fresh->set_state(c.key, c.stored));
    EXPECT_TRUE(c.check(gfx::get_graphics_config(*fresh))) << c.key << " = '" << c.stored << "'";
    // The store goes before its file, since Windows does not delete a file that SQLite still holds
    // open.
    fresh.reset();
    QFile::remove(home_path() + "/case.sqlite");
  }
}

TEST_F(GraphicsSettings, SavingWritesEveryKeyNormalised) {
  GraphicsConfig c;
  c.render_mode = " GL_Desktop ";
  c.webgl_enabled = true;
  c.devtools_port = 99999;
  c.log_verbosity = -1;
  c.extra_chromium_flags = " --flag ";
  c.disable_direct_composition = false;
  const GraphicsConfig saved = gfx::set_graphics_config(*store, c);
  EXPECT_EQ(saved.render_mode, "gl_desktop");
  EXPECT_EQ(saved.devtools_port, 65535);
  EXPECT_EQ(saved.log_verbosity, 0);
  EXPECT_EQ(saved.extra_chromium_flags, "--flag");
  // What the setter returns has to equal what a later read gives, so callers can use the returned
  // value without reading again.
  EXPECT_EQ(gfx::get_graphics_config(*store), saved);
  EXPECT_EQ(store->get_state(gfx::KEY_WEBGL_ENABLED), "1");
  EXPECT_EQ(store->get_state(gfx::KEY_ACCEL_2D_CANVAS_ENABLED), "0");
  EXPECT_EQ(store->get_state(gfx::KEY_DISABLE_DIRECT_COMPOSITION), "0");
  EXPECT_EQ(store->get_state(gfx::KEY_DEVTOOLS_PORT), "65535");
  // The test never sets this one, yet saving writes its row too. A save therefore leaves no key to
  // fall back on an older row.
  EXPECT_EQ(store->get_state(gfx::KEY_SOFTWARE_CPU_BOOST), "0");
}

TEST_F(GraphicsSettings, FailureSignalsFromTheLogTail) {
  Json s = gfx::recent_webengine_failure_signals();
  EXPECT_FALSE(s["has_log"].get<bool>());
  EXPECT_FALSE(s["unstable_gpu_path"].get<bool>());
  EXPECT_EQ(s["direct_composition_error_count"], 0);
  EXPECT_TRUE(QFileInfo(config::diag_dir()).isDir());
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.items()) keys.push_back(k);
  // The comparison includes the order of the keys. The expected order is not alphabetical, so it
  // also requires the Json object to keep members in the order they were added.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "has_log", "direct_composition_error", "gles3_failure", "shared_context_failure",
                      "gpu_channel_failure", "renderer_termination", "direct_composition_error_count",
                      "gles3_failure_count", "shared_context_failure_count", "unstable_gpu_path"}));

  write_log(
      "x IDCompositionDevice4 y Direct_Composition_Support\nFailed to create GLES3 context, fallback to "
      "GLES2\n"
      "\xff\xfe junk");
  // Two different direct composition markers in mixed case add up to a count of 2, and the GLES3
  // line holds two markers of its own. The trailing bytes are not valid UTF-8 and must not stop
  // the log from being read.
  s = gfx::recent_webengine_failure_signals();
  EXPECT_TRUE(s["has_log"].get<bool>());
  EXPECT_TRUE(s["direct_composition_error"].get<bool>());
  EXPECT_EQ(s["direct_composition_error_count"], 2);
  EXPECT_TRUE(s["gles3_failure"].get<bool>());
  EXPECT_EQ(s["gles3_failure_count"], 2);
  EXPECT_FALSE(s["shared_context_failure"].get<bool>());
  EXPECT_TRUE(s["unstable_gpu_path"].get<bool>());

  // Occurrences do not overlap, and only the last 180,000 bytes count.
  write_log("gpu process " + QByteArray(200'000, 'a') + "render process terminated renderprocess");
  s = gfx::recent_webengine_failure_signals();
  // The opening "gpu process" lies before 200,000 filler bytes, outside the tail that is searched,
  // while the renderer text at the very end is inside it.
  EXPECT_FALSE(s["gpu_channel_failure"].get<bool>());
  EXPECT_TRUE(s["renderer_termination"].get<bool>());
  write_log("contextresult::kfatalfailurecontextresult::kfatalfailure");
  // The marker is repeated with nothing between, so the search has to resume right after a match
  // to find 2.
  EXPECT_EQ(gfx::recent_webengine_failure_signals()["shared_context_failure_count"], 2);
}

// Each case writes a log and reads the signals back, so detection and resolution are tested
// together. The last argument selects the rules: with true, "auto" turns into a definite mode;
// with false, it stays "auto" unless the log shows a broken GPU path.
TEST_F(GraphicsSettings, AutoResolution) {
  const auto signals_of = [&](const QByteArray& log) {
    write_log(log);
    return gfx::recent_webengine_failure_signals();
  };
  GraphicsConfig automatic;
  automatic.render_mode = "auto";
  automatic.webgl_enabled = true;
  automatic.accel_2d_canvas_enabled = true;
  // Set to false so that the resolver's change to true is visible below.
  automatic.disable_direct_composition = false;

  GraphicsConfig c = gfx::resolve_auto_graphics_config(automatic, signals_of(""), true);
  EXPECT_EQ(c.render_mode, "angle_d3d11");
  EXPECT_TRUE(c.disable_direct_composition);
  EXPECT_TRUE(c.webgl_enabled);
  EXPECT_TRUE(c.accel_2d_canvas_enabled);

  c = gfx::resolve_auto_graphics_config(automatic, signals_of("context lost"), true);
  EXPECT_EQ(c.render_mode, "software");
  EXPECT_FALSE(c.webgl_enabled);
  EXPECT_FALSE(c.accel_2d_canvas_enabled);

  // One direct composition error is a middle step: the mode stays angle_d3d11, but WebGL and the
  // accelerated canvas go off. Two such errors, as in the next case, lead to software rendering.
  c = gfx::resolve_auto_graphics_config(automatic, signals_of("one idcompositiondevice4"), true);
  EXPECT_EQ(c.render_mode, "angle_d3d11");
  EXPECT_FALSE(c.webgl_enabled);
  EXPECT_FALSE(c.accel_2d_canvas_enabled);

  c = gfx::resolve_auto_graphics_config(
      automatic, signals_of("direct_composition_support direct_composition_support"), true);
  EXPECT_EQ(c.render_mode, "software");

  // Elsewhere "auto" stays, but a broken GPU path still turns acceleration off.
  c = gfx::resolve_auto_graphics_config(automatic, signals_of(""), false);
  EXPECT_EQ(c.render_mode, "auto");
  EXPECT_FALSE(c.disable_direct_composition);
  c = gfx::resolve_auto_graphics_config(automatic, signals_of("fallback to gles2"), false);
  EXPECT_EQ(c.render_mode, "software");

  // Any other mode is left alone.
  GraphicsConfig desktop = automatic;
  desktop.render_mode = "gl_desktop";
  // The same log line sends "auto" to software above; an explicit mode comes back unchanged in
  // every field.
  EXPECT_EQ(gfx::resolve_auto_graphics_config(desktop, signals_of("context lost"), true), desktop);
}

// The saved configuration is the base. The safe-graphics argument, trimmed and matched without
// regard to case, puts the safe configuration in its place, and a JSON object in the override
// variable replaces the saved choice.
TEST_F(GraphicsSettings, EffectiveChoiceForAStart) {
  GraphicsConfig saved;
  saved.render_mode = "angle_d3d11";
  saved.webgl_enabled = true;
  gfx::set_graphics_config(*store, saved);
  EXPECT_EQ(gfx::effective_graphics_config(*store, {"vantrel"}).render_mode, "angle_d3d11");
  EXPECT_EQ(gfx::effective_graphics_config(*store, {"vantrel", " --SAFE-GRAPHICS "}),
            gfx::safe_fallback_config());

  // An array, broken JSON and empty text are not objects, so the saved mode stays in force.
  for (const char* ignored : {"[1, 2]", "{broken", ""}) {
    test::ScopedEnv env(gfx::GFX_OVERRIDE_ENV, ignored);
    EXPECT_EQ(gfx::effective_graphics_config(*store, {}).render_mode, "angle_d3d11") << ignored;
  }
  {
    test::ScopedEnv env(gfx::GFX_OVERRIDE_ENV, R"({"render_mode": "gl_desktop"})");
    GraphicsConfig expected;
    expected.render_mode = "gl_desktop";
    EXPECT_EQ(gfx::effective_graphics_config(*store, {}), expected);
  }
  {
    test::ScopedEnv env(
        gfx::GFX_OVERRIDE_ENV,
        R"({"webgl_enabled": true, "devtools_port": 1e9, "extra_chromium_flags": "  ", "log_verbosity": null})");
    const GraphicsConfig c = gfx::effective_graphics_config(*store, {});
    // The override is not laid over the saved choice: it names no mode, so the result is the
    // default "software" and not the saved angle_d3d11. Named values are still normalised, with
    // 1e9 clamped to 65535 and null read as the default.
    EXPECT_EQ(c.render_mode, "software");
    EXPECT_TRUE(c.webgl_enabled);
    EXPECT_EQ(c.devtools_port, 65535);
    EXPECT_EQ(c.extra_chromium_flags, "");
    EXPECT_EQ(c.log_verbosity, 1);
  }
}

// The guard row holds the time a start began, and empty text means not armed. Asking whether to
// fall back also adds one to the failure count, so two questions in a row give 2; a start should
// ask once. Clearing empties the guard and resets the count to 0.
TEST_F(GraphicsSettings, BootGuardArmsCountsAndClears) {
  gfx::boot_guard_begin(*store, clock);
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_GUARD), "1700000000");
  EXPECT_TRUE(gfx::boot_guard_should_fallback(*store));
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS), "1");
  EXPECT_TRUE(gfx::boot_guard_should_fallback(*store));
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS), "2");
  gfx::boot_guard_clear(*store);
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_GUARD, "<none>"), "");
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS), "0");
  EXPECT_FALSE(gfx::boot_guard_should_fallback(*store));

  store_state(gfx::KEY_BOOT_GUARD, "123");
  store_state(gfx::KEY_BOOT_FAILS, "garbage");
  EXPECT_TRUE(gfx::boot_guard_should_fallback(*store));
  // A count that is not a number is taken as 0 and raised to 1, so a damaged row does not block
  // the fallback.
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS), "1");

  // A store that cannot be read answers "not armed".
  store->close();
  EXPECT_FALSE(gfx::boot_guard_should_fallback(*store));
}

// Follows three starts on one store: a normal one that never clears its guard, the safe one that
// results, and a normal one after the guard is cleared.
TEST_F(GraphicsSettings, StartAfterAnEarlyDeathTakesTheSafePath) {
  GraphicsConfig saved;
  saved.render_mode = "gl_desktop";
  saved.webgl_enabled = true;
  saved.accel_2d_canvas_enabled = true;
  gfx::set_graphics_config(*store, saved);
  gfx::set_native_chart_viewport_mode(*store, "opengl");
  // The machine is described by the test, so the chosen profile does not depend on the computer it
  // runs on.
  const gfx::MachineFacts four_cpus{4, std::nullopt};

  // A normal start arms the guard and uses the saved choice.
  gfx::GraphicsStart first = gfx::prepare_graphics_start(*store, {"vantrel"}, clock, four_cpus);
  EXPECT_FALSE(first.boot_fallback);
  EXPECT_FALSE(first.safe_start);
  EXPECT_EQ(first.config.render_mode, "gl_desktop");
  EXPECT_EQ(first.viewport_mode, "opengl");
  EXPECT_EQ(first.profile["name"], "gpu_assisted_weak_cpu");
  // The chosen viewport mode is returned and also placed in the environment; both must agree.
  EXPECT_EQ(qgetenv(gfx::VIEWPORT_MODE_ENV), "opengl");
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_GUARD), "1700000000");

  // That start dies before the guard is cleared; the next one is safe.
  clock.advance_ms(60'000);
  // A minute has passed, so the guard time written by this start can be told from that of the
  // first.
  gfx::GraphicsStart second = gfx::prepare_graphics_start(*store, {"vantrel"}, clock, four_cpus);
  EXPECT_TRUE(second.boot_fallback);
  EXPECT_TRUE(second.safe_start);
  EXPECT_EQ(second.config, gfx::safe_fallback_config());
  EXPECT_EQ(second.viewport_mode, "raster");
  EXPECT_EQ(qgetenv(gfx::VIEWPORT_MODE_ENV), "raster");
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS), "1");
  EXPECT_EQ(second.profile["name"], "compatibility_cpu");
  // The profile is also left where load_runtime_profile finds it, so later readers get the one
  // chosen for this start.
  EXPECT_EQ(runtime_profile::load_runtime_profile(), second.profile);
  const Json note = gfx::get_native_chart_viewport_probe_result(*store);
  EXPECT_EQ(note["ok"], false);
  EXPECT_EQ(note["mode"], "raster");
  EXPECT_EQ(note["reason"], "boot_guard_fallback");
  EXPECT_EQ(note["message"], gfx::BOOT_FALLBACK_MESSAGE);
  EXPECT_EQ(note["timestamp"], gfx::probe_timestamp(clock));
  // The saved choice is untouched.
  EXPECT_EQ(gfx::get_native_chart_viewport_mode(*store), "opengl");
  // The fallback holds for this run only. Writing the safe values to the store would lose the
  // user's choice for good.
  EXPECT_EQ(gfx::get_graphics_config(*store).render_mode, "gl_desktop");
  // The safe start arms the guard again, so if it dies as well, the next start is safe too.
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_GUARD), "1700000060");

  // Once that safe start clears the guard, the saved choice is back.
  gfx::boot_guard_clear(*store);
  gfx::GraphicsStart third = gfx::prepare_graphics_start(*store, {"vantrel"}, clock, four_cpus);
  EXPECT_FALSE(third.safe_start);
  EXPECT_EQ(third.viewport_mode, "opengl");
  EXPECT_EQ(third.config.render_mode, "gl_desktop");
}

// Asking for safe graphics gives the same safe configuration as a failed boot, but it is no
// failure: boot_fallback stays false, the count is not touched and no probe note is written.
TEST_F(GraphicsSettings, SafeGraphicsArgumentWritesNoNote) {
  gfx::set_native_chart_viewport_mode(*store, "opengl");
  gfx::GraphicsStart start =
      gfx::prepare_graphics_start(*store, {"vantrel", "--Safe-Graphics"}, clock, {4, {}});
  EXPECT_FALSE(start.boot_fallback);
  EXPECT_TRUE(start.safe_start);
  EXPECT_EQ(start.viewport_mode, "raster");
  EXPECT_EQ(start.config, gfx::safe_fallback_config());
  EXPECT_EQ(gfx::get_native_chart_viewport_probe_result(*store), Json::object());
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS, "<none>"), "<none>");

  // With the guard armed as well, the guard path wins and notes the safe start.
  gfx::prepare_graphics_start(*store, {"--safe-graphics"}, clock, {4, {}});
  // The first start above armed the guard and nothing cleared it, so this second start counts as
  // following a failed one even though the argument is given.
  EXPECT_EQ(gfx::get_native_chart_viewport_probe_result(*store)["reason"], "boot_guard_fallback");
  EXPECT_EQ(store->get_state(gfx::KEY_BOOT_FAILS), "1");
}

TEST_F(GraphicsSettings, GpuLogHousekeeping) {
  const QString log = gfx::chromium_log_file();
  EXPECT_FALSE(QFileInfo::exists(log));
  // With no log present, rotation creates an empty one.
  gfx::rotate_webengine_log();
  ASSERT_TRUE(QFileInfo::exists(log));
  EXPECT_EQ(QFileInfo(log).size(), 0);

  write_log(QByteArray(5'000'000, 'a'));
  gfx::rotate_webengine_log();
  EXPECT_EQ(QFileInfo(log).size(), 5'000'000) << "at the limit the log stays";

  {
    // An older rotated log stands in the way on purpose: QFile::rename does not overwrite an
    // existing file, so rotation has to deal with it.
    QFile old(log + ".1");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("older");
  }
  write_log(QByteArray(5'000'001, 'b') + "context lost");
  gfx::rotate_webengine_log();
  EXPECT_FALSE(QFileInfo::exists(log));
  // The extra 12 bytes are "context lost". The size shows that the new log took the place of the
  // "older" file.
  EXPECT_EQ(QFileInfo(log + ".1").size(), 5'000'001 + 12);
  // Only the current log is searched, so failures moved aside by rotation no longer weigh on the
  // choice for "auto".
  EXPECT_FALSE(gfx::recent_webengine_failure_signals()["has_log"].get<bool>());
}

TEST_F(GraphicsSettings, ViewportModeAndProbeResult) {
  EXPECT_EQ(gfx::set_native_chart_viewport_mode(*store, " OpenGL "), "opengl");
  EXPECT_EQ(gfx::get_native_chart_viewport_mode(*store), "opengl");
  EXPECT_EQ(gfx::effective_native_chart_viewport_mode(*store, false), "opengl");
  // The second argument forces raster whatever is stored, and the stored mode is left alone.
  EXPECT_EQ(gfx::effective_native_chart_viewport_mode(*store, true), "raster");
  EXPECT_EQ(gfx::set_native_chart_viewport_mode(*store, "vulkan"), "raster");
  // Written straight to the store, because the setter would already have turned an unknown mode
  // into "raster".
  store_state(gfx::KEY_VIEWPORT_MODE, "d3d");
  EXPECT_EQ(gfx::get_native_chart_viewport_mode(*store), "raster");

  Json probe = Json::object();
  probe["ok"] = true;
  probe["mode"] = "opengl";
  probe["message"] = "پیام";
  const Json stored = gfx::set_native_chart_viewport_probe_result(*store, probe, clock);
  EXPECT_EQ(stored["timestamp"], gfx::probe_timestamp(clock));
  EXPECT_EQ(gfx::get_native_chart_viewport_probe_result(*store), stored);
  EXPECT_NE(store->get_state(gfx::KEY_VIEWPORT_LAST_PROBE).find("پیام"), std::string::npos);
  probe["timestamp"] = "given";
  // A timestamp supplied by the caller is kept; the clock is used only when there is none.
  EXPECT_EQ(gfx::set_native_chart_viewport_probe_result(*store, probe, clock)["timestamp"], "given");
  const std::string ts = gfx::probe_timestamp(clock);
  // Only the length and some separators are checked, as in "2000-01-01 00:00:00".
  EXPECT_EQ(ts.size(), 19u);
  EXPECT_EQ(ts[4], '-');
  EXPECT_EQ(ts[10], ' ');
  EXPECT_EQ(ts[13], ':');

  // The first text is valid JSON but not an object. Both read as an empty object, so callers can
  // look up members without checking the kind first.
  for (const char* bad : {"[]", "{oops"}) {
    store_state(gfx::KEY_VIEWPORT_LAST_PROBE, bad);
    EXPECT_EQ(gfx::get_native_chart_viewport_probe_result(*store), Json::object()) << bad;
  }
  // A blank reason is replaced by the default one, while a given reason is kept.
  EXPECT_EQ(gfx::note_native_chart_boot_fallback(*store, "  ", clock)["reason"], "boot_guard_fallback");
  EXPECT_EQ(gfx::note_native_chart_boot_fallback(*store, "probe_crash", clock)["reason"], "probe_crash");
}

}  // namespace graphics_settings_test
}  // namespace vantrel
