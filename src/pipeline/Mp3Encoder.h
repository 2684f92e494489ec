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

// lame encoding one WAV file (WAVToMP3Command); the WAV goes once it has been
// read. Done only when the MP3 is there (EncodedMp3Problem).
class EncodeWork final : public Work {
public:
    // `keepOnFailure`: the MP3 is a result file that its owner removes;
    // `report` runs when the command could not be built.
    EncodeWork(QString wav, QString mp3, bool keepOnFailure = false, ProblemReport report = {});
    QString what() const override { return QStringLiteral("the encoder"); }
    Outcome prepare(Command& command) override;
    Outcome check(const ProcessResult& run) override;
    void discard() override;

private:
    QString m_wav;
    QString m_mp3;
    bool m_keep;
    ProblemReport m_report;
};

// Encodes the WAV file into the MP3 file (created or replaced) and returns
// when the encoder has ended, with its exit code: negative when it could not
// start. The encoder's own failures show nothing; failures around it get the
// error report.
int WAVToMP3(const QString& wav, const QString& mp3, const RunOptions& run, Dialogs& dialogs);

}  // namespace lectorix
