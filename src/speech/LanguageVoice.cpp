/*
 * Picks which installed voice reads a PDF, from the PDF's language and a sample of its text, and
 * keeps the user's last voice per language as settings text of the form "de=gmw/de;fr=roa/fr-BE".
 * VoiceForPdf makes the language choice; VoiceForText calls it, checks the result against the
 * sample's script with CheckScript, and falls back to other readers. RememberVoiceChoice reads the
 * stored map, updates it and writes it back through ParseRememberedVoices and
 * RememberedVoicesText.
 */
#include "speech/LanguageVoice.h"

#include "core/Language.h"
#include "core/Settings.h"
#include "speech/ScriptCheck.h"

#include <QUrl>

namespace lectorix {

namespace {

// A language code as RememberedVoices keeps it: a few lower-case letters.
bool isLanguageCode(const QString& code) {
    // Only one to eight letters a to z pass, so "en-gb", "EN" and "" are all refused.
    if (code.isEmpty() || code.size() > 8) return false;
    for (QChar c : code)
        if (c < u'a' || c > u'z') return false;
    return true;
}

// The engine's own voice for the bare language: espeak-ng's voice files are
// named by their language ("gmw/de", "roa/fr", "gmw/en" for British English),
// its regional variants by the language and region ("roa/fr-BE").
bool isLanguagesOwnVoice(const VoiceInfo& voice, const QString& language) {
    // The last '/'-separated part of the id: "roa/fr-BE" gives "fr-BE", which has a hyphen and so
    // is a regional variant, while "gmw/de" gives "de". An id with no '/' is taken whole.
    const QString file = voice.id.section(u'/', -1);
    return !file.contains(u'-') && BaseLanguage(file) == language;
}

}  // namespace

QString VoiceLanguage(const VoiceInfo& voice) {
    // When the engine gave no language, the id stands in for it.
    return BaseLanguage(voice.language.isEmpty() ? voice.id : voice.language);
}

PdfVoice VoiceForPdf(const QList<VoiceInfo>& voices, int chosenIndex, const QString& pdfLanguage,
                     const QMap<QString, QString>& remembered) {
    PdfVoice result;
    // An index of -1 or out of range leaves the result at its defaults: index -1 and an empty id,
    // the engine's default voice.
    const bool chosen = chosenIndex >= 0 && chosenIndex < voices.size();
    if (chosen) {
        result.index = chosenIndex;
        result.id = voices[chosenIndex].id;
        result.language = voices[chosenIndex].language;
    }
    const QString wanted = BaseLanguage(pdfLanguage);
    // With no clear language, or when the chosen voice already speaks it, the chosen voice is
    // returned and the note stays empty.
    if (wanted.isEmpty() || (chosen && VoiceLanguage(voices[chosenIndex]) == wanted)) return result;

    auto speaks = [&](qsizetype i) { return VoiceLanguage(voices[i]) == wanted; };
    qsizetype pick = -1;
    const QString last = remembered.value(wanted);
    // Three passes in order of preference, each skipped once a voice is picked: the remembered id,
    // if it still speaks the language; then the language's own voice; then the first voice that
    // speaks it.
    for (qsizetype i = 0; pick < 0 && !last.isEmpty() && i < voices.size(); ++i)
        if (voices[i].id == last && speaks(i)) pick = i;
    for (qsizetype i = 0; pick < 0 && i < voices.size(); ++i)
        if (speaks(i) && isLanguagesOwnVoice(voices[i], wanted)) pick = i;
    for (qsizetype i = 0; pick < 0 && i < voices.size(); ++i)
        if (speaks(i)) pick = i;

    // Named as identified: a Nynorsk PDF read by a Bokmål voice is in Nynorsk.
    const QString name = LanguageName(pdfLanguage);
    // The chosen voice stays in the result and `other` stays false; only the note changes.
    if (pick < 0) {
        result.note = QStringLiteral("the PDF is in %1, which no installed voice speaks").arg(name);
        return result;
    }
    result.index = int(pick);
    result.id = voices[pick].id;
    result.language = voices[pick].language;
    result.other = true;
    result.note =
        QStringLiteral("read by %1 because the PDF is in %2").arg(voices[pick].description, name);
    return result;
}

PdfVoice VoiceForText(const QList<VoiceInfo>& voices, int chosenIndex, const QString& pdfLanguage,
                      QStringView sample, const QMap<QString, QString>& remembered,
                      bool perLanguage, QString* cannotRead) {
    if (cannotRead) cannotRead->clear();
    // An empty language makes VoiceForPdf return the chosen voice unchanged.
    const PdfVoice chosen = VoiceForPdf(voices, chosenIndex, QString(), {});
    // The engine's default voice is espeak-ng's English: an English PDF keeps it.
    const bool keep = !perLanguage || (chosen.index < 0 && BaseLanguage(pdfLanguage) == u"en");
    const PdfVoice picked =
        keep ? chosen : VoiceForPdf(voices, chosenIndex, pdfLanguage, remembered);
    // The engine's default voice is espeak-ng's English.
    auto infoOf = [&](const PdfVoice& v) {
        // The default voice has no entry in the list, so CheckScript gets a bare info naming only
        // the engine.
        return v.index >= 0 ? voices[v.index] : VoiceInfo{{}, {}, QStringLiteral("espeak-ng"), {}};
    };
    const ScriptVerdict verdict = CheckScript(sample, infoOf(picked));
    if (verdict.readable) return picked;
    if (perLanguage) {
        // The first reader language whose voice really reads the sample wins.
        for (const QString& language : verdict.readers) {
            const PdfVoice reader = VoiceForPdf(voices, chosenIndex, language, remembered);
            if (reader.index >= 0 && CheckScript(sample, voices[reader.index]).readable)
                return reader;
        }
        const int best = VoiceThatReads(sample, voices);
        if (best >= 0) {
            PdfVoice reader;
            reader.index = best;
            reader.id = voices[best].id;
            reader.language = voices[best].language;
            // When the voice that reads most of the sample is the chosen one, no note is given.
            reader.other = best != chosen.index;
            if (reader.other)
                reader.note = QStringLiteral("read by %1 because the PDF is written in %2 letters")
                                  .arg(voices[best].description, verdict.script);
            return reader;
        }
    }
    // Reached when perLanguage is off or no voice reads the sample.
    if (cannotRead) *cannotRead = CannotReadMessage(verdict.script);
    return picked;
}

QString RememberedVoicesText(const QMap<QString, QString>& voices) {
    QStringList entries;
    for (auto it = voices.cbegin(); it != voices.cend(); ++it) {
        // Entries that ParseRememberedVoices would drop are left out here too, so that a write
        // followed by a read gives the same map.
        if (!isLanguageCode(it.key()) || it.value().isEmpty()) continue;
        // An id holding ";" or "=" must not split its entry.
        entries << it.key() + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(it.value(), "/"));
    }
    return entries.join(u';');
}

QMap<QString, QString> ParseRememberedVoices(const QString& text) {
    QMap<QString, QString> voices;
    // Entries without '=' are skipped; a later entry for the same language replaces an earlier
    // one.
    for (const QString& entry : text.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype at = entry.indexOf(u'=');
        if (at < 0) continue;
        const QString language = BaseLanguage(entry.left(at));
        const QString id = QUrl::fromPercentEncoding(entry.mid(at + 1).trimmed().toUtf8());
        if (isLanguageCode(language) && !id.isEmpty()) voices.insert(language, id);
    }
    return voices;
}

QMap<QString, QString> RememberedVoices(const SettingsStore& settings) {
    return ParseRememberedVoices(settings.read(keys::kLanguageVoices));
}

void RememberVoiceChoice(const VoiceInfo& voice, SettingsStore& settings) {
    const QString language = VoiceLanguage(voice);
    if (!isLanguageCode(language) || voice.id.isEmpty()) return;
    QMap<QString, QString> voices = RememberedVoices(settings);
    // The setting is written only when the choice changed.
    if (voices.value(language) == voice.id) return;
    voices.insert(language, voice.id);
    settings.write(keys::kLanguageVoices, RememberedVoicesText(voices));
}

}  // namespace lectorix
