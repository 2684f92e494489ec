/*
 * Replaces the empty pages of a text file of form-feed-ended pages with tesseract's reading of
 * them. PagesWithoutText lists the pages with no letter or digit. ReadScannedPages renders each
 * page of its request with pdftoppm to a grey PGM, skips those with no dark pixel and reads the
 * rest with tesseract. Once all pages have ended, PutPagesInText splices the page texts back
 * between the form feeds. A PageReading object, shared by the queue's callbacks, keeps a bounded
 * number of pages in flight and stops at the first failure. The remaining functions pick a
 * tesseract model from a voice language and the installed list, and build the commands and user
 * messages.
 */
#include "pipeline/PageOcr.h"

#include "core/AppError.h"
#include "core/FileOps.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "core/WorkFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <unistd.h>
#include <cerrno>

namespace lectorix {

namespace {

// Read size both for splitting the text into pages and for scanning a page image for ink.
constexpr qint64 kBlock = 64 * 1024;
constexpr char kPageEnd = '\f';

// Language codes (a voice's first part, or a PDF's language) and tesseract's
// model for each; a code missing here reads with English.
const QHash<QString, QString>& modelTable() {
    // A function-local static, built once on first use. Several codes can share one model, such as
    // nb, nn and no.
    static const QHash<QString, QString> table{
        {QStringLiteral("af"), QStringLiteral("afr")},
        {QStringLiteral("am"), QStringLiteral("amh")},
        {QStringLiteral("ar"), QStringLiteral("ara")},
        {QStringLiteral("as"), QStringLiteral("asm")},
        {QStringLiteral("az"), QStringLiteral("aze")},
        {QStringLiteral("be"), QStringLiteral("bel")},
        {QStringLiteral("bg"), QStringLiteral("bul")},
        {QStringLiteral("bn"), QStringLiteral("ben")},
        {QStringLiteral("bo"), QStringLiteral("bod")},
        {QStringLiteral("br"), QStringLiteral("bre")},
        {QStringLiteral("bs"), QStringLiteral("bos")},
        {QStringLiteral("ca"), QStringLiteral("cat")},
        {QStringLiteral("ceb"), QStringLiteral("ceb")},
        {QStringLiteral("chr"), QStringLiteral("chr")},
        {QStringLiteral("cmn"), QStringLiteral("chi_sim")},
        {QStringLiteral("co"), QStringLiteral("cos")},
        {QStringLiteral("cs"), QStringLiteral("ces")},
        {QStringLiteral("cy"), QStringLiteral("cym")},
        {QStringLiteral("da"), QStringLiteral("dan")},
        {QStringLiteral("de"), QStringLiteral("deu")},
        {QStringLiteral("dv"), QStringLiteral("div")},
        {QStringLiteral("dz"), QStringLiteral("dzo")},
        {QStringLiteral("el"), QStringLiteral("ell")},
        {QStringLiteral("en"), QStringLiteral("eng")},
        {QStringLiteral("eo"), QStringLiteral("epo")},
        {QStringLiteral("es"), QStringLiteral("spa")},
        {QStringLiteral("et"), QStringLiteral("est")},
        {QStringLiteral("eu"), QStringLiteral("eus")},
        {QStringLiteral("fa"), QStringLiteral("fas")},
        {QStringLiteral("fi"), QStringLiteral("fin")},
        {QStringLiteral("fil"), QStringLiteral("fil")},
        {QStringLiteral("fo"), QStringLiteral("fao")},
        {QStringLiteral("fr"), QStringLiteral("fra")},
        {QStringLiteral("fy"), QStringLiteral("fry")},
        {QStringLiteral("ga"), QStringLiteral("gle")},
        {QStringLiteral("gd"), QStringLiteral("gla")},
        {QStringLiteral("gl"), QStringLiteral("glg")},
        {QStringLiteral("grc"), QStringLiteral("grc")},
        {QStringLiteral("gu"), QStringLiteral("guj")},
        {QStringLiteral("he"), QStringLiteral("heb")},
        {QStringLiteral("hi"), QStringLiteral("hin")},
        {QStringLiteral("hr"), QStringLiteral("hrv")},
        {QStringLiteral("ht"), QStringLiteral("hat")},
        {QStringLiteral("hu"), QStringLiteral("hun")},
        {QStringLiteral("hy"), QStringLiteral("hye")},
        {QStringLiteral("id"), QStringLiteral("ind")},
        {QStringLiteral("is"), QStringLiteral("isl")},
        {QStringLiteral("it"), QStringLiteral("ita")},
        {QStringLiteral("iu"), QStringLiteral("iku")},
        {QStringLiteral("ja"), QStringLiteral("jpn")},
        {QStringLiteral("jv"), QStringLiteral("jav")},
        {QStringLiteral("ka"), QStringLiteral("kat")},
        {QStringLiteral("kk"), QStringLiteral("kaz")},
        {QStringLiteral("km"), QStringLiteral("khm")},
        {QStringLiteral("kn"), QStringLiteral("kan")},
        {QStringLiteral("ko"), QStringLiteral("kor")},
        {QStringLiteral("ku"), QStringLiteral("kmr")},
        {QStringLiteral("ky"), QStringLiteral("kir")},
        {QStringLiteral("la"), QStringLiteral("lat")},
        {QStringLiteral("lb"), QStringLiteral("ltz")},
        {QStringLiteral("lo"), QStringLiteral("lao")},
        {QStringLiteral("lt"), QStringLiteral("lit")},
        {QStringLiteral("lv"), QStringLiteral("lav")},
        {QStringLiteral("mi"), QStringLiteral("mri")},
        {QStringLiteral("mk"), QStringLiteral("mkd")},
        {QStringLiteral("ml"), QStringLiteral("mal")},
        {QStringLiteral("mn"), QStringLiteral("mon")},
        {QStringLiteral("mr"), QStringLiteral("mar")},
        {QStringLiteral("ms"), QStringLiteral("msa")},
        {QStringLiteral("mt"), QStringLiteral("mlt")},
        {QStringLiteral("my"), QStringLiteral("mya")},
        {QStringLiteral("nb"), QStringLiteral("nor")},
        {QStringLiteral("ne"), QStringLiteral("nep")},
        {QStringLiteral("nl"), QStringLiteral("nld")},
        {QStringLiteral("nn"), QStringLiteral("nor")},
        {QStringLiteral("no"), QStringLiteral("nor")},
        {QStringLiteral("oc"), QStringLiteral("oci")},
        {QStringLiteral("or"), QStringLiteral("ori")},
        {QStringLiteral("pa"), QStringLiteral("pan")},
        {QStringLiteral("pl"), QStringLiteral("pol")},
        {QStringLiteral("ps"), QStringLiteral("pus")},
        {QStringLiteral("pt"), QStringLiteral("por")},
        {QStringLiteral("qu"), QStringLiteral("que")},
        {QStringLiteral("quz"), QStringLiteral("que")},
        {QStringLiteral("ro"), QStringLiteral("ron")},
        {QStringLiteral("ru"), QStringLiteral("rus")},
        {QStringLiteral("sa"), QStringLiteral("san")},
        {QStringLiteral("sd"), QStringLiteral("snd")},
        {QStringLiteral("si"), QStringLiteral("sin")},
        {QStringLiteral("sk"), QStringLiteral("slk")},
        {QStringLiteral("sl"), QStringLiteral("slv")},
        {QStringLiteral("sq"), QStringLiteral("sqi")},
        {QStringLiteral("sr"), QStringLiteral("srp")},
        {QStringLiteral("su"), QStringLiteral("sun")},
        {QStringLiteral("sv"), QStringLiteral("swe")},
        {QStringLiteral("sw"), QStringLiteral("swa")},
        {QStringLiteral("ta"), QStringLiteral("tam")},
        {QStringLiteral("te"), QStringLiteral("tel")},
        {QStringLiteral("tg"), QStringLiteral("tgk")},
        {QStringLiteral("th"), QStringLiteral("tha")},
        {QStringLiteral("ti"), QStringLiteral("tir")},
        {QStringLiteral("tl"), QStringLiteral("fil")},
        {QStringLiteral("to"), QStringLiteral("ton")},
        {QStringLiteral("tr"), QStringLiteral("tur")},
        {QStringLiteral("tt"), QStringLiteral("tat")},
        {QStringLiteral("ug"), QStringLiteral("uig")},
        {QStringLiteral("uk"), QStringLiteral("ukr")},
        {QStringLiteral("ur"), QStringLiteral("urd")},
        {QStringLiteral("uz"), QStringLiteral("uzb")},
        {QStringLiteral("vi"), QStringLiteral("vie")},
        {QStringLiteral("yi"), QStringLiteral("yid")},
        {QStringLiteral("yo"), QStringLiteral("yor")},
        {QStringLiteral("yue"), QStringLiteral("chi_tra")},
        {QStringLiteral("zh"), QStringLiteral("chi_sim")},
    };
    return table;
}

// A model's language in words, for the end message ("chi_sim" is Chinese);
// its code where unknown.
QString modelName(const QString& model) {
    return LanguageName(model);
}

// The page's bytes, whole pages at a time, in blocks of the file.
template <typename OnPage>
bool forEachPage(QFile& in, OnPage onPage) {
    // Bytes after the last form feed wait in pending, so a page split across blocks is handed over
    // whole. Pages are numbered from 1. A read error returns false without handing over what is
    // still pending.
    QByteArray pending;
    int page = 0;
    for (;;) {
        const QByteArray block = in.read(kBlock);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) return false;
        pending += block;
        // Each form feed yields one page with ended true. With blocks "ab\fc" and "d\f", page 1 is
        // "ab" after the first block and page 2 is "cd" after the second.
        for (qsizetype at; (at = pending.indexOf(kPageEnd)) >= 0;) {
            onPage(++page, QByteArrayView(pending.constData(), at), true);
            pending.remove(0, at + 1);
        }
        // An empty block without an error is the end of the file.
        if (block.isEmpty()) break;
    }
    // Text after the last form feed is a page of its own only when it holds some.
    if (!pending.isEmpty()) onPage(++page, QByteArrayView(pending), false);
    return true;
}

}  // namespace

// Uses the part before the first dash, lowercased: "pt-BR" gives "pt" and so "por". An unknown
// code gives an empty string.
QString OcrModelFor(const QString& voiceLanguage) {
    const QString first = voiceLanguage.section(u'-', 0, 0).toLower();
    return modelTable().value(first);
}

// The default-constructed OcrModel stands when no model is known for the language, or when the
// wanted one is already its code. An installed model replaces the code. Otherwise the code stays,
// fellBack is set and the wanted model is kept for OcrFallbackNote.
OcrModel ChooseOcrModel(const QString& voiceLanguage, const QStringList& installed) {
    OcrModel model;
    const QString wanted = OcrModelFor(voiceLanguage);
    if (wanted.isEmpty() || wanted == model.code) return model;
    if (installed.contains(wanted)) {
        model.code = wanted;
        return model;
    }
    model.fellBack = true;
    model.wanted = wanted;
    return model;
}

// Names the page being worked on, not the count done, clamped to the total: with 0 of 5 done it
// shows page 1 of 5, and with 5 of 5 done it still shows page 5.
QString OcrProgressText(int done, int total) {
    return QStringLiteral("Reading page %1 of %2 with OCR")
        .arg(std::min(done + 1, total))
        .arg(total);
}

// The package suffix is the model lowercased, with underscores turned into dashes, so chi_sim
// gives chi-sim.
QString OcrFallbackNote(const OcrModel& model) {
    return QStringLiteral(
               "Scanned pages were read with the English OCR model: the %1 one is not installed "
               "(sudo apt-get install tesseract-ocr-%2).")
        .arg(modelName(model.wanted), model.wanted.toLower().replace(u'_', u'-'));
}

QString MissingOcrNote() {
    return QStringLiteral("Scanned pages were left out: reading them needs tesseract. ") +
           MissingToolMessage(Tool::Tesseract);
}

QString ScansNeedOcrReason() {
    return QStringLiteral(
        "no readable text: its pages are scans, and reading them needs "
        "tesseract (sudo apt-get install tesseract-ocr)");
}

// A page is empty when its decoded bytes hold no letter or digit. Text after the last form feed
// counts only when it holds some, so "abc\f\f  " gives a count of 2 and pages {2}. A file that
// cannot be opened gives no pages and a count of 0.
QList<int> PagesWithoutText(const QString& textFile, int* pageCount) {
    QList<int> pages;
    int count = 0;
    QFile in(textFile);
    if (in.open(QIODevice::ReadOnly)) {
        forEachPage(in, [&](int page, QByteArrayView bytes, bool ended) {
            const bool empty = !HoldsLetterOrDigit(QString::fromUtf8(bytes));
            if (!ended && empty) return;
            count = page;
            if (empty) pages << page;
        });
    }
    if (pageCount) *pageCount = count;
    return pages;
}

Command RenderPageCommand(const QString& pdftoppm, const QString& pdf, int page,
                          const QString& imageBase) {
    // Passing the same number to -f and -l renders just that page; -singlefile leaves the page
    // number off the output name.
    const QString n = QString::number(page);
    // The paths are the work folder's own, absolute: none reads as an option.
    return {pdftoppm,
            {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-r"),
             QString::number(kOcrDpi), QStringLiteral("-gray"), QStringLiteral("-singlefile"), pdf,
             imageBase}};
}

// An empty page_separator keeps tesseract from adding a form feed of its own; PutPagesInText
// writes exactly one after each page that had one.
Command ReadPageCommand(const QString& tesseract, const QString& image, const QString& textBase,
                        const QString& model) {
    return {tesseract,
            {image, textBase, QStringLiteral("-l"), model, QStringLiteral("--dpi"),
             QString::number(kOcrDpi), QStringLiteral("-c"), QStringLiteral("page_separator=")},
            // The pool already runs a page on every core; threads of its own
            // would only fight over them.
            {QStringLiteral("OMP_THREAD_LIMIT=1")}};
}

// Returns an empty string on success, otherwise the reason. The merged text goes through the
// descriptor that ReplaceFileWith hands over. An AppError from a page file, a write or a failed
// read of the source comes back as the returned message.
QString PutPagesInText(const QString& textFile, const QMap<int, QString>& pageTexts) {
    QFile in(textFile);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the extracted text: ") + in.errorString();
    const QString merged = textFile + QStringLiteral(".ocr");
    try {
        ReplaceFileWith(textFile, QStringLiteral(".ocr"), [&](int fd) {
            const bool read = forEachPage(in, [&](int page, QByteArrayView bytes, bool ended) {
                // A page listed in pageTexts is written as its OCR file's whole content instead of
                // its own bytes; every other page is copied unchanged.
                if (pageTexts.contains(page)) {
                    QFile ocr(pageTexts.value(page));
                    if (!ocr.open(QIODevice::ReadOnly))
                        throw AppError(QStringLiteral("cannot read the text of page %1: %2")
                                           .arg(page)
                                           .arg(ocr.errorString()));
                    const QByteArray text = ocr.readAll();
                    WriteAll(fd, text.constData(), text.size(), merged);
                } else {
                    WriteAll(fd, bytes.data(), bytes.size(), merged);
                }
                // The form feed goes back only where the source had one, so the page count is kept
                // and trailing text without one stays unterminated.
                if (ended) WriteAll(fd, &kPageEnd, 1, merged);
            });
            if (!read)
                throw AppError(QStringLiteral("cannot read the extracted text: ") +
                               in.errorString());
        });
    } catch (const AppError& e) {
        return e.description();
    }
    return {};
}

namespace {

// Darker than this, a pixel of a page rendered in grey is print.
constexpr int kInkLevel = 160;

// tesseract telling its installed models, into a file of the work folder.
class ListModelsWork final : public Work {
public:
    ListModelsWork(QString tesseract, QString listing)
        : m_tool(std::move(tesseract)), m_listing(std::move(listing)) {}
    QString what() const override { return QStringLiteral("tesseract --list-langs"); }
    Outcome prepare(Command& command) override {
        RemoveFile(m_listing);
        command = {m_tool, {QStringLiteral("--list-langs")}};
        return Outcome::done();
    }
    QString outputFile() const override { return m_listing; }
    // Only the exit status is judged here; the callback in ListOcrModels reads the listing file.
    Outcome check(const ProcessResult& run) override { return run.outcome(what()); }
    void discard() override { RemoveFile(m_listing); }

private:
    QString m_tool;
    QString m_listing;
};

}  // namespace

RenderPageWork::RenderPageWork(QString pdftoppm, QString pdf, int page, QString imageBase)
    : m_tool(std::move(pdftoppm)),
      m_pdf(std::move(pdf)),
      m_page(page),
      m_imageBase(std::move(imageBase)) {}

QString RenderPageWork::what() const {
    return QStringLiteral("rendering page %1 (pdftoppm)").arg(m_page);
}

Outcome RenderPageWork::prepare(Command& command) {
    // Clearing the image first keeps a picture left from an earlier run from passing check.
    RemoveFile(image());
    command = RenderPageCommand(m_tool, m_pdf, m_page, m_imageBase);
    return Outcome::done();
}

Outcome RenderPageWork::check(const ProcessResult& r) {
    // A full disk leaves an image cut short, often with no error.
    if (NoSpaceLeft(QFileInfo(image()).path())) return Outcome::failed(extraction::kNoSpaceLeft);
    if (!r.ok()) return r.outcome(what());
    // pdftoppm says why on stderr ("Bogus memory allocation size") and exits
    // 0, leaving no image or one of a single white pixel, which no page at
    // this resolution is.
    qint64 pixels = 0;
    // An unreadable header fails here, and so does a 1x1 image, the same as no image at all.
    if (PageImageIsWhole(image(), nullptr, &pixels) && pixels > 1) return Outcome::done();
    const QString said = r.lastLine();
    return Outcome::failed(said.isEmpty() ? what() + QStringLiteral(" gave no image")
                                          : what() + QStringLiteral(" failed: ") + said);
}

void RenderPageWork::discard() {
    RemoveFile(image());
}

ReadPageWork::ReadPageWork(QString tesseract, QString image, int page, QString textBase,
                           QString model)
    : m_tool(std::move(tesseract)),
      m_image(std::move(image)),
      m_page(page),
      m_textBase(std::move(textBase)),
      m_model(std::move(model)) {}

QString ReadPageWork::what() const {
    return QStringLiteral("reading page %1 (tesseract)").arg(m_page);
}

Outcome ReadPageWork::prepare(Command& command) {
    // tesseract appends .txt to textBase, so this is the file that check looks for.
    RemoveFile(m_textBase + QStringLiteral(".txt"));
    command = ReadPageCommand(m_tool, m_image, m_textBase, m_model);
    return Outcome::done();
}

Outcome ReadPageWork::check(const ProcessResult& r) {
    const QString text = m_textBase + QStringLiteral(".txt");
    // The image has been read: no picture of the book stays longer than needed.
    RemoveFile(m_image);
    if (NoSpaceLeft(QFileInfo(text).path())) return Outcome::failed(extraction::kNoSpaceLeft);
    if (!r.ok()) return r.outcome(what());
    return QFileInfo(text).isFile() ? Outcome::done()
                                    : Outcome::failed(what() + QStringLiteral(" gave no text"));
}

void ReadPageWork::discard() {
    RemoveFile(m_image);
    RemoveFile(m_textBase + QStringLiteral(".txt"));
}

// Parses the binary PGM header. '#' comments run to the end of the line, each field is at most ten
// digits, and any other byte rejects the file. The whitespace that ends the third field is the
// single separator, so the file position then sits on the first pixel. Width times height bytes
// must remain: 2480 by 3508 needs 8699840. With ink given, blocks are scanned until the first
// pixel below kInkLevel; a short read then returns false.
bool PageImageIsWhole(const QString& pgmPath, bool* ink, qint64* pixelCount) {
    QFile in(pgmPath);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // "P5", width, height, the largest value, each after white space, then
    // one white space character and the pixels.
    QList<qint64> fields;
    QByteArray token;
    const QByteArray magic = in.read(2);
    if (magic != "P5") return false;
    char c = 0;
    while (fields.size() < 3 && in.getChar(&c)) {
        if (c == '#') {
            while (in.getChar(&c) && c != '\n') {
            }
            continue;
        }
        if (QChar::fromLatin1(c).isSpace()) {
            if (!token.isEmpty()) fields << token.toLongLong();
            token.clear();
            continue;
        }
        if (c < '0' || c > '9' || token.size() > 9) return false;
        token += c;
    }
    if (fields.size() < 3 || fields[0] <= 0 || fields[1] <= 0 || fields[2] != 255) return false;
    const qint64 pixels = fields[0] * fields[1];
    if (in.size() - in.pos() < pixels) return false;
    if (pixelCount) *pixelCount = pixels;
    if (!ink) return true;
    *ink = false;
    for (qint64 left = pixels; left > 0 && !*ink;) {
        const QByteArray block = in.read(std::min<qint64>(left, kBlock));
        if (block.isEmpty()) return false;
        for (char p : block)
            if (static_cast<unsigned char>(p) < kInkLevel) {
                *ink = true;
                break;
            }
        left -= block.size();
    }
    return true;
}

QStringList ParseOcrModels(const QString& listing) {
    QStringList models;
    // The first line names the folder; a model a line after it.
    const QStringList lines = listing.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (const QString m = lines[i].trimmed(); !m.isEmpty()) models << m;
    return models;
}

// done is always called: with the parsed models when the run succeeded and the listing opened,
// otherwise with an empty list. Either way, the listing is closed and deleted first.
void ListOcrModels(const QString& tesseract, WorkQueue& queue, int group,
                   std::function<void(QStringList)> done) {
    const QString listing = WorkFile(workfile::kOcrModels);
    queue.add(
        std::make_unique<ListModelsWork>(tesseract, listing), group,
        [listing, done](const Outcome& outcome) {
            QStringList models;
            QFile in(listing);
            if (outcome.ok() && in.open(QIODevice::ReadOnly))
                models = ParseOcrModels(QString::fromUtf8(in.readAll()));
            in.close();
            RemoveFile(listing);
            done(models);
        },
        {}, WorkQueue::Turn::Soon);
}

namespace {

// The pages of one PDF on their way through the queue.
struct PageReading {
    ScanRequest request;
    WorkQueue* queue = nullptr;
    std::function<void(Outcome)> done;
    qsizetype next = 0;  // index of the next page to hand to the queue
    // Pages handed to the queue whose render or read has not yet ended.
    int inFlight = 0;
    // Pages that ended well, blank ones included, for progress.
    int read = 0;
    // The first failure; while it is not ok, no new page is fed.
    Outcome failure = Outcome::done();
    QMap<int, QString> texts;  // page -> its text file, for the pages with ink

    void feed(const std::shared_ptr<PageReading>& self) {
        // Twice the queue's job count keeps the queue supplied without rendering every page at
        // once, so at most that many page images exist together.
        const int room = queue->jobs() * 2;
        while (failure.ok() && inFlight < room && next < request.pages.size()) {
            const int page = request.pages[next++];
            ++inFlight;
            const QString base = request.folder + QStringLiteral("/output-page-%1").arg(page);
            auto render =
                std::make_unique<RenderPageWork>(request.pdftoppm, request.pdf, page, base);
            const QString image = render->image();
            // Each callback holds self, so this object lives as long as any of its jobs.
            queue->add(std::move(render), request.group,
                       [self, page, base, image](const Outcome& outcome) {
                           self->rendered(self, page, base, image, outcome);
                       });
        }
        // Nothing in flight means no more pages will end: either all pages are done, or a failure
        // stopped feeding and the last running page has ended. An empty page list ends at once.
        if (inFlight == 0) end();
    }

    void rendered(const std::shared_ptr<PageReading>& self, int page, const QString& base,
                  const QString& image, const Outcome& outcome) {
        // After a failed render, or once another page has failed, the image is dropped and the
        // page ends with the render's own outcome.
        if (!outcome.ok() || !failure.ok()) {
            RemoveFile(image);
            pageEnded(self, outcome);
            return;
        }
        bool ink = false;
        // An image whose header cannot be read is treated like a blank page and ends as done.
        if (!PageImageIsWhole(image, &ink) || !ink) {
            // A blank page costs a render, not a read.
            RemoveFile(image);
            pageEnded(self, Outcome::done());
            return;
        }
        // Recorded before the read runs, so end removes the text file even when the read fails.
        texts.insert(page, base + QStringLiteral(".txt"));
        queue->add(
            std::make_unique<ReadPageWork>(request.tesseract, image, page, base, request.model),
            request.group, [self](const Outcome& read) { self->pageEnded(self, read); });
    }

    void pageEnded(const std::shared_ptr<PageReading>& self, const Outcome& outcome) {
        --inFlight;
        if (outcome.ok()) {
            ++read;
            if (request.progress) request.progress(read, int(request.pages.size()));
        } else if (failure.ok()) {
            // The first failure stops the document's other pages.
            failure = outcome;
            queue->stopGroup(request.group);
        }
        feed(self);
    }

    // The merge runs only when every page succeeded; the page text files are removed in both
    // cases.
    void end() {
        Outcome outcome = failure;
        if (outcome.ok()) {
            const QString why = PutPagesInText(request.textFile, texts);
            if (!why.isEmpty()) outcome = Outcome::failed(why);
        }
        for (const QString& text : std::as_const(texts)) RemoveFile(text);
        texts.clear();
        // done is moved out and cleared before the call, so it runs at most once even if end is
        // reached again.
        const auto call = std::move(done);
        done = {};
        if (call) call(outcome);
    }
};

}  // namespace

// Shows 0 of the total before any job runs; after this, only the queue's callbacks keep the
// PageReading alive.
void ReadScannedPages(const ScanRequest& request, WorkQueue& queue,
                      std::function<void(Outcome)> done) {
    auto reading = std::make_shared<PageReading>();
    reading->request = request;
    reading->queue = &queue;
    reading->done = std::move(done);
    if (request.progress) request.progress(0, int(request.pages.size()));
    reading->feed(reading);
}

}  // namespace lectorix
