#pragma once
// The main of every benchmark program: a QApplication (offscreen unless the environment
// names a platform), then `setUp`, the benchmarks the command line selects, `tearDown`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <QApplication>

inline int RunBenchmarks(int argc, char** argv, const std::function<void()>& setUp = {},
                         const std::function<void()>& tearDown = {}) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  if (setUp) setUp();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (tearDown) tearDown();
  return 0;
}
