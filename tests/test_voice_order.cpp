// The order of the voice list: by language, the user's first, flite's voices
// with the English ones; the window and lectorix-cli --list-voices share it.
#include "speech/VoiceCatalogue.h"
#include "speech/VoiceInfo.h"
#include "speech/VoiceList.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace lectorix::test {
namespace {

VoiceInfo espeak(const char* id, const char* description, const char* language) {
    return {QString::fromUtf8(id), QString::fromUtf8(description), QStringLiteral("espeak-ng"),
            QString::fromUtf8(language)};
}

VoiceInfo flite(const char* name, const char* description) {
    return {QStringLiteral("flite/") + QString::fromUtf8(name), QString::fromUtf8(description),
            QStringLiteral("flite"), QStringLiteral("en-us")};
}

// A few voices of each engine, as they enumerate them.
QList<VoiceInfo> SomeVoices() {
    return {
        espeak("gmw/af", "Afrikaans [af]", "af"),
        espeak("gmw/en", "English (Great Britain) [en-gb]", "en-gb"),
        espeak("gmw/de", "German [de]", "de"),
        espeak("grk/grc", "Greek (Ancient) [grc]", "grc"),
        espeak("grk/el", "Greek [el]", "el"),
        espeak("gmw/en-US", "English (America) [en-us]", "en-us"),
        espeak("gmw/en-US-nyc", "English (America, New York City) [en-us-nyc]", "en-us-nyc"),
        espeak("roa/fr-BE", "French (Belgium) [fr-be]", "fr-be"),
        espeak("roa/fr", "French (France) [fr-fr]", "fr-fr"),
        espeak("roa/fr-CH", "French (Switzerland) [fr-ch]", "fr-ch"),
        espeak("art/qdb", "Lang_Belta [qdb]", "qdb"),
        espeak("sit/yue", "Chinese (Cantonese) [yue]", "yue"),
        espeak("sit/cmn", "Chinese (Mandarin, latin as English) [cmn]", "cmn"),
        espeak("cel/ga", "Gaelic (Irish) [ga]", "ga"),
        espeak("cel/gd", "Gaelic (Scottish) [gd]", "gd"),
        espeak("zle/uk", "Ukrainian [uk]", "uk"),
        flite("rms", "English (America) - rms, male [flite]"),
        flite("kal16", "English (America) - kal16, male [flite]"),
        flite("slt", "English (America) - slt, female [flite]"),
        flite("awb", "English (Scotland) - awb, male [flite]"),
    };
}

QStringList Ids(const QList<VoiceInfo>& voices) {
    QStringList ids;
    for (const VoiceInfo& v : voices) ids << v.id;
    return ids;
}

TEST(OrderVoices, TheUsersLanguageFirstThenTheLanguagesByName) {
    const QStringList flites{"flite/rms", "flite/kal16", "flite/slt", "flite/awb"};
    // English: flite's voices, then espeak-ng's for the region, the
    // language's own, the others by name.
    const QStringList enUs = flites + QStringList{"gmw/en-US", "gmw/en", "gmw/en-US-nyc"};
    const QStringList enGb = flites + QStringList{"gmw/en", "gmw/en-US", "gmw/en-US-nyc"};
    const QStringList fr{"roa/fr", "roa/fr-BE", "roa/fr-CH"};
    const QStringList frBe{"roa/fr-BE", "roa/fr", "roa/fr-CH"};
    // Every language by the name its voices show: Afrikaans, Chinese
    // (Cantonese, then Mandarin), English, French, Gaelic (Irish, then
    // Scottish), German, Greek (then Ancient), Lang Belta, Ukrainian.
    const auto all = [](const QStringList& en, const QStringList& french) {
        return QStringList{"gmw/af", "sit/yue", "sit/cmn"} + en + french +
               QStringList{"cel/ga", "cel/gd", "gmw/de", "grk/el", "grk/grc", "art/qdb", "zle/uk"};
    };
    const auto firstThen = [&](const QStringList& first, const QStringList& en,
                               const QStringList& french) {
        QStringList rest = all(en, french);
        for (const QString& id : first) rest.removeAll(id);
        return first + rest;
    };
    const struct {
        const char* locale;
        QStringList expected;
    } cases[] = {
        {"en_US", firstThen(enUs, enUs, fr)},
        {"en_GB", firstThen(enGb, enGb, fr)},
        // No language, or one without a voice: English, its own voice first.
        {"C", firstThen(enGb, enGb, fr)},
        {"bo_CN", firstThen(enGb, enGb, fr)},
        {"de_DE", firstThen({"gmw/de"}, enGb, fr)},
        {"de_AT", firstThen({"gmw/de"}, enGb, fr)},
        {"fr_FR", firstThen(fr, enGb, fr)},
        {"fr_CA", firstThen(fr, enGb, fr)},
        {"fr_BE", firstThen(frBe, enGb, frBe)},
        // Mandarin answers for Chinese.
        {"zh_CN", firstThen({"sit/cmn"}, enGb, fr)},
    };
    for (const auto& c : cases) {
        const QLocale user(QString::fromUtf8(c.locale));
        EXPECT_EQ(Ids(OrderVoices(SomeVoices(), user)), c.expected) << c.locale;
        // The engines' own order does not matter.
        QList<VoiceInfo> reversed = SomeVoices();
        std::reverse(reversed.begin(), reversed.end());
        QStringList expected = c.expected;
        // flite's voices keep their own order, whatever it is.
        const QStringList reversedFlites{"flite/awb", "flite/slt", "flite/kal16", "flite/rms"};
        const qsizetype at = expected.indexOf(QStringLiteral("flite/rms"));
        for (qsizetype i = 0; i < 4; ++i) expected[at + i] = reversedFlites[i];
        EXPECT_EQ(Ids(OrderVoices(reversed, user)), expected) << c.locale;
    }
    EXPECT_TRUE(OrderVoices({}, QLocale(QStringLiteral("de_DE"))).isEmpty());
}

TEST(OrderVoices, LanguageNamesAreTheNamesTheVoicesShow) {
    EXPECT_EQ(VoiceLanguageName(flite("rms", "English (America) - rms, male [flite]")),
              QStringLiteral("English"));
    EXPECT_EQ(VoiceLanguageName(espeak("art/qdb", "Lang_Belta [qdb]", "qdb")),
              QStringLiteral("Lang Belta"));
    EXPECT_EQ(VoiceLanguageName(espeak("x/chr", "Cherokee  [chr-US-Qaaa-x-west]", "chr")),
              QStringLiteral("Cherokee"));
    EXPECT_EQ(VoiceLanguageName(espeak("x/shn", "Shan (Tai Yai) [shn]", "shn")),
              QStringLiteral("Shan"));
    // Voices without a language or a known code are kept, by their names.
    const QList<VoiceInfo> odd{{QStringLiteral("b"), QStringLiteral("Beta")},
                               {QStringLiteral("a"), QStringLiteral("Alpha")},
                               espeak("x/zz", "Zed [zz]", "zz")};
    EXPECT_EQ(Ids(OrderVoices(odd, QLocale(QStringLiteral("en_US")))),
              (QStringList{"a", "b", "x/zz"}));
}

// The installed voices under three desktop languages: the first voice, one
// language's voices together, and the languages in alphabetical order.
TEST(InstalledVoices, StandInTheOrderOfTheDesktopsLanguage) {
    const struct {
        const char* locale;
        const char* first;
        const char* firstLanguage;
    } cases[] = {{"en_US", "English (America) - rms, male [flite]", "English"},
                 {"de_DE", "German [de]", "German"},
                 {"fr_FR", "French (France) [fr-fr]", "French"}};
    const QLocale saved;
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(QString::fromUtf8(c.locale)));
        const QList<VoiceInfo> voices = CreateVoiceCatalogue()->voices();
        ASSERT_GT(voices.size(), 100);
        EXPECT_EQ(voices.first().description, QString::fromUtf8(c.first)) << c.locale;
        QStringList languages;  // in the order they come
        for (const VoiceInfo& v : voices) {
            const QString name = VoiceLanguageName(v);
            if (languages.isEmpty() || languages.last() != name) {
                EXPECT_FALSE(languages.contains(name)) << c.locale << ": " << name.toStdString();
                languages << name;
            }
        }
        EXPECT_EQ(languages.first(), QString::fromUtf8(c.firstLanguage));
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setIgnorePunctuation(true);
        for (qsizetype i = 2; i < languages.size(); ++i)
            EXPECT_LE(collator.compare(languages[i - 1], languages[i]), 0)
                << c.locale << ": " << languages[i - 1].toStdString() << " before "
                << languages[i].toStdString();
        // Every flite voice stands with the English ones, at their head.
        qsizetype firstEnglish = -1;
        for (qsizetype i = 0; i < voices.size(); ++i) {
            if (VoiceLanguageName(voices[i]) != u"English") continue;
            if (firstEnglish < 0) firstEnglish = i;
            const bool isFlite = voices[i].engine == u"flite";
            EXPECT_EQ(isFlite, i - firstEnglish < 4) << voices[i].description.toStdString();
        }

        // lectorix-cli numbers them alike.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), QString::fromUtf8(c.locale) + QStringLiteral(".UTF-8"));
        const CliRun listed = RunCli({QStringLiteral("--list-voices")}, env);
        QStringList expected;
        for (qsizetype i = 0; i < voices.size(); ++i)
            expected << QString::number(i) + u'\t' + voices[i].description;
        EXPECT_EQ(listed.out.split(u'\n', Qt::SkipEmptyParts), expected) << c.locale;
    }
    QLocale::setDefault(saved);
}

}  // namespace
}  // namespace lectorix::test
