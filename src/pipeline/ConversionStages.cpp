// The stages of one document of the conversion job, in their order: extract,
// read scans, clean up, mark chapters, cut, speak and encode, join, tag,
// commit. Each ends in endDocument or by handing the document to the next.
#include "pipeline/ConversionDocument.h"
#include "pipeline/ConversionJob.h"

#include "core/AppError.h"
#include "core/Dialogs.h"
#include "core/FileOps.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"
#include "pipeline/ChapterTimes.h"
#include "pipeline/DocumentTitle.h"
#include "pipeline/Mp3Encoder.h"
#include "pipeline/OutputNaming.h"
#include "pipeline/PageLayout.h"
#include "pipeline/PageOcr.h"
#include "pipeline/PdfLanguage.h"
#include "pipeline/SpeakWork.h"
#include "pipeline/WorkQueue.h"
#include "speech/LanguageVoice.h"
#include "speech/SampleSink.h"
#include "speech/SaveToWav.h"
#include "speech/Segmenter.h"
#include "speech/SpeechPieces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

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

void ConversionJob::offLoop(const Doc& doc, std::function<Outcome()> task,
                            std::function<void(const Outcome&)> then) {
    m_fileWork.start([this, doc, task = std::move(task), then = std::move(then)]() mutable {
        Outcome outcome = Outcome::done();
        try {
            outcome = task();
        } catch (const AppError& e) {
            outcome = Outcome::failed(e.description());
        }
        // The document and what holds it go back whole: it is never
        // destroyed on this thread.
        task = {};
        QMetaObject::invokeMethod(
            this,
            [doc = std::move(doc), outcome, then = std::move(then)] {
                if (!doc->ended) then(outcome);
            },
            Qt::QueuedConnection);
    });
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
    const bool answered = !password.isEmpty();
    ReadPdfText(request, *m_queue, [this, doc, prefix, answered](const Outcome& outcome) {
        if (doc->ended) return;
        show(prefix);
        // A wrong password is asked for again, kPasswordTries times in all; a
        // blank answer says the PDF has none.
        if (answered && outcome.reason() == extraction::kWrongPassword &&
            ++doc->passwordTries < kPasswordTries && !m_stopping) {
            m_passwordQueue.prepend(doc);
            nextPasswordPrompt();
            return;
        }
        if (!outcome.ok()) {
            endDocument(doc, outcome);
            return;
        }
        later(doc, &ConversionJob::stageReadScans);
    });
}

// ---- Read scans ----

void ConversionJob::stageReadScans(const Doc& doc) {
    // The text tells the pages for sure, also of a PDF that asked for a password.
    int pageCount = 0;
    const QList<int> pages = PagesWithoutText(doc->textPath(), &pageCount);
    if (pageCount > 0) m_work.setPages(doc->row, pageCount, readsScans() ? int(pages.size()) : 0);
    if (!m_request.ocr) {
        stageCleanUp(doc);
        return;
    }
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
    if (m_ocrModels) {
        readScansInItsLanguage(doc, pages);
        return;
    }
    // The installed models are asked for once, when the first scanned page is met.
    m_waitingForModel.append({doc, pages});
    if (m_listingModels) return;
    m_listingModels = true;
    ListOcrModels(InstalledToolPath(Tool::Tesseract), *m_queue, 0, [this](QStringList models) {
        m_ocrModels = models;
        const auto waiting = std::exchange(m_waitingForModel, {});
        for (const auto& [doc, pages] : waiting)
            if (!doc->ended) readScansInItsLanguage(doc, pages);
    });
}

void ConversionJob::readScansInItsLanguage(const Doc& doc, const QList<int>& pages) {
    const QString language = IdentifyFileLanguage(doc->textPath());
    const OcrModel model = ChooseOcrModelForPdf(language, m_voiceLanguage, *m_ocrModels);
    if (!language.isEmpty()) {
        noteOcrModel(model);
        readScans(doc, pages, model.code, 0, int(pages.size()),
                  [this, doc] { later(doc, &ConversionJob::stageCleanUp); });
        return;
    }
    // A scan tells its language only once read: its first pages are read one
    // by one until what they say gives the model of their language.
    findScanLanguage(doc, pages, {}, model.code);
}

void ConversionJob::findScanLanguage(const Doc& doc, QList<int> rest, QList<int> read,
                                     const QString& model) {
    // Pages enough to tell a language, past a cover and a title page.
    constexpr int kPagesToTellTheLanguage = 5;
    const int total = int(rest.size() + read.size());
    const int page = rest.takeFirst();
    readScans(doc, {page}, model, int(read.size()), total, [=, this]() mutable {
        read << page;
        const std::optional<OcrModel> found =
            OcrModelForReadPages(doc->textPath(), m_voiceLanguage, *m_ocrModels);
        if (!found && !rest.isEmpty() && read.size() < kPagesToTellTheLanguage) {
            findScanLanguage(doc, rest, read, model);
            return;
        }
        const OcrModel use =
            found.value_or(ChooseOcrModelForPdf(QString(), m_voiceLanguage, *m_ocrModels));
        noteOcrModel(use);
        // The pages read with another model are read again with this one.
        const QList<int> pages = use.code == model ? rest : read + rest;
        if (pages.isEmpty()) {
            later(doc, &ConversionJob::stageCleanUp);
            return;
        }
        const int before = use.code == model ? int(read.size()) : 0;
        readScans(doc, pages, use.code, before, total,
                  [this, doc] { later(doc, &ConversionJob::stageCleanUp); });
    });
}

void ConversionJob::noteOcrModel(const OcrModel& model) {
    if (model.fellBack && !m_notes.contains(OcrFallbackNote(model)))
        m_notes << OcrFallbackNote(model);
}

void ConversionJob::readScans(const Doc& doc, const QList<int>& pages, const QString& model,
                              int before, int total, std::function<void()> then) {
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
    request.model = model;
    request.pages = pages;
    request.group = doc->group;
    const int row = doc->row;
    request.progress = [this, doc, row, before, total](int done, int) {
        if (doc->ended) return;
        m_work.scansRead(row, before + done);
        status(row, FileStatus::State::Working);
        showDone();
        show(OcrProgressText(before + done, total));
    };
    ReadScannedPages(request, *m_queue, [this, doc, then](const Outcome& outcome) {
        if (doc->ended) return;
        if (!outcome.ok()) {
            endDocument(doc, outcome);
            return;
        }
        then();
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
    m_work.textRead(doc->row);
    if (m_request.textOnly) {
        RemoveFile(DecryptedCopyPath(doc->mode, doc->folder));
        emit textReady(doc->row, doc->textPath());
        endDocument(doc, Outcome::done());
        return;
    }
    if (!chooseVoice(doc)) return;
    if (!doc->gathering) status(doc->row, FileStatus::State::Working);
    showDone();
    later(doc, &ConversionJob::stageMarkChapters);
}

bool ConversionJob::chooseVoice(const Doc& doc) {
    // Judged on the text as it will be spoken.
    const QString language = IdentifyFileLanguage(doc->textPath());
    QString cannotRead;
    const PdfVoice voice =
        VoiceForText(m_voiceList, m_request.voice.voiceIndex, language, TextSample(doc->textPath()),
                     m_request.languageVoices, m_request.voicePerLanguage, &cannotRead);
    if (!cannotRead.isEmpty()) {
        endDocument(doc, Outcome::failed(cannotRead));
        return false;
    }
    doc->voiceId = voice.id;
    doc->voiceNote = voice.note;
    if (!voice.note.isEmpty()) m_voiceNotes.insert(doc->row, voice.note);
    return true;
}

// ---- Mark chapters ----

void ConversionJob::stageMarkChapters(const Doc& doc) {
    enter(doc, Stage::MarkChapters);
    // A PDF that asks for a password tells nothing without it: it keeps its
    // file name and gets a chapter per page.
    PdfFacts facts;
    const bool outline = m_request.tags || m_request.splitChapters;
    if (outline) facts = ReadPdfFacts(doc->source);
    if (!outline || !PointsIntoPages(facts.outline)) {
        markChapters(doc, facts, {});
        return;
    }
    // Entries that point into their page begin where the lines stand there.
    const QString layout = doc->folder + QStringLiteral("/output.layout");
    const QString pdftotext = InstalledToolPath(Tool::Pdftotext).isEmpty()
                                  ? WorkToolPath(Tool::Pdftotext)
                                  : InstalledToolPath(Tool::Pdftotext);
    m_queue->add(
        std::make_unique<LayoutWork>(pdftotext, doc->pagesPdf, layout), doc->group,
        [this, doc, facts, layout](const Outcome& outcome) {
            if (doc->ended) return;
            if (outcome.isStopped()) {
                endDocument(doc, outcome);
                return;
            }
            // Positions are a help, never a need.
            markChapters(doc, facts, outcome.ok() ? layout : QString());
            RemoveFile(layout);
        },
        {}, WorkQueue::Turn::Soon);
}

void ConversionJob::markChapters(const Doc& doc, const PdfFacts& facts, const QString& layout) {
    // The pages are read: no decrypted copy stays longer than needed.
    RemoveFile(DecryptedCopyPath(doc->mode, doc->folder));
    // A PDF of the combined text needs a mark where it begins, for its voice
    // and its file, tags or not.
    const bool marks = m_request.tags || m_request.splitChapters || doc->gathering;
    const MarkedText marked = PlaceChapterMarks(doc->textPath(), facts,
                                                doc->gathering ? m_joinedMarks : 0, marks, layout);
    if (!marked.ok()) {
        endDocument(doc, marked);
        return;
    }
    doc->title = DocumentTitle(facts.title, doc->source);
    doc->author = PlainLine(facts.author);
    doc->chapters = marked.chapters;
    doc->outlined = !facts.outline.isEmpty();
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
    if (outcome.ok()) {
        status(doc->row, FileStatus::State::Working);
        if (m_contributors.isEmpty()) {
            m_joinedTitle = doc->title;
            m_joinedAuthor = doc->author;
        }
        m_contributors.insert(doc->row, doc->source);
        if (doc->startMark >= 0) {
            m_joinedChapters.append({doc->title, doc->startMark, doc->chapters});
            m_joinedVoices.append({doc->startMark, doc->voiceId});
        }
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
            show(ProgressTextC(std::max(doc->file, m_begun), m_count, m_tick));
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

namespace {

// The engine of the voice; no voice is espeak-ng's default.
QString engineOf(const QList<VoiceInfo>& voices, const QString& id) {
    for (const VoiceInfo& v : voices)
        if (v.id == id) return v.engine;
    return QStringLiteral("espeak-ng");
}

// The pieces of one chunk's text, each beginning anew at a mark of `breaks`
// (a mark's number counts from the start of the document's text), so that a
// piece never runs across a place where the voice or the file changes.
QStringList piecesOf(const QString& text, int rate, double shortest, int firstMark,
                     const QSet<int>& breaks) {
    // LECTORIX_PIECES=0 speaks each chunk whole, as a reference to compare with.
    static const bool whole = qEnvironmentVariable("LECTORIX_PIECES") == QStringLiteral("0");
    QStringList pieces;
    int mark = firstMark;
    const QList<QString> cut = whole ? (text.isEmpty() ? QList<QString>{} : QList<QString>{text})
                                     : CutIntoPieces(text, rate, shortest);
    for (const QString& piece : cut) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            if (piece[i] != QChar(kSpeechMark)) continue;
            if (i > start && breaks.contains(mark)) {
                pieces << piece.mid(start, i - start);
                start = i;
            }
            ++mark;
        }
        pieces << piece.mid(start);
    }
    return pieces;
}

// The first word of a text, its marks left out: what the speech of the text
// before it pauses for.
QString FirstWord(const QString& text) {
    QString word;
    for (const QChar c : text) {
        if (c == QChar(kSpeechMark)) continue;
        if (c.isSpace()) {
            if (word.isEmpty()) continue;
            break;
        }
        word += c;
        if (word.size() >= 40) break;
    }
    return word;
}

}  // namespace

void ConversionJob::stageSpeakAndEncode(const Doc& doc) {
    enter(doc, Stage::SpeakAndEncode);
    if (m_request.splitChapters) planChapterFiles(doc);
    try {
        if (doc->files.isEmpty()) {
            doc->output = std::make_unique<PendingOutput>(doc->outputMp3);
        } else {
            doc->folderOutput = std::make_unique<PendingFolder>(ChapterFolderFor(doc->outputMp3));
            for (int f = 0; f < doc->files.size(); ++f)
                doc->files[f].path = doc->folderOutput->createFile(
                    ChapterFileName(f + 1, int(doc->files.size()), doc->files[f].title));
        }
    } catch (const AppError& e) {
        endDocument(doc, Outcome::failed(e.description()));
        return;
    }
    // The chunks' texts, cut into pieces from the text alone: the same MP3
    // whatever the number of cores.
    QList<QStringList> texts;
    int pieces = 0;
    int marks = 0;
    QSet<int> breaks = doc->breakMarks;
    for (const auto& span : std::as_const(doc->voiceSpans)) breaks.insert(span.first);
    // The shortest pieces that any of its voices' engines needs.
    double shortest = ShortestPieceSeconds(engineOf(m_voiceList, doc->voiceId));
    for (const auto& span : std::as_const(doc->voiceSpans))
        shortest = std::min(shortest, ShortestPieceSeconds(engineOf(m_voiceList, span.second)));
    for (int j = 1; j <= doc->chunks; ++j) {
        const QString path = ChunkFileIn(doc->folder, j, QStringLiteral(".txt"));
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            endDocument(doc, Outcome::failed(
                                 QStringLiteral("cannot read %1: %2").arg(path, in.errorString())));
            return;
        }
        const QString text = QString::fromUtf8(in.readAll());
        in.close();
        // Held in the pieces now: no copy of the book stays on disk.
        RemoveFile(path);
        texts << piecesOf(text, m_request.voice.rate, shortest, marks, breaks);
        marks += int(text.count(QChar(kSpeechMark)));
        pieces += int(texts.last().size());
    }
    doc->piecesDone = 0;
    doc->piecesTotal = pieces;
    doc->nextJoin = 0;
    // A text of one piece is encoded straight into the output.
    const bool single = pieces == 1 && doc->files.isEmpty();
    const Text phase = doc->text;
    const int file = doc->file;
    auto report = [this](const QString& procedure, const QString& description) {
        emit errorReport(QStringLiteral("Speak"), procedure, 1, description);
    };
    auto voiceUnavailable = [this] { emit message(VoiceUnavailableMessage()); };
    // Every piece in the order of the text, with its voice: the pieces of one
    // voice are spoken as parts of one text.
    struct Planned {
        int chunk;
        QString text;
        QString voice;
        int file;
    };
    QList<Planned> planned;
    int mark = 0;
    for (int j = 1; j <= doc->chunks; ++j)
        for (const QString& text : std::as_const(texts[j - 1])) {
            // The piece goes on from the last mark before it, or begins at its own.
            const int from = text.startsWith(QChar(kSpeechMark)) ? mark : mark - 1;
            planned.append({j, text, doc->voiceAt(from), doc->fileAt(from)});
            mark += int(text.count(QChar(kSpeechMark)));
        }
    doc->speech = QList<Document::ChunkSpeech>(doc->chunks);
    int inChunk = 0;
    for (qsizetype i = 0; i < planned.size(); ++i) {
        const Planned& p = planned[i];
        inChunk = i > 0 && planned[i - 1].chunk == p.chunk ? inChunk + 1 : 1;
        Document::ChunkSpeech& chunk = doc->speech[p.chunk - 1];
        const QString base = QStringLiteral("-%1").arg(inChunk, 4, 10, QChar(u'0'));
        SpeakPieceWork::Piece piece;
        piece.text = p.text;
        piece.mp3 = single ? doc->output->temporaryPath()
                           : ChunkFileIn(doc->folder, p.chunk, base + QStringLiteral(".mp3"));
        piece.keepOnFailure = single;
        if (m_request.tags)
            piece.marks = ChunkFileIn(doc->folder, p.chunk, base + QStringLiteral(".marks"));
        piece.join.continued = i > 0 && planned[i - 1].voice == p.voice;
        if (i + 1 < planned.size() && planned[i + 1].voice == p.voice) {
            piece.nextWord = FirstWord(planned[i + 1].text);
            piece.join.continues = !piece.nextWord.isEmpty();
            piece.join.encoderFrame = kMp3FrameSamples;
        }
        chunk.mp3s << piece.mp3;
        chunk.marks << piece.marks;
        chunk.files << p.file;
        // A chunk begins to be spoken and encoded with its first piece.
        std::function<void()> started;
        if (inChunk == 1)
            started = [this, doc, phase, file] {
                if (doc->ended) return;
                showProgress(phase, file);
                showProgress(phase, file);
            };
        const int j = p.chunk;
        m_queue->add(
            std::make_unique<SpeakPieceWork>(piece, p.voice, m_request.voice, voiceUnavailable,
                                             report),
            doc->group, [this, doc, j](const Outcome& spoken) { pieceEnded(doc, j, spoken); },
            started);
    }
    joinSpoken(doc);
}

void ConversionJob::pieceEnded(const Doc& doc, int chunk, const Outcome& outcome) {
    if (doc->ended) return;
    if (!outcome.ok()) {
        // Nothing is made of a text that lost a piece: the output would skip words.
        endDocument(doc, outcome);
        return;
    }
    ++doc->piecesDone;
    ++doc->speech[chunk - 1].done;
    const double share = 0.1 + 0.85 * double(doc->piecesDone) / std::max(1, doc->piecesTotal);
    for (auto it = doc->sources.cbegin(); it != doc->sources.cend(); ++it)
        status(it.key(), FileStatus::State::Working, share);
    showDone();
    joinSpoken(doc);
}

void ConversionJob::joinSpoken(const Doc& doc) {
    if (doc->joining) return;
    while (doc->nextJoin < doc->speech.size()) {
        const int index = doc->nextJoin;
        Document::ChunkSpeech& chunk = doc->speech[index];
        if (chunk.done < chunk.mp3s.size()) return;
        if (!chunk.timed && !m_request.tags) chunk.timed = true;
        if (!chunk.timed) {
            if (!chunk.timing) timeChunk(doc, index);
            return;
        }
        if (chunk.joined >= chunk.mp3s.size() || (doc->piecesTotal == 1 && doc->files.isEmpty())) {
            ++doc->nextJoin;
            continue;
        }
        // The chunk's pieces go after what their output holds, chunk by
        // chunk, so the working space holds a chunk's pieces at most; with
        // one MP3 per chapter each run of pieces of a chapter goes into its file.
        const int file = chunk.files[chunk.joined];
        int end = chunk.joined;
        while (end < chunk.mp3s.size() && chunk.files[end] == file) ++end;
        const QString output =
            doc->files.isEmpty() ? doc->output->temporaryPath() : doc->files[file].path;
        if (doc->piecesDone == doc->piecesTotal) enter(doc, Stage::Join);
        doc->joining = true;
        m_queue->add(
            std::make_unique<JoinWork>(chunk.mp3s.mid(chunk.joined, end - chunk.joined), output,
                                       doc->folder),
            doc->group,
            [this, doc, index, end](const Outcome& joined) {
                if (doc->ended) return;
                doc->joining = false;
                if (!joined.ok()) {
                    endDocument(doc, joined);
                    return;
                }
                doc->speech[index].joined = end;
                joinSpoken(doc);
            },
            {}, WorkQueue::Turn::Soon);
        return;
    }
    later(doc, &ConversionJob::speechJoined);
}

void ConversionJob::timeChunk(const Doc& doc, int index) {
    Document::ChunkSpeech& chunk = doc->speech[index];
    chunk.timing = true;
    // Where the marks are heard, piece by piece, before the pieces go: each
    // piece's marks and the samples of its MP3's frames, read off the loop.
    struct Heard {
        std::optional<QList<qint64>> marks;
        qint64 samples = -1;
    };
    auto heard = std::make_shared<QList<Heard>>();
    const QStringList mp3s = chunk.mp3s;
    const QStringList marks = chunk.marks;
    offLoop(
        doc,
        [heard, mp3s, marks] {
            for (qsizetype p = 0; p < mp3s.size(); ++p) {
                heard->append({readMarks(marks[p]), Mp3FrameSamples(mp3s[p])});
                RemoveFile(marks[p]);
            }
            return Outcome::done();
        },
        [this, doc, index, heard](const Outcome&) {
            Document::ChunkSpeech& timed = doc->speech[index];
            for (qsizetype p = 0; p < heard->size(); ++p) {
                const Heard& h = heard->at(p);
                // A book without its chapters still plays; wrong chapters would mislead.
                if (!h.marks || h.samples < 0) doc->clockKnown = false;
                if (!doc->clockKnown) continue;
                doc->clock.addChunk(*h.marks, h.samples);
                if (doc->files.isEmpty()) continue;
                // The same marks in the file of their chapter, from its own start.
                ChapterClock& clock = doc->files[timed.files[p]].clock;
                const qsizetype before = clock.markMs().size();
                clock.addChunk(*h.marks, h.samples);
                doc->fileMarkMs += clock.markMs().mid(before);
            }
            timed.timed = true;
            if (m_stopping) {
                endDocument(doc, Outcome::stopped());
                return;
            }
            joinSpoken(doc);
        });
}

void ConversionJob::planChapterFiles(const Doc& doc) {
    if (!doc->outlined) return;
    // The top level of the outline; a book whose outline holds one entry
    // (its own title) above the chapters is cut at the chapters.
    QList<ChapterNode> level = doc->chapters;
    while (!doc->combined && level.size() == 1 && !level.first().children.isEmpty())
        level = level.first().children;
    std::stable_sort(level.begin(), level.end(),
                     [](const ChapterNode& a, const ChapterNode& b) { return a.mark < b.mark; });
    QList<Document::ChapterFile> files;
    for (const ChapterNode& node : std::as_const(level)) {
        if (node.mark < 0) continue;
        Document::ChapterFile file;
        file.mark = node.mark;
        file.title = node.title;
        file.chapters = node.children;
        files.append(file);
    }
    // The marks after which something is said before the next mark (-1: the
    // text before the first mark), read from the chunks a block at a time.
    QSet<int> spoken;
    int mark = -1;
    for (int j = 1; j <= doc->chunks; ++j) {
        QFile in(ChunkFileIn(doc->folder, j, QStringLiteral(".txt")));
        if (!in.open(QIODevice::ReadOnly)) return;  // the speaking says why
        QStringDecoder utf8(QStringDecoder::Utf8);
        while (!in.atEnd())
            for (const QChar c : QString(utf8.decode(in.read(64 * 1024)))) {
                if (c == QChar(kSpeechMark))
                    ++mark;
                else if (c.isLetterOrNumber())
                    spoken.insert(mark);
            }
    }
    // Entries that begin where the next one does say nothing of their own:
    // they make one file with it, named by the first.
    for (qsizetype f = 0; f < files.size(); ++f) {
        const int from = f == 0 ? -1 : files[f].mark;
        const int to = f + 1 < files.size() ? files[f + 1].mark : mark + 1;
        bool says = false;
        for (int m = from; m < to && !says; ++m) says = spoken.contains(m);
        if (says || files.size() < 2) continue;
        if (f + 1 < files.size()) {
            files[f + 1].mark = files[f].mark;
            files[f + 1].title = files[f].title;
            files[f + 1].chapters = files[f].chapters + files[f + 1].chapters;
        } else {
            files[f - 1].chapters += files[f].chapters;
        }
        files.removeAt(f--);
    }
    if (files.size() < 2) return;
    // Each file begins a piece of its own: a file is whole pieces.
    for (qsizetype f = 1; f < files.size(); ++f) doc->breakMarks.insert(files[f].mark);
    doc->files = files;
}

void ConversionJob::speechJoined(const Doc& doc) {
    showProgress(doc->text, doc->file);
    if (doc->chunks != 1) showProgress(doc->text, doc->file);
    if (m_request.tags && doc->clockKnown && doc->clock.markMs().size() == doc->marks)
        doc->mp3Chapters = ChaptersAt(doc->chapters, doc->clock.markMs(), doc->clock.endMs());
    if (m_request.tags && doc->clockKnown && doc->fileMarkMs.size() == doc->marks)
        for (Document::ChapterFile& file : doc->files)
            file.mp3Chapters = ChaptersAt(file.chapters, doc->fileMarkMs, file.clock.endMs());
    stageTag(doc);
}

// ---- Tag ----

QString ConversionJob::voiceComment(const Doc& doc) const {
    // The voices in the order they are heard: the document's own before its
    // first span (the combined text has none there).
    QStringList ids;
    if (doc->voiceSpans.isEmpty() || doc->voiceSpans.first().first > 0) ids << doc->voiceId;
    for (const auto& span : doc->voiceSpans) ids << span.second;
    QStringList voices;
    for (const QString& id : std::as_const(ids)) {
        const QString shown = id.isEmpty() ? QStringLiteral("of the engine's choice") : id;
        if (!voices.contains(shown)) voices << shown;
    }
    QString comment =
        QStringLiteral("Spoken by Lectorix with the voice%1 %2 at rate %3 and volume %4")
            .arg(voices.size() > 1 ? QStringLiteral("s") : QString(),
                 voices.join(QStringLiteral(", ")))
            .arg(m_request.voice.rate)
            .arg(m_request.voice.volume);
    for (auto it = doc->sources.cbegin(); it != doc->sources.cend(); ++it) {
        const QString note = m_voiceNotes.value(it.key());
        if (note.isEmpty()) continue;
        comment += doc->combined ? QStringLiteral("; %1: %2").arg(GetFileName(it.value()), note)
                                 : QStringLiteral("; ") + note;
    }
    return comment;
}

namespace {

// What the encoders wrote must be MP3 audio, tags or not: an encoder that
// ends well after writing garbage never replaces an MP3. Tagged before it
// takes its name, and checked whole: the tag is written in place, and a full
// disk can cut the audio short without a word.
// Adds the samples the MP3 plays to `samples`.
Outcome tagFile(const QString& mp3, const std::optional<Mp3TagSet>& tags, qint64& samples) {
    const qint64 audio = Mp3FrameSamples(mp3);
    if (audio <= 0) return Outcome::failed(QStringLiteral("the encoder wrote no MP3"));
    samples += audio;
    if (!tags) return Outcome::done();
    Outcome tagged = WriteMp3Tags(mp3, *tags);
    if (tagged.ok() && Mp3FrameSamples(mp3) != audio)
        tagged = Outcome::failed(NoSpaceLeft(QFileInfo(mp3).path())
                                     ? extraction::kNoSpaceLeft
                                     : QStringLiteral("the audio did not survive its tags"));
    if (tagged.ok() || tagged.reason() == extraction::kNoSpaceLeft) return tagged;
    return Outcome::failed(QStringLiteral("cannot write the tags: ") + tagged.reason());
}

}  // namespace

void ConversionJob::stageTag(const Doc& doc) {
    enter(doc, Stage::Tag);
    Mp3TagSet tags;
    tags.artist = doc->author;
    tags.comment = voiceComment(doc);
    const auto tagged = [&](const Mp3TagSet& set) {
        return m_request.tags ? std::optional<Mp3TagSet>(set) : std::nullopt;
    };
    QList<std::pair<QString, std::optional<Mp3TagSet>>> files;
    if (!doc->files.isEmpty()) {
        // A file per chapter: the book is the album, each chapter a track.
        tags.album = doc->title;
        tags.tracks = int(doc->files.size());
        for (int f = 0; f < doc->files.size(); ++f) {
            const Document::ChapterFile& file = doc->files[f];
            tags.title = file.title;
            tags.track = f + 1;
            tags.chapters = file.mp3Chapters;
            files.append({file.path, tagged(tags)});
        }
    } else {
        if (doc->combined) {
            tags.title = RemoveExtension(GetFileName(doc->outputMp3));
            tags.album = doc->title;
        } else {
            tags.title = doc->title;
            tags.track = doc->row;
        }
        tags.chapters = doc->mp3Chapters;
        files.append({doc->output->temporaryPath(), tagged(tags)});
    }
    auto samples = std::make_shared<qint64>(0);
    offLoop(
        doc,
        [files, samples] {
            for (const auto& [path, set] : files) {
                const Outcome outcome = tagFile(path, set, *samples);
                if (!outcome.ok()) return outcome;
            }
            return Outcome::done();
        },
        [this, doc, samples](const Outcome& outcome) {
            if (!outcome.ok()) {
                endDocument(doc, outcome);
                return;
            }
            doc->samples = *samples;
            later(doc, &ConversionJob::stageCommit);
        });
}

// ---- Commit ----

void ConversionJob::stageCommit(const Doc& doc) {
    enter(doc, Stage::Commit);
    if (doc->folderOutput) {
        // The folder it replaces must hold none of the PDFs of this conversion.
        const QString folder = sameFileKey(doc->folderOutput->finalPath()) + u'/';
        for (const QString& source : std::as_const(m_request.sources))
            if (sameFileKey(source).startsWith(folder)) {
                endDocument(
                    doc, Outcome::failed(
                             QStringLiteral("its folder of chapters would replace the folder of %1")
                                 .arg(source)));
                return;
            }
    }
    // Once in place, an MP3 stays: a stop meanwhile does not undo it.
    offLoop(
        doc,
        [doc] { return doc->folderOutput ? doc->folderOutput->commit() : doc->output->commit(); },
        [this, doc](const Outcome& committed) {
            if (!committed.ok()) {
                endDocument(doc, committed);
                return;
            }
            if (doc->output) doc->output.reset();
            doc->committed = true;
            endDocument(doc, Outcome::done());
        });
}

}  // namespace lectorix
