// The time left against the real one: converts PDFs of the given page counts
// (40 lines a page, one MP3 each) with the first-run options and the first
// voice of the list, samples the bar and the title's estimate every second,
// and when the batch has ended prints each sample beside the real time left
// and the machine's load (other programs slow the conversion down), then the
// largest error from 20 % of the bar on.
//
//   build-release/bin/bench_time_left [PAGES...] [--scan PAGES] [--all] [--voice ID]
//
// PAGES: one PDF of that many text pages each (default: 5 136). --scan adds
// a PDF of that many scanned pages (read with OCR); --all makes one
// Joined.mp3 of them all; --voice speaks with that voice (gmw/en-US) instead.
#include "core/Settings.h"
#include "pipeline/BatchResult.h"
#include "pipeline/ConversionJob.h"
#include "speech/VoiceCatalogue.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace lectorix;

namespace {

QList<QStringList> bookPages(int pages, int firstPage) {
    QList<QStringList> text;
    for (int p = 0; p < pages; ++p) {
        QStringList lines;
        for (int l = 0; l < 40; ++l)
            lines << QStringLiteral("Page %1, line %2: the river ran quiet past the old mill.")
                         .arg(firstPage + p + 1)
                         .arg(l + 1);
        text << lines;
    }
    return text;
}

struct Sample {
    double seconds;
    double percent;
    std::optional<double> left;
    QString title;
    QString load;  // the 1-minute load average
};

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("-");
    return QString::fromLatin1(file.readAll()).section(u' ', 0, 0);
}

}  // namespace

int main(int argc, char* argv[]) {
    QTemporaryDir sandbox;
    qputenv("LECTORIX_TEST_SANDBOX", sandbox.path().toUtf8());
    qputenv("TEMP", sandbox.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", sandbox.path().toUtf8());
    QCoreApplication app(argc, argv);

    QList<int> pages;
    int scanned = 0;
    bool all = false;
    QString voice;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--scan") && i + 1 < args.size())
            scanned = args[++i].toInt();
        else if (args[i] == QStringLiteral("--all"))
            all = true;
        else if (args[i] == QStringLiteral("--voice") && i + 1 < args.size())
            voice = args[++i];
        else if (args[i].toInt() > 0)
            pages << args[i].toInt();
    }
    if (pages.isEmpty() && scanned == 0) pages = {5, 136};

    const auto engine = CreateVoiceCatalogue();
    const QList<VoiceInfo> voices = engine->voices();
    int voiceIndex = 0;
    for (int i = 0; i < voices.size(); ++i)
        if (voices[i].id == voice) voiceIndex = i;
    SettingsStore settings;
    BatchRequest request = StoredRequest(settings);
    request.voice.voiceIndex = voiceIndex;
    request.target.folder = sandbox.path();
    request.eachPdf = !all;
    request.allPdfs = all;
    int first = 0;
    for (int count : std::as_const(pages)) {
        const QString pdf = sandbox.path() + QStringLiteral("/book%1.pdf").arg(count);
        test::MakePdf(pdf, bookPages(count, first));
        first += count;
        request.sources << pdf;
    }
    if (scanned > 0) {
        const QString pdf = sandbox.path() + QStringLiteral("/scan.pdf");
        const QList<QStringList> text = bookPages(scanned, first);
        test::MakeScannedPdf(pdf, text, QList<bool>(scanned, true));
        request.sources << pdf;
    }

    test::FakeDialogs dialogs;
    ConversionJob job(request, *engine, &dialogs);
    double percent = 0;
    QObject::connect(&job, &ConversionJob::progressValue, [&](double v) { percent = v; });
    QList<Sample> samples;
    QElapsedTimer clock;
    QTimer every;
    every.setInterval(1000);
    QObject::connect(&every, &QTimer::timeout, [&] {
        const std::optional<double> left = job.secondsLeft();
        samples.append(
            {clock.elapsed() / 1000.0, percent, left, BatchTitle(percent, left), loadAverage()});
    });
    BatchResult result;
    QObject::connect(&job, &ConversionJob::finished, [&](const BatchResult& r) {
        result = r;
        every.stop();
        app.quit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        every.start();
        job.start();
    });
    app.exec();
    const double total = clock.elapsed() / 1000.0;

    std::printf("voice %s, PDFs:", qPrintable(voices.value(voiceIndex).id));
    for (int count : std::as_const(pages)) std::printf(" %d pages", count);
    if (scanned > 0) std::printf(" %d scanned pages", scanned);
    std::printf("%s; %lld MP3s in %.1f s\n", all ? " (all into one)" : "",
                static_cast<long long>(result.made.size()), total);
    std::printf("%8s %6s %10s %10s %7s %5s  %s\n", "seconds", "bar %", "estimate s", "real s",
                "error", "load", "title");
    double worst = 0;
    for (const Sample& s : std::as_const(samples)) {
        const double real = total - s.seconds;
        QString error = QStringLiteral("-");
        if (s.left) {
            const double e = (*s.left - real) / real;
            error = QStringLiteral("%1 %").arg(std::lround(e * 100));
            if (s.percent >= 20) worst = std::max(worst, std::abs(e));
        }
        std::printf("%8.1f %6.1f %10s %10.1f %7s %5s  %s\n", s.seconds, s.percent,
                    s.left ? qPrintable(QString::number(*s.left, 'f', 1)) : "-", real,
                    qPrintable(error), qPrintable(s.load), qPrintable(s.title));
    }
    std::printf("largest error of the estimate from 20 %% of the bar on: %.0f %%\n", worst * 100);
    return result.made.isEmpty() ? 1 : 0;
}
