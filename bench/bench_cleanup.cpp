// Page clean-up throughput: MB of extracted text cleaned per second, and the
// peak resident memory of the process, which stays flat however long the
// book (compare the two sizes). BENCH_TEXT=file cleans that text as well, for
// instance the text pdftotext gives for bench/convert_bench.sh's long PDF.
#include "pipeline/PageCleanup.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

// A book as pdftotext writes it: a running header, 44 lines of prose with a
// ligature and a broken word now and then, a page number, a form feed. Written
// a page at a time so that the book is never held here either.
qint64 writeBook(const QString& path, qint64 bytes) {
    static const char* const kWords[] = {"the",
                                         "river",
                                         "ran",
                                         "quiet",
                                         "and",
                                         "deep",
                                         "past",
                                         "old",
                                         "mill",
                                         "where",
                                         "miller",
                                         "kept",
                                         "his",
                                         "books",
                                         "of",
                                         "grain",
                                         "\xef\xac\x81nal",
                                         "letters",
                                         "from",
                                         "town"};
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    qint64 written = 0;
    for (int page = 1; written < bytes; ++page) {
        QByteArray text =
            "A Long Book \xc2\xb7 Chapter " + QByteArray::number(page / 20 + 1) + "\n\n";
        for (int line = 0; line < 44; ++line) {
            for (int w = 0; w < 11; ++w)
                text += QByteArray(kWords[(page * 7 + line * 11 + w * 3) % 20]) + ' ';
            text += line % 9 == 8 ? "mil-\nler " : "\n";
        }
        text += "\n" + QByteArray::number(page) + "\n\f";
        written += f.write(text);
    }
    return written;
}

double peakResidentMb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void cleanUp(benchmark::State& state, const QString& in, qint64 bytes) {
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/cleaned.txt");
    for (auto _ : state) {
        const lectorix::CleanupOutcome outcome = lectorix::CleanUpPages(in, out);
        if (!outcome.ok()) state.SkipWithError(outcome.reason().toStdString().c_str());
        benchmark::DoNotOptimize(outcome.pages);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_rss_MB"] = peakResidentMb();
}

void BM_CleanUpPages(benchmark::State& state) {
    QTemporaryDir dir;
    const QString in = dir.path() + QStringLiteral("/output.txt");
    cleanUp(state, in, writeBook(in, state.range(0) * 1024 * 1024));
}
BENCHMARK(BM_CleanUpPages)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (const QString text = qEnvironmentVariable("BENCH_TEXT"); !text.isEmpty())
        benchmark::RegisterBenchmark("BM_CleanUpGivenText", [text](benchmark::State& state) {
            cleanUp(state, text, QFile(text).size());
        })->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
