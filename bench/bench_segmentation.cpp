// Segmentation throughput: MB of extracted text cut into chunk files per second.
#include "speech/Segmenter.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Repeats one fixed paragraph until the text holds at least `bytes`, so it overshoots by less than
// one paragraph; each paragraph ends in a form feed, which spreads page breaks through the text.
QByteArray sampleText(qsizetype bytes) {
    const QByteArray para =
        "The quick brown fox jumps over the lazy dog. It's 3.5 km to the next town, isn't it?\n"
        "Chapter 12: \"Résumé\" of the findings (see page 42) - all figures are approximate!\n"
        "Wages rose by 4.2% in 2019; prices by 3.1% & rents by more.\f\n";
    QByteArray out;
    // Reserving the extra paragraph covers that overshoot, so the appends never reallocate.
    out.reserve(bytes + para.size());
    while (out.size() < bytes) out += para;
    return out;
}

void BM_CutTextFile(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray text = sampleText(state.range(0) * 1024 * 1024);
    const QString path = dir.path() + QStringLiteral("/output.txt");
    const lectorix::PauseCounts pauses{1, 1, 0, 1};
    for (auto _ : state) {
        // The input is rewritten outside the timed part of every round, so only the cutting is
        // measured.
        state.PauseTiming();
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        state.ResumeTiming();
        benchmark::DoNotOptimize(lectorix::CutTextFileFSO(path, pauses, -3));
    }
    // Counts the real text size, which for Arg(4) is slightly over 4 MiB.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CutTextFile)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
