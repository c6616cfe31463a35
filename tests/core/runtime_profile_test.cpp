/*
 * Checks how a performance profile is built from a processor count, a graphics configuration and
 * GPU failure signals, and how it is published and read back. The builder tests pass the processor
 * count in, so their tables give the same result on any machine. The readers take a profile as an
 * argument or, without one, the published profile, which the tests also supply through an
 * environment variable. One test lets the tier reader fall back to the real processor count and
 * works out its expectation at run time.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/graphics_settings.h"
#include "core/runtime_profile.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"

namespace vantrel {
namespace runtime_profile_test {

namespace gfx = graphics_settings;
namespace rp = runtime_profile;

class RuntimeProfile : public test::TempStoreTest {
 protected:
  // Reading a log path that does not exist gives the signals of a run without recorded failures.
  // build passes them in, so a GPU log left on the machine cannot change the outcome.
  static Json quiet_log() {
    return gfx::recent_webengine_failure_signals(QStringLiteral("/nonexistent/webengine.log"));
  }
  static Json build(int cpus, const GraphicsConfig& c = {}) {
    return gfx::build_runtime_perf_profile(c, {cpus, quiet_log()});
  }
  // The settings that earn gpu_assisted_weak_cpu on four processors. Other tests start from here
  // and spoil one setting at a time.
  static GraphicsConfig accelerated() {
    GraphicsConfig c;
    c.render_mode = "angle_d3d11";
    c.webgl_enabled = true;
    c.accel_2d_canvas_enabled = true;
    return c;
  }
};

// The processor count picks the band: 1 and 2 are ultra low, 3 and 4 weak, 5 and 6 balanced, 8 and
// 16 performance. The renderer matters in the weak band, where 4 gives two different names;
// accelerated rendering lifts neither 2 nor 6 out of its band. Zero and negative counts are
// treated as 4.
TEST_F(RuntimeProfile, ProfileByProcessorsAndRenderer) {
  struct Case {
    int cpus;
    GraphicsConfig config;
    const char* name;
    const char* tier;
    int history_workers;
  } cases[] = {
      {1, {}, "ultra_low_cpu", "ultra_low", 1},
      {2, accelerated(), "ultra_low_cpu", "ultra_low", 1},
      {3, {}, "compatibility_cpu", "weak", 2},
      {4, {}, "compatibility_cpu", "weak", 2},
      {4, accelerated(), "gpu_assisted_weak_cpu", "weak", 2},
      {5, {}, "balanced", "standard", 3},
      {6, accelerated(), "balanced", "standard", 3},
      {8, {}, "performance", "standard", 4},
      {16, {}, "performance", "standard", 4},
      {0, {}, "compatibility_cpu", "weak", 2},
      {-3, {}, "compatibility_cpu", "weak", 2},
  };
  for (const auto& c : cases) {
    const Json p = build(c.cpus, c.config);
    EXPECT_EQ(p["name"], c.name) << c.cpus;
    EXPECT_EQ(p["tier"], c.tier) << c.cpus;
    EXPECT_EQ(p["history_workers"], c.history_workers) << c.cpus;
  }
  EXPECT_EQ(build(0)["cpu_count"], 4) << "an unknown count is taken as 4";
}

TEST_F(RuntimeProfile, FourProcessorsWithSoftwareRendering) {
  const Json p = build(4);
  // The order of the keys is compared as well as their presence. The list is not alphabetical, so
  // Json has to keep keys in the order they were inserted.
  std::vector<std::string> keys;
  for (const auto& [k, v] : p.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name",
                                            "tier",
                                            "cpu_count",
                                            "ultra_low_cpu",
                                            "weak_cpu",
                                            "safe_gpu_mode",
                                            "signals",
                                            "update_flush_ms",
                                            "feed_flush_ms",
                                            "crosshair_sync_fps",
                                            "viewstate_save_interval_s",
                                            "overlay_redraw_fps",
                                            "text_measure_cache_size",
                                            "chart_load_candles",
                                            "background_workers",
                                            "chart_init_concurrency",
                                            "history_workers",
                                            "video_quality_cap",
                                            "adaptive_governor",
                                            "adaptive_governor_interval_ms"}));
  const Json expected = Json::parse(R"({"name": "compatibility_cpu", "tier": "weak", "cpu_count": 4,
      "ultra_low_cpu": false, "weak_cpu": true, "safe_gpu_mode": true, "update_flush_ms": 500,
      "feed_flush_ms": 50, "crosshair_sync_fps": 24, "viewstate_save_interval_s": 20.0,
      "overlay_redraw_fps": 36, "text_measure_cache_size": 1024, "chart_load_candles": 400,
      "background_workers": 2, "chart_init_concurrency": 1, "history_workers": 2,
      "video_quality_cap": "low", "adaptive_governor": true, "adaptive_governor_interval_ms": 500})");
  // The loop visits only the keys of expected, which has no signals entry; that one is compared
  // separately below.
  for (const auto& [k, v] : expected.items()) EXPECT_EQ(p[k], v) << k;
  EXPECT_EQ(p["signals"], quiet_log());

  // Published, it reads back through each reader.
  ASSERT_TRUE(rp::publish_runtime_profile(p));
  EXPECT_EQ(rp::load_runtime_profile(), p);
  EXPECT_EQ(rp::runtime_profile_tier(), "weak");
  // The default 9 lies above the maximum 4, so a fallback could not produce 2: the value must come
  // from the published profile, which the null Json selects.
  EXPECT_EQ(rp::runtime_profile_int("history_workers", 9, Json(), 1, 4), 2);
  EXPECT_EQ(rp::runtime_profile_int("chart_load_candles", 0), 400);
  EXPECT_EQ(rp::runtime_profile_int("update_flush_ms", 0), 500);
  // The profile has no such key, so the caller's default comes back.
  EXPECT_EQ(rp::runtime_profile_int("local_meta_live_poll_ms", 120), 120);
}

TEST_F(RuntimeProfile, OtherProfilesTable) {
  // One row for each profile that the previous test does not spell out. The numbers do not move
  // steadily with the processor count: update_flush_ms is 320 on an accelerated four and 500 on
  // six, so a change to one profile says nothing about its neighbours.
  struct Row {
    int cpus;
    bool accel;
    int update_flush_ms, feed_flush_ms, crosshair, overlay, cache, candles, background, init;
    double viewstate;
    const char* video;
  } rows[] = {{2, false, 650, 66, 18, 24, 768, 250, 1, 1, 25.0, "low"},
              {4, true, 320, 50, 24, 40, 1280, 600, 2, 1, 14.0, "low"},
              {6, false, 500, 33, 20, 45, 768, 1000, 3, 2, 10.0, ""},
              {8, false, 300, 25, 30, 60, 1536, 1400, 4, 2, 6.0, ""}};
  for (const auto& r : rows) {
    const Json p = build(r.cpus, r.accel ? accelerated() : GraphicsConfig{});
    // Adds the profile name to failures in this pass of the loop; the checks look the same for
    // each row.
    SCOPED_TRACE(p["name"].get<std::string>());
    EXPECT_EQ(p["update_flush_ms"], r.update_flush_ms);
    EXPECT_EQ(p["feed_flush_ms"], r.feed_flush_ms);
    EXPECT_EQ(p["crosshair_sync_fps"], r.crosshair);
    EXPECT_EQ(p["overlay_redraw_fps"], r.overlay);
    EXPECT_EQ(p["text_measure_cache_size"], r.cache);
    EXPECT_EQ(p["chart_load_candles"], r.candles);
    EXPECT_EQ(p["background_workers"], r.background);
    EXPECT_EQ(p["chart_init_concurrency"], r.init);
    EXPECT_EQ(p["viewstate_save_interval_s"], r.viewstate);
    EXPECT_EQ(p["video_quality_cap"], r.video);
  }
}

TEST_F(RuntimeProfile, SafeGpuModeKeepsWeakMachinesOnTheCpuProfile) {
  GraphicsConfig c = accelerated();
  c.webgl_enabled = false;
  EXPECT_EQ(build(4, c)["name"], "compatibility_cpu");
  // Starting again from the accelerated settings turns WebGL back on, so the render mode is the
  // only difference. angle_d3d9 counts as safe mode, while auto does not.
  c = accelerated();
  c.render_mode = "angle_d3d9";
  EXPECT_EQ(build(4, c)["name"], "compatibility_cpu");
  c.render_mode = "auto";
  EXPECT_EQ(build(4, c)["name"], "gpu_assisted_weak_cpu");

  // A GPU log that shows a broken path counts as well.
  QFile log(gfx::chromium_log_file());
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write("... context lost ...");
  // Closing flushes the buffered text to disk. The builder opens the log on its own and could
  // otherwise find it empty.
  log.close();
  // With nullopt no signals are handed in, so the builder reads the log itself. The settings are
  // accelerated, so the logged failure alone moves the result to compatibility_cpu.
  const Json p = gfx::build_runtime_perf_profile(accelerated(), {4, std::nullopt});
  EXPECT_EQ(p["name"], "compatibility_cpu");
  EXPECT_EQ(p["safe_gpu_mode"], true);
  EXPECT_EQ(p["signals"]["gpu_channel_failure"], true);
  // A safe start on four processors is the same profile.
  EXPECT_EQ(build(4, gfx::safe_fallback_config())["name"], "compatibility_cpu");
}

TEST_F(RuntimeProfile, LoadTrustsNothing) {
  for (const char* bad : {"[1, 2]", "{broken", "", "  ", "42"}) {
    // The variable is put back at the end of each pass, which is why the check after the loop sees
    // it unset.
    test::ScopedEnv env(rp::RUNTIME_PROFILE_ENV, bad);
    EXPECT_EQ(rp::load_runtime_profile(), Json::object()) << bad;
  }
  EXPECT_EQ(rp::load_runtime_profile(), Json::object()) << "unset";
  EXPECT_EQ(rp::load_runtime_profile(Json::parse(R"({"a": 1})")), Json::parse(R"({"a": 1})"));
  // A JSON string that holds the text of an object is parsed a second time, and its non-ASCII
  // letters survive. Arrays and numbers give an empty object.
  EXPECT_EQ(rp::load_runtime_profile(Json(R"({"b": "تست"})"))["b"], "تست");
  EXPECT_EQ(rp::load_runtime_profile(Json::array({1})), Json::object());
  EXPECT_EQ(rp::load_runtime_profile(Json(5)), Json::object());
}

TEST_F(RuntimeProfile, TierReader) {
  // In these rows the weakest hint wins: a tier of standard drops to ultra_low with a cpu_count of
  // 2, and ultra_low_cpu beats weak_cpu. Tier text is trimmed, lower-cased and has its hyphen
  // replaced, so " Ultra-Low " becomes ultra_low. A blank tier leaves the decision to the name,
  // and a count may be text, as "4" shows.
  struct Case {
    const char* profile;
    const char* tier;
  } cases[] = {
      {R"({"name": "compatibility_cpu"})", "weak"},
      {R"({"name": "gpu_assisted_weak_cpu"})", "weak"},
      {R"({"tier": " Ultra-Low "})", "ultra_low"},
      {R"({"tier": "", "name": "ultra_low_cpu"})", "ultra_low"},
      {R"({"tier": "low_end"})", "weak"},
      {R"({"tier": "standard", "cpu_count": 2})", "ultra_low"},
      {R"({"tier": "standard", "weak_cpu": true})", "weak"},
      {R"({"tier": "standard", "ultra_low_cpu": 1, "weak_cpu": true})", "ultra_low"},
      {R"({"name": "balanced", "cpu_count": 3})", "weak"},
      {R"({"name": "balanced", "cpu_count": 12})", "standard"},
      {R"({"name": "performance", "cpu_count": "4"})", "weak"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rp::runtime_profile_tier(Json::parse(c.profile)), c.tier) << c.profile;

  // An empty mapping means the published profile.
  test::ScopedEnv env(rp::RUNTIME_PROFILE_ENV, R"({"name": "ultra_low_cpu"})");
  EXPECT_EQ(rp::runtime_profile_tier(Json::object()), "ultra_low");
}

TEST_F(RuntimeProfile, TierFallsBackToThisMachine) {
  const int cpus = rp::logical_cpu_count();
  // The profile has a name but no tier, flags or count, so the reader asks the machine. The same
  // profile is therefore weak on four processors and standard on eight.
  const std::string expected = cpus == 1 || cpus == 2   ? "ultra_low"
                               : cpus == 3 || cpus == 4 ? "weak"
                                                        : "standard";
  EXPECT_EQ(rp::runtime_profile_tier(Json::parse(R"({"name": "balanced"})")), expected);
}

TEST_F(RuntimeProfile, IntegerReader) {
  // Read with default 2 and limits 1 to 4. Numbers outside the limits are clamped, so 0 gives 1
  // and 9 gives 4. The text "3" is accepted, but "3.5" is not integer text and gives the default,
  // as do null, an array and "x".
  struct Case {
    Json value;
    long long expected;
  } cases[] = {{0, 1},    {9, 4},       {"3", 3},           {"3.5", 2}, {2.9, 2},
               {true, 1}, {nullptr, 2}, {Json::array(), 2}, {"x", 2}};
  for (const auto& c : cases) {
    Json profile = Json::object();
    profile["history_workers"] = c.value;
    EXPECT_EQ(rp::runtime_profile_int("history_workers", 2, profile, 1, 4), c.expected) << c.value.dump();
  }
  const Json p = Json::parse(R"({"x": 7})");
  EXPECT_EQ(rp::runtime_profile_int("missing", 11, p), 11);
  // The minimum is applied first and the maximum second: 7 is raised to 10, then cut to 5. The
  // other order would give 10.
  EXPECT_EQ(rp::runtime_profile_int("x", 0, p, 10, 5), 5) << "the maximum wins over a larger minimum";
  EXPECT_EQ(rp::runtime_profile_int("x", 0, p), 7);
}

}  // namespace runtime_profile_test
}  // namespace vantrel
