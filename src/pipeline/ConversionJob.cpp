// The conversion job: its start and end, which PDF works when, and what it
// tells its front end. The stages themselves are in ConversionStages.cpp.
#include "pipeline/ConversionJob.h"

#include "pipeline/ConversionDocument.h"

#include "core/AppError.h"
#include "core/AppInfo.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/ProcessRunner.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/OutputFile.h"
#include "pipeline/OutputNaming.h"
#include "pipeline/WorkQueue.h"
#include "speech/SampleSink.h"
#include "speech/SaveToWav.h"
#include "speech/VoiceCatalogue.h"

#include <QDir>
#include <QFileInfo>

namespace lectorix {

namespace {

// How often the job looks at the clock and at a stop request.
constexpr int kTickMs = 100;

const QString kModule = QStringLiteral("Form1");
const QString kProcedure = QStringLiteral("PushButton2_Click");

// Why a conversion cannot start at all, said once rather than for every chunk.
QString speechSetupProblem(VoiceCatalogue& engine) {
    // The helper is checked first, then the voice list; only the first problem found is told, and
    // an empty string means speech is ready.
    const QString helper = HelperProgram(kSpeakHelperName);
    if (!QFileInfo(helper).isExecutable())
        return QStringLiteral(
                   "The speech helper %1 is missing or cannot be run. Please reinstall Lectorix.")
            .arg(helper);
    QList<VoiceInfo> voices;
    try {
        voices = engine.voices();
    } catch (const AppError& e) {
        // A failure to list the voices is told with the package hint added.
        return e.description() +
               QStringLiteral(" Please install the Debian package espeak-ng-data.");
    }
    if (voices.isEmpty())
        return QStringLiteral(
            "The speech engine has no voices. Please install the Debian package espeak-ng-data.");
    return {};
}

}  // namespace

QString StageName(Stage stage) {
    // Every enumerator has its name; Commit, and any value outside the enumerators, reach the
    // shared return.
    switch (stage) {
        case Stage::Extract:
            return QStringLiteral("extract");
        case Stage::ReadScans:
            return QStringLiteral("read scans");
        case Stage::CleanUp:
            return QStringLiteral("clean up");
        case Stage::MarkChapters:
            return QStringLiteral("mark chapters");
        case Stage::Cut:
            return QStringLiteral("cut");
        case Stage::SpeakAndEncode:
            return QStringLiteral("speak and encode");
        case Stage::Join:
            return QStringLiteral("join");
        case Stage::Tag:
            return QStringLiteral("tag");
        case Stage::Commit:
            break;
    }
    return QStringLiteral("commit");
}

// Rows are numbered 1 to m_count from here on, with m_count fixed from the request's sources.
// m_creep is bound to m_bar here and rebuilt in start.
ConversionJob::ConversionJob(BatchRequest request, VoiceCatalogue& voices, Dialogs* dialogs,
                             QObject* parent)
    : QObject(parent),
      m_request(std::move(request)),
      m_voices(voices),
      m_dialogs(dialogs),
      m_count(int(m_request.sources.size())),
      m_creep(&m_bar, {}, 0, 0) {
    m_timer.setInterval(kTickMs);
    // Each tick looks for a stop request and lets the bar creep between real updates.
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

ConversionJob::~ConversionJob() {
    // A job dropped while it works leaves nothing either: its queue kills the
    // children, and its documents' files go.
    for (const Doc& doc : std::as_const(m_active)) doc->discardFiles();
    delete m_queue;
    m_queue = nullptr;
    // The Lame copy goes only while a work-folder claim is still held; finish releases the claim
    // after removing the copy itself, so the copy is not removed twice.
    if (m_claim) RemoveToolCopy(Tool::Lame);
}

std::optional<ConversionJob::Refusal> ConversionJob::check() {
    // Checks run in order: an empty list, then text-only runs, which need only pdftotext, then the
    // tools, the target folder and speech setup. Only the speech problem is sent as an error
    // report.
    if (m_request.sources.isEmpty()) return Refusal{kNoFilesMessage};
    if (m_request.textOnly) {
        if (InstalledToolPath(Tool::Pdftotext).isEmpty())
            return Refusal{MissingToolMessage(Tool::Pdftotext)};
        return std::nullopt;
    }
    // Without both tools nothing could be made, whatever the folder: say
    // which package is missing rather than fail on every file.
    if (const QString missing = MissingToolsMessage(); !missing.isEmpty()) return Refusal{missing};
    if (!m_request.target.besideSource && !IsFolder(m_request.target.folder))
        return Refusal{kNoFolderMessage};
    if (const QString problem = speechSetupProblem(m_voices); !problem.isEmpty())
        return Refusal{problem, true};
    return std::nullopt;
}

void ConversionJob::refuse(const Refusal& refusal) {
    // The result carries only the refusal; `ran` keeps its default.
    m_state = State::Ended;
    if (refusal.asErrorReport)
        emit errorReport(kModule, kProcedure, 4, refusal.why);
    else
        emit message(refusal.why);
    BatchResult result;
    result.refusal = refusal.why;
    emit finished(result);
}

void ConversionJob::start() {
    // Only the first call acts; any later call finds the state past Idle and returns.
    if (m_state != State::Idle) return;
    m_state = State::Running;
    if (const auto refusal = check()) {
        refuse(*refusal);
        return;
    }
    QString engine;
    try {
        // Listed once: the chosen voice (none for -1) and every voice a PDF
        // of another language may take.
        const QList<VoiceInfo> voices = m_voices.voices();
        // QList::value gives a default VoiceInfo for an index out of range such as -1, so "no
        // voice" leaves the language, engine and id empty.
        const VoiceInfo chosen = voices.value(m_request.voice.voiceIndex);
        // A scan of no clear language is read in the voice's language.
        m_voiceLanguage = chosen.language;
        engine = chosen.engine;
        if (!m_request.textOnly) {
            m_voiceId = chosen.id;
            m_voiceList = voices;
        }
    } catch (const AppError& e) {
        // A text-only run goes on without the voice list and keeps an empty voice language and
        // engine.
        if (!m_request.textOnly) {
            refuse({e.description(), true});
            return;
        }
    }
    // The folder claim comes first, then the Lame copy; if either throws, the claim is released
    // before the refusal.
    try {
        m_claim = std::make_unique<WorkFolderClaim>();
        if (!m_request.textOnly) PrepareTool(Tool::Lame);
    } catch (const AppError& e) {
        m_claim.reset();
        refuse({e.description(), true});
        return;
    }
    // The queue is parented to the job, and every change it reports re-checks whether the batch
    // has ended.
    m_queue = new WorkQueue(ParallelJobs(m_request.jobs), this);
    connect(m_queue, &WorkQueue::changed, this, [this] { finishIfDone(); });
    // Each PDF weighs its pages, as its page tree tells before any text is
    // read, and its scanned pages where OCR reads them.
    const bool scans = readsScans();
    QList<PdfPageCount> pages;
    for (const QString& source : std::as_const(m_request.sources))
        pages << CountPdfPages(source, scans);
    PageCosts costs = PageCostsBeside(engine);
    // Without OCR the scan cost is zero, so scanned pages add nothing to the work.
    if (!scans) costs.scan = 0;
    m_work = BatchWork(pages, !m_request.textOnly, costs);
    m_clock.start();
    // The bar moves only with the work: the wait counts in its text alone.
    m_creep = BarCreep::FromBar(m_bar, 0);
    m_timer.start();
    for (int i = 1; i <= m_count; ++i) status(i, FileStatus::State::Waiting);
    // Each-PDF and text-only runs plan the MP3 names (only when MP3s are made) and fill the slots.
    // All-PDFs runs read one PDF at a time instead.
    if (m_request.eachPdf || m_request.textOnly) {
        if (!m_request.textOnly) planOutputs();
        pump();
    } else if (m_request.allPdfs) {
        beginGathering();
    } else {
        // Neither mode chosen: there is nothing to do.
        m_nextRow = m_count + 1;
    }
    // Covers runs in which nothing began, such as when every row was refused.
    finishIfDone();
}

void ConversionJob::stop() {
    // Only the first call on a running job acts.
    if (m_state != State::Running || m_stopping) return;
    m_stopping = true;
    // Documents that wait for their password box end now; an answer that
    // comes later finds them ended.
    const QList<Doc> waiting = std::exchange(m_passwordQueue, {});
    for (const Doc& doc : waiting) endDocument(doc, Outcome::stopped());
    if (m_asking) endDocument(m_asking, Outcome::stopped());
    if (m_queue) m_queue->stopAll();
    finishIfDone();
}

void ConversionJob::tick() {
    if (StopRequested()) stop();
    // Emits only when the creep actually moved the bar.
    if (m_creep.poll()) {
        emit progressText(m_bar.text());
        emit progressValue(m_bar.value());
    }
}

void ConversionJob::finishIfDone() {
    if (m_state != State::Running) return;
    // The run ends only when no document is active, the queue holds nothing, and every row has
    // begun or a stop was asked.
    if (!m_active.isEmpty() || (m_queue && m_queue->pending() > 0)) return;
    if (m_nextRow <= m_count && !m_stopping) return;
    // Queued calls may still hold documents; they find them ended.
    QMetaObject::invokeMethod(
        this, [this] { finish(); }, Qt::QueuedConnection);
    m_state = State::Ended;
}

void ConversionJob::finish() {
    m_timer.stop();
    // Rows that never began, or whose text was gathered but not spoken, were
    // stopped before their turn.
    for (int row = 1; row <= m_count && m_stopping; ++row)
        if (!m_made.contains(row) && !m_failed.contains(row) &&
            !(m_request.textOnly && m_work.isEnded(row)))
            fail(row, Outcome::stopped());
    if (m_combined) {
        m_combined->close();
        m_combined.reset();
    }
    // Clears the work folder of slot 0 and each "jobN" folder that exists, and only while the
    // claim is still held.
    for (int slot = 0; slot < ParallelJobs(m_request.jobs) && m_claim; ++slot) {
        const QString folder =
            slot == 0 ? WorkFolder() : WorkFolder() + QStringLiteral("/job%1").arg(slot);
        if (IsFolder(folder)) ClearWorkingFiles(folder);
    }
    if (!m_request.textOnly) RemoveToolCopy(Tool::Lame);
    m_claim.reset();
    m_bar.setValue(0);
    m_bar.setText(kIdleProgressText);
    emit progressValue(0);
    emit progressText(kIdleProgressText);

    BatchResult r;
    r.ran = true;
    r.stopped = m_stopping;
    // A row listed as made keeps one entry per output, in list order.
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        for (const QString& mp3 : it.value())
            if (!r.made.contains(mp3)) r.made << mp3;
    for (const BatchFailure& f : std::as_const(m_failed)) {
        r.failed << f.source;
        r.failures << f;
    }
    for (const BatchRename& rename : std::as_const(m_renamed)) {
        // With one MP3 per chapter the numbered name is the folder's.
        const QString folder = ChapterFolderFor(rename.mp3);
        // A rename is reported only when its MP3 was made, or as its chapter folder when any file
        // inside that folder was made; otherwise it is dropped.
        if (r.made.contains(rename.mp3))
            r.renamed << rename;
        else if (std::any_of(r.made.cbegin(), r.made.cend(),
                             [&](const QString& mp3) { return mp3.startsWith(folder + u'/'); }))
            r.renamed << BatchRename{rename.source, folder};
    }
    // Voice notes are reported only for rows that made output; rows are 1-based, hence the −1 into
    // the sources.
    for (auto it = m_voiceNotes.cbegin(); it != m_voiceNotes.cend(); ++it)
        if (m_made.contains(it.key()))
            r.voices.append({m_request.sources.value(it.key() - 1), it.value()});
    r.notes = m_notes;
    emit finished(r);
}

// ---- Scheduling ----

QString sameFileKey(const QString& path) {
    // When the file exists (non-negative attributes) and is no reparse point, the full canonical
    // path is the key. Otherwise only the parent folder is resolved and the name appended, so a
    // future MP3, or a link itself, is keyed by its own name.
    const QString absolute = AbsolutePath(path);
    const int attributes = FileAttributes(absolute);
    if (attributes >= 0 && !(attributes & kAttrReparsePoint)) {
        const QString canonical = CanonicalPath(absolute);
        if (!canonical.isEmpty()) return canonical;
    }
    // chopped(1) drops the folder part's last character; an empty result stands for the root
    // folder.
    const QString parent = GetFolderPart(absolute).chopped(1);
    const QString folder = CanonicalPath(parent.isEmpty() ? QStringLiteral("/") : parent);
    return (folder.isEmpty() ? parent : folder) + u'/' + GetFileName(absolute);
}

void ConversionJob::planOutputs() {
    // Each row gets an output name that is neither another row's output nor any input. Two sources
    // x.pdf in different folders, sent to one target folder, both want x.mp3; the second gets the
    // name NumberedName chooses and a rename entry.
    QSet<QString> inputs;
    for (const QString& source : std::as_const(m_request.sources))
        inputs.insert(sameFileKey(source));
    QSet<QString> used;
    for (int i = 1; i <= m_count; ++i) {
        const QString source = m_request.sources[i - 1];
        const QString wanted = OutputMp3ForSource(source, m_request.target);
        if (sameFileKey(wanted) == sameFileKey(source)) {
            // A refused row gets no output and fails when pump reaches it.
            m_refused.insert(i, QStringLiteral("its MP3 would replace the file itself"));
            continue;
        }
        const QString chosen = NumberedName(wanted, [&](const QString& name) {
            const QString key = sameFileKey(name);
            return used.contains(key) || inputs.contains(key);
        });
        used.insert(sameFileKey(chosen));
        m_outputs.insert(i, chosen);
        if (chosen != wanted) m_renamed.append({source, chosen});
    }
}

std::optional<int> ConversionJob::freeSlot() const {
    // The text of one PDF at a time is enough to print in order.
    const int slotCount = m_request.textOnly ? 1 : ParallelJobs(m_request.jobs);
    for (int slot = 0; slot < slotCount; ++slot)
        if (!m_slotsInUse.contains(slot)) return slot;
    return std::nullopt;
}

void ConversionJob::pump() {
    // Rows begin strictly in order: a row waiting for a slot, or for an output another document is
    // writing, holds back every row after it. Refused rows fail without taking a slot.
    while (m_state == State::Running && !m_stopping && m_nextRow <= m_count) {
        const int row = m_nextRow;
        if (m_refused.contains(row)) {
            fail(row, Outcome::failed(m_refused.value(row)));
            ++m_nextRow;
            continue;
        }
        // A PDF waits while another running one writes the same MP3.
        for (const Doc& doc : std::as_const(m_active))
            if (!m_request.textOnly && doc->outputMp3 == m_outputs.value(row)) return;
        if (!freeSlot()) return;
        ++m_nextRow;
        begin(row);
    }
}

void ConversionJob::begin(int row) {
    auto doc = std::make_shared<Document>();
    doc->group = m_nextGroup++;
    doc->row = row;
    doc->file = ++m_begun;
    doc->source = m_request.sources[row - 1];
    doc->sources = {{row, doc->source}};
    doc->outputMp3 = m_outputs.value(row);
    doc->voiceId = m_voiceId;
    // The slot is taken and the document made active before `trapped`, so a throw inside it ends
    // the document through endDocument, which gives the slot back.
    doc->slot = *freeSlot();
    m_slotsInUse << doc->slot;
    m_active << doc;
    const bool began = trapped(doc, 20, [&] {
        doc->folder = JobFolder(doc->slot);
        ClearWorkingFiles(doc->folder);
        status(row, FileStatus::State::Working);
        showDone();
        show(ProgressTextA(doc->source));
        m_tick = 0;
        show(ProgressTextA(doc->source));
        showProgress(Text::B, doc->file);
    });
    // The extract stage is handed on only when the setup above did not throw.
    if (began) later(doc, &ConversionJob::stageExtract);
}

void ConversionJob::beginGathering() {
    m_combinedPath = ExtractedTextPath(ExtractMode::EachPdf, WorkFolder());
    ClearWorkingFiles(WorkFolder());
    m_combined = std::make_unique<QFile>();
    try {
        // If the file cannot be created, the error is reported and m_combined stays null.
        // Gathering goes on anyway, and speakCombined then has no file to flush.
        CreateWorkingFile(*m_combined, m_combinedPath, QIODevice::Unbuffered);
    } catch (const AppError& e) {
        emit errorReport(kModule, kProcedure, 30, e.description());
        m_combined.reset();
    }
    gatherNext();
}

// endDocument calls this again as each gathered PDF ends, so the PDFs are read one after another
// in row order; once all rows are in and no stop was asked, the combined text is spoken.
void ConversionJob::gatherNext() {
    if (m_state != State::Running) return;
    if (m_stopping || m_nextRow > m_count) {
        if (!m_stopping) speakCombined();
        finishIfDone();
        return;
    }
    const int row = m_nextRow++;
    auto doc = std::make_shared<Document>();
    doc->group = m_nextGroup++;
    doc->row = row;
    doc->file = ++m_begun;
    doc->source = m_request.sources[row - 1];
    doc->sources = {{row, doc->source}};
    doc->mode = ExtractMode::AllPdfs;
    doc->gathering = true;
    // A gathering document keeps slot −1, so ending it neither frees a slot nor clears the shared
    // folder.
    doc->folder = WorkFolder();
    m_active << doc;
    const bool began = trapped(doc, 31, [&] {
        status(row, FileStatus::State::Working);
        showDone();
        show(ProgressTextA(doc->source));
        m_tick = 0;
        showProgress(Text::B, doc->file);
    });
    if (began) later(doc, &ConversionJob::stageExtract);
}

void ConversionJob::speakCombined() {
    if (m_combined) {
        // A failed flush fails every contributor and empties the list, so nothing is spoken.
        if (!m_combined->flush() || m_combined->error() != QFileDevice::NoError) {
            const QString why = m_combined->errorString();
            for (auto it = m_contributors.cbegin(); it != m_contributors.cend(); ++it)
                fail(it.key(), Outcome::failed(
                                   QStringLiteral("cannot write the combined text: %1").arg(why)));
            m_contributors.clear();
        }
        m_combined->close();
        m_combined.reset();
    }
    if (m_contributors.isEmpty()) return;
    auto doc = std::make_shared<Document>();
    doc->group = m_nextGroup++;
    doc->combined = true;
    doc->folder = WorkFolder();
    doc->sources = m_contributors;
    doc->voiceId = m_voiceId;
    doc->voiceSpans = m_joinedVoices;
    doc->text = Text::D;
    doc->title = m_joinedTitle;
    doc->author = m_joinedAuthor;
    doc->chapters = m_joinedChapters;
    doc->outlined = true;  // its PDFs are its chapters
    doc->marks = m_joinedMarks;
    m_active << doc;
    const bool began = trapped(doc, 33, [&] {
        // Joined.mp3 never replaces one of the PDFs it is made of.
        QSet<QString> inputs;
        for (const QString& source : std::as_const(m_request.sources))
            inputs.insert(sameFileKey(source));
        // The joined MP3 is named after the last source and the target; only the inputs block a
        // name here.
        const QString wanted = JoinedMp3Path(m_request.sources.last(), m_request.target);
        doc->outputMp3 = NumberedName(
            wanted, [&](const QString& name) { return inputs.contains(sameFileKey(name)); });
    });
    // The combined text starts at the cut stage, since its text has already been gathered.
    if (began) stageCut(doc);
}

// ---- Ends ----

void ConversionJob::endDocument(const Doc& doc, const Outcome& outcome) {
    // Only the first end counts; the `ended` flag turns later calls, and queued work that still
    // holds the document, into no-ops.
    if (doc->ended) return;
    doc->ended = true;
    if (m_queue) m_queue->stopGroup(doc->group);
    if (m_asking == doc) m_asking.reset();
    m_passwordQueue.removeAll(doc);
    m_waitingForModel.erase(
        std::remove_if(m_waitingForModel.begin(), m_waitingForModel.end(),
                       [&](const auto& waiting) { return waiting.first == doc; }),
        m_waitingForModel.end());
    doc->discardFiles();
    m_active.removeAll(doc);
    // A gathered PDF records only a failure; either way the next PDF is read.
    if (doc->gathering) {
        if (!outcome.ok()) fail(doc->row, outcome);
        gatherNext();
        return;
    }
    // A committed document is made. A text-only success is Done. Anything else fails, and an "ok"
    // end without a commit gets a reason of its own.
    if (doc->committed) {
        record(doc, true);
    } else if (m_request.textOnly && outcome.ok()) {
        status(doc->row, FileStatus::State::Done, 1);
    } else {
        doc->end = outcome.ok() ? Outcome::failed(QStringLiteral("no MP3 could be made")) : outcome;
        record(doc, false);
    }
    // The slot is freed and its folder cleared before pump, so the next row can take it at once.
    if (doc->slot >= 0) {
        m_slotsInUse.removeAll(doc->slot);
        if (!doc->folder.isEmpty()) ClearWorkingFiles(doc->folder);
    }
    pump();
    finishIfDone();
}

void ConversionJob::record(const Doc& doc, bool made) {
    QString duration;
    const QStringList outputs = made ? doc->outputs() : QStringList();
    if (made) {
        // Milliseconds are samples × 1000 ÷ the sample rate, multiplied first in 64-bit arithmetic
        // so whole milliseconds survive the integer division.
        if (doc->samples > 0) duration = DurationText(doc->samples * 1000 / kSpeechSampleRate);
    }
    // Every row the document stands for, one row or the combined text's many, gets the same
    // outputs or the same failure.
    for (auto it = doc->sources.cbegin(); it != doc->sources.cend(); ++it) {
        if (made) {
            m_made.insert(it.key(), outputs);
            m_work.ended(it.key(), true);
            m_percentTold.remove(it.key());
            emit rowStatus(it.key(), {FileStatus::State::Done, 1, duration, outputs.first(),
                                      m_voiceNotes.value(it.key())});
        } else {
            fail(it.key(), doc->end);
        }
    }
    showDone();
}

void ConversionJob::fail(int row, const Outcome& outcome) {
    // The row's failure and reason are kept for the final result, and the row shows Stopped or
    // Failed to match the outcome.
    m_failed.insert(row, {m_request.sources.value(row - 1), outcome.reason()});
    status(row, outcome.isStopped() ? FileStatus::State::Stopped : FileStatus::State::Failed, 0,
           outcome.reason());
}

// ---- Progress ----

void ConversionJob::status(int row, FileStatus::State state, double share, const QString& detail) {
    // Working shows a percent that only rises, Waiting changes nothing, and any other state ends
    // the row in m_work (only Done counts as made) and forgets its percent.
    if (state == FileStatus::State::Working) {
        // A row that ended keeps its end.
        if (m_work.isEnded(row)) return;
        takeSpokenShares();
        // A row's work may turn out larger once its text is read: what it
        // showed never goes back.
        const int percent = std::max(m_percentTold.value(row), int(m_work.rowShare(row) * 100));
        m_percentTold[row] = percent;
        share = percent / 100.0;
    } else if (state != FileStatus::State::Waiting) {
        m_work.ended(row, state == FileStatus::State::Done);
        m_percentTold.remove(row);
    }
    emit rowStatus(row, {state, share, detail, {}, m_voiceNotes.value(row)});
}

void ConversionJob::show(const QString& text) {
    m_bar.setText(text);
    // The creep restarts from the bar's current state with each new text.
    m_creep = BarCreep::FromBar(m_bar, 0);
    emit progressText(text);
}

void ConversionJob::showProgress(Text which, int file) {
    // Each call advances the tick; the count shown is the larger of this document's file number
    // and the files begun so far.
    ++m_tick;
    const int begun = std::max(file, m_begun);
    show(which == Text::B ? ProgressTextB(begun, m_count, m_tick) : ProgressTextD(m_tick));
}

bool ConversionJob::readsScans() const {
    // Scans are read only when OCR was asked for and both tesseract and pdftoppm are installed.
    return m_request.ocr && !InstalledToolPath(Tool::Tesseract).isEmpty() &&
           !InstalledToolPath(Tool::Pdftoppm).isEmpty();
}

void ConversionJob::takeSpokenShares() {
    for (const Doc& doc : std::as_const(m_active))
        for (auto it = doc->sources.cbegin(); it != doc->sources.cend(); ++it)
            m_work.spoken(it.key(), doc->spoken());
}

std::optional<double> ConversionJob::secondsLeft() const {
    if (m_state != State::Running) return std::nullopt;
    // No estimate is given unless the job is running.
    return m_timeLeft.at(m_clock.elapsed() / 1000.0);
}

void ConversionJob::showDone() {
    takeSpokenShares();
    // Each report of finished work feeds the time estimate with the seconds elapsed, the work done
    // and the work left.
    m_timeLeft.measure(m_clock.elapsed() / 1000.0, m_work.worked(), m_work.left());
    // The working rows' own shares, where they grew.
    QList<int> grown;
    for (auto it = m_percentTold.cbegin(); it != m_percentTold.cend(); ++it)
        if (int(m_work.rowShare(it.key()) * 100) > it.value()) grown << it.key();
    for (int row : std::as_const(grown)) status(row, FileStatus::State::Working);
    // Only the end of the conversion empties the bar; it is never full
    // before, and never goes back.
    const double value = std::min(m_work.share() * 100.0, 99.0);
    if (value <= m_bar.value()) return;
    m_bar.setValue(value);
    emit progressValue(value);
}

}  // namespace lectorix
