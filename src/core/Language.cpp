#include "core/Language.h"

#include <textcat.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringList>
#include <mutex>
#include "core/Paths.h"

namespace lectorix {

namespace {

constexpr qint64 kBlock = 64 * 1024;
// A text whose first million characters hold too few words (a table of
// figures, a binary file) is not read to its end.
constexpr qint64 kScanChars = 1024 * 1024;
// A text long enough is also judged in parts of at least this many words,
// at most kMostParts of them: a text whose parts are in different languages
// has no clear one, even where the whole leans to one side.
constexpr int kPartWords = 50;
constexpr int kMostParts = 4;

const QString kConfigFile = QStringLiteral("fpdb.conf");

// The character at `i`, a surrogate pair as one; `i` moves to its last unit.
char32_t codePointAt(QStringView text, qsizetype& i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        ++i;
        return QChar::surrogateToUcs4(text[i - 1], text[i]);
    }
    return text[i].unicode();
}

// A fingerprint's name ("en--utf8", "zh-CN-utf8") as a language code.
QString codeOf(const char* name) {
    const QString code = QString::fromUtf8(name).section(u'-', 0, 0).toLower();
    // Short English texts often score as Scots as well, for which neither a
    // voice nor an OCR model exists: both count as English.
    if (code == u"sco") return QStringLiteral("en");
    return code;
}

}  // namespace

struct LanguageIdentifier::Library {
    void* handle = nullptr;
    candidate_t* candidates = nullptr;
    // The library keeps its working buffers in the handle.
    std::mutex mutex;

    ~Library() {
        if (candidates) textcat_ReleaseClassifyFullOutput(handle, candidates);
        if (handle) textcat_Done(handle);
    }
};

// The words of a text, one space between them, up to the sample's size; fed
// in pieces, so a file can be read in blocks.
struct LanguageIdentifier::Sample {
    QString text;
    QList<qsizetype> starts;  // where each word begins in `text`
    int letters = 0;
    QSet<char32_t> distinctLetters;  // counted up to the minimum only
    bool full = false;

    void add(QStringView part) {
        for (qsizetype i = 0; i < part.size() && !full; ++i) {
            const QChar c = part[i];
            if (++m_seen >= kScanChars) full = true;
            if (c.isSpace()) {
                endWord();
                continue;
            }
            const qsizetype first = i;
            const char32_t u = codePointAt(part, i);
            m_word += part.sliced(first, i - first + 1);
            ++m_wordChars;
            if (QChar::isLetter(u)) ++m_wordLetters;
            if (text.size() + m_word.size() >= kLanguageSampleChars) endWord();
        }
    }

    // A word is mostly letters: "1e3" and "-4a." are figures, whose few
    // letters would pass for some language.
    void endWord() {
        if (2 * m_wordLetters > m_wordChars && !full) {
            if (!text.isEmpty()) text += u' ';
            starts << text.size();
            text += m_word;
            letters += m_wordLetters;
            if (distinctLetters.size() < kLanguageMinimumDistinctLetters) noteLetters();
            full = starts.size() >= kLanguageSampleWords || text.size() >= kLanguageSampleChars;
        }
        m_word.clear();
        m_wordLetters = 0;
        m_wordChars = 0;
    }

private:
    void noteLetters() {
        for (qsizetype i = 0; i < m_word.size(); ++i)
            if (const char32_t u = codePointAt(m_word, i); QChar::isLetter(u))
                distinctLetters.insert(QChar::toCaseFolded(u));
    }

    QString m_word;
    int m_wordLetters = 0;
    int m_wordChars = 0;  // characters, not UTF-16 units
    qint64 m_seen = 0;
};

LanguageIdentifier::LanguageIdentifier(const QString& folder) {
    const QString lead = QStringLiteral("The language of each PDF cannot be identified: ");
    if (folder.isEmpty() || !QFileInfo(folder + u'/' + kConfigFile).isFile()) {
        m_problem = lead + QStringLiteral(
                               "libexttextcat's language fingerprints are missing (sudo apt-get "
                               "install libexttextcat-data).");
        return;
    }
    auto library = std::make_unique<Library>();
    // The configuration names each fingerprint file relative to the prefix.
    library->handle = special_textcat_Init(NativePath(folder + u'/' + kConfigFile).constData(),
                                           NativePath(folder + u'/').constData());
    if (library->handle) library->candidates = textcat_GetClassifyFullOutput(library->handle);
    if (!library->handle || !library->candidates) {
        m_problem =
            lead + QStringLiteral("libexttextcat's language fingerprints in %1 cannot be read.")
                       .arg(folder);
        return;
    }
    textcat_SetProperty(library->handle, TCPROP_UTF8AWARE, TC_TRUE);
    m_library = std::move(library);
}

LanguageIdentifier::~LanguageIdentifier() = default;

const LanguageIdentifier& LanguageIdentifier::shared() {
    static const LanguageIdentifier identifier(LanguageFingerprintFolder());
    return identifier;
}

QString LanguageIdentifier::identify(QStringView text) const {
    Sample sample;
    sample.add(text);
    sample.endWord();
    return judge(sample);
}

QString LanguageIdentifier::identifyFile(const QString& path) const {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return {};
    // Stateful, so a letter cut in two by a block boundary comes out whole.
    QStringDecoder utf8(QStringDecoder::Utf8);
    Sample sample;
    while (!sample.full) {
        const QByteArray block = in.read(kBlock);
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError) return {};
            break;
        }
        sample.add(QString(utf8.decode(block)));
    }
    sample.endWord();
    return judge(sample);
}

QString LanguageIdentifier::judge(const Sample& sample) const {
    if (!m_library || sample.letters < kLanguageMinimumLetters ||
        sample.distinctLetters.size() < kLanguageMinimumDistinctLetters)
        return {};
    const QString whole = classify(sample.text);
    if (whole.isEmpty()) return {};
    const qsizetype words = sample.starts.size();
    const qsizetype parts = std::min<qsizetype>(kMostParts, words / kPartWords);
    if (parts < 2) return whole;
    int agreeing = 0;
    int decided = 0;
    for (qsizetype p = 0; p < parts; ++p) {
        const qsizetype from = sample.starts[p * words / parts];
        const qsizetype to =
            p + 1 == parts ? sample.text.size() : sample.starts[(p + 1) * words / parts];
        const QString language = classify(QStringView(sample.text).mid(from, to - from));
        if (language.isEmpty()) continue;
        ++decided;
        if (language == whole) ++agreeing;
    }
    return 2 * agreeing > decided ? whole : QString();
}

QString LanguageIdentifier::classify(QStringView text) const {
    const QByteArray bytes = text.toUtf8();
    std::lock_guard lock(m_library->mutex);
    const int count = textcat_ClassifyFull(m_library->handle, bytes.constData(),
                                           size_t(bytes.size()), m_library->candidates);
    // 0 for "unknown" (too many close candidates), negative for too short.
    if (count <= 0) return {};
    const QString first = codeOf(m_library->candidates[0].name);
    // Close candidates of other languages leave the answer open; Bokmål and
    // Nynorsk, or Croatian and Serbo-Croatian, are one language to a voice.
    for (int i = 1; i < count; ++i)
        if (BaseLanguage(codeOf(m_library->candidates[i].name)) != BaseLanguage(first)) return {};
    return first;
}

QString IdentifyLanguage(QStringView text) {
    return LanguageIdentifier::shared().identify(text);
}

QString IdentifyFileLanguage(const QString& path) {
    return LanguageIdentifier::shared().identifyFile(path);
}

QString LanguageIdentificationProblem() {
    return LanguageIdentifier::shared().problem();
}

QString LanguageFingerprintFolder() {
    QStringList folders;
#ifdef LECTORIX_TEXTCAT_DATADIR
    folders << QStringLiteral(LECTORIX_TEXTCAT_DATADIR);
#endif
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QStringLiteral("/libexttextcat");
    for (const QString& folder : std::as_const(folders))
        if (QFileInfo(folder + u'/' + kConfigFile).isFile()) return QDir::cleanPath(folder);
    return {};
}

QString BaseLanguage(const QString& tag) {
    const QString code =
        tag.section(u'/', -1).section(u'-', 0, 0).section(u'_', 0, 0).trimmed().toLower();
    if (code == u"cmn") return QStringLiteral("zh");
    if (code == u"nb" || code == u"nn") return QStringLiteral("no");
    // Serbo-Croatian in Latin letters, which espeak-ng's Croatian voice speaks.
    if (code == u"sh" || code == u"hbs") return QStringLiteral("hr");
    return code;
}

QString LanguageName(const QString& code) {
    const QString primary = code.section(u'-', 0, 0).section(u'_', 0, 0).trimmed().toLower();
    const QLocale::Language language = QLocale::codeToLanguage(primary);
    if (language == QLocale::AnyLanguage || language == QLocale::C) return code;
    return QLocale::languageToString(language);
}

}  // namespace lectorix
