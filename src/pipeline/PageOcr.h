#pragma once

#include "core/ProcessRunner.h"
#include "pipeline/Extraction.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace lectorix {

class ChunkPool;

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
// The models tesseract has installed ("deu", "eng", ...); empty when it is missing.
QStringList InstalledOcrModels();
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

// One PDF's scanned pages to read.
struct PageOcrJob {
    QString pdf;       // the PDF the text came from
    QString textFile;  // pdftotext's text of it
    QString folder;    // where the page images and texts go (the work folder)
    // The tesseract model, asked for only when there is a page to read.
    std::function<QString()> model;
    ChunkPool* pool = nullptr;
    // Serves the event loop until the condition holds (the pool's own wait).
    std::function<void(const std::function<bool()>&)> waitUntil;
    // Pages read so far, of how many.
    std::function<void(int done, int total)> progress;
};

// Reads every page of the text that holds no letter or digit with OCR,
// several pages at once through the pool, and puts what was read in its
// place. A PDF without such pages costs nothing. Fails with the reason of
// the first page that could not be read, or "stopped".
ExtractOutcome ReadScannedPages(const PageOcrJob& job);

// Reads the scanned pages of one PDF after another through one pool: the
// model is chosen once, when the first scanned page is met, and what the
// end has to say (a stand-in model, scans left unread) is said once.
class ScanReader {
public:
    using Wait = std::function<void(const std::function<bool()>&)>;
    using Progress = std::function<void(int done, int total)>;

    ScanReader(ChunkPool& pool, QString voiceLanguage, Wait waitUntil);

    // ReadScannedPages for the PDF's text, its page files in `folder`.
    ExtractOutcome read(const QString& pdf, const QString& textFile, const QString& folder,
                        const Progress& progress);
    const QStringList& notes() const { return m_notes; }

private:
    void note(const QString& text);

    ChunkPool& m_pool;
    QString m_voiceLanguage;
    Wait m_waitUntil;
    std::optional<OcrModel> m_model;
    QStringList m_notes;
};

}  // namespace lectorix
