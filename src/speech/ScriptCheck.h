#pragma once

#include "speech/VoiceInfo.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace lectorix {

// What a voice makes of a text's letters. A voice skips the letters of a
// script it cannot read, or reads out the names of some of them, and still
// ends well: flite's English made 1.2 s of three pages of Hebrew.
struct ScriptVerdict {
    bool readable = true;        // it can pronounce at least half the letters, or there are none
    qsizetype letters = 0;       // letters of the sample that belong to a script; 0: none to read
    double unreadableShare = 0;  // of those letters, 0 to 1, the share it cannot pronounce
    QString script;              // the English name of the script with most letters; "" for none
    // Languages ("he", "ru", "en": the first part of an espeak-ng voice's
    // language) whose voices read the sample: those that pronounce at least
    // half its letters, else those that pronounce its main script; the one
    // that pronounces the most first. VoiceThatReads picks among voices.
    QStringList readers;
};

// Judges a sample of a text (its first few thousand letters) against a voice
// of that engine ("flite", "espeak-ng") and language ("en-us", "fa-latn").
// flite reads the Latin script alone (as English). An espeak-ng voice reads
// the script of its language, and the Latin script too unless measured
// otherwise (Hebrew, Japanese, Burmese and a few more spell Latin letters
// out); a language the table does not know counts as written in Latin.
// Letters only count: digits, punctuation and emoji belong to no script.
ScriptVerdict CheckScript(QStringView sample, const QString& language, const QString& engine);
ScriptVerdict CheckScript(QStringView sample, const VoiceInfo& voice);

// The position in `voices` of the voice that pronounces the largest share of
// the sample's letters, the first of them on a tie, if it can read the
// sample (ScriptVerdict::readable); else -1. Any voice reads a sample
// without letters: the first.
int VoiceThatReads(QStringView sample, const QList<VoiceInfo>& voices);

// The English name of a script ("Hebrew", "Han"); "" for the common and
// inherited ones, that belong to none.
QString ScriptName(QChar::Script script);

// Why a text is not spoken: "the voice cannot read this text (Hebrew)".
QString CannotReadMessage(const QString& script);

}  // namespace lectorix
