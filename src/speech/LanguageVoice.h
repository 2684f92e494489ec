#pragma once

#include "speech/VoiceInfo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

namespace lectorix {

class SettingsStore;

// The voice that reads one PDF when each PDF is read in its own language.
struct PdfVoice {
    int index = -1;      // its position in the voice list; -1: the engine's default voice
    QString id;          // its id; "" for the engine's default voice
    QString language;    // its language as the engine names it ("en-gb"); "" when unknown
    bool other = false;  // another voice than the chosen one
    // What the user is told, short enough for the status column, the end
    // message, the MP3's comment and lectorix-cli's stderr: "read by German
    // [de] because the PDF is in German" when another voice reads it, "the
    // PDF is in Zulu, which no installed voice speaks" when none could; else "".
    QString note;
};

// Which of `voices` reads a PDF in `pdfLanguage` (IdentifyLanguage's code)
// when the voice at `chosenIndex` is chosen (-1 or out of range: the engine's
// default voice). A PDF in the chosen voice's language, or of no clear
// language, is read by the chosen voice. One in another language is read by
// the voice last chosen for that language (`remembered`: language -> voice
// id, as RememberedVoices gives it), else by the engine's own voice for the
// bare language (its id ends in it: "gmw/de", "roa/fr"), else by the first
// voice of that language in the list; by the chosen voice when none speaks it.
PdfVoice VoiceForPdf(const QList<VoiceInfo>& voices, int chosenIndex, const QString& pdfLanguage,
                     const QMap<QString, QString>& remembered);

// The voice that reads a PDF, judged by its language (IdentifyLanguage's
// code) and a sample of its text as it will be spoken: with `perLanguage`,
// VoiceForPdf's choice, else the chosen voice. A voice that cannot pronounce
// most of the sample's letters (CheckScript) gives way, with `perLanguage`,
// to the voice VoiceForPdf picks for a language that reads the sample's
// script, else to the voice that reads most of it (VoiceThatReads), and the
// note says why. When no voice may read it, `cannotRead` gets
// CannotReadMessage with the script's name ("" otherwise) and the voice that
// could not is returned.
PdfVoice VoiceForText(const QList<VoiceInfo>& voices, int chosenIndex, const QString& pdfLanguage,
                      QStringView sample, const QMap<QString, QString>& remembered,
                      bool perLanguage, QString* cannotRead);

// The voice's language as BaseLanguage gives it ("en" for "en-gb"), from its
// id when the engine named none.
QString VoiceLanguage(const VoiceInfo& voice);

// The voice the user chose last for each language (BaseLanguage -> voice
// id), as stored under "LanguageVoices"; entries that make no sense are left out.
QMap<QString, QString> RememberedVoices(const SettingsStore& settings);
// The user chose `voice`: it reads the PDFs in its language from now on.
// Call it whenever the user picks a voice, not when a PDF's language picked one.
void RememberVoiceChoice(const VoiceInfo& voice, SettingsStore& settings);

// The stored text of a map of remembered voices ("de=gmw/de;fr=roa/fr-BE"),
// and the map of a stored text.
QString RememberedVoicesText(const QMap<QString, QString>& voices);
QMap<QString, QString> ParseRememberedVoices(const QString& text);

}  // namespace lectorix
