#pragma once

#include "core/Outcome.h"
#include "core/ProcessRunner.h"
#include "pipeline/Extraction.h"
#include "pipeline/WorkQueue.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace lectorix {

// The resolution scanned pages are rendered at for OCR.
inline constexpr int kOcrDpi = 300;

// The tesseract model for a language as the speech engine names it ("de",
// "en-gb", "pt-br") or IdentifyLanguage does ("fr"); "" when the table knows none.
QString OcrModelFor(const QString& voiceLanguage);

// The model scanned pages are read with, and whether it had to stand in for
// the voice's own.
struct OcrModel {
    QString code = QStringLiteral("eng");
    bool fellBack = false;
    QString wanted;  // the voice language's model, when it is missing
};
// The voice language's model when it is installed, else English.
OcrModel ChooseOcrModel(const QString& voiceLanguage, const QStringList& installed);
// The progress text while `done` of `total` scanned pages have been read.
QString OcrProgressText(int done, int total);
// The end message's note when scanned pages were read with English instead.
QString OcrFallbackNote(const OcrModel& model);
// The note and the reason when tesseract is missing.
QString MissingOcrNote();
QString ScansNeedOcrReason();

// The pages of pdftotext's text (each page ends with a form feed) that hold
// no letter or digit, numbered from 1; `pageCount` receives the number of
// pages. Read in blocks; an empty list when the file cannot be read.
QList<int> PagesWithoutText(const QString& textFile, int* pageCount = nullptr);

// The two steps of one scanned page: render it, greyscale, at kOcrDpi into
// `imageBase`.pgm; then read that image into `textBase`.txt.
Command RenderPageCommand(const QString& pdftoppm, const QString& pdf, int page,
                          const QString& imageBase);
Command ReadPageCommand(const QString& tesseract, const QString& image, const QString& textBase,
                        const QString& model);

// Writes the text file anew with each numbered page's text taken from the
// file the map names, in page order; the other pages stay as they are. The
// file is replaced whole or not at all. "" or why it could not be done.
QString PutPagesInText(const QString& textFile, const QMap<int, QString>& pageTexts);

// pdftoppm rendering one page (RenderPageCommand); done only when it left a
// whole greyscale image of more than one pixel. `blank` tells afterwards whether the page holds no
// ink at all: such a page needs no reading.
class RenderPageWork final : public Work {
public:
    RenderPageWork(QString pdftoppm, QString pdf, int page, QString imageBase);
    QString what() const override;
    Outcome prepare(Command& command) override;
    Outcome check(const ProcessResult& run) override;
    void discard() override;
    QString image() const { return m_imageBase + QStringLiteral(".pgm"); }

private:
    QString m_tool;
    QString m_pdf;
    int m_page;
    QString m_imageBase;
};

// tesseract reading one page image into `textBase`.txt (ReadPageCommand).
class ReadPageWork final : public Work {
public:
    ReadPageWork(QString tesseract, QString image, int page, QString textBase, QString model);
    QString what() const override;
    Outcome prepare(Command& command) override;
    Outcome check(const ProcessResult& run) override;
    void discard() override;

private:
    QString m_tool;
    QString m_image;
    int m_page;
    QString m_textBase;
    QString m_model;
};

// Whether the greyscale image (binary PGM, as pdftoppm -gray writes it) is
// whole; with `ink`, whether any of its pixels is dark enough to be print,
// with `pixels`, how many it has. False when it is no whole image.
bool PageImageIsWhole(const QString& pgmPath, bool* ink = nullptr, qint64* pixels = nullptr);

// Asks tesseract for its installed models through the queue; `done` gets them
// (empty when tesseract could not tell).
void ListOcrModels(const QString& tesseract, WorkQueue& queue, int group,
                   std::function<void(QStringList)> done);
// The models in tesseract's --list-langs output.
QStringList ParseOcrModels(const QString& listing);

// One PDF's scanned pages to read.
struct ScanRequest {
    QString pdf;       // the PDF the text came from
    QString textFile;  // pdftotext's text of it
    QString folder;    // where the page images and texts go (the work folder)
    QString pdftoppm;
    QString tesseract;
    QString model;     // the tesseract model to read with
    QList<int> pages;  // the pages to read (PagesWithoutText)
    int group = 0;     // the work's group on the queue
    // Pages read so far, of how many.
    std::function<void(int done, int total)> progress;
};

// Reads the pages through the queue, a few more than the queue runs at once
// (so that memory stays flat however many pages there are), and puts what was
// read in their place in the text. A page without ink is rendered but not
// read. The first page that fails stops the others; `done` gets its reason,
// or stopped.
void ReadScannedPages(const ScanRequest& request, WorkQueue& queue,
                      std::function<void(Outcome)> done);

}  // namespace lectorix
