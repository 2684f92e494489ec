#pragma once

#include "core/BarCreep.h"
#include "core/ErrorReport.h"
#include "core/ProcessRunner.h"
#include "pipeline/BatchDriver.h"
#include "pipeline/BatchHost.h"
#include "pipeline/BatchRequest.h"
#include "pipeline/ChapterMarks.h"
#include "pipeline/ChunkPool.h"
#include "pipeline/Extraction.h"
#include "pipeline/Mp3Tags.h"
#include "pipeline/OutputFile.h"
#include "pipeline/PageOcr.h"

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace lectorix {

class BatchHost;
class ProgressBar;

// What a batch works on: the request taken from its host when it started,
// with the voice looked up once.
struct BatchPlan : BatchRequest {
    QString voiceId;        // "" for the engine's default voice
    QString voiceLanguage;  // its language as the engine names it ("de"); "" when unknown
};

// One run of StartConverting past its checks: converts the plan's PDFs in
// the chosen mode, several chunks at once, and tells what became of each.
class Batch {
public:
    Batch(BatchHost& host, BatchPlan plan);
    ~Batch();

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
        int encoded = 0;  // chunks whose MP3 is written
        bool ok = true;
        QString reason;  // why it failed, the first reason found
        bool active = false;
        int file = 0;
        Text text = Text::B;
        // The first PDF's own title (else its file name) and author.
        QString title;
        QString author;
        // Where the chapters begin, by the marks of the spoken text.
        QList<ChapterNode> chapters;
        int marks = 0;
    };

    // The tags of a finished MP3, from its PDFs' own title and author.
    Mp3TagSet tagsFor(const Conversion& c) const;
    // The chapters of a conversion whose chunks are all encoded, at the
    // times their marks are heard; empty when a chunk's marks are missing.
    QList<Mp3Chapter> chaptersOf(const Conversion& c) const;
    // Reads the PDF's facts and marks its extracted text for chapters.
    MarkedText markText(const QString& source, const QString& textPath, int firstMark,
                        PdfFacts& facts) const;

    ChunkPool::Hooks poolHooks();
    QString spokenProblem(const ChunkWork& work, const ProcessResult& run);

    ProgressBar& bar();
    void show(const QString& text);
    void showProgress(Text which, int file);
    RunOptions barRun();
    void startFile(int i, const QString& source);
    ExtractRequest extractRequest(int row, const QString& source, ExtractMode mode,
                                  const QString& folder);
    // Reads row's scanned pages with OCR into its text, through the pool.
    ExtractOutcome readScans(int row, const QString& pdf, const QString& textFile,
                             const QString& folder);
    void fail(int row, const QString& reason);
    // Tells the host where the row's file is.
    void status(int row, FileStatus::State state, double share = 0, const QString& detail = {});
    // The share of the batch's work that is done, 0 to 1: each file weighs
    // the same; its text counts a tenth, its encoded chunks the rest.
    double doneShare() const;
    // Sets the bar to the share done; never full before the batch ends.
    void showDone();
    void chunkEnded(Conversion& c, const ChunkOutcome& outcome);
    bool stopping();

    // Shows what the chunks had to report, in the order it happened.
    void reportPending();
    void poll();
    void waitUntil(const std::function<bool()>& until);

    // The MP3 each row writes, numbered where two rows would write one file;
    // a row whose MP3 would replace one of the batch's own PDFs gets a reason.
    void planOutputs();
    // Converts row i in its own slot, once there is room.
    void convertOne(int i);
    // Extracts every PDF's text into the combined text; the rows that gave some.
    QMap<int, QString> combineTexts(const QString& folder, const QString& combinedPath);
    // Cuts the combined text and speaks it into Joined.mp3.
    void speakCombined(const QString& folder, const QString& combinedPath,
                       const QMap<int, QString>& contributors);
    // Hands a cut text's chunks to the pool; with no chunks, the conversion
    // fails with `cutFailure`.
    void startChunks(Conversion& c, const QString& cutFailure = {});
    // Chunk j of the conversion with both its commands; false (with the
    // reason, and the failure kept for the report) when a command cannot be
    // built.
    bool makeChunkWork(const Conversion& c, int j, ChunkWork& work, QString& why);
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
    BarCreep m_creep;
    ChunkPool m_pool;
    QList<std::shared_ptr<Conversion>> m_slots;
    QList<std::pair<QString, QString>> m_pendingErrors;  // procedure, description
    int m_voiceFailures = 0;                             // since they were last reported
    QMap<int, QString> m_outputs;                        // each row's MP3, by list row
    QMap<int, QString> m_refused;                        // rows that must not be written, with why
    QMap<int, QString> m_made;                           // by list row
    // All-PDFs mode: one chapter per PDF whose text was added, with the PDF's own.
    QList<ChapterNode> m_joinedChapters;
    int m_joinedMarks = 0;
    QString m_joinedTitle;             // the first such PDF's title
    QString m_joinedAuthor;            // ... and author
    QMap<int, BatchFailure> m_failed;  // by list row
    ScanReader m_scans;
    // Per list row, the share of its own work done (0 to 1).
    QMap<int, double> m_fileShare;
    double m_combinedShare = 0;  // all-PDFs mode: the texts gathered, 0 to 1
    QList<BatchRename> m_renamed;
    int m_tick = 0;
    Text m_phaseText = Text::B;
    int m_phaseFile = 0;
    bool m_finishing = false;
    bool m_stopped = false;
};

// Removes the working files of the batch that is running, if any: for a
// program that must end at once.
void ClearRunningBatchFiles();

}  // namespace lectorix
