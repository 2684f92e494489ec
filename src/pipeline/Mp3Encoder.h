#pragma once

#include <QString>
#include <QStringList>

namespace lectorix {

class Dialogs;
struct RunOptions;

struct EncodeCommand {
    QString program;
    QStringList arguments;
};

// lame from the work folder with "-h WAV MP3"; a path that begins with "-"
// is given as "./" + path, so that it cannot read as an option.
EncodeCommand WAVToMP3Command(const QString& wav, const QString& mp3);

// Encodes the WAV file into the MP3 file (created or replaced) and returns
// when the encoder has ended, with its exit code: negative when it could not
// start. The encoder's own failures show nothing; failures around it get the
// error report.
int WAVToMP3(const QString& wav, const QString& mp3, const RunOptions& run, Dialogs& dialogs);

}  // namespace lectorix
