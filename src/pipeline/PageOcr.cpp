#include "pipeline/PageOcr.h"

#include "core/AppError.h"
#include "core/Language.h"
#include "core/PathUtils.h"
#include "core/Tools.h"
#include "pipeline/ChunkPool.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>

#include <unistd.h>
#include <cerrno>

namespace lectorix {

namespace {

constexpr qint64 kBlock = 64 * 1024;
constexpr char kPageEnd = '\f';

// Language codes (a voice's first part, or a PDF's language) and tesseract's
// model for each; a code missing here reads with English.
const QHash<QString, QString>& modelTable() {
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
    QByteArray pending;
    int page = 0;
    for (;;) {
        const QByteArray block = in.read(kBlock);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) return false;
        pending += block;
        for (qsizetype at; (at = pending.indexOf(kPageEnd)) >= 0;) {
            onPage(++page, QByteArrayView(pending.constData(), at), true);
            pending.remove(0, at + 1);
        }
        if (block.isEmpty()) break;
    }
    // Text after the last form feed is a page of its own only when it holds some.
    if (!pending.isEmpty()) onPage(++page, QByteArrayView(pending), false);
    return true;
}

}  // namespace

QString OcrModelFor(const QString& voiceLanguage) {
    const QString first = voiceLanguage.section(u'-', 0, 0).toLower();
    return modelTable().value(first);
}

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

QStringList InstalledOcrModels() {
    const QString tesseract = InstalledToolPath(Tool::Tesseract);
    if (tesseract.isEmpty()) return {};
    QProcess p;
    p.setProgram(tesseract);
    p.setArguments({QStringLiteral("--list-langs")});
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    QStringList models;
    // The first line names the folder; a model a line after it.
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (const QString m = QString::fromUtf8(lines[i]).trimmed(); !m.isEmpty()) models << m;
    return models;
}

QString OcrProgressText(int done, int total) {
    return QStringLiteral("Reading page %1 of %2 with OCR")
        .arg(std::min(done + 1, total))
        .arg(total);
}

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
    const QString n = QString::number(page);
    // The paths are the work folder's own, absolute: none reads as an option.
    return {pdftoppm,
            {QStringLiteral("-f"), n, QStringLiteral("-l"), n, QStringLiteral("-r"),
             QString::number(kOcrDpi), QStringLiteral("-gray"), QStringLiteral("-singlefile"), pdf,
             imageBase}};
}

Command ReadPageCommand(const QString& tesseract, const QString& image, const QString& textBase,
                        const QString& model) {
    return {tesseract,
            {image, textBase, QStringLiteral("-l"), model, QStringLiteral("--dpi"),
             QString::number(kOcrDpi), QStringLiteral("-c"), QStringLiteral("page_separator=")},
            // The pool already runs a page on every core; threads of its own
            // would only fight over them.
            {QStringLiteral("OMP_THREAD_LIMIT=1")}};
}

QString PutPagesInText(const QString& textFile, const QMap<int, QString>& pageTexts) {
    QFile in(textFile);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read the extracted text: ") + in.errorString();
    const QString merged = textFile + QStringLiteral(".ocr");
    try {
        ReplaceFileWith(textFile, QStringLiteral(".ocr"), [&](int fd) {
            const bool read = forEachPage(in, [&](int page, QByteArrayView bytes, bool ended) {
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

ExtractOutcome ReadScannedPages(const PageOcrJob& job) {
    const QList<int> pages = PagesWithoutText(job.textFile);
    if (pages.isEmpty()) return {true, {}};
    const QString tesseract = InstalledToolPath(Tool::Tesseract);
    const QString pdftoppm = InstalledToolPath(Tool::Pdftoppm);
    // Pages with text still speak; the caller tells what was left out.
    if (tesseract.isEmpty()) return {true, ScansNeedOcrReason()};
    if (pdftoppm.isEmpty()) return {false, MissingToolMessage(Tool::Pdftoppm)};

    const QString model = job.model();
    const int total = int(pages.size());
    int done = 0;
    int ended = 0;
    QString failure;
    bool stopped = false;
    QMap<int, QString> texts;
    if (job.progress) job.progress(0, total);
    for (int page : pages) {
        const QString base = job.folder + QStringLiteral("/output-page-%1").arg(page);
        ChunkWork work;
        work.ownChecks = true;
        work.wav = base + QStringLiteral(".pgm");
        work.mp3 = base + QStringLiteral(".txt");
        work.speak = RenderPageCommand(pdftoppm, job.pdf, page, base);
        work.encode = ReadPageCommand(tesseract, work.wav, base, model);
        const QString image = work.wav;
        const QString text = work.mp3;
        const QString folder = job.folder;
        // A full disk leaves an image or a text cut short, often with no error.
        work.firstCheck = [image, page, folder](const ProcessResult& r) {
            if (NoSpaceLeft(folder)) return extraction::kNoSpaceLeft;
            if (!r.ok()) return r.reason(QStringLiteral("rendering page %1 (pdftoppm)").arg(page));
            return QFileInfo(image).size() > 0
                       ? QString()
                       : QStringLiteral("rendering page %1 (pdftoppm) gave no image").arg(page);
        };
        work.secondCheck = [text, page, folder](const ProcessResult& r) {
            if (NoSpaceLeft(folder)) return extraction::kNoSpaceLeft;
            if (!r.ok()) return r.reason(QStringLiteral("reading page %1 (tesseract)").arg(page));
            return QFileInfo(text).isFile()
                       ? QString()
                       : QStringLiteral("reading page %1 (tesseract) gave no text").arg(page);
        };
        texts.insert(page, text);
        job.pool->add(work, [&](const ChunkOutcome& outcome) {
            ++ended;
            if (outcome.ok) {
                if (job.progress) job.progress(++done, total);
                return;
            }
            stopped = stopped || outcome.stopped;
            if (failure.isEmpty()) failure = outcome.reason;
        });
    }
    job.waitUntil([&] { return ended == total; });

    QString why = stopped ? QStringLiteral("stopped") : failure;
    if (why.isEmpty()) why = PutPagesInText(job.textFile, texts);
    for (const QString& text : std::as_const(texts)) RemoveFile(text);
    if (!why.isEmpty()) return {false, why};
    return {true, {}};
}

ScanReader::ScanReader(ChunkPool& pool, QString voiceLanguage, Wait waitUntil)
    : m_pool(pool), m_voiceLanguage(std::move(voiceLanguage)), m_waitUntil(std::move(waitUntil)) {}

ExtractOutcome ScanReader::read(const QString& pdf, const QString& textFile, const QString& folder,
                                const Progress& progress) {
    PageOcrJob job;
    job.pdf = pdf;
    job.textFile = textFile;
    job.folder = folder;
    job.pool = &m_pool;
    job.waitUntil = m_waitUntil;
    job.progress = progress;
    job.model = [this] {
        if (!m_model) m_model = ChooseOcrModel(m_voiceLanguage, InstalledOcrModels());
        if (m_model->fellBack) note(OcrFallbackNote(*m_model));
        return m_model->code;
    };
    const ExtractOutcome outcome = ReadScannedPages(job);
    // Pages with text still speak without the scanned ones.
    if (outcome.ok && !outcome.reason.isEmpty() && HoldsReadableText(textFile))
        note(MissingOcrNote());
    return outcome;
}

void ScanReader::note(const QString& text) {
    if (!m_notes.contains(text)) m_notes << text;
}

}  // namespace lectorix
