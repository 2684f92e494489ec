#pragma once

#include <QString>
#include <QStringView>
#include <memory>

namespace lectorix {

// A text's language is judged by its first words only, and by no more
// characters than this: a text without spaces (Chinese, Japanese) is one
// long word.
inline constexpr int kLanguageSampleWords = 3000;
inline constexpr int kLanguageSampleChars = 24000;
// A text with fewer letters than this, or fewer different ones (a table of
// "3rd", "4th"), has no clear language.
inline constexpr int kLanguageMinimumLetters = 60;
inline constexpr int kLanguageMinimumDistinctLetters = 10;

// The language the text is written in: its ISO 639-1 code ("en", "de",
// "fr", "es", "nb"), or the ISO 639-3 code of a language that has none
// ("ast"). "" when there is no clear answer: too little text, several
// languages close together, parts of the text in different languages, or
// none the fingerprints know. Only the first kLanguageSampleWords words
// count. The fingerprints are loaded once per process, at the first call
// (some 15 ms); a call then costs a few milliseconds. Safe from any thread.
QString IdentifyLanguage(QStringView text);
// The same for a UTF-8 text file (pdftotext's, tesseract's), read in blocks
// until the sample is full; "" when it cannot be read.
QString IdentifyFileLanguage(const QString& path);
// "" when the process's fingerprints are loaded; else why every answer is "",
// with the package that brings them.
QString LanguageIdentificationProblem();

// The language of a tag as voices, OCR models and IdentifyLanguage name it,
// in lower case: "en-GB" and "gmw/en-US" give "en", "fr_FR" gives "fr". Codes
// of one language spoken by our voices under another name come out as one:
// Mandarin "cmn" as "zh", Norwegian "nb" and "nn" as "no", Serbo-Croatian
// "sh" and "hbs" as Croatian "hr".
QString BaseLanguage(const QString& tag);
// The English name of a language by its ISO 639 code of two or three letters
// ("de", "deu" and "ger" give "German"), or by a tag that starts with one
// ("pt-br", "chi_sim"), for messages; the code itself when unknown.
QString LanguageName(const QString& code);

// The folder of libexttextcat's fingerprints (fpdb.conf and the *.lm files):
// the one its package named at build time, else the first data folder of the
// desktop that holds them; "" when there is none.
QString LanguageFingerprintFolder();

// The fingerprints of one folder, loaded once; IdentifyLanguage uses the
// process's own (shared()). Safe from any thread.
class LanguageIdentifier {
public:
    explicit LanguageIdentifier(const QString& folder);
    ~LanguageIdentifier();
    LanguageIdentifier(const LanguageIdentifier&) = delete;
    LanguageIdentifier& operator=(const LanguageIdentifier&) = delete;

    // "" when loaded; else why not, naming the folder.
    QString problem() const { return m_problem; }
    QString identify(QStringView text) const;
    QString identifyFile(const QString& path) const;

    // The process's own, loaded from LanguageFingerprintFolder() at first use.
    static const LanguageIdentifier& shared();

private:
    struct Sample;
    QString judge(const Sample& sample) const;
    QString classify(QStringView text) const;

    struct Library;
    std::unique_ptr<Library> m_library;
    QString m_problem;
};

}  // namespace lectorix
