#pragma once

#include "pipeline/ChapterMarks.h"
#include "pipeline/Mp3Tags.h"

#include <QList>
#include <QString>

namespace lectorix {

// lame puts this many samples of silence before the first one it was given;
// a decoder drops its own delay, which the MP3 does not count.
inline constexpr int kLameEncoderDelay = 576;
inline constexpr int kMp3DecoderDelay = 529;

// The samples that the frames of an MP3 hold, delay and padding included:
// what a decoder goes through before the next file of a join begins. -1,
// with the reason in `why`, when the file cannot be read or holds no frame.
qint64 Mp3FrameSamples(const QString& mp3Path, QString* why = nullptr);

// Where the marks of a spoken text are heard in the MP3 made by joining the
// chunk MP3s in order: each chunk's marks (samples of its WAV) and the
// samples of its MP3's frames, added chunk by chunk.
class ChapterClock {
public:
    void addChunk(const QList<qint64>& marks, qint64 frameSamples);
    // Milliseconds from the start of the joined MP3, one per mark in order.
    const QList<qint64>& markMs() const { return m_markMs; }
    // How long the joined MP3 plays.
    qint64 endMs() const;

private:
    qint64 m_samples = 0;
    QList<qint64> m_markMs;
};

// The chapters at their times: each begins at its mark and ends where the
// next chapter that is not nested in it begins, the last at `endMs`. Empty
// when a chapter's mark has no time.
QList<Mp3Chapter> ChaptersAt(const QList<ChapterNode>& nodes, const QList<qint64>& markMs,
                             qint64 endMs);

}  // namespace lectorix
