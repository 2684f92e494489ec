#pragma once

#include "core/ProcessRunner.h"
#include "speech/Synthesiser.h"
#include "speech/VoiceSettings.h"

#include <QString>
#include <QStringList>

namespace lectorix {

class Dialogs;
class VoiceCatalogue;

inline const QString kSpeakHelperName = QStringLiteral("lectorix-speak");

// Exit codes of the speech helper.
inline constexpr int kSpeakExitOk = 0;
inline constexpr int kSpeakExitFailed = 1;
inline constexpr int kSpeakExitUsage = 2;
inline constexpr int kSpeakExitVoiceUnavailable = 3;
// The program reading the samples it wrote to standard output has ended.
inline constexpr int kSpeakExitReaderGone = 4;

inline const QString kClassNotRegistered = QStringLiteral("Class not registered");
inline const QString kTryAnotherVoice =
    QStringLiteral("Please try selecting another voice from the dropdown.");

using SpeakCommand = Command;

// The helper command that speaks `source` (a text file, or the phrase itself
// when wavPath is empty) with these settings. A voice index of -1 or one out
// of range leaves the choice to the engine's default voice; any other index
// is looked up in a fresh enumeration. Throws AppError when that fails.
SpeakCommand SaveToWAVCommand(const QString& source, const QString& wavPath,
                              const VoiceSettings& settings, VoiceCatalogue& catalogue);

// The same with the voice already looked up ("" for the engine's default):
// a batch looks its voice up once, when it starts. With `marksPath` the
// helper writes there the WAV sample at which each mark of the text is
// reached, one number a line. A `wavPath` of kStandardStream ("-") has the
// helper write the raw samples to its standard output instead (`--raw`: the
// WAV's data alone, 16-bit signed little-endian mono at 22,050 Hz, for
// `lame -r -s 22.05 --bitwidth 16 --signed --little-endian -m m -`), and the
// marks count from the first of them; a `source` of kStandardStream has it
// read the text from its standard input to the end. The helper fails (exit
// code 1, its reason on the last line of standard error) as soon as the
// reader of its standard output has gone.
// With `join` the text is a piece of a longer one (SpeechJoin).
SpeakCommand SpeakCommandFor(const QString& source, const QString& wavPath, const QString& voiceId,
                             const VoiceSettings& settings, const QString& marksPath = {},
                             const SpeechJoin& join = {});

enum class SpeakStatus { Ok, VoiceUnavailable, Failed };

struct SpeakOutcome {
    SpeakStatus status = SpeakStatus::Failed;
    QString error;  // the helper's last words when it failed
};

// The voice-failure message shown once per call.
QString VoiceUnavailableMessage();

// Speaks through the helper and returns when it has ended. A voice that cannot
// be loaded shows VoiceUnavailableMessage(); other speaking failures show
// nothing and are returned. Failures around the speaking (the enumeration,
// the helper not starting) get the error report, and the call goes on.
SpeakOutcome SaveToWAV(const QString& source, const QString& wavPath, const VoiceSettings& settings,
                       VoiceCatalogue& catalogue, Dialogs& dialogs);

// The helper command that speaks `phrase` aloud with these settings for the
// speed test; a voice that cannot be looked up is reported and the default
// voice speaks instead.
SpeakCommand TestSpeedCommand(const QString& phrase, const VoiceSettings& settings,
                              VoiceCatalogue& catalogue, Dialogs& dialogs);

// What a finished run of the helper (`program`) means, with the same reports
// as SaveToWAV: a helper that cannot start gets the error report, a voice
// that cannot be loaded VoiceUnavailableMessage().
SpeakOutcome SpeakOutcomeOf(const ProcessResult& run, const QString& program, Dialogs& dialogs);

// What an exit code of the helper means.
SpeakStatus SpeakStatusFromExitCode(int exitCode);

}  // namespace lectorix
