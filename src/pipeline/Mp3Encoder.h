#pragma once

#include "core/ProcessRunner.h"
#include "pipeline/WorkQueue.h"

#include <QString>

namespace lectorix {

class Dialogs;

// lame from the work folder with "-h WAV MP3"; a path that begins with "-"
// is given as "./" + path, so that it cannot read as an option. The batch's
// chunks and WAVToMP3 both encode with it.
Command WAVToMP3Command(const QString& wav, const QString& mp3);

// Why an encoder run of WAVToMP3Command gave no usable MP3 ("the encoder
// failed: <its last line>", "the encoder wrote no MP3"); "" when it gave one.
QString EncodedMp3Problem(const ProcessResult& run, const QString& mp3);

// lame encoding raw samples of the speech (16-bit signed little-endian mono
// at 22,050 Hz, exactly a WAV's data) from its standard input into the MP3,
// with the options WAVToMP3Command gives: the MP3 is byte for byte the one
// the samples as a WAV would give.
Command RawToMP3Command(const QString& mp3);
// The samples of one MP3 frame of the speech (MPEG-2 Layer III at 22,050 Hz).
inline constexpr int kMp3FrameSamples = 576;

// Encodes the WAV file into the MP3 file (created or replaced) and returns
// when the encoder has ended, with its exit code: negative when it could not
// start. The encoder's own failures show nothing; failures around it get the
// error report.
int WAVToMP3(const QString& wav, const QString& mp3, const RunOptions& run, Dialogs& dialogs);

}  // namespace lectorix
