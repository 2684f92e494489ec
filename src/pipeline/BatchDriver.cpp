#include "pipeline/BatchDriver.h"

#include "app/Settings.h"
#include "filelist/FileRows.h"
#include "pipeline/BatchHost.h"
#include "pipeline/ChunkPool.h"
#include "pipeline/Dialogs.h"
#include "pipeline/ErrorReport.h"
#include "pipeline/Extraction.h"
#include "pipeline/OutputNaming.h"
#include "pipeline/PathUtils.h"
#include "pipeline/ProcessRunner.h"
#include "pipeline/ProgressBar.h"
#include "pipeline/Tools.h"
#include "pipeline/WorkFolder.h"
#include "speech/Encoding.h"
#include "speech/SaveToWav.h"
#include "speech/Segmenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <memory>
#include <optional>

namespace lectorix {

namespace {

void yield() { QCoreApplication::processEvents(); }

const QString kPleaseWait = QStringLiteral(".. please wait patiently.. Please do not click on anything..");

// The bar while chunks work in the background: after 50 quiet polls it counts
// them and creeps forward, as it does while a single tool runs.
class BarTicker {
public:
    explicit BarTicker(ProgressBar& bar) : m_bar(bar) {}
    void restart(int count) {
        m_k = 0;
        m_prefix = m_bar.text();
        m_start = int(m_bar.value());
        m_count = count;
    }
    void poll() {
        if (++m_k < 50)
            return;
        m_bar.setText(WaitingText(m_prefix, m_k));
        if (const auto v = CreepValue(m_k, m_count, m_start))
            m_bar.setValue(*v);
    }

private:
    ProgressBar& m_bar;
    int m_k = 0;
    QString m_prefix;
    int m_start = 0;
    int m_count = 0;
};

class Batch {
public:
    Batch(BatchHost& host, SpeechEngine& engine)
        : m_host(host),
          m_engine(engine),
          m_steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")),
          m_ticker(host.progressBar()),
          m_pool(ParallelJobs(), poolHooks()) {}

    void eachPdfMode();
    void allPdfsMode();
    BatchResult result() const;

private:
    enum class Text { B, D };

    // One text being spoken: the chunks of one PDF, or of all PDFs together.
    struct Conversion {
        int slot = 0;
        QString folder;
        QMap<int, QString> sources;  // the PDFs it stands for, by list row
        QString outputMp3;
        int chunks = 0;
        int pending = 0;
        bool ok = true;
        bool active = false;
        int file = 0;
        Text text = Text::B;
    };

    ChunkPool::Hooks poolHooks() {
        ChunkPool::Hooks hooks;
        hooks.speakCommand = [this](const ChunkWork& work) {
            return SaveToWAVCommand(work.text, work.wav, m_host.voiceSettings(), m_engine);
        };
        hooks.onPhase = [this] { showProgress(m_phaseText, m_phaseFile); };
        hooks.onError = [this](const QString& procedure, const QString& description) {
            m_pendingErrors.append({procedure, description});
        };
        return hooks;
    }

    ProgressBar& bar() { return m_host.progressBar(); }
    void show(const QString& text) {
        bar().setText(text);
        m_ticker.restart(m_host.rows().count());
    }
    void showProgress(Text which, int file) {
        ++m_tick;
        show(which == Text::B ? ProgressTextB(file, m_host.rows().count(), m_tick)
                              : ProgressTextD(m_tick));
    }
    RunOptions barRun() {
        RunOptions run;
        run.bar = &bar();
        run.prefix = bar().text();
        run.startValue = int(bar().value());
        run.count = m_host.rows().count();
        return run;
    }
    SaveTarget saveTarget() const {
        return {m_host.saveToFolder(), m_host.saveBesideSource(), m_host.outputFolder()};
    }
    void startFile(int i, const QString& source) {
        const int count = m_host.rows().count();
        if (count <= 0)
            throw AppError(QStringLiteral("Division by zero"));
        bar().setValue(double(i) / count * 100.0);
        show(ProgressTextA(source));
        yield();
        m_host.pointer().setBusy(true);
    }
    ExtractRequest extractRequest(const QString& source, ExtractMode mode, const QString& folder) {
        ExtractRequest request;
        request.source = source;
        request.mode = mode;
        request.askPassword = m_host.askPassword();
        request.dialogs = &m_host.dialogs();
        request.bar = &bar();
        request.listCount = m_host.rows().count();
        request.workFolder = folder;
        return request;
    }

    // Shows what the chunks had to report, in the order it happened.
    void reportPending() {
        for (int v = m_pool.takeVoiceFailures(); v > 0; --v)
            m_host.dialogs().message(VoiceUnavailableMessage());
        const auto errors = std::exchange(m_pendingErrors, {});
        for (const auto& [procedure, description] : errors)
            ErrorReport(m_host.dialogs(), description, QStringLiteral("Speak"), procedure, 1);
    }
    void poll() {
        m_ticker.poll();
        reportPending();
        finishReady();
    }
    void waitUntil(const std::function<bool()>& until) {
        m_pool.waitUntil(until, [this] { poll(); });
        reportPending();
        finishReady();
    }

    // Hands a cut text's chunks to the pool.
    void startChunks(Conversion& c);
    // Joins and records every conversion whose chunks are all done.
    void finishReady();
    void record(const Conversion& c, bool made);
    // A free slot, once no running conversion writes the same MP3.
    Conversion& freeSlot(const QString& outputMp3);

    BatchHost& m_host;
    SpeechEngine& m_engine;
    StepRunner m_steps;
    BarTicker m_ticker;
    ChunkPool m_pool;
    QList<std::shared_ptr<Conversion>> m_slots;
    QList<std::pair<QString, QString>> m_pendingErrors;  // procedure, description
    QMap<int, QString> m_made;    // by list row
    QMap<int, QString> m_failed;  // by list row
    int m_tick = 0;
    Text m_phaseText = Text::B;
    int m_phaseFile = 0;
    bool m_finishing = false;
};

void Batch::startChunks(Conversion& c) {
    c.active = true;
    c.ok = c.chunks >= 1;
    c.pending = c.chunks;
    m_phaseText = c.text;
    m_phaseFile = c.file;
    for (int j = 1; j <= c.chunks; ++j) {
        ChunkWork work;
        work.text = ChunkFileIn(c.folder, j, QStringLiteral(".txt"));
        work.wav = ChunkFileIn(c.folder, j, QStringLiteral(".wav"));
        work.finalMp3 = c.chunks == 1;
        work.mp3 = work.finalMp3 ? c.outputMp3 : ChunkFileIn(c.folder, j, QStringLiteral(".mp3"));
        Conversion* target = &c;
        m_pool.add(work, [target](bool ok) {
            --target->pending;
            target->ok = target->ok && ok;
        });
    }
    finishReady();
}

void Batch::finishReady() {
    if (m_finishing)
        return;
    m_finishing = true;
    for (const auto& slot : m_slots) {
        Conversion& c = *slot;
        if (!c.active || c.pending > 0)
            continue;
        bool made = c.ok;
        showProgress(c.text, c.file);
        if (c.text == Text::D)
            yield();
        if (c.chunks != 1) {
            showProgress(c.text, c.file);
            yield();
        }
        if (c.chunks >= 2) {
            int code = -1;
            m_steps.step(50, [&] { code = JoinChunkMp3s(c.chunks, c.outputMp3, barRun(), c.folder); });
            made = made && code == 0;
        }
        record(c, made);
        c.active = false;
    }
    m_finishing = false;
}

void Batch::record(const Conversion& c, bool made) {
    for (auto it = c.sources.cbegin(); it != c.sources.cend(); ++it) {
        if (made)
            m_made.insert(it.key(), c.outputMp3);
        else
            m_failed.insert(it.key(), it.value());
    }
}

Batch::Conversion& Batch::freeSlot(const QString& outputMp3) {
    auto clash = [&] {
        for (const auto& s : m_slots)
            if (s->active && s->outputMp3 == outputMp3)
                return true;
        return false;
    };
    auto free = [&]() -> Conversion* {
        if (clash())
            return nullptr;
        for (const auto& s : m_slots)
            if (!s->active)
                return s.get();
        if (m_slots.size() < ParallelJobs()) {
            auto c = std::make_shared<Conversion>();
            c->slot = int(m_slots.size());
            c->folder = JobFolder(c->slot);
            m_slots << c;
            return c.get();
        }
        return nullptr;
    };
    Conversion* found = nullptr;
    waitUntil([&] { return (found = free()) != nullptr; });
    return *found;
}

BatchResult Batch::result() const {
    BatchResult r;
    r.ran = true;
    // A row listed as made keeps one entry per output, in list order.
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        if (!r.made.contains(it.value()))
            r.made << it.value();
    r.failed = m_failed.values();
    return r;
}

void Batch::eachPdfMode() {
    const int count = m_host.rows().count();
    for (int i = 1; i <= count; ++i) {
        QString source;
        Conversion* c = nullptr;
        m_steps.step(20, [&] {
            source = m_host.rows().text(i);
            // A file begins once there is room for it, so the bar goes through
            // the files in list order, and one job at a time shows what a
            // one-at-a-time run shows.
            c = &freeSlot(OutputMp3ForSource(source, saveTarget()));
            startFile(i, source);
            m_host.repaint();
            m_tick = 0;
            show(ProgressTextA(source));
            yield();
            showProgress(Text::B, i);
            yield();
        });
        if (!c) {
            m_failed.insert(i, source);
            continue;
        }
        bool haveText = false;
        m_steps.step(22, [&] {
            haveText = ExtractPdfText(extractRequest(source, ExtractMode::EachPdf, c->folder)).ok;
        });
        if (!haveText) {
            m_failed.insert(i, source);
            continue;
        }
        m_steps.step(23, [&] {
            c->outputMp3 = OutputMp3ForSource(source, saveTarget());
            c->sources = {{i, source}};
            c->file = i;
            c->text = Text::B;
            ++m_tick;
            show(ProgressTextC(i, m_host.rows().count(), m_tick));
            yield();
            c->chunks = CutTextFileFSO(ExtractedTextPath(ExtractMode::EachPdf, c->folder),
                                       m_host.pauseCounts(), m_host.voiceSettings().rate,
                                       &m_host.dialogs());
        });
        startChunks(*c);
    }
    waitUntil([&] { return m_pool.pending() == 0; });
}

void Batch::allPdfsMode() {
    QFile combined;
    const QString folder = JobFolder(0);
    const QString combinedPath = ExtractedTextPath(ExtractMode::EachPdf, folder);
    m_steps.step(30, [&] {
        combined.setFileName(combinedPath);
        if (!combined.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(combined.fileName(),
                                                                     combined.errorString()));
    });
    const int count = m_host.rows().count();
    QString lastSource;
    QMap<int, QString> contributors;
    for (int i = 1; i <= count; ++i) {
        QString source;
        m_steps.step(31, [&] {
            source = m_host.rows().text(i);
            lastSource = source;
            startFile(i, source);
            m_tick = 0;
            showProgress(Text::B, i);
        });
        bool contributed = false;
        m_steps.step(32, [&] {
            ExtractPdfText(extractRequest(source, ExtractMode::AllPdfs, folder));
            if (combined.isOpen())
                contributed = AppendExtractedText(combined, folder).ok;
        });
        if (contributed)
            contributors.insert(i, source);
        else
            m_failed.insert(i, source);
    }
    combined.close();

    Pause(0.01);
    for (int pauses = 1; pauses < 100 && !PathExists(combinedPath); ++pauses)
        Pause(0.01);
    if (!PathExists(combinedPath))
        return;

    auto c = std::make_shared<Conversion>();
    c->folder = folder;
    c->sources = contributors;
    c->text = Text::D;
    m_slots << c;
    m_steps.step(33, [&] {
        c->outputMp3 = JoinedMp3Path(lastSource, saveTarget());
        showProgress(Text::D, 0);
        yield();
        c->chunks = CutTextFileFSO(combinedPath, m_host.pauseCounts(), m_host.voiceSettings().rate,
                                   &m_host.dialogs());
    });
    if (contributors.isEmpty())
        c->chunks = 0;
    startChunks(*c);
    waitUntil([&] { return m_pool.pending() == 0; });
}

}  // namespace

PauseCounts BatchHost::pauseCounts() {
    const SettingsStore& s = settings();
    return {s.readNumber(keys::kPeriod, defaults::kPause), s.readNumber(keys::kComma, defaults::kPause),
            s.readNumber(keys::kSpace, defaults::kPause), s.readNumber(keys::kNumber, defaults::kPause)};
}

QString ProgressTextA(const QString& source) {
    return QStringLiteral("Processing: ") + GetFileName(source);
}

QString ProgressTextB(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) + kPleaseWait + QString::number(tick);
}

QString ProgressTextC(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) +
           QStringLiteral(".. please wait patiently.. conversion is slow.. please do not click on anything.. ") +
           QString::number(tick);
}

QString ProgressTextD(int tick) {
    return QStringLiteral("Processing files.") + kPleaseWait + QString::number(tick);
}

QString DoneMessage(const QStringList& failed) {
    if (failed.isEmpty())
        return kDoneMessage;
    return kDoneMessage + QStringLiteral("\r\n\r\n") + kNoMp3Heading + QStringLiteral("\r\n") +
           failed.join(QStringLiteral("\r\n"));
}

BatchResult StartConverting(BatchHost& host, SpeechEngine& engine) {
    BatchResult result;
    if (host.saveInProgress())
        return result;
    host.setSaveInProgress(true);

    if (host.rows().count() <= 0) {
        host.dialogs().message(kNoFilesMessage);
        host.setSaveInProgress(false);
        return result;
    }
    if (!host.saveBesideSource() && !IsFolder(host.outputFolder())) {
        host.dialogs().message(kNoFolderMessage);
        host.setSaveInProgress(false);
        return result;
    }
    // Without both tools nothing could be made: say which package is missing
    // rather than fail on every file.
    QStringList missing;
    for (Tool tool : {Tool::Pdftotext, Tool::Lame})
        if (InstalledToolPath(tool).isEmpty())
            missing << MissingToolMessage(tool);
    if (!missing.isEmpty()) {
        host.dialogs().message(missing.join(QStringLiteral("\r\n")));
        host.setSaveInProgress(false);
        return result;
    }

    result.ran = true;
    StepRunner steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));
    std::optional<WorkFolderClaim> claim;
    steps.step(4, [&] { claim.emplace(); });
    steps.step(4, [&] {
        host.pointer().setBusy(true);
        WriteToolIfMissing(Tool::Lame);
    });

    {
        Batch batch(host, engine);
        if (host.eachPdfMode())
            batch.eachPdfMode();
        else if (host.allPdfsMode())
            batch.allPdfsMode();
        result = batch.result();
    }

    steps.step(6, [&] {
        RemoveFile(WorkToolPath(Tool::Lame));
        host.pointer().setBusy(false);
        host.progressBar().setValue(0);
        host.progressBar().setText(kIdleProgressText);
        host.dialogs().message(DoneMessage(result.failed));
    });
    claim.reset();
    host.setSaveInProgress(false);
    return result;
}

}  // namespace lectorix
