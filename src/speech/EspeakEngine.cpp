#include "speech/EspeakEngine.h"

#include "speech/PauseMarkup.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace lectorix {

namespace {

constexpr int kWordsPerMinuteNormal = 175;
constexpr int kWordsPerMinuteMin = 80;
constexpr int kWordsPerMinuteMax = 450;

// One pause of a run of pause commas at normal speed: espeak-ng's own comma
// pause there lasts 240 to 320 ms.
constexpr int kPauseUnitMsNormal = 250;

SpeechLibrary& library() {
    static SpeechLibrary l;
    return l;
}

// The library's callback has no room for our own data.
SampleSink* g_sink = nullptr;  // guarded by the library's turn

// Marks are told before the samples of their buffer, as a time within the
// current call.
int synthCallback(short* wav, int count, espeak_EVENT* events) {
    if (!g_sink) return 0;
    for (espeak_EVENT* e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_MARK || !e->id.name) continue;
        bool ok = false;
        const int index = QByteArray(e->id.name).toInt(&ok);
        if (ok) g_sink->mark(index, qint64(e->audio_position) * kSpeechSampleRate / 1000);
    }
    return !g_sink->take(wav, wav ? count : 0) ? 1 : 0;
}

// Throws the library's text for a failure.
void check(espeak_ng_STATUS status) {
    if (status == ENS_OK) return;
    char buffer[512] = {};
    espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
    throw AppError(QString::fromUtf8(buffer));
}

QString mainLanguage(const espeak_VOICE& voice) {
    // languages: a priority byte, then a NUL-terminated name; the first is the main one.
    if (voice.languages && voice.languages[0] && voice.languages[1])
        return QString::fromUtf8(voice.languages + 1);
    return {};
}

QString describe(const espeak_VOICE& voice) {
    const QString name = QString::fromUtf8(voice.name);
    const QString language = mainLanguage(voice);
    return language.isEmpty() ? name : name + QStringLiteral(" [") + language + u']';
}

// The position of the voice that speaks the user's language, to stand first:
// a first run then speaks with a voice the user understands rather than with
// the alphabetically first one. English when the language has no voice.
qsizetype preferredVoice(const QStringList& languages) {
    const QString locale = QLocale::system().name().toLower().replace(u'_', u'-');
    const QStringList wanted{locale, locale.section(u'-', 0, 0), QStringLiteral("en")};
    for (const QString& w : wanted) {
        const qsizetype at = languages.indexOf(w);
        if (!w.isEmpty() && at >= 0) return at;
    }
    return 0;
}

// Before 1.52 the library's speed-up at its top speed shortens a break's
// silence along with the speech, to 175/450 of the time asked for.
bool libraryShortensBreaksAtTopSpeed() {
    // "1.51", "1.52.0.1-dev", ...
    static const QRegularExpression number(QStringLiteral("^(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = number.match(QString::fromUtf8(espeak_Info(nullptr)));
    if (!m.hasMatch()) return false;
    const int major = m.captured(1).toInt();
    return major < 1 || (major == 1 && m.captured(2).toInt() < 52);
}

// One comma pause at the given speed. espeak-ng's own comma pause is about
// 250 ms at its normal 175 words a minute and grows faster than the words
// slow down (about 450 ms at 126, 800 ms at 80), while a break keeps the
// time it is given; so the pause follows the speed here.
int pauseUnitMs(int wordsPerMinute) {
    const double slowness = double(kWordsPerMinuteNormal) / qMax(1, wordsPerMinute);
    double ms = kPauseUnitMsNormal * std::pow(slowness, 1.5);
    if (wordsPerMinute >= espeakRATE_MAXIMUM && libraryShortensBreaksAtTopSpeed()) ms /= slowness;
    return int(std::lround(ms));
}

}  // namespace

int EspeakWordsPerMinute(int rate) {
    const double wpm = kWordsPerMinuteNormal * std::pow(3.0, rate / 10.0);
    return qBound(kWordsPerMinuteMin, int(std::lround(wpm)), kWordsPerMinuteMax);
}

EspeakEngine::EspeakEngine() : SpeechEngine(library()) {}

QString EspeakEngine::name() const {
    return QStringLiteral("espeak-ng");
}

void EspeakEngine::start() {
    static bool tried = false;
    static espeak_ng_STATUS status = ENS_OK;
    if (!tried) {
        tried = true;
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        status = espeak_ng_Initialize(&context);
        espeak_ng_ClearErrorContext(&context);
        if (status == ENS_OK) espeak_SetSynthCallback(synthCallback);
    }
    check(status);
}

QList<VoiceInfo> EspeakEngine::listVoices() {
    QList<VoiceInfo> result;
    QStringList languages;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (int i = 0; list && list[i]; ++i) {
        if (list[i]->identifier) {
            const QString id = QString::fromUtf8(list[i]->identifier);
            result.append({id, describe(*list[i]), name(), mainLanguage(*list[i])});
            // The identifier's last part names the language ("gmw/en-US").
            languages.append(id.section(u'/', -1).toLower());
        }
    }
    if (!result.isEmpty()) result.move(preferredVoice(languages), 0);
    return result;
}

// The listing reads every voice file, which costs more than speaking a
// sentence; a piece's helper asks for one voice. A listed voice is a file
// under the data's "lang" or "voices" folder named by its identifier, neither
// a variant ("!v/") nor an MBROLA voice ("mb/"), which are not listed.
bool EspeakEngine::hasVoice(const QString& id) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*$"));
    if (!name.match(id).hasMatch() || id.startsWith(QStringLiteral("mb/"))) return false;
    const char* data = nullptr;
    espeak_Info(&data);
    if (!data) return false;
    const QString root = QFile::decodeName(data);
    for (const char* folder : {"/lang/", "/voices/"}) {
        const QFileInfo file(root + QLatin1String(folder) + id);
        if (file.isFile()) return true;
    }
    return false;
}

QString EspeakEngine::defaultVoice() const {
    return QStringLiteral(ESPEAKNG_DEFAULT_VOICE);
}

void EspeakEngine::loadVoice(const QString& id) {
    check(espeak_ng_SetVoiceByName(id.toUtf8().constData()));
}

void EspeakEngine::setVolume(int volume) {
    check(espeak_ng_SetParameter(espeakVOLUME, volume, 0));
}

void EspeakEngine::setRate(int rate) {
    const int wordsPerMinute = EspeakWordsPerMinute(rate);
    check(espeak_ng_SetParameter(espeakRATE, wordsPerMinute, 0));
    m_pauseUnitMs = pauseUnitMs(wordsPerMinute);
}

int EspeakEngine::sampleRate() {
    return espeak_ng_GetSampleRate();
}

void EspeakEngine::setOutput(bool aloud) {
    const int mode = ENOUTPUT_MODE_SYNCHRONOUS | (aloud ? ENOUTPUT_MODE_SPEAK_AUDIO : 0);
    check(espeak_ng_InitializeOutput(espeak_ng_OUTPUT_MODE(mode), 0, nullptr));
}

// As SSML, so that a run of pause commas is heard as that many pauses.
void EspeakEngine::speakPiece(const QString& piece, SampleSink& sink) {
    const QByteArray ssml = PauseSsml(piece, m_pauseUnitMs);
    g_sink = &sink;
    const espeak_ng_STATUS status =
        espeak_ng_Synthesize(ssml.constData(), size_t(ssml.size()) + 1, 0, POS_CHARACTER, 0,
                             espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
    g_sink = nullptr;
    check(status);
}

}  // namespace lectorix
