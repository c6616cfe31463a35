#pragma once
// The main of the benchmarks that build widgets: an offscreen platform unless
// one is set, a throwaway HOME so no real data folder is touched, then the
// benchmarks.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

inline int run_widget_benchmarks(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
