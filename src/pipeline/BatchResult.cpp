/*
 * Turns a batch's state into the words it shows: durations, file statuses with an optional note,
 * progress lines, the done and stopped messages, and the window title. The title gets its time
 * estimate from the caller rather than working it out here. Every message joins its lines with CR
 * LF.
 */
#include "pipeline/BatchResult.h"

#include "core/AppInfo.h"
#include "core/Paths.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace lectorix {

namespace {

const QString kPleaseWait =
    QStringLiteral(".. please wait patiently.. Please do not click on anything..");

}  // namespace

// Rounds to the nearest second: 59500 ms gives 60 s, which shows "1:00". Negative input shows
// "0:00".
QString DurationText(qint64 milliseconds) {
    const qint64 s = (std::max<qint64>(0, milliseconds) + 500) / 1000;
    if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QChar(u'0'))
        .arg(s % 60, 2, 10, QChar(u'0'));
}

namespace {

// The share is clamped and then truncated: 0.427 shows "working 42 %". WillReplace, and any value
// outside the enum, ends as "(will replace)".
QString stateText(const FileStatus& status) {
    switch (status.state) {
        case FileStatus::State::Waiting:
            return QStringLiteral("waiting");
        case FileStatus::State::Working:
            return QStringLiteral("working %1 %")
                .arg(int(std::clamp(status.share, 0.0, 1.0) * 100));
        case FileStatus::State::Done:
            return status.detail.isEmpty() ? QStringLiteral("done")
                                           : QStringLiteral("done (%1)").arg(status.detail);
        case FileStatus::State::Failed:
            return QStringLiteral("failed: ") + status.detail;
        case FileStatus::State::Stopped:
            return QStringLiteral("stopped");
        case FileStatus::State::WillReplace:
            break;
    }
    return QStringLiteral("(will replace)");
}

}  // namespace

// Only a Working or Done status carries its note, after a comma: "working 42 %, <note>". For the
// other states the note is ignored.
QString FileStatusText(const FileStatus& status) {
    const QString text = stateText(status);
    const bool noted =
        status.state == FileStatus::State::Working || status.state == FileStatus::State::Done;
    return noted && !status.note.isEmpty() ? text + QStringLiteral(", ") + status.note : text;
}

QString ProgressTextA(const QString& source) {
    return QStringLiteral("Processing: ") + GetFileName(source);
}

QString ProgressTextB(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) + kPleaseWait + QString::number(tick);
}

QString ProgressTextC(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) +
           QStringLiteral(
               ".. please wait patiently.. conversion is slow.. please do not click on "
               "anything.. ") +
           QString::number(tick);
}

QString ProgressTextD(int tick) {
    return QStringLiteral("Processing files.") + kPleaseWait + QString::number(tick);
}

// The voices section lists each PDF with the note about its voice, after the failures and the
// renamed files.
QString DoneMessage(const BatchResult& result) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = kDoneMessage;
    if (!result.failures.isEmpty()) {
        text += crlf + crlf + kNoMp3Heading;
        for (const BatchFailure& f : result.failures)
            text += crlf + f.source + QStringLiteral(": ") + f.reason;
    }
    if (!result.renamed.isEmpty()) {
        text += crlf + crlf + kRenamedHeading;
        for (const BatchRename& r : result.renamed)
            text += crlf + r.source + QStringLiteral(" -> ") + r.mp3;
    }
    if (!result.voices.isEmpty()) {
        text += crlf + crlf + kVoicesHeading;
        for (const BatchNote& v : result.voices)
            text += crlf + v.source + QStringLiteral(": ") + v.note;
    }
    for (const QString& note : result.notes) text += crlf + crlf + note;
    return text;
}

// Without an estimate the title shows only the percent. Under 60 s it says "less than 1 min left";
// otherwise the minutes are rounded half away from zero, so 150 s gives 3 and 89 s gives 1.
QString BatchTitle(double percent, std::optional<double> secondsLeft) {
    const int shown = int(std::clamp(percent, 0.0, 100.0));
    QString title = kProductName + QStringLiteral(" - %1 %").arg(shown);
    if (!secondsLeft) return title;
    if (*secondsLeft < 60) return title + QStringLiteral(" - less than 1 min left");
    const long minutes = std::lround(*secondsLeft / 60.0);
    return title + QStringLiteral(" - about %1 min left").arg(minutes);
}

// Lists the MP3s made before the PDFs that gave none; renamed files, voices and notes are left
// out.
QString StoppedMessage(const BatchResult& result) {
    const QString crlf = QStringLiteral("\r\n");
    QString text = kStoppedMessage;
    if (!result.made.isEmpty()) {
        text += crlf + crlf + kMadeHeading;
        for (const QString& mp3 : result.made) text += crlf + mp3;
    }
    if (!result.failures.isEmpty()) {
        text += crlf + crlf + kNoMp3Heading;
        for (const BatchFailure& f : result.failures)
            text += crlf + f.source + QStringLiteral(": ") + f.reason;
    }
    return text;
}

}  // namespace lectorix
