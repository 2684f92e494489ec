#pragma once

// src/speech: speech engines and their voices, segmentation with pause mark-up, speaking to WAV.

#include "speech/SampleSink.h"
#include "speech/Synthesiser.h"
#include "speech/VoiceCatalogue.h"

#include <QByteArray>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace lectorix {

// What a speech library keeps once per process: its engines take turns in it,
// and a playback that never came back may still be inside it.
struct SpeechLibrary {
    std::mutex turn;
    std::atomic<bool> stuck{false};  // nobody may enter it any more
    std::atomic<bool> stop{false};   // ends the synthesis in progress
};

// The engine base: what every engine does the same way. It checks the voice
// against the engine's own list, reads the text, writes the samples as they
// come (nothing holds the whole speech), feeds the engine the text a piece at
// a time (SpeechPieceEnd) with long words in letter groups (SplitLongWords)
// and gives up on an audio device that does not answer. An engine overrides
// the hooks `final`. They run while the library's turn is held; a hook that
// fails throws AppError with the engine's own reason, and the base puts it
// into words. Engines live in a std::shared_ptr: speakAloud shares its
// engine with the thread that plays.
class SpeechEngine : public VoiceCatalogue,
                     public Synthesiser,
                     public std::enable_shared_from_this<SpeechEngine> {
public:
    QList<VoiceInfo> voices() final;
    using Synthesiser::speakToWav;
    void speakToWav(const QString& textFile, const QString& wavPath, const QString& voiceId,
                    int volume, int rate, QList<qint64>* marks, const SpeechJoin& join) final;
    void speakAloud(const QString& text, const QString& voiceId, int volume, int rate) final;

protected:
    explicit SpeechEngine(SpeechLibrary& library) : m_library(library) {}

    // The engine's name, as messages and its voices give it.
    virtual QString name() const = 0;
    // Makes the library ready; asked before every use.
    virtual void start() = 0;
    // The engine's voices, in its own stable order.
    virtual QList<VoiceInfo> listVoices() = 0;
    // Whether the voice is one of listVoices; an engine may tell it faster
    // than listing them all.
    virtual bool hasVoice(const QString& id);
    // The voice loaded when none is chosen.
    virtual QString defaultVoice() const = 0;
    virtual void loadVoice(const QString& id) = 0;
    // 0 to 100.
    virtual void setVolume(int volume) = 0;
    // -10 to 10; 0 is the engine's normal speed.
    virtual void setRate(int rate) = 0;
    // Samples a second of what speakPiece delivers.
    virtual int sampleRate() = 0;
    // Where speakPiece speaks: into its sink, or with `aloud` to the default
    // audio device. Opening the device may block; the base allows for that.
    virtual void setOutput(bool aloud) = 0;
    // Speaks one piece of text, pause commas included (PauseMarkup.h), and
    // stops as soon as the sink's take returns false. The base's sink also
    // refuses when the synthesis is to end, so an engine asks it wherever it
    // can stop, with no samples when it has none (speaking aloud).
    virtual void speakPiece(const QString& piece, SampleSink& sink) = 0;
    // Whether speakPiece takes marks (kSpeechMark) in its text and tells the
    // sink where each is reached. Otherwise the base speaks the text between
    // two marks as pieces of their own and counts the samples itself.
    virtual bool speaksMarks() const { return false; }

private:
    void begin();
    void useOutput(bool aloud);
    void useVoice(const QString& voiceId, int volume, int rate);
    void synthesize(const QByteArray& utf8, SampleSink& sink, QList<qint64>* marks = nullptr);
    void speakPieces(const QByteArray& utf8, SampleSink& sink, QList<qint64>* marks = nullptr);
    void playWithin(const QByteArray& utf8, std::chrono::milliseconds limit);
    QString play(const QByteArray& utf8);

    SpeechLibrary& m_library;
};

}  // namespace lectorix
