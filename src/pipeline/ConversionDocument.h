#pragma once

// Inside the conversion job: what it keeps of each document at work.

#include "core/FileOps.h"
#include "pipeline/ChapterMarks.h"
#include "pipeline/ChapterTimes.h"
#include "pipeline/ConversionJob.h"
#include "pipeline/Extraction.h"
#include "pipeline/Mp3Tags.h"
#include "pipeline/OutputFile.h"
#include "pipeline/PdfOutline.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

namespace lectorix {

// Removes what a conversion leaves of a document in one of its folders: the
// PDF copies, texts, page images, chunk texts, WAVs and chunk MP3s and the join
// script. The tool copies stay.
void ClearWorkingFiles(const QString& folder);

// One document at work: one PDF (each-PDF mode; in the all-PDFs mode, one
// PDF while its text is gathered) or the all-PDFs mode's combined text.
struct ConversionJob::Document {
    int group = 0;  // its work on the queue
    int slot = -1;  // each-PDF mode: its slot, which names its folder
    QString folder;
    int row = 0;   // the PDF it reads
    int file = 0;  // its place among the files begun, which its progress texts show
    QString source;
    ExtractMode mode = ExtractMode::EachPdf;
    bool gathering = false;      // all-PDFs mode: its text goes into the combined text
    bool combined = false;       // all-PDFs mode: the combined text, spoken once
    QMap<int, QString> sources;  // the rows it stands for
    QString outputMp3;
    std::unique_ptr<PendingOutput> output;
    Text text = Text::B;
    Stage stage = Stage::Extract;
    bool ended = false;
    bool committed = false;
    Outcome end = Outcome::done();  // how it ended without an MP3
    int passwordTries = 0;          // wrong passwords given

    // The text
    QString pagesPdf;   // the PDF whose pages OCR renders (a decrypted copy goes after)
    QString ocrReason;  // why nothing could be read when scans were left unread
    QString title;
    QString author;
    QList<ChapterNode> chapters;
    int startMark = -1;
    int marks = 0;

    // Speaking: each chunk in pieces, each piece straight into its MP3.
    struct ChunkSpeech {
        QStringList mp3s;   // its pieces' MP3s, in order
        QStringList marks;  // where each piece's marks are heard
        int done = 0;       // pieces spoken
    };
    int chunks = 0;
    QList<ChunkSpeech> speech;
    int piecesTotal = 0;
    int piecesDone = 0;
    // The share of its text spoken and encoded, 0 to 1.
    double spoken() const { return piecesTotal > 0 ? double(piecesDone) / piecesTotal : 0.0; }
    int nextJoin = 0;  // the next chunk to go into the output
    bool joining = false;
    // The voice of the text from a mark on (mark number, voice id), in order;
    // the job's voice before the first. A piece begins anew at each of them,
    // and at every mark of `breakMarks`.
    QString voiceId;
    QList<std::pair<int, QString>> voiceSpans;
    QSet<int> breakMarks;
    ChapterClock clock;
    bool clockKnown = true;
    QList<Mp3Chapter> mp3Chapters;

    QString voiceAt(int mark) const {
        QString voice = voiceId;
        for (const auto& [from, id] : voiceSpans)
            if (from <= mark) voice = id;
        return voice;
    }

    QString textPath() const { return ExtractedTextPath(mode, folder); }
    // The unfinished output and the copies of the document go.
    void discardFiles() {
        if (output) output->discard();
        output.reset();
        if (combined || folder.isEmpty()) return;
        RemoveFile(DecryptedCopyPath(mode, folder));
        RemoveFile(WorkCopyPath(mode, folder));
        RemoveFile(textPath());
    }
};

template <class F>
bool ConversionJob::trapped(const Doc& doc, int line, F&& f) {
    QString why;
    try {
        std::forward<F>(f)();
        return true;
    } catch (const AppError& e) {
        why = e.description();
    } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
    }
    emit errorReport(QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"), line, why);
    endDocument(doc, Outcome::failed(why));
    return false;
}

}  // namespace lectorix
