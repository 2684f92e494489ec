/*
 * Runs a batch that turns PDFs into MP3s. Each file's text is extracted and cut into chunks; the
 * ChunkPool speaks each chunk to a WAV and encodes it; then finishOne joins the chunks, tags the
 * result and commits it under its final name. eachPdfMode gives every source its own Conversion
 * slot and working folder, up to ParallelJobs at once. allPdfsMode gathers every text into one
 * file and speaks it as a single Conversion. Every wait goes through waitUntil, whose polls
 * refresh the bar, report queued errors and finish the conversions whose chunks have all ended.
 * Rows are numbered from 1.
 */
#include "pipeline/Batch.h"

#include "pipeline/ChapterTimes.h"
#include "pipeline/PdfOutline.h"

#include "core/AppError.h"
#include "core/BusyPointer.h"
#include "core/Dialogs.h"
#include "core/PathUtils.h"
#include "core/ProgressBar.h"
#include "core/WorkFolder.h"
#include "pipeline/BatchHost.h"
#include "pipeline/Mp3Encoder.h"
#include "pipeline/OutputNaming.h"
#include "speech/SampleSink.h"
#include "speech/SaveToWav.h"
#include "speech/Segmenter.h"
#include "speech/WavHeader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <optional>

#include <unistd.h>

namespace lectorix {

namespace {

// Lets queued UI events, such as repaints of new bar text, run between long steps.
void yield() {
    QCoreApplication::processEvents();
}

// Paths compared as the file system sees them, so "a/../b.pdf" and a link to
// it count as one file.
QString sameFileKey(const QString& path) {
    const QFileInfo info(path);
    // A missing file or a link gets only its folder resolved, with the name appended, so an output
    // that does not exist yet can still be compared. If the folder does not exist either, the
    // absolute path is used as it is.
    if (info.exists() && !info.isSymLink()) return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

// The folders in which the running batch keeps working files, for
// AbortBatchNow.
QStringList& activeFolders() {
    // Shared by every Batch. Folders are added as slots are made, and the destructor empties the
    // list.
    static QStringList folders;
    return folders;
}

bool isWorkingFile(const QString& name) {
    // Anything else in a working folder is left alone.
    return name.startsWith(QStringLiteral("output")) || name == workfile::kJoinScript;
}

// Removes what a batch leaves of a document in one of its folders: the PDF
// copy, its text, chunk texts, WAVs and chunk MP3s. The tool copies stay.
void clearWorkingFiles(const QString& folder) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden |
                                                             QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& e : entries)
        if (isWorkingFile(e.fileName()))
            ::unlink(QFile::encodeName(e.absoluteFilePath()).constData());
}

// Why the speech helper's run left no WAV to encode, "" when it left a whole one.
QString spokenWavProblem(const ProcessResult& run, const QString& wav) {
    // Checked in order: the process outcome, then a missing or empty file, then an incomplete
    // header.
    if (!run.ok()) return run.reason(QStringLiteral("the speech engine"));
    if (!QFileInfo(wav).isFile() || QFileInfo(wav).size() == 0)
        return QStringLiteral("the speech engine wrote no audio");
    if (!WavFileIsWhole(wav))
        return QStringLiteral("the speech engine wrote an incomplete WAV file");
    return {};
}

// A PDF's own title, else its file name without the extension.
QString titleOf(const QString& source, const PdfFacts& facts) {
    // A title of only spaces counts as none.
    return facts.title.trimmed().isEmpty() ? RemoveExtension(GetFileName(source))
                                           : facts.title.trimmed();
}

// The sample of each mark in a chunk's WAV, as the speech helper wrote them.
std::optional<QList<qint64>> readMarks(const QString& path) {
    // A missing file, or any line that is not a non-negative integer, rejects the whole file, and
    // chaptersOf then drops all chapters. Blank lines are skipped.
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    QList<qint64> marks;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        bool ok = false;
        const qint64 m = line.trimmed().toLongLong(&ok);
        if (!ok || m < 0) return std::nullopt;
        marks.append(m);
    }
    return marks;
}

}  // namespace

void ClearRunningBatchFiles() {
    // Can run while a batch is under way: it clears every folder the batch has registered so far.
    for (const QString& folder : std::as_const(activeFolders())) clearWorkingFiles(folder);
}

// The creep starts with count 0, so it never moves the bar until show replaces it. Scans wait
// through waitUntil, so waiting on OCR also finishes ready conversions.
Batch::Batch(BatchHost& host, BatchPlan plan)
    : m_host(host),
      m_plan(std::move(plan)),
      m_count(int(m_plan.sources.size())),
      m_steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")),
      m_creep(&host.progressBar(), {}, 0, 0),
      m_pool(ParallelJobs(m_plan.jobs), poolHooks()),
      m_scans(m_pool, m_plan.voiceLanguage,
              [this](const std::function<bool()>& until) { waitUntil(until); }) {}

Batch::~Batch() {
    // Every slot's folder is cleared, including the one created by speakCombined.
    for (const auto& slot : m_slots) clearWorkingFiles(slot->folder);
    activeFolders().clear();
}

ChunkPool::Hooks Batch::poolHooks() {
    ChunkPool::Hooks hooks;
    // onPhase shows the phase of the most recently started conversion, as set by startChunks.
    hooks.spoken = [this](const ChunkWork& work, const ProcessResult& run) {
        return spokenProblem(work, run);
    };
    hooks.encoded = [](const ChunkWork& work, const ProcessResult& run) {
        return EncodedMp3Problem(run, work.mp3);
    };
    hooks.onPhase = [this] { showProgress(m_phaseText, m_phaseFile); };
    return hooks;
}

QString Batch::spokenProblem(const ChunkWork& work, const ProcessResult& run) {
    // Counted here and shown later by reportPending, one message per failure. The WAV is still
    // judged as usual.
    if (run.end == ProcessResult::End::Exited &&
        SpeakStatusFromExitCode(run.code) == SpeakStatus::VoiceUnavailable)
        ++m_voiceFailures;
    return spokenWavProblem(run, work.wav);
}

ProgressBar& Batch::bar() {
    return m_host.progressBar();
}

void Batch::show(const QString& text) {
    bar().setText(text);
    // Every change of text restarts the creep: it counts from zero polls, with the new text as
    // prefix and the current value as start.
    m_creep = BarCreep::FromBar(bar(), m_count);
}

void Batch::showProgress(Text which, int file) {
    // The tick rises before the text is built, so the first text of a phase shows tick 1 when
    // m_tick was reset to 0.
    ++m_tick;
    show(which == Text::B ? ProgressTextB(file, m_count, m_tick) : ProgressTextD(m_tick));
}

RunOptions Batch::barRun() {
    // Lets a child run creep the bar from where it stands now, the same way show does.
    RunOptions run;
    run.bar = &bar();
    run.prefix = bar().text();
    run.startValue = int(bar().value());
    run.count = m_count;
    return run;
}

void Batch::startFile(int i, const QString& source) {
    status(i, FileStatus::State::Working, 0);
    showDone();
    show(ProgressTextA(source));
    // Lets the new text appear before the busy pointer is set and the work begins.
    yield();
    m_host.pointer().setBusy(true);
}

ExtractRequest Batch::extractRequest(int row, const QString& source, ExtractMode mode,
                                     const QString& folder) {
    ExtractRequest request;
    request.source = source;
    request.mode = mode;
    request.askPassword = m_plan.askPassword;
    request.dialogs = &m_host.dialogs();
    request.bar = &bar();
    request.listCount = m_count;
    request.workFolder = folder;
    request.cleanUp = m_plan.cleanUp;
    // The lambda holds this, so the request must not outlive the Batch. Row and folder are
    // captured by value.
    if (m_plan.ocr)
        request.readScans = [this, row, folder](const QString& pdf, const QString& textFile) {
            return readScans(row, pdf, textFile, folder);
        };
    return request;
}

ExtractOutcome Batch::readScans(int row, const QString& pdf, const QString& textFile,
                                const QString& folder) {
    // Example: row 2 of 4 with 3 of 6 pages read gives (1 + 0.5) / 4 * 100 = 37.5. show then
    // restarts the creep from that value.
    return m_scans.read(pdf, textFile, folder, [&](int done, int total) {
        // The pages are read in the file's own share of the bar.
        bar().setValue((row - 1 + double(done) / total) / m_count * 100.0);
        show(OcrProgressText(done, total));
    });
}

void Batch::fail(int row, const QString& reason) {
    // Keyed by row, so a later failure of the same row replaces the earlier one. A row outside the
    // list gets an empty source.
    m_failed.insert(row, {m_plan.sources.value(row - 1), reason});
    status(row, reason == kStoppedReason ? FileStatus::State::Stopped : FileStatus::State::Failed,
           0, reason);
}

void Batch::status(int row, FileStatus::State state, double share, const QString& detail) {
    // A working share only grows: 0.1 followed by 0.05 stays 0.1. Waiting leaves the share as it
    // is, and every other state counts the row as whole.
    if (state == FileStatus::State::Working)
        m_fileShare[row] = std::max(m_fileShare.value(row), share);
    else if (state != FileStatus::State::Waiting)
        m_fileShare[row] = 1.0;
    m_host.showFileStatus(m_plan.sources.value(row - 1), {state, share, detail});
}

double Batch::doneShare() const {
    if (m_count == 0) return 0;
    // Only one slot exists in this mode. Example: 3 of 4 texts gathered and 2 of 8 chunks encoded
    // give 0.075 + 0.225 = 0.3.
    if (m_plan.allPdfs && !m_plan.eachPdf) {
        // The texts are gathered first, then the one text is spoken.
        double spoken = 0;
        for (const auto& slot : m_slots)
            if (slot->chunks > 0) spoken = double(slot->encoded) / slot->chunks;
        return 0.1 * m_combinedShare + 0.9 * spoken;
    }
    double sum = 0;
    for (double share : m_fileShare) sum += share;
    // Rows that were never given a share count as 0 in the mean.
    return sum / m_count;
}

void Batch::showDone() {
    // Only the end of the batch fills the bar.
    bar().setValue(std::min(doneShare() * 100.0, 99.0));
}

void Batch::chunkEnded(Conversion& c, const ChunkOutcome& outcome) {
    // finishReady finishes the conversion once pending reaches 0.
    --c.pending;
    // Only the first failure's reason is kept.
    if (!outcome.ok && c.ok) c.reason = outcome.reason;
    c.ok = c.ok && outcome.ok;
    if (outcome.ok) ++c.encoded;
    // Spoken chunks fill the share from 0.1 to 0.95: 3 of 4 chunks give 0.1 + 0.6375 = 0.7375. max
    // avoids dividing by zero chunks.
    const double share = 0.1 + 0.85 * double(c.encoded) / std::max(1, c.chunks);
    // After a failure, the rows keep their last share until record marks them failed.
    if (c.ok)
        for (auto it = c.sources.cbegin(); it != c.sources.cend(); ++it)
            status(it.key(), FileStatus::State::Working, share);
    showDone();
}

bool Batch::stopping() {
    // Latches: once a stop has been seen, the batch stays stopped.
    if (StopRequested()) m_stopped = true;
    return m_stopped;
}

void Batch::reportPending() {
    // The counter and the error list are emptied before the first dialog opens, so each failure is
    // reported once.
    for (int v = std::exchange(m_voiceFailures, 0); v > 0; --v)
        m_host.dialogs().message(VoiceUnavailableMessage());
    const auto errors = std::exchange(m_pendingErrors, {});
    for (const auto& [procedure, description] : errors)
        ErrorReport(m_host.dialogs(), description, QStringLiteral("Speak"), procedure, 1);
}

void Batch::poll() {
    // Runs between the pool's checks while a wait lasts.
    m_creep.poll();
    showDone();
    reportPending();
    finishReady();
}

void Batch::waitUntil(const std::function<bool()>& until) {
    m_pool.waitUntil(until, [this] { poll(); });
    // Runs once more after the wait, so outcomes that arrived at the last check are handled too.
    reportPending();
    finishReady();
}

void Batch::planOutputs() {
    QSet<QString> inputs;
    // Inputs are gathered first, so no row's output may take the name of any source, including
    // later ones.
    for (const QString& source : std::as_const(m_plan.sources)) inputs.insert(sameFileKey(source));
    QSet<QString> used;
    for (int i = 1; i <= m_count; ++i) {
        const QString source = m_plan.sources[i - 1];
        const QString wanted = OutputMp3ForSource(source, m_plan.target);
        if (sameFileKey(wanted) == sameFileKey(source)) {
            // A refused row gets no entry in m_outputs, and convertOne fails it before looking one
            // up.
            m_refused.insert(i, QStringLiteral("its MP3 would replace the file itself"));
            continue;
        }
        const QString chosen = NumberedName(wanted, [&](const QString& name) {
            const QString key = sameFileKey(name);
            // A name is taken if an earlier row chose it or if it is one of the sources.
            return used.contains(key) || inputs.contains(key);
        });
        used.insert(sameFileKey(chosen));
        m_outputs.insert(i, chosen);
        // Only renamed rows are kept, and result reports a rename only if its MP3 was made.
        if (chosen != wanted) m_renamed.append({source, chosen});
    }
}

void Batch::startChunks(Conversion& c, const QString& cutFailure) {
    c.active = true;
    // No chunks means the conversion fails with the cutter's reason, which may be empty.
    c.ok = c.chunks >= 1;
    c.reason = c.ok ? QString() : cutFailure;
    c.pending = c.chunks;
    c.encoded = 0;
    m_phaseText = c.text;
    m_phaseFile = c.file;
    if (c.ok) {
        try {
            c.output = std::make_unique<PendingOutput>(c.outputMp3);
        } catch (const AppError& e) {
            c.ok = false;
            c.reason = e.description();
            // With no output, no chunk is queued, and the closing finishReady finishes the
            // conversion as failed.
            c.pending = 0;
        }
    }
    // The pointer stays valid because m_slots keeps every Conversion for the batch's life.
    Conversion* target = &c;
    auto ended = [this, target](const ChunkOutcome& outcome) { chunkEnded(*target, outcome); };
    for (int j = 1; c.output && j <= c.chunks; ++j) {
        ChunkWork work;
        QString why;
        if (makeChunkWork(c, j, work, why))
            m_pool.add(work, ended);
        else
            ended(ChunkOutcome{false, false, why});
    }
    // Catches a conversion whose chunks all failed here, or that queued none.
    finishReady();
}

bool Batch::makeChunkWork(const Conversion& c, int j, ChunkWork& work, QString& why) {
    work.text = ChunkFileIn(c.folder, j, QStringLiteral(".txt"));
    work.wav = ChunkFileIn(c.folder, j, QStringLiteral(".wav"));
    work.finalMp3 = c.chunks == 1;
    // A single chunk is encoded straight into the output's temporary file; several chunks get
    // their own MP3s for joining.
    work.mp3 = work.finalMp3 ? c.output->temporaryPath()
                             : ChunkFileIn(c.folder, j, QStringLiteral(".mp3"));
    QString procedure = QStringLiteral("SaveToWAV");
    QString marks;
    if (m_plan.tags) {
        marks = ChunkFileIn(c.folder, j, QStringLiteral(".marks"));
        // Removes any old marks file so that a stale one is never read.
        RemoveFile(marks);
    }
    try {
        work.speak = SpeakCommandFor(work.text, work.wav, m_plan.voiceId, m_plan.voice, marks);
        // The name changes only after the speak command is built, so an error is reported against
        // the command that failed.
        procedure = QStringLiteral("WAVToMP3");
        work.encode = WAVToMP3Command(work.wav, work.mp3);
    } catch (const AppError& e) {
        m_pendingErrors.append({procedure, e.description()});
        why = e.description();
        return false;
    }
    return true;
}

void Batch::finishReady() {
    // Keeps a nested call from walking the slots again while a walk is under way.
    if (m_finishing) return;
    m_finishing = true;
    for (const auto& slot : m_slots) {
        Conversion& c = *slot;
        if (c.active && c.pending <= 0) finishOne(c);
    }
    m_finishing = false;
}

void Batch::finishOne(Conversion& c) {
    // Cleared first, so freeSlot can hand the slot on and a nested finishReady skips it.
    c.active = false;
    showProgress(c.text, c.file);
    if (c.text == Text::D) yield();
    if (c.chunks != 1) {
        showProgress(c.text, c.file);
        yield();
    }
    QList<Mp3Chapter> chapters;
    // Chapters are read before the join, while each chunk's MP3 can still be measured on its own.
    if (c.ok && m_plan.tags) chapters = chaptersOf(c);
    // Nothing is joined from a text that lost a chunk: the output would skip words.
    if (c.ok && c.chunks >= 2) {
        ProcessResult joined;
        m_steps.step(50, [&] {
            joined = JoinChunkMp3s(c.chunks, c.output->temporaryPath(), barRun(), c.folder);
        });
        if (!joined.ok()) {
            c.ok = false;
            c.reason = joined.end == ProcessResult::End::Stopped
                           ? kStoppedReason
                           : joined.reason(QStringLiteral("joining the MP3s"));
        }
    } else if (c.chunks >= 2) {
        // A failed multi-chunk conversion still removes its chunk MP3s.
        for (int j = 1; j <= c.chunks; ++j)
            RemoveFile(ChunkFileIn(c.folder, j, QStringLiteral(".mp3")));
    }
    // Tagged before it takes its name: a tag that cannot be written whole
    // never spoils a finished MP3.
    if (c.ok && c.output && m_plan.tags) {
        Mp3TagSet tags = tagsFor(c);
        tags.chapters = chapters;
        const QString why = WriteMp3Tags(c.output->temporaryPath(), tags);
        if (!why.isEmpty()) {
            c.ok = false;
            c.reason = QStringLiteral("cannot write the tags: ") + why;
        }
    }
    if (c.ok && c.output) {
        // A non-empty result from commit means the MP3 did not take its final name.
        const QString why = c.output->commit();
        if (!why.isEmpty()) {
            c.ok = false;
            c.reason = why;
        }
    }
    // The temporary output is dropped in every case, and the slot no longer holds it when record
    // runs.
    if (c.output) c.output->discard();
    c.output.reset();
    record(c, c.ok);
}

Mp3TagSet Batch::tagsFor(const Conversion& c) const {
    Mp3TagSet tags;
    // A conversion with no sources gets blank tags.
    if (c.sources.isEmpty()) return tags;
    tags.artist = c.author;
    // A combined book takes its title from the output's name and its album from the first PDF. A
    // single PDF takes its own title, with its row as the track number.
    if (c.text == Text::D) {
        tags.title = RemoveExtension(GetFileName(c.outputMp3));
        tags.album = c.title;
    } else {
        tags.title = c.title;
        tags.track = c.sources.firstKey();
    }
    tags.comment = QStringLiteral("Spoken by Lectorix with the voice %1 at rate %2 and volume %3")
                       .arg(m_plan.voiceId.isEmpty() ? QStringLiteral("of the engine's choice")
                                                     : m_plan.voiceId)
                       .arg(m_plan.voice.rate)
                       .arg(m_plan.voice.volume);
    return tags;
}

QList<Mp3Chapter> Batch::chaptersOf(const Conversion& c) const {
    ChapterClock clock;
    // The clock adds up each chunk's length, so the marks of later chunks are placed after the
    // earlier chunks.
    for (int j = 1; j <= c.chunks; ++j) {
        const QString marksFile = ChunkFileIn(c.folder, j, QStringLiteral(".marks"));
        const std::optional<QList<qint64>> marks = readMarks(marksFile);
        RemoveFile(marksFile);
        const QString mp3 = c.chunks == 1 ? c.output->temporaryPath()
                                          : ChunkFileIn(c.folder, j, QStringLiteral(".mp3"));
        const qint64 samples = Mp3FrameSamples(mp3);
        // A book without its chapters still plays; wrong chapters would mislead.
        if (!marks || samples < 0) return {};
        clock.addChunk(*marks, samples);
    }
    // If fewer or more marks arrived than the text placed, there are no chapters at all.
    if (clock.markMs().size() != c.marks) return {};
    return ChaptersAt(c.chapters, clock.markMs(), clock.endMs());
}

MarkedText Batch::markText(const QString& source, const QString& textPath, int firstMark,
                           PdfFacts& facts) const {
    // A PDF that asks for a password tells nothing without it: it keeps its
    // file name and gets a chapter per page.
    if (m_plan.tags) facts = ReadPdfFacts(source);
    // firstMark continues the numbering of the texts combined before this one.
    return PlaceChapterMarks(textPath, facts, firstMark, m_plan.tags);
}

void Batch::record(const Conversion& c, bool made) {
    QString duration;
    if (made) {
        const qint64 samples = Mp3FrameSamples(c.outputMp3);
        // The length in ms is samples * 1000 / kSpeechSampleRate, rounded down. It stays empty if
        // the MP3 cannot be measured.
        if (samples >= 0) duration = DurationText(samples * 1000 / kSpeechSampleRate);
    }
    for (auto it = c.sources.cbegin(); it != c.sources.cend(); ++it) {
        if (made) {
            m_made.insert(it.key(), c.outputMp3);
            m_host.showFileStatus(it.value(), {FileStatus::State::Done, 1, duration, c.outputMp3});
            m_fileShare[it.key()] = 1.0;
        } else {
            // Rows without a reason get a general one.
            fail(it.key(), c.reason.isEmpty() ? QStringLiteral("no MP3 could be made") : c.reason);
        }
    }
    showDone();
}

Batch::Conversion* Batch::freeSlot(const QString& outputMp3) {
    auto clash = [&] {
        for (const auto& s : m_slots)
            if (s->active && s->outputMp3 == outputMp3) return true;
        return false;
    };
    auto free = [&]() -> Conversion* {
        if (clash()) return nullptr;
        for (const auto& s : m_slots)
            if (!s->active) return s.get();
        // New slots are made only up to ParallelJobs. Each gets its own folder, which is
        // registered for ClearRunningBatchFiles and cleared first.
        if (m_slots.size() < ParallelJobs(m_plan.jobs)) {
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
    // Blocks, while polling, until a slot is free. It returns null only when the batch stops.
    waitUntil([&] { return stopping() || (found = free()) != nullptr; });
    return found;
}

BatchResult Batch::result() const {
    BatchResult r;
    r.ran = true;
    // ran is always true here.
    r.stopped = m_stopped;
    // A row listed as made keeps one entry per output, in list order.
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        if (!r.made.contains(it.value())) r.made << it.value();
    for (const BatchFailure& f : m_failed) {
        r.failed << f.source;
        r.failures << f;
    }
    for (const BatchRename& rename : m_renamed)
        if (r.made.contains(rename.mp3)) r.renamed << rename;
    r.notes = m_scans.notes();
    return r;
}

void Batch::eachPdfMode() {
    // Every row shows as waiting before the first one starts.
    for (int i = 1; i <= m_count; ++i) status(i, FileStatus::State::Waiting);
    planOutputs();
    for (int i = 1; i <= m_count; ++i) convertOne(i);
    // Conversions still speaking are finished during this wait.
    waitUntil([&] { return m_pool.pending() == 0; });
}

void Batch::convertOne(int i) {
    const QString source = m_plan.sources[i - 1];
    if (stopping()) {
        fail(i, kStoppedReason);
        return;
    }
    if (m_refused.contains(i)) {
        fail(i, m_refused.value(i));
        return;
    }
    // A refused row has already returned, so every row that reaches this line has a planned
    // output.
    const QString outputMp3 = m_outputs.value(i);
    Conversion* c = nullptr;
    m_steps.step(20, [&] {
        // A file begins once there is room for it, so the bar goes through
        // the files in list order, and one job at a time shows what a
        // one-at-a-time run shows.
        c = freeSlot(outputMp3);
        if (!c) return;
        startFile(i, source);
        m_host.repaint();
        m_tick = 0;
        show(ProgressTextA(source));
        yield();
        showProgress(Text::B, i);
        yield();
    });
    // Also reached when step 20 did not finish, since c is then still null.
    if (!c) {
        fail(i, stopping() ? kStoppedReason : QStringLiteral("no room to work on it"));
        return;
    }
    ExtractOutcome extracted;
    m_steps.step(22, [&] {
        extracted = ExtractPdfText(extractRequest(i, source, ExtractMode::EachPdf, c->folder));
    });
    if (stopping()) {
        fail(i, kStoppedReason);
        return;
    }
    if (!extracted.ok) {
        // Returning leaves the slot inactive, so the next file can take it.
        fail(i, extracted.reason);
        return;
    }
    // A read text counts as a tenth of the file.
    status(i, FileStatus::State::Working, 0.1);
    showDone();
    PdfFacts facts;
    const MarkedText marked =
        markText(source, ExtractedTextPath(ExtractMode::EachPdf, c->folder), 0, facts);
    if (!marked.ok) {
        fail(i, marked.reason);
        return;
    }
    c->title = titleOf(source, facts);
    c->author = facts.author.trimmed();
    c->chapters = marked.chapters;
    c->marks = marked.marks;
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
        c->chunks =
            CutTextFileFSO(ExtractedTextPath(ExtractMode::EachPdf, c->folder), m_plan.pauses,
                           m_plan.voice.rate, &m_host.dialogs(), &cutFailure);
        cut = true;
    });
    // Reached when step 23 did not finish. With 0 chunks, startChunks fails the conversion with
    // cutFailure, or record's general reason if that is empty.
    if (!cut) c->chunks = 0;
    startChunks(*c, cutFailure);
}

void Batch::allPdfsMode() {
    for (int i = 1; i <= m_count; ++i) status(i, FileStatus::State::Waiting);
    // This mode uses one folder for everything, and speakCombined adds it as the only slot.
    const QString folder = JobFolder(0);
    activeFolders() << folder;
    clearWorkingFiles(folder);
    // The combined text takes the EachPdf text path, while each PDF is extracted to the AllPdfs
    // path and appended to it.
    const QString combinedPath = ExtractedTextPath(ExtractMode::EachPdf, folder);
    const QMap<int, QString> contributors = combineTexts(folder, combinedPath);
    // Nothing is spoken after a stop or when the combined file was never made.
    if (stopping() || !PathExists(combinedPath)) return;
    speakCombined(folder, combinedPath, contributors);
    waitUntil([&] { return m_pool.pending() == 0; });
}

QMap<int, QString> Batch::combineTexts(const QString& folder, const QString& combinedPath) {
    QFile combined;
    m_steps.step(30, [&] {
        combined.setFileName(combinedPath);
        // If this step does not finish, the file stays closed and nothing is appended to it.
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
        PdfFacts facts;
        MarkedText marked;
        m_steps.step(32, [&] {
            extracted = ExtractPdfText(extractRequest(i, source, ExtractMode::AllPdfs, folder));
            if (extracted.ok) {
                marked = markText(source, ExtractedTextPath(ExtractMode::AllPdfs, folder),
                                  m_joinedMarks, facts);
                if (!marked.ok) extracted = {false, marked.reason};
            }
            if (extracted.ok && combined.isOpen())
                extracted = AppendExtractedText(combined, folder);
        });
        // Counts every file that was tried, whether or not it worked.
        m_combinedShare = double(i) / m_count;
        showDone();
        if (stopping()) {
            fail(i, kStoppedReason);
        } else if (extracted.ok) {
            status(i, FileStatus::State::Working, 0.1);
            // The first text that is added gives the book its title and author.
            if (contributors.isEmpty()) {
                m_joinedTitle = titleOf(source, facts);
                m_joinedAuthor = facts.author.trimmed();
            }
            contributors.insert(i, source);
            // Only texts that placed marks start a chapter group.
            if (marked.startMark >= 0)
                m_joinedChapters.append(
                    {titleOf(source, facts), marked.startMark, marked.chapters});
            m_joinedMarks += marked.marks;
        } else {
            fail(i, extracted.reason);
        }
    }
    // One write error fails every contributor, since the combined text can no longer be trusted
    // whole.
    if (combined.isOpen() && (!combined.flush() || combined.error() != QFileDevice::NoError)) {
        const QString why = combined.errorString();
        for (auto it = contributors.cbegin(); it != contributors.cend(); ++it)
            fail(it.key(), QStringLiteral("cannot write the combined text: %1").arg(why));
        contributors.clear();
    }
    combined.close();
    return contributors;
}

void Batch::speakCombined(const QString& folder, const QString& combinedPath,
                          const QMap<int, QString>& contributors) {
    auto c = std::make_shared<Conversion>();
    c->folder = folder;
    c->sources = contributors;
    c->text = Text::D;
    c->title = m_joinedTitle;
    c->author = m_joinedAuthor;
    c->chapters = m_joinedChapters;
    c->marks = m_joinedMarks;
    // Added to m_slots so that finishReady, doneShare and the destructor see it.
    m_slots << c;
    QString cutFailure;
    m_steps.step(33, [&] {
        // Joined.mp3 never replaces one of the PDFs it is made of.
        QSet<QString> inputs;
        for (const QString& source : std::as_const(m_plan.sources))
            inputs.insert(sameFileKey(source));
        const QString wanted = JoinedMp3Path(m_plan.sources.last(), m_plan.target);
        // Only the sources are avoided: this mode writes no other output.
        c->outputMp3 = NumberedName(
            wanted, [&](const QString& name) { return inputs.contains(sameFileKey(name)); });
        showProgress(Text::D, 0);
        yield();
        c->chunks = CutTextFileFSO(combinedPath, m_plan.pauses, m_plan.voice.rate,
                                   &m_host.dialogs(), &cutFailure);
    });
    // With no contributors, 0 chunks make the conversion fail. It has no rows, so record marks
    // nothing.
    if (contributors.isEmpty()) c->chunks = 0;
    startChunks(*c, cutFailure);
}

}  // namespace lectorix
