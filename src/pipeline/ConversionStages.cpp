// The stages of one document of the conversion job, in their order: extract,
// read scans, clean up, mark chapters, cut, speak and encode, join, tag,
// commit. Each ends in endDocument or by handing the document to the next.
#include "pipeline/ConversionDocument.h"
#include "pipeline/ConversionJob.h"

#include "core/AppError.h"
#include "core/Dialogs.h"
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/ChapterTimes.h"
#include "pipeline/DocumentTitle.h"
#include "pipeline/Mp3Encoder.h"
#include "pipeline/OutputNaming.h"
#include "pipeline/PageLayout.h"
#include "pipeline/PageOcr.h"
#include "pipeline/SpeakWork.h"
#include "pipeline/WorkQueue.h"
#include "speech/SampleSink.h"
#include "speech/SaveToWav.h"
#include "speech/Segmenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <optional>

namespace lectorix {

namespace {

const QString kModule = QStringLiteral("Form1");
const QString kProcedure = QStringLiteral("PushButton2_Click");

// The sample of each mark in a chunk's WAV, as the speech helper wrote them.
std::optional<QList<qint64>> readMarks(const QString& path) {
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

void ConversionJob::later(const Doc& doc, void (ConversionJob::*step)(const Doc&)) {
    QMetaObject::invokeMethod(
        this,
        [this, doc, step] {
            if (doc->ended) return;
            if (m_stopping) {
                endDocument(doc, Outcome::stopped());
                return;
            }
            (this->*step)(doc);
        },
        Qt::QueuedConnection);
}

void ConversionJob::enter(const Doc& doc, Stage stage) {
    doc->stage = stage;
    for (auto it = doc->sources.cbegin(); it != doc->sources.cend(); ++it)
        emit stageStarted(it.key(), stage);
}

// ---- Extract ----

void ConversionJob::stageExtract(const Doc& doc) {
    enter(doc, Stage::Extract);
    Outcome copied = Outcome::done();
    if (!trapped(doc, 22, [&] { copied = CopyToWorkCopy(doc->source, doc->mode, doc->folder); }))
        return;
    if (!copied.ok()) {
        endDocument(doc, copied);
        return;
    }
    if (m_request.askPassword && m_dialogs) {
        m_passwordQueue << doc;
        nextPasswordPrompt();
        return;
    }
    readText(doc, {});
}

void ConversionJob::nextPasswordPrompt() {
    // One box at a time, in the order the PDFs reached it.
    while (!m_asking && !m_passwordQueue.isEmpty()) {
        const Doc doc = m_passwordQueue.takeFirst();
        if (doc->ended) continue;
        m_asking = doc;
        QPointer<ConversionJob> self(this);
        m_dialogs->inputLater(PasswordPrompt(doc->source), kPasswordTitle, true,
                              [self, doc](const QString& answer) {
                                  if (!self) return;
                                  // Taken up from the event loop, whatever the box did.
                                  QMetaObject::invokeMethod(
                                      self,
                                      [self, doc, answer] {
                                          if (self->m_asking == doc) self->m_asking.reset();
                                          if (!doc->ended) self->readText(doc, answer);
                                          self->nextPasswordPrompt();
                                      },
                                      Qt::QueuedConnection);
                              });
    }
}

void ConversionJob::readText(const Doc& doc, const QString& password) {
    if (m_stopping) {
        endDocument(doc, Outcome::stopped());
        return;
    }
    TextRequest request;
    request.mode = doc->mode;
    request.folder = doc->folder;
    request.qpdf = InstalledToolPath(Tool::Qpdf);
    request.passwordAsked = m_request.askPassword && m_dialogs;
    request.password = password;
    request.group = doc->group;
    // Written afresh right before it runs: a copy is never trusted for long.
    if (!trapped(doc, 22, [&] {
            request.pdftotext = InstalledToolPath(Tool::Pdftotext).isEmpty()
                                    ? WorkToolPath(Tool::Pdftotext)
                                    : PrepareTool(Tool::Pdftotext);
        }))
        return;
    doc->pagesPdf = password.isEmpty() ? WorkCopyPath(doc->mode, doc->folder)
                                       : DecryptedCopyPath(doc->mode, doc->folder);
    // The bar comes back to what it said when the tool started.
    const QString prefix = m_bar.text();
    ReadPdfText(request, *m_queue, [this, doc, prefix](const Outcome& outcome) {
        if (doc->ended) return;
        show(prefix);
        if (!outcome.ok()) {
            endDocument(doc, outcome);
            return;
        }
        later(doc, &ConversionJob::stageReadScans);
    });
}

// ---- Read scans ----

void ConversionJob::stageReadScans(const Doc& doc) {
    if (!m_request.ocr) {
        stageCleanUp(doc);
        return;
    }
    const QList<int> pages = PagesWithoutText(doc->textPath());
    if (pages.isEmpty()) {
        stageCleanUp(doc);
        return;
    }
    enter(doc, Stage::ReadScans);
    if (InstalledToolPath(Tool::Tesseract).isEmpty()) {
        // Pages with text still speak; the end tells what was left out.
        doc->ocrReason = ScansNeedOcrReason();
        if (HoldsReadableText(doc->textPath()) && !m_notes.contains(MissingOcrNote()))
            m_notes << MissingOcrNote();
        stageCleanUp(doc);
        return;
    }
    if (InstalledToolPath(Tool::Pdftoppm).isEmpty()) {
        endDocument(doc, Outcome::failed(MissingToolMessage(Tool::Pdftoppm)));
        return;
    }
    if (m_ocrModel) {
        readScans(doc, pages);
        return;
    }
    // The model is chosen once, when the first scanned page is met.
    m_waitingForModel.append({doc, pages});
    if (m_listingModels) return;
    m_listingModels = true;
    ListOcrModels(InstalledToolPath(Tool::Tesseract), *m_queue, 0, [this](QStringList models) {
        const OcrModel model = ChooseOcrModel(m_voiceLanguage, models);
        m_ocrModel = model.code;
        if (model.fellBack && !m_notes.contains(OcrFallbackNote(model)))
            m_notes << OcrFallbackNote(model);
        const auto waiting = std::exchange(m_waitingForModel, {});
        for (const auto& [doc, pages] : waiting)
            if (!doc->ended) readScans(doc, pages);
    });
}

void ConversionJob::readScans(const Doc& doc, const QList<int>& pages) {
    if (m_stopping) {
        endDocument(doc, Outcome::stopped());
        return;
    }
    ScanRequest request;
    request.pdf = doc->pagesPdf;
    request.textFile = doc->textPath();
    request.folder = doc->folder;
    request.pdftoppm = InstalledToolPath(Tool::Pdftoppm);
    request.tesseract = InstalledToolPath(Tool::Tesseract);
    request.model = *m_ocrModel;
    request.pages = pages;
    request.group = doc->group;
    const int row = doc->row;
    request.progress = [this, doc, row](int done, int total) {
        if (doc->ended) return;
        // The pages are read in the file's own share of the bar.
        const double value = (row - 1 + double(done) / total) / m_count * 100.0;
        m_bar.setValue(value);
        emit progressValue(value);
        show(OcrProgressText(done, total));
    };
    ReadScannedPages(request, *m_queue, [this, doc](const Outcome& outcome) {
        if (doc->ended) return;
        if (!outcome.ok()) {
            endDocument(doc, outcome);
            return;
        }
        later(doc, &ConversionJob::stageCleanUp);
    });
}

// ---- Clean up ----

void ConversionJob::stageCleanUp(const Doc& doc) {
    enter(doc, Stage::CleanUp);
    Outcome outcome = CheckReadableText(doc->textPath(), doc->ocrReason);
    if (outcome.ok() && m_request.cleanUp) outcome = CleanUpExtractedText(doc->textPath());
    // What would be spoken must hold something: the clean-up must not have
    // taken it all.
    if (outcome.ok()) outcome = CheckReadableText(doc->textPath(), doc->ocrReason);
    if (!outcome.ok()) {
        endDocument(doc, outcome);
        return;
    }
    if (m_request.textOnly) {
        RemoveFile(DecryptedCopyPath(doc->mode, doc->folder));
        emit textReady(doc->row, doc->textPath());
        endDocument(doc, Outcome::done());
        return;
    }
    if (!doc->gathering) status(doc->row, FileStatus::State::Working, 0.1);
    showDone();
    later(doc, &ConversionJob::stageMarkChapters);
}

// ---- Mark chapters ----

void ConversionJob::stageMarkChapters(const Doc& doc) {
    enter(doc, Stage::MarkChapters);
    // A PDF that asks for a password tells nothing without it: it keeps its
    // file name and gets a chapter per page.
    PdfFacts facts;
    if (m_request.tags) facts = ReadPdfFacts(doc->source);
    if (!m_request.tags || !PointsIntoPages(facts.outline)) {
        markChapters(doc, facts, {});
        return;
    }
    // Entries that point into their page begin where the lines stand there.
    const QString layout = doc->folder + QStringLiteral("/output.layout");
    const QString pdftotext = InstalledToolPath(Tool::Pdftotext).isEmpty()
                                  ? WorkToolPath(Tool::Pdftotext)
                                  : InstalledToolPath(Tool::Pdftotext);
    m_queue->add(std::make_unique<LayoutWork>(pdftotext, doc->pagesPdf, layout), doc->group,
                 [this, doc, facts, layout](const Outcome& outcome) {
                     if (doc->ended) return;
                     if (outcome.isStopped()) {
                         endDocument(doc, outcome);
                         return;
                     }
                     // Positions are a help, never a need.
                     markChapters(doc, facts, outcome.ok() ? layout : QString());
                     RemoveFile(layout);
                 });
}

void ConversionJob::markChapters(const Doc& doc, const PdfFacts& facts, const QString& layout) {
    // The pages are read: no decrypted copy stays longer than needed.
    RemoveFile(DecryptedCopyPath(doc->mode, doc->folder));
    const MarkedText marked = PlaceChapterMarks(
        doc->textPath(), facts, doc->gathering ? m_joinedMarks : 0, m_request.tags, layout);
    if (!marked.ok()) {
        endDocument(doc, marked);
        return;
    }
    doc->title = DocumentTitle(facts.title, doc->source);
    doc->author = PlainLine(facts.author);
    doc->chapters = marked.chapters;
    doc->startMark = marked.startMark;
    doc->marks = marked.marks;
    if (doc->gathering)
        addToCombined(doc);
    else
        later(doc, &ConversionJob::stageCut);
}

void ConversionJob::addToCombined(const Doc& doc) {
    Outcome outcome = m_combined && m_combined->isOpen()
                          ? AppendExtractedText(*m_combined, doc->folder)
                          : Outcome::failed(QStringLiteral("cannot write the combined text"));
    m_combinedShare = double(doc->row) / m_count;
    if (outcome.ok()) {
        status(doc->row, FileStatus::State::Working, 0.1);
        if (m_contributors.isEmpty()) {
            m_joinedTitle = doc->title;
            m_joinedAuthor = doc->author;
        }
        m_contributors.insert(doc->row, doc->source);
        if (doc->startMark >= 0)
            m_joinedChapters.append({doc->title, doc->startMark, doc->chapters});
        m_joinedMarks += doc->marks;
    }
    showDone();
    endDocument(doc, outcome);
}

// ---- Cut ----

void ConversionJob::stageCut(const Doc& doc) {
    enter(doc, Stage::Cut);
    QString cutFailure;
    const QString text = doc->combined ? m_combinedPath : doc->textPath();
    const bool cut = trapped(doc, doc->combined ? 33 : 23, [&] {
        if (doc->combined) {
            showProgress(Text::D, 0);
        } else {
            ++m_tick;
            show(ProgressTextC(doc->file, m_count, m_tick));
        }
        doc->chunks =
            CutTextFileFSO(text, m_request.pauses, m_request.voice.rate, nullptr, &cutFailure);
    });
    if (!cut) return;
    if (doc->chunks < 1) {
        endDocument(doc,
                    Outcome::failed(cutFailure.isEmpty() ? QStringLiteral("no MP3 could be made")
                                                         : cutFailure));
        return;
    }
    stageSpeakAndEncode(doc);
}

// ---- Speak and encode ----

void ConversionJob::stageSpeakAndEncode(const Doc& doc) {
    enter(doc, Stage::SpeakAndEncode);
    try {
        doc->output = std::make_unique<PendingOutput>(doc->outputMp3);
    } catch (const AppError& e) {
        endDocument(doc, Outcome::failed(e.description()));
        return;
    }
    doc->pending = doc->chunks;
    doc->encoded = 0;
    const Text phase = doc->text;
    const int file = doc->file;
    auto onPhase = [this, doc, phase, file] {
        if (!doc->ended) showProgress(phase, file);
    };
    auto report = [this](const QString& procedure, const QString& description) {
        emit errorReport(QStringLiteral("Speak"), procedure, 1, description);
    };
    auto voiceUnavailable = [this] { emit message(VoiceUnavailableMessage()); };
    for (int j = 1; j <= doc->chunks; ++j) {
        SpeakWork::Chunk chunk;
        chunk.text = ChunkFileIn(doc->folder, j, QStringLiteral(".txt"));
        chunk.wav = ChunkFileIn(doc->folder, j, QStringLiteral(".wav"));
        if (m_request.tags) chunk.marks = ChunkFileIn(doc->folder, j, QStringLiteral(".marks"));
        const bool single = doc->chunks == 1;
        const QString mp3 = single ? doc->output->temporaryPath()
                                   : ChunkFileIn(doc->folder, j, QStringLiteral(".mp3"));
        const QString wav = chunk.wav;
        m_queue->add(
            std::make_unique<SpeakWork>(chunk, m_voiceId, m_request.voice, voiceUnavailable,
                                        report),
            doc->group,
            [this, doc, wav, mp3, single, onPhase, report](const Outcome& spoken) {
                if (doc->ended) return;
                if (!spoken.ok()) {
                    chunkEnded(doc, spoken);
                    return;
                }
                m_queue->add(
                    std::make_unique<EncodeWork>(wav, mp3, single, report), doc->group,
                    [this, doc](const Outcome& encoded) { chunkEnded(doc, encoded); }, onPhase);
            },
            onPhase);
    }
}

void ConversionJob::chunkEnded(const Doc& doc, const Outcome& outcome) {
    if (doc->ended) return;
    --doc->pending;
    if (!outcome.ok() && doc->chunkFailure.ok()) {
        doc->chunkFailure = outcome;
        // Nothing is made of a text that lost a chunk: the output would skip words.
        m_queue->stopGroup(doc->group);
    }
    if (outcome.ok()) ++doc->encoded;
    if (doc->chunkFailure.ok()) {
        const double share = 0.1 + 0.85 * double(doc->encoded) / std::max(1, doc->chunks);
        for (auto it = doc->sources.cbegin(); it != doc->sources.cend(); ++it)
            status(it.key(), FileStatus::State::Working, share);
    }
    showDone();
    if (doc->pending > 0) return;
    if (!doc->chunkFailure.ok()) {
        endDocument(doc, doc->chunkFailure);
        return;
    }
    later(doc, &ConversionJob::stageJoin);
}

// ---- Join ----

void ConversionJob::stageJoin(const Doc& doc) {
    showProgress(doc->text, doc->file);
    if (doc->chunks != 1) showProgress(doc->text, doc->file);
    if (m_request.tags) {
        // Where the marks are heard, from the chunk MP3s before they are joined.
        ChapterClock clock;
        bool known = true;
        for (int j = 1; j <= doc->chunks && known; ++j) {
            const QString marksFile = ChunkFileIn(doc->folder, j, QStringLiteral(".marks"));
            const std::optional<QList<qint64>> marks = readMarks(marksFile);
            RemoveFile(marksFile);
            const QString mp3 = doc->chunks == 1
                                    ? doc->output->temporaryPath()
                                    : ChunkFileIn(doc->folder, j, QStringLiteral(".mp3"));
            const qint64 samples = Mp3FrameSamples(mp3);
            // A book without its chapters still plays; wrong chapters would mislead.
            known = marks && samples >= 0;
            if (known) clock.addChunk(*marks, samples);
        }
        if (known && clock.markMs().size() == doc->marks)
            doc->mp3Chapters = ChaptersAt(doc->chapters, clock.markMs(), clock.endMs());
    }
    if (doc->chunks < 2) {
        stageTag(doc);
        return;
    }
    enter(doc, Stage::Join);
    const QString prefix = m_bar.text();
    m_queue->add(std::make_unique<JoinWork>(doc->chunks, doc->output->temporaryPath(), doc->folder),
                 doc->group, [this, doc, prefix](const Outcome& joined) {
                     if (doc->ended) return;
                     show(prefix);
                     if (!joined.ok()) {
                         endDocument(doc, joined);
                         return;
                     }
                     later(doc, &ConversionJob::stageTag);
                 });
}

// ---- Tag ----

void ConversionJob::stageTag(const Doc& doc) {
    enter(doc, Stage::Tag);
    const QString mp3 = doc->output->temporaryPath();
    // What the encoders wrote must be MP3 audio, tags or not: an encoder that
    // ends well after writing garbage never replaces an MP3.
    const qint64 audio = Mp3FrameSamples(mp3);
    if (audio <= 0) {
        endDocument(doc, Outcome::failed(QStringLiteral("the encoder wrote no MP3")));
        return;
    }
    if (!m_request.tags) {
        stageCommit(doc);
        return;
    }
    Mp3TagSet tags;
    tags.artist = doc->author;
    if (doc->combined) {
        tags.title = RemoveExtension(GetFileName(doc->outputMp3));
        tags.album = doc->title;
    } else {
        tags.title = doc->title;
        tags.track = doc->row;
    }
    tags.comment =
        QStringLiteral("Spoken by Lectorix with the voice %1 at rate %2 and volume %3")
            .arg(m_voiceId.isEmpty() ? QStringLiteral("of the engine's choice") : m_voiceId)
            .arg(m_request.voice.rate)
            .arg(m_request.voice.volume);
    tags.chapters = doc->mp3Chapters;
    // Tagged before it takes its name, and checked whole: the tag is written
    // in place, and a full disk can cut the audio short without a word.
    Outcome tagged = WriteMp3Tags(mp3, tags);
    if (tagged.ok() && Mp3FrameSamples(mp3) != audio)
        tagged = Outcome::failed(NoSpaceLeft(QFileInfo(mp3).path())
                                     ? extraction::kNoSpaceLeft
                                     : QStringLiteral("the audio did not survive its tags"));
    if (!tagged.ok()) {
        const QString why = tagged.reason();
        endDocument(doc, Outcome::failed(why == extraction::kNoSpaceLeft
                                             ? why
                                             : QStringLiteral("cannot write the tags: ") + why));
        return;
    }
    stageCommit(doc);
}

// ---- Commit ----

void ConversionJob::stageCommit(const Doc& doc) {
    enter(doc, Stage::Commit);
    const Outcome committed = doc->output->commit();
    if (!committed.ok()) {
        endDocument(doc, committed);
        return;
    }
    doc->output.reset();
    doc->committed = true;
    endDocument(doc, Outcome::done());
}

}  // namespace lectorix
