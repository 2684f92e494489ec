/*
 * Judges whether a voice can pronounce a text by the scripts of its letters. countScripts tallies
 * the sample's letters per Unicode script in order of first appearance. scriptsOf maps a voice's
 * engine and language code to the scripts it reads, through the languages() table, and readsEnough
 * asks that at least half the letters fall in those scripts. CheckScript fills a ScriptVerdict
 * from these counts, with readersOf listing the language codes whose voices read the sample, while
 * VoiceThatReads runs the same test over a list of voices.
 */
#include "speech/ScriptCheck.h"

#include "speech/CodePoints.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace lectorix {

namespace {

using S = QChar::Script;
using Scripts = std::vector<S>;

// The names of QChar::Script in its order; scripts a later Qt adds have none.
// clang-format off
constexpr const char* kScriptNames[] = {
    "", "", "", "Latin", "Greek", "Cyrillic", "Armenian", "Hebrew", "Arabic", "Syriac", "Thaana",
    "Devanagari", "Bengali", "Gurmukhi", "Gujarati", "Oriya", "Tamil", "Telugu", "Kannada",
    "Malayalam", "Sinhala", "Thai", "Lao", "Tibetan", "Myanmar", "Georgian", "Hangul", "Ethiopic",
    "Cherokee", "Canadian Aboriginal", "Ogham", "Runic", "Khmer", "Mongolian", "Hiragana",
    "Katakana", "Bopomofo", "Han", "Yi", "Old Italic", "Gothic", "Deseret", "Tagalog", "Hanunoo",
    "Buhid", "Tagbanwa", "Coptic", "Limbu", "Tai Le", "Linear B", "Ugaritic", "Shavian",
    "Osmanya", "Cypriot", "Braille", "Buginese", "New Tai Lue", "Glagolitic", "Tifinagh",
    "Syloti Nagri", "Old Persian", "Kharoshthi", "Balinese", "Cuneiform", "Phoenician",
    "Phags-pa", "N'Ko", "Sundanese", "Lepcha", "Ol Chiki", "Vai", "Saurashtra", "Kayah Li",
    "Rejang", "Lycian", "Carian", "Lydian", "Cham", "Tai Tham", "Tai Viet", "Avestan",
    "Egyptian Hieroglyphs", "Samaritan", "Lisu", "Bamum", "Javanese", "Meetei Mayek",
    "Imperial Aramaic", "Old South Arabian", "Inscriptional Parthian", "Inscriptional Pahlavi",
    "Old Turkic", "Kaithi", "Batak", "Brahmi", "Mandaic", "Chakma", "Meroitic Cursive",
    "Meroitic Hieroglyphs", "Miao", "Sharada", "Sora Sompeng", "Takri", "Caucasian Albanian",
    "Bassa Vah", "Duployan", "Elbasan", "Grantha", "Pahawh Hmong", "Khojki", "Linear A",
    "Mahajani", "Manichaean", "Mende Kikakui", "Modi", "Mro", "Old North Arabian", "Nabataean",
    "Palmyrene", "Pau Cin Hau", "Old Permic", "Psalter Pahlavi", "Siddham", "Khudawadi",
    "Tirhuta", "Warang Citi", "Ahom", "Anatolian Hieroglyphs", "Hatran", "Multani",
    "Old Hungarian", "SignWriting", "Adlam", "Bhaiksuki", "Marchen", "Newa", "Osage", "Tangut",
    "Masaram Gondi", "Nushu", "Soyombo", "Zanabazar Square", "Dogra", "Gunjala Gondi",
    "Hanifi Rohingya", "Makasar", "Medefaidrin", "Old Sogdian", "Sogdian", "Elymaic",
    "Nandinagari", "Nyiakeng Puachue Hmong", "Wancho", "Chorasmian", "Dives Akuru",
    "Khitan Small Script", "Yezidi", "Cypro Minoan", "Old Uyghur", "Tangsa", "Toto", "Vithkuqi"
};
// clang-format on
static_assert(std::size(kScriptNames) <= QChar::ScriptCount);

// What an espeak-ng voice reads, by the first part of its language code.
// Measured with espeak-ng 1.51: each voice against a sentence in its script
// and an English one. A script a voice cannot read comes out spelled (the
// names of its letters) or not at all. Languages written in Latin are listed
// too, so that they can be named as readers, English first.
struct Language {
    // The lower-case first part of a language code, as scriptsOf compares it.
    const char* code;
    // Every script a voice of this language pronounces.
    Scripts scripts;
};

const std::vector<Language>& languages() {
    // The table is built once, on the first call. The Latin-only languages come first, with
    // English at their head, so that the stable sort in readersOf puts English first among equals.
    static const std::vector<Language> table = [] {
        std::vector<Language> t;
        for (const char* code :
             {"en",  "af",  "an", "az",  "bs",  "ca",  "cs",  "cy",  "da",  "de",  "eo",  "es",
              "et",  "eu",  "fi", "fr",  "ga",  "gd",  "gn",  "hak", "haw", "hr",  "ht",  "hu",
              "ia",  "id",  "io", "is",  "it",  "jbo", "kl",  "ku",  "la",  "lb",  "lfn", "lt",
              "ltg", "lv",  "mi", "ms",  "mt",  "nb",  "nci", "nl",  "om",  "pap", "pl",  "pt",
              "py",  "qdb", "qu", "quc", "qya", "ro",  "sjn", "sk",  "sl",  "smj", "sq",  "sv",
              "sw",  "tk",  "tn", "tr",  "uz",  "vi",  "chr", "piqd"})
            t.push_back({code, {S::Script_Latin}});
        // Appends one entry per code with the script, plus Latin when the voices read Latin too.
        const auto add = [&t](std::initializer_list<const char*> codes, S script, bool latin) {
            for (const char* code : codes) {
                t.push_back({code, {script}});
                if (latin) t.back().scripts.push_back(S::Script_Latin);
            }
        };
        add({"ar", "fa", "ur", "sd", "ug"}, S::Script_Arabic, true);
        add({"he"}, S::Script_Hebrew, false);
        add({"ru", "uk", "bg", "mk", "sr", "kk", "tt"}, S::Script_Cyrillic, true);
        add({"be", "ba", "cv", "ky", "nog"}, S::Script_Cyrillic, false);
        add({"el", "grc"}, S::Script_Greek, true);
        add({"hy"}, S::Script_Armenian, true);
        add({"hyw"}, S::Script_Armenian, false);
        add({"ka"}, S::Script_Georgian, true);
        add({"hi", "mr", "ne"}, S::Script_Devanagari, true);
        add({"kok"}, S::Script_Devanagari, false);
        add({"bn", "as", "bpy"}, S::Script_Bengali, true);
        add({"pa"}, S::Script_Gurmukhi, true);
        add({"gu"}, S::Script_Gujarati, true);
        add({"or"}, S::Script_Oriya, true);
        add({"ta"}, S::Script_Tamil, true);
        add({"te"}, S::Script_Telugu, true);
        add({"kn"}, S::Script_Kannada, true);
        add({"ml"}, S::Script_Malayalam, true);
        add({"si"}, S::Script_Sinhala, true);
        add({"my", "shn"}, S::Script_Myanmar, false);
        add({"am"}, S::Script_Ethiopic, true);
        add({"cmn", "yue"}, S::Script_Han, true);
        // Japanese reads kana, not kanji.
        add({"ja"}, S::Script_Hiragana, false);
        // t.back() is the "ja" entry that the line before added, so this line must follow it
        // directly.
        t.back().scripts.push_back(S::Script_Katakana);
        add({"ko"}, S::Script_Hangul, true);
        add({"th"}, S::Script_Thai, true);
        return t;
    }();
    return table;
}

// A lasting Latin-only list, so that scriptsOf can return a reference in every case.
const Scripts& latin() {
    static const Scripts l{S::Script_Latin};
    return l;
}

// Letters of each script, the scripts in the order they first appear.
struct ScriptCounts {
    // Indexed by the script's value; every count starts at zero.
    std::array<qsizetype, QChar::ScriptCount> letters{};
    // Each script appears once, added when its first letter is counted.
    std::vector<S> order;
    qsizetype total = 0;

    qsizetype of(const Scripts& scripts) const {
        // Sums the letters of all the given scripts: a voice reading Arabic and Latin, on 30
        // Arabic, 10 Latin and 5 Cyrillic letters, reads 40.
        qsizetype n = 0;
        for (const S s : scripts) n += letters[size_t(s)];
        return n;
    }
    // The script with most letters, the first to appear on a tie.
    S main() const {
        // Script_Unknown stays when no letter was counted; the strict > keeps the earlier script
        // on a tie.
        S best = S::Script_Unknown;
        for (const S s : order)
            if (best == S::Script_Unknown || letters[size_t(s)] > letters[size_t(best)]) best = s;
        return best;
    }
};

ScriptCounts countScripts(QStringView sample) {
    ScriptCounts counts;
    for (qsizetype i = 0; i < sample.size();) {
        const CodePoint c = CodePointAt(sample, i);
        i += c.size;
        // Digits, punctuation and other non-letters count for no script and not in the total.
        if (!QChar::isLetter(c.value)) continue;
        const S script = QChar::script(c.value);
        // Common and inherited letters (a modifier letter, a length mark) go with any script.
        if (script <= S::Script_Common || script >= S::ScriptCount) continue;
        // The count was 0 before this increment only for a script's first letter, which records
        // the script's place in `order`.
        if (counts.letters[size_t(script)]++ == 0) counts.order.push_back(script);
        ++counts.total;
    }
    return counts;
}

const Scripts& scriptsOf(const QString& language, const QString& engine) {
    // flite reads Latin, whatever its language says.
    if (engine == QStringLiteral("flite")) return latin();
    // "fa_Latn" becomes ["fa", "latn"]: any "latn" part means Latin; otherwise the first part is
    // looked up, and a code the table lacks counts as Latin.
    const QStringList parts = language.toLower().replace(u'_', u'-').split(u'-');
    if (parts.contains(QStringLiteral("latn"))) return latin();
    for (const Language& l : languages())
        if (parts.first() == QLatin1StringView(l.code)) return l.scripts;
    return latin();
}

// At least half the letters, as `readable` counts.
bool readsEnough(qsizetype read, qsizetype total) {
    // 5 of 10 letters is enough (10 >= 10), 4 of 9 is not (8 < 9); with no letters at all it is
    // always true.
    return 2 * read >= total;
}

QStringList readersOf(const ScriptCounts& counts) {
    struct Reader {
        const char* code;
        qsizetype read;
    };
    // Holds the languages that read at least half the letters; `ofMain` keeps those that read the
    // main script at all, used only when none read enough.
    std::vector<Reader> enough;
    std::vector<Reader> ofMain;
    const S script = counts.main();
    for (const Language& l : languages()) {
        const qsizetype read = counts.of(l.scripts);
        if (readsEnough(read, counts.total)) enough.push_back({l.code, read});
        if (std::find(l.scripts.begin(), l.scripts.end(), script) != l.scripts.end())
            ofMain.push_back({l.code, read});
    }
    std::vector<Reader>& chosen = enough.empty() ? ofMain : enough;
    // Puts the most letters read first; the stable sort keeps table order among ties, so English
    // leads the Latin readers.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Reader& a, const Reader& b) { return a.read > b.read; });
    QStringList codes;
    for (const Reader& r : chosen) codes << QString::fromLatin1(r.code);
    return codes;
}

}  // namespace

ScriptVerdict CheckScript(QStringView sample, const QString& language, const QString& engine) {
    const ScriptCounts counts = countScripts(sample);
    ScriptVerdict v;
    v.letters = counts.total;
    // With no letters, the default verdict is returned: readable, with no script and no readers.
    if (counts.total == 0) return v;
    const qsizetype read = counts.of(scriptsOf(language, engine));
    v.readable = readsEnough(read, counts.total);
    // E.g. 100 letters of which the voice reads 60: 0.4 unreadable, and still readable since 120
    // >= 100.
    v.unreadableShare = double(counts.total - read) / double(counts.total);
    v.script = ScriptName(counts.main());
    v.readers = readersOf(counts);
    return v;
}

ScriptVerdict CheckScript(QStringView sample, const VoiceInfo& voice) {
    return CheckScript(sample, voice.language, voice.engine);
}

int VoiceThatReads(QStringView sample, const QList<VoiceInfo>& voices) {
    const ScriptCounts counts = countScripts(sample);
    // bestRead starts at -1 so that with no letters (every read 0, always enough) the first voice
    // wins. The strict > keeps the earliest voice on a tie, and an empty list gives -1.
    int best = -1;
    qsizetype bestRead = -1;
    for (int i = 0; i < int(voices.size()); ++i) {
        const qsizetype read = counts.of(scriptsOf(voices[i].language, voices[i].engine));
        if (readsEnough(read, counts.total) && read > bestRead) {
            best = i;
            bestRead = read;
        }
    }
    return best;
}

QString ScriptName(QChar::Script script) {
    // Values past the table, from scripts a later Qt adds, give "" just as the entries without a
    // name do.
    if (script < 0 || size_t(script) >= std::size(kScriptNames)) return {};
    return QString::fromLatin1(kScriptNames[script]);
}

QString CannotReadMessage(const QString& script) {
    return QStringLiteral("the voice cannot read this text (%1)").arg(script);
}

}  // namespace lectorix
