// Responsiveness: converts a long PDF from the main window (offscreen) and
// reports the longest time the window's event loop went without running.
//
//   build-release/bin/bench_event_gap [pages]
//
// The probe runs every 5 ms, so a gap includes up to 5 ms of its own.
//
// The probe runs every 5 ms, so a gap includes up to 5 ms of its own.
#include "app/ui/Form1.h"
#include "core/Settings.h"
#include "speech/VoiceCatalogue.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir sandbox;
    qputenv("LECTORIX_TEST_SANDBOX", sandbox.path().toUtf8());
    qputenv("TEMP", sandbox.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", sandbox.path().toUtf8());
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 40;

    QList<QStringList> text;
    for (int p = 0; p < pages; ++p) {
        QStringList lines;
        for (int l = 0; l < 40; ++l)
            lines << QStringLiteral("Page %1, line %2: the river ran quiet past the old mill.")
                         .arg(p + 1)
                         .arg(l + 1);
        text << lines;
    }
    const QString pdf = sandbox.path() + QStringLiteral("/book.pdf");
    lectorix::test::MakePdf(pdf, text);

    lectorix::SettingsStore settings;
    settings.write(lectorix::keys::kOutputFolder, sandbox.path());
    settings.write(lectorix::keys::kCombo1, -1);
    lectorix::test::FakeDialogs dialogs;
    const auto engine = lectorix::CreateVoiceCatalogue();
    lectorix::Form1 window(settings, dialogs, *engine, [] { return 0.5; });
    if (!window.Form_Load()) return 1;
    window.show();
    window.rows().append(pdf);

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    qint64 runs = 0;
    QTimer probe;
    // A short interval keeps the probe from taking a core of its own.
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0) longest = std::max(longest, now - last);
        last = now;
        ++runs;
    });
    QObject::connect(&window, &lectorix::Form1::conversionFinished, [&] {
        probe.stop();
        std::printf("pages %d, conversion %.1f s, event loop ran %lld times, longest gap %.1f ms\n",
                    pages, clock.elapsed() / 1000.0, runs, longest / 1e6);
        std::printf("end message: %s\n",
                    qPrintable(dialogs.texts().value(dialogs.texts().size() - 1)));
        app.quit();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        probe.start();
        window.PushButton2_Click();
    });
    return app.exec();
}
