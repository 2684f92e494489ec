#include "pipeline/BatchDriver.h"

#include "core/AppInfo.h"
#include "core/BusyPointer.h"
#include "core/Settings.h"
#include "core/FileRows.h"
#include "pipeline/BatchHost.h"
#include "pipeline/ChunkPool.h"
#include "core/Dialogs.h"
#include "core/ErrorReport.h"
#include "pipeline/Extraction.h"
#include "pipeline/OutputFile.h"
#include "pipeline/OutputNaming.h"
#include "core/PathUtils.h"
#include "core/ProcessRunner.h"
#include "core/ProgressBar.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/Mp3Encoder.h"
#include "speech/SaveToWav.h"
#include "speech/Segmenter.h"
#include "speech/VoiceCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <memory>
#include <optional>

#include <unistd.h>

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

// What a batch works on, taken from the host when it starts: clearing the
// list or changing an option in the middle of a batch changes nothing of it.
struct BatchPlan {
    QStringList sources;
    bool eachPdf = true;
    bool allPdfs = false;
    SaveTarget target;
    bool askPassword = false;
    VoiceSettings voice;
    QString voiceId;
    PauseCounts pauses;
};

// Paths compared as the file system sees them, so "a/../b.pdf" and a link to
// it count as one file.
QString sameFileKey(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isSymLink())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

// The folders in which the running batch keeps working files, for
// AbortBatchNow.
QStringList& activeFolders() {
    static QStringList folders;
    return folders;
}

bool isWorkingFile(const QString& name) {
    return name.startsWith(QStringLiteral("output")) || name == workfile::kJoinScript;
}

// Removes what a batch leaves of a document in one of its folders: the PDF
// copy, its text, chunk texts, WAVs and chunk MP3s. The tool copies stay.
void clearWorkingFiles(const QString& folder) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries)
        if (isWorkingFile(e.fileName()))
            ::unlink(QFile::encodeName(e.absoluteFilePath()).constData());
}

class Batch {
public:
    Batch(BatchHost& host, BatchPlan plan)
        : m_host(host),
          m_plan(std::move(plan)),
          m_count(int(m_plan.sources.size())),
          m_steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")),
          m_ticker(host.progressBar()),
          m_pool(ParallelJobs(), poolHooks()) {}
    ~Batch() {
        for (const auto& slot : m_slots)
            clearWorkingFiles(slot->folder);
    }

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
        std::unique_ptr<PendingOutput> output;
        int chunks = 0;
        int pending = 0;
        bool ok = true;
        QString reason;  // why it failed, the first reason found
        bool active = false;
        int file = 0;
        Text text = Text::B;
    };

    ChunkPool::Hooks poolHooks() {
        ChunkPool::Hooks hooks;
        hooks.speakCommand = [this](const ChunkWork& work) {
            return SpeakCommandFor(work.text, work.wav, m_plan.voiceId, m_plan.voice);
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
        m_ticker.restart(m_count);
    }
    void showProgress(Text which, int file) {
        ++m_tick;
        show(which == Text::B ? ProgressTextB(file, m_count, m_tick) : ProgressTextD(m_tick));
    }
    RunOptions barRun() {
        RunOptions run;
        run.bar = &bar();
        run.prefix = bar().text();
        run.startValue = int(bar().value());
        run.count = m_count;
        return run;
    }
    void startFile(int i, const QString& source) {
        bar().setValue(double(i) / m_count * 100.0);
        show(ProgressTextA(source));
        yield();
        m_host.pointer().setBusy(true);
    }
    ExtractRequest extractRequest(const QString& source, ExtractMode mode, const QString& folder) {
        ExtractRequest request;
        request.source = source;
        request.mode = mode;
        request.askPassword = m_plan.askPassword;
        request.dialogs = &m_host.dialogs();
        request.bar = &bar();
        request.listCount = m_count;
        request.workFolder = folder;
        return request;
    }
    void fail(int row, const QString& reason) {
        m_failed.insert(row, {m_plan.sources.value(row - 1), reason});
    }
    bool stopping() {
        if (StopRequested())
            m_stopped = true;
        return m_stopped;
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

    // The MP3 each row writes, numbered where two rows would write one file;
    // a row whose MP3 would replace one of the batch's own PDFs gets a reason.
    void planOutputs();
    // Hands a cut text's chunks to the pool; with no chunks, the conversion
    // fails with `cutFailure`.
    void startChunks(Conversion& c, const QString& cutFailure = {});
    // Joins and records every conversion whose chunks are all done.
    void finishReady();
    void finishOne(Conversion& c);
    void record(const Conversion& c, bool made);
    // A free slot, once no running conversion writes the same MP3.
    Conversion* freeSlot(const QString& outputMp3);

    BatchHost& m_host;
    BatchPlan m_plan;
    int m_count;
    StepRunner m_steps;
    BarTicker m_ticker;
    ChunkPool m_pool;
    QList<std::shared_ptr<Conversion>> m_slots;
    QList<std::pair<QString, QString>> m_pendingErrors;  // procedure, description
    QMap<int, QString> m_outputs;     // each row's MP3, by list row
    QMap<int, QString> m_refused;     // rows that must not be written, with why
    QMap<int, QString> m_made;        // by list row
    QMap<int, BatchFailure> m_failed;  // by list row
    QList<BatchRename> m_renamed;
    int m_tick = 0;
    Text m_phaseText = Text::B;
    int m_phaseFile = 0;
    bool m_finishing = false;
    bool m_stopped = false;
};

void Batch::planOutputs() {
    QSet<QString> inputs;
    for (const QString& source : std::as_const(m_plan.sources))
        inputs.insert(sameFileKey(source));
    QSet<QString> used;
    for (int i = 1; i <= m_count; ++i) {
        const QString source = m_plan.sources[i - 1];
        const QString wanted = OutputMp3ForSource(source, m_plan.target);
        if (sameFileKey(wanted) == sameFileKey(source)) {
            m_refused.insert(i, QStringLiteral("its MP3 would replace the file itself"));
            continue;
        }
        const QString chosen = NumberedName(wanted, [&](const QString& name) {
            const QString key = sameFileKey(name);
            return used.contains(key) || inputs.contains(key);
        });
        used.insert(sameFileKey(chosen));
        m_outputs.insert(i, chosen);
        if (chosen != wanted)
            m_renamed.append({source, chosen});
    }
}

void Batch::startChunks(Conversion& c, const QString& cutFailure) {
    c.active = true;
    c.ok = c.chunks >= 1;
    c.reason = c.ok ? QString() : cutFailure;
    c.pending = c.chunks;
    m_phaseText = c.text;
    m_phaseFile = c.file;
    if (c.ok) {
        try {
            c.output = std::make_unique<PendingOutput>(c.outputMp3);
        } catch (const AppError& e) {
            c.ok = false;
            c.reason = e.description();
            c.pending = 0;
        }
    }
    for (int j = 1; c.ok && j <= c.chunks; ++j) {
        ChunkWork work;
        work.text = ChunkFileIn(c.folder, j, QStringLiteral(".txt"));
        work.wav = ChunkFileIn(c.folder, j, QStringLiteral(".wav"));
        work.finalMp3 = c.chunks == 1;
        work.mp3 = work.finalMp3 ? c.output->temporaryPath()
                                 : ChunkFileIn(c.folder, j, QStringLiteral(".mp3"));
        Conversion* target = &c;
        m_pool.add(work, [target](const ChunkOutcome& outcome) {
            --target->pending;
            if (!outcome.ok && target->ok)
                target->reason = outcome.reason;
            target->ok = target->ok && outcome.ok;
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
        if (c.active && c.pending <= 0)
            finishOne(c);
    }
    m_finishing = false;
}

void Batch::finishOne(Conversion& c) {
    c.active = false;
    showProgress(c.text, c.file);
    if (c.text == Text::D)
        yield();
    if (c.chunks != 1) {
        showProgress(c.text, c.file);
        yield();
    }
    // Nothing is joined from a text that lost a chunk: the output would skip words.
    if (c.ok && c.chunks >= 2) {
        ProcessResult joined;
        m_steps.step(50, [&] {
            joined = JoinChunkMp3s(c.chunks, c.output->temporaryPath(), barRun(), c.folder);
        });
        if (!joined.ok()) {
            c.ok = false;
            c.reason = joined.end == ProcessResult::End::Stopped ? kStoppedReason
                                                                  : joined.reason(QStringLiteral("joining the MP3s"));
        }
    } else if (c.chunks >= 2) {
        for (int j = 1; j <= c.chunks; ++j)
            RemoveFile(ChunkFileIn(c.folder, j, QStringLiteral(".mp3")));
    }
    if (c.ok && c.output) {
        const QString why = c.output->commit();
        if (!why.isEmpty()) {
            c.ok = false;
            c.reason = why;
        }
    }
    if (c.output)
        c.output->discard();
    c.output.reset();
    record(c, c.ok);
}

void Batch::record(const Conversion& c, bool made) {
    for (auto it = c.sources.cbegin(); it != c.sources.cend(); ++it) {
        if (made)
            m_made.insert(it.key(), c.outputMp3);
        else
            m_failed.insert(it.key(), {it.value(), c.reason.isEmpty() ? QStringLiteral("no MP3 could be made")
                                                                      : c.reason});
    }
}

Batch::Conversion* Batch::freeSlot(const QString& outputMp3) {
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
            activeFolders() << c->folder;
            clearWorkingFiles(c->folder);
            m_slots << c;
            return c.get();
        }
        return nullptr;
    };
    Conversion* found = nullptr;
    waitUntil([&] { return stopping() || (found = free()) != nullptr; });
    return found;
}

BatchResult Batch::result() const {
    BatchResult r;
    r.ran = true;
    r.stopped = m_stopped;
    // A row listed as made keeps one entry per output, in list order.
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        if (!r.made.contains(it.value()))
            r.made << it.value();
    for (const BatchFailure& f : m_failed) {
        r.failed << f.source;
        r.failures << f;
    }
    for (const BatchRename& rename : m_renamed)
        if (r.made.contains(rename.mp3))
            r.renamed << rename;
    return r;
}

void Batch::eachPdfMode() {
    planOutputs();
    for (int i = 1; i <= m_count; ++i) {
        const QString source = m_plan.sources[i - 1];
        if (stopping()) {
            fail(i, kStoppedReason);
            continue;
        }
        if (m_refused.contains(i)) {
            fail(i, m_refused.value(i));
            continue;
        }
        const QString outputMp3 = m_outputs.value(i);
        Conversion* c = nullptr;
        m_steps.step(20, [&] {
            // A file begins once there is room for it, so the bar goes through
            // the files in list order, and one job at a time shows what a
            // one-at-a-time run shows.
            c = freeSlot(outputMp3);
            if (!c)
                return;
            startFile(i, source);
            m_host.repaint();
            m_tick = 0;
            show(ProgressTextA(source));
            yield();
            showProgress(Text::B, i);
            yield();
        });
        if (!c) {
            fail(i, stopping() ? kStoppedReason : QStringLiteral("no room to work on it"));
            continue;
        }
        ExtractOutcome extracted;
        m_steps.step(22, [&] {
            extracted = ExtractPdfText(extractRequest(source, ExtractMode::EachPdf, c->folder));
        });
        if (stopping()) {
            fail(i, kStoppedReason);
            continue;
        }
        if (!extracted.ok) {
            fail(i, extracted.reason);
            continue;
        }
        bool cut = false;
        QString cutFailure;
        m_steps.step(23, [&] {
            c->outputMp3 = outputMp3;
            c->sources = {{i, source}};
            c->file = i;
            c->text = Text::B;
            ++m_tick;
            show(ProgressTextC(i, m_count, m_tick));
            yield();
            c->chunks = CutTextFileFSO(ExtractedTextPath(ExtractMode::EachPdf, c->folder),
                                       m_plan.pauses, m_plan.voice.rate, &m_host.dialogs(), &cutFailure);
            cut = true;
        });
        if (!cut)
            c->chunks = 0;
        startChunks(*c, cutFailure);
    }
    waitUntil([&] { return m_pool.pending() == 0; });
}

void Batch::allPdfsMode() {
    QFile combined;
    const QString folder = JobFolder(0);
    activeFolders() << folder;
    clearWorkingFiles(folder);
    const QString combinedPath = ExtractedTextPath(ExtractMode::EachPdf, folder);
    m_steps.step(30, [&] {
        combined.setFileName(combinedPath);
        CreateWorkingFile(combined, combinedPath, QIODevice::Unbuffered);
    });
    QMap<int, QString> contributors;
    for (int i = 1; i <= m_count; ++i) {
        const QString source = m_plan.sources[i - 1];
        if (stopping()) {
            fail(i, kStoppedReason);
            continue;
        }
        m_steps.step(31, [&] {
            startFile(i, source);
            m_tick = 0;
            showProgress(Text::B, i);
        });
        ExtractOutcome extracted;
        m_steps.step(32, [&] {
            extracted = ExtractPdfText(extractRequest(source, ExtractMode::AllPdfs, folder));
            if (extracted.ok && combined.isOpen())
                extracted = AppendExtractedText(combined, folder);
        });
        if (stopping())
            fail(i, kStoppedReason);
        else if (extracted.ok)
            contributors.insert(i, source);
        else
            fail(i, extracted.reason);
    }
    if (combined.isOpen() && (!combined.flush() || combined.error() != QFileDevice::NoError)) {
        const QString why = combined.errorString();
        for (auto it = contributors.cbegin(); it != contributors.cend(); ++it)
            fail(it.key(), QStringLiteral("cannot write the combined text: %1").arg(why));
        contributors.clear();
    }
    combined.close();
    if (stopping() || !PathExists(combinedPath))
        return;

    auto c = std::make_shared<Conversion>();
    c->folder = folder;
    c->sources = contributors;
    c->text = Text::D;
    m_slots << c;
    QString cutFailure;
    m_steps.step(33, [&] {
        // Joined.mp3 never replaces one of the PDFs it is made of.
        QSet<QString> inputs;
        for (const QString& source : std::as_const(m_plan.sources))
            inputs.insert(sameFileKey(source));
        const QString wanted = JoinedMp3Path(m_plan.sources.last(), m_plan.target);
        c->outputMp3 = NumberedName(wanted, [&](const QString& name) { return inputs.contains(sameFileKey(name)); });
        showProgress(Text::D, 0);
        yield();
        c->chunks = CutTextFileFSO(combinedPath, m_plan.pauses, m_plan.voice.rate, &m_host.dialogs(),
                                   &cutFailure);
    });
    if (contributors.isEmpty())
        c->chunks = 0;
    startChunks(*c, cutFailure);
    waitUntil([&] { return m_pool.pending() == 0; });
}

}  // namespace

PauseCounts BatchHost::pauseCounts() {
    const SettingsStore& s = settings();
    // Held to the sliders' range: a stored 20000000 would build a chunk of millions of commas.
    return {s.readBounded(keys::kPeriod), s.readBounded(keys::kComma), s.readBounded(keys::kSpace),
            s.readBounded(keys::kNumber)};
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

QString DoneMessage(const BatchResult& result) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = kDoneMessage;
    if (!result.failures.isEmpty()) {
        text += crlf + crlf + kNoMp3Heading;
        for (const BatchFailure& f : result.failures)
            text += crlf + f.source + QStringLiteral(": ") + f.reason;
    }
    if (!result.renamed.isEmpty()) {
        text += crlf + crlf + kRenamedHeading;
        for (const BatchRename& r : result.renamed)
            text += crlf + r.source + QStringLiteral(" -> ") + r.mp3;
    }
    return text;
}

void AbortBatchNow() {
    KillAllChildren();
    RemovePendingOutputs();
    for (const QString& folder : std::as_const(activeFolders()))
        clearWorkingFiles(folder);
    RemoveToolCopy(Tool::Lame);
}

namespace {

// Why a batch cannot start at all, said once rather than for every chunk.
QString speechSetupProblem(VoiceCatalogue& engine) {
    const QString helper = HelperProgram(kSpeakHelperName);
    if (!QFileInfo(helper).isExecutable())
        return QStringLiteral("The speech helper %1 is missing or cannot be run. Please reinstall Lectorix.")
            .arg(helper);
    QList<VoiceInfo> voices;
    try {
        voices = engine.voices();
    } catch (const AppError& e) {
        return e.description() + QStringLiteral(" Please install the Debian package espeak-ng-data.");
    }
    if (voices.isEmpty())
        return QStringLiteral("The speech engine has no voices. Please install the Debian package espeak-ng-data.");
    return {};
}

BatchResult refuse(BatchHost& host, const QString& why, bool asErrorReport, int line = 4) {
    BatchResult result;
    result.refusal = why;
    if (asErrorReport)
        ErrorReport(host.dialogs(), why, QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"), line);
    else
        host.dialogs().message(why);
    if (host.pointer().isBusy())
        host.pointer().setBusy(false);
    host.setSaveInProgress(false);
    return result;
}

}  // namespace

BatchResult StartConverting(BatchHost& host, VoiceCatalogue& engine) {
    BatchResult result;
    if (host.saveInProgress())
        return result;
    host.setSaveInProgress(true);

    BatchPlan plan;
    for (int i = 1; i <= host.rows().count(); ++i)
        plan.sources << host.rows().text(i);
    plan.eachPdf = host.eachPdfMode();
    plan.allPdfs = host.allPdfsMode();
    plan.target = {host.saveToFolder(), host.saveBesideSource(), host.outputFolder()};
    plan.askPassword = host.askPassword();
    plan.voice = host.voiceSettings();
    plan.pauses = host.pauseCounts();

    if (plan.sources.isEmpty())
        return refuse(host, kNoFilesMessage, false);
    if (!plan.target.besideSource && !IsFolder(plan.target.folder))
        return refuse(host, kNoFolderMessage, false);
    // Without both tools nothing could be made: say which package is missing
    // rather than fail on every file.
    QStringList missing;
    for (Tool tool : {Tool::Pdftotext, Tool::Lame})
        if (InstalledToolPath(tool).isEmpty())
            missing << MissingToolMessage(tool);
    if (!missing.isEmpty())
        return refuse(host, missing.join(QStringLiteral("\r\n")), false);
    if (const QString problem = speechSetupProblem(engine); !problem.isEmpty())
        return refuse(host, problem, true);
    try {
        plan.voiceId = VoiceIdForIndex(plan.voice.voiceIndex, engine);
    } catch (const AppError& e) {
        return refuse(host, e.description(), true);
    }

    std::optional<WorkFolderClaim> claim;
    try {
        claim.emplace();
        host.pointer().setBusy(true);
        PrepareTool(Tool::Lame);
    } catch (const AppError& e) {
        claim.reset();
        return refuse(host, e.description(), true);
    }

    result.ran = true;
    StepRunner steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));
    {
        const bool each = plan.eachPdf;
        const bool all = plan.allPdfs;
        Batch batch(host, std::move(plan));
        if (each)
            batch.eachPdfMode();
        else if (all)
            batch.allPdfsMode();
        result = batch.result();
    }
    activeFolders().clear();

    steps.step(6, [&] {
        RemoveToolCopy(Tool::Lame);
        host.pointer().setBusy(false);
        host.progressBar().setValue(0);
        host.progressBar().setText(kIdleProgressText);
        if (!result.stopped)
            host.dialogs().message(DoneMessage(result));
    });
    claim.reset();
    host.setSaveInProgress(false);
    return result;
}

}  // namespace lectorix
