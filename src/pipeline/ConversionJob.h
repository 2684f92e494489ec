#pragma once

#include "core/Outcome.h"
#include "pipeline/BarCreep.h"
#include "pipeline/BatchRequest.h"
#include "pipeline/BatchResult.h"
#include "pipeline/BatchWork.h"
#include "pipeline/ChapterMarks.h"
#include "pipeline/PdfOutline.h"
#include "pipeline/ProgressBar.h"
#include "speech/VoiceInfo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace lectorix {

class Dialogs;
struct OcrModel;
class VoiceCatalogue;
class WorkFolderClaim;
class WorkQueue;

// The named stages every PDF goes through, in this order. In the all-PDFs
// mode each PDF goes through the first four and is added to the combined
// text, which then goes through the rest once.
enum class Stage {
    Extract,
    ReadScans,
    CleanUp,
    MarkChapters,
    Cut,
    SpeakAndEncode,
    Join,
    Tag,
    Commit
};
// "extract", "read scans", "clean up", ...
QString StageName(Stage stage);

// A conversion: the request's PDFs turned into MP3s, each through the named
// stages, every child process on one queue. The program's own event loop
// drives it: nothing here waits. The front end starts it, shows what its
// signals tell, and may stop it; `finished` always comes, once.
//
// The services: the voices (looked up once, at the start) and, for the
// password box, the dialogs (inputLater); without dialogs no password is
// asked.
class ConversionJob : public QObject {
    Q_OBJECT
public:
    ConversionJob(BatchRequest request, VoiceCatalogue& voices, Dialogs* dialogs = nullptr,
                  QObject* parent = nullptr);
    ~ConversionJob() override;

    // Checks the request and begins. A request that cannot run (an empty
    // list, a missing output folder or tool, no voices) is refused: its
    // message or error report is told and `finished` follows at once, with
    // `ran` false.
    void start();
    // Ends the conversion where it is: the children end, working files and
    // unfinished MP3s go, finished MP3s stay; `finished` follows with
    // `stopped` set. Also asked for by a stop request (RequestStop).
    void stop();
    bool isRunning() const { return m_state == State::Running; }
    const BatchRequest& request() const { return m_request; }
    // The time left, in seconds, from the work done per second; none until
    // enough is done to tell.
    std::optional<double> secondsLeft() const;

signals:
    // Row `row` (1-based, in the request's list) is now in `status`.
    void rowStatus(int row, const lectorix::FileStatus& status);
    // The bar's value (0 to 100): the share of the work done, which only
    // grows until the end sets it to 0. Its text; a text may be told again.
    void progressValue(double value);
    void progressText(const QString& text);
    // A step failed around the work itself: the error report's procedure,
    // module, numbered step and the error's description.
    void errorReport(const QString& module, const QString& procedure, int line,
                     const QString& description);
    // A plain message for the user (a refused start, a voice that cannot be loaded).
    void message(const QString& text);
    // A stage begins for a row (for the all-PDFs mode's combined text, the
    // rows it stands for each get it).
    void stageStarted(int row, lectorix::Stage stage);
    // Text-only requests: the row's text, cleaned, as it would be spoken; the
    // file goes when the handler returns.
    void textReady(int row, const QString& textPath);
    void finished(const lectorix::BatchResult& result);

private:
    enum class State { Idle, Running, Ended };
    enum class Text { B, D };
    struct Document;
    using Doc = std::shared_ptr<Document>;

    // Start and end
    struct Refusal {
        QString why;
        bool asErrorReport = false;
    };
    std::optional<Refusal> check();
    void refuse(const Refusal& refusal);
    void planOutputs();
    void tick();
    void finishIfDone();
    void finish();

    // Scheduling
    void pump();
    void begin(int row);
    std::optional<int> freeSlot() const;
    void beginGathering();
    void gatherNext();
    void speakCombined();

    // Stages, each ending in endStage(doc, outcome, next)
    void stageExtract(const Doc& doc);
    void askPassword(const Doc& doc);
    void nextPasswordPrompt();
    void readText(const Doc& doc, const QString& password);
    void stageReadScans(const Doc& doc);
    // Reads the scans with the model of the PDF's language: known from its
    // text, else from the first scanned pages read.
    void readScansInItsLanguage(const Doc& doc, const QList<int>& pages);
    void findScanLanguage(const Doc& doc, QList<int> rest, QList<int> read, const QString& model);
    // Reads `pages` with `model`, then runs `then`; `before` of `total`
    // scanned pages have been read already.
    void readScans(const Doc& doc, const QList<int>& pages, const QString& model, int before,
                   int total, std::function<void()> then);
    void noteOcrModel(const OcrModel& model);
    void stageCleanUp(const Doc& doc);
    // The voice that reads the document's text; false when none can (the
    // document has then ended).
    bool chooseVoice(const Doc& doc);
    void stageMarkChapters(const Doc& doc);
    void markChapters(const Doc& doc, const PdfFacts& facts, const QString& layout);
    void addToCombined(const Doc& doc);
    void stageCut(const Doc& doc);
    void stageSpeakAndEncode(const Doc& doc);
    void pieceEnded(const Doc& doc, int chunk, const Outcome& outcome);
    // Appends the chunks whose pieces are all spoken to the output, in order.
    void joinSpoken(const Doc& doc);
    // Puts the marks of a chunk's pieces on the document's clocks.
    void timeChunk(const Doc& doc, int chunk);
    // One MP3 per chapter: the document's files, where its outline has two
    // top-level chapters or more that say something (the combined text: two
    // PDFs or more).
    void planChapterFiles(const Doc& doc);
    void speechJoined(const Doc& doc);
    void stageTag(const Doc& doc);
    // The MP3's comment: the voices that read it, the rate and volume, and
    // why a voice other than the chosen one read a PDF.
    QString voiceComment(const Doc& doc) const;
    void stageCommit(const Doc& doc);
    void enter(const Doc& doc, Stage stage);
    // Runs `step` from the event loop, unless the document ended meanwhile.
    void later(const Doc& doc, void (ConversionJob::*step)(const Doc&));
    // Runs `task`, work on the document's files that reads them whole or
    // waits for the disk (verifying, tagging, syncing), on a thread of its
    // own, so that the event loop never waits for it; then `then` with its
    // outcome from the event loop. The task touches nothing but its files and
    // what it was given; the document stays at work until `then`.
    void offLoop(const Doc& doc, std::function<Outcome()> task,
                 std::function<void(const Outcome&)> then);
    // Runs an in-process step under the error report's trap: an AppError is
    // reported with the step's number and ends the document with its text.
    template <class F>
    bool trapped(const Doc& doc, int line, F&& f);
    void endDocument(const Doc& doc, const Outcome& outcome);
    void record(const Doc& doc, bool made);
    void fail(int row, const Outcome& outcome);

    // Progress
    // A working row shows its share of its own work (BatchWork), whatever
    // `share` says.
    void status(int row, FileStatus::State state, double share = 0, const QString& detail = {});
    void show(const QString& text);
    // "Processing file i of n": i counts the files begun, so that it never
    // goes back while files run side by side.
    void showProgress(Text which, int file);
    bool readsScans() const;
    void takeSpokenShares();
    void showDone();

    BatchRequest m_request;
    VoiceCatalogue& m_voices;
    Dialogs* m_dialogs;
    State m_state = State::Idle;
    bool m_stopping = false;
    int m_count = 0;
    QString m_voiceId;
    QString m_voiceLanguage;
    QList<VoiceInfo> m_voiceList;  // the voices as the request's voice index counts them
    std::unique_ptr<WorkFolderClaim> m_claim;
    WorkQueue* m_queue = nullptr;
    QTimer m_timer;
    MemoryProgressBar m_bar;
    BarCreep m_creep;
    int m_tick = 0;
    BatchWork m_work;
    TimeLeft m_timeLeft;
    QElapsedTimer m_clock;
    QMap<int, int> m_percentTold;  // each working row's share as last told
    int m_begun = 0;               // the files begun so far

    QList<Doc> m_active;           // documents at work
    QList<int> m_slotsInUse;       // each-PDF mode
    int m_nextRow = 1;             // the next row to begin
    QMap<int, QString> m_outputs;  // each row's MP3, by list row
    QMap<int, QString> m_refused;  // rows that must not be written, with why
    QList<Doc> m_passwordQueue;    // documents waiting for their password box
    Doc m_asking;                  // the document whose box is open

    // All-PDFs mode
    QString m_combinedPath;
    std::unique_ptr<QFile> m_combined;
    QMap<int, QString> m_contributors;
    QList<ChapterNode> m_joinedChapters;
    QList<std::pair<int, QString>> m_joinedVoices;  // each PDF's voice from its first mark
    int m_joinedMarks = 0;
    QString m_joinedTitle;
    QString m_joinedAuthor;

    // OCR
    std::optional<QStringList> m_ocrModels;  // installed; asked for at the first scanned page
    bool m_listingModels = false;
    QList<std::pair<Doc, QList<int>>> m_waitingForModel;

    // What is told at the end
    QMap<int, QStringList> m_made;  // by list row
    QMap<int, BatchFailure> m_failed;
    QList<BatchRename> m_renamed;
    QStringList m_notes;
    QMap<int, QString> m_voiceNotes;  // by list row: which voice read it, where not the chosen one
    int m_nextGroup = 1;

    // Last, so that it is the first to go: its threads end before anything
    // they were given does.
    QThreadPool m_fileWork;
};

}  // namespace lectorix
