// The main function of a benchmark program that needs a QApplication: the
// offscreen platform unless another is asked for, then every benchmark.
#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// The platform variable is set only when it is empty or unset, so a QT_QPA_PLATFORM from the
// environment still wins. It must be set before QApplication is built, because the platform is
// chosen then; the offscreen platform runs without a display. QApplication comes first so that it
// removes the arguments it recognises before benchmark::Initialize parses the rest. The program
// returns 0 whatever the benchmarks do.
#define VT_QT_BENCHMARK_MAIN()                                                                                     \
    int main(int argc, char** argv)                                                                                \
    {                                                                                                              \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                               \
        QApplication app(argc, argv);                                                                              \
        benchmark::Initialize(&argc, argv);                                                                        \
        benchmark::RunSpecifiedBenchmarks();                                                                       \
        benchmark::Shutdown();                                                                                     \
        return 0;                                                                                                  \
    }
