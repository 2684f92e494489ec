#pragma once

// Inside the conversion job: what it keeps of each document at work.

#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/WorkFolder.h"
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

// Paths compared as the file system sees them, so "a/../b.pdf" and a link to
// it count as one file.
QString sameFileKey(const QString& path);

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
    qint64 samples = 0;             // the samples its MP3s play, counted when they are tagged
    Outcome end = Outcome::done();  // how it ended without an MP3
    int passwordTries = 0;          // wrong passwords given

    // The text
    QString pagesPdf;   // the PDF whose pages OCR renders (a decrypted copy goes after)
    QString ocrReason;  // why nothing could be read when scans were left unread
    QString title;
    QString author;
    QList<ChapterNode> chapters;
    bool outlined = false;  // the chapters are the PDF's outline (the combined text's: its PDFs)
    int startMark = -1;
    int marks = 0;

    // Speaking: each chunk in pieces, each piece straight into its MP3.
    struct ChunkSpeech {
        QStringList mp3s;     // its pieces' MP3s, in order
        QStringList marks;    // where each piece's marks are heard
        QList<int> files;     // the chapter file each piece goes into (one MP3 per chapter)
        int done = 0;         // pieces spoken
        bool timing = false;  // its pieces are being measured
        bool timed = false;   // its marks are on the clock
        int joined = 0;       // pieces in their output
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
    QString voiceNote;  // which voice reads it and why, where not the chosen one
    QList<std::pair<int, QString>> voiceSpans;
    QSet<int> breakMarks;
    ChapterClock clock;
    bool clockKnown = true;
    QList<Mp3Chapter> mp3Chapters;

    // One MP3 per chapter: a file for each top-level chapter, in the order of
    // the text, in a folder that appears whole; none: one MP3.
    struct ChapterFile {
        int mark = 0;  // where it begins; the first file holds the text before too
        QString title;
        QList<ChapterNode> chapters;  // the chapters inside it
        QString path;                 // in the pending folder
        ChapterClock clock;           // its marks' times, from its own start
        QList<Mp3Chapter> mp3Chapters;
    };
    QList<ChapterFile> files;
    std::unique_ptr<PendingFolder> folderOutput;
    QList<qint64> fileMarkMs;  // each mark's time in its own file, by mark number
    // The file that holds the text from mark `mark` on.
    int fileAt(int mark) const {
        int file = 0;
        for (int f = 1; f < files.size(); ++f)
            if (files[f].mark <= mark) file = f;
        return file;
    }
    // Every MP3 the document makes, by the names they take.
    QStringList outputs() const {
        if (files.isEmpty()) return {outputMp3};
        QStringList paths;
        for (const ChapterFile& f : files)
            paths << folderOutput->finalPath() + u'/' + GetFileName(f.path);
        return paths;
    }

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
        if (folderOutput) folderOutput->discard();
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
