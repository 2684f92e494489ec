/*
 * Turns the speech marks of a text into chapter times in the MP3 made by joining its chunk MP3s.
 * Mp3FrameSamples walks an MP3's frame headers with TagLib and adds up their samples. ChapterClock
 * must be given each chunk's marks and that frame count in the order of the join: each mark is
 * placed after the samples of the chunks before it plus lame's delay. ChaptersAt then builds the
 * chapter tree from those times, and gives none at all when any mark has no time.
 */
#include "pipeline/ChapterTimes.h"

#include "core/Paths.h"
#include "speech/SampleSink.h"

#include <QFile>

#include <mpegfile.h>
#include <mpegheader.h>

namespace lectorix {

namespace {

qint64 toMs(qint64 samples) {
    // Samples to milliseconds at the speech rate, rounded down.
    return samples * 1000 / kSpeechSampleRate;
}

// The chapters at their times, depth first; false when a mark has no time.
// `after` is where the chapters after these begin.
bool place(const QList<ChapterNode>& nodes, const QList<qint64>& markMs, qint64 after,
           QList<Mp3Chapter>& out) {
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const ChapterNode& n = nodes[i];
        // One mark without a time fails the whole tree, not just this chapter.
        if (n.mark < 0 || n.mark >= markMs.size()) return false;
        qint64 end = after;
        // A chapter ends where its next sibling begins; the last ends at `after`, which is its
        // parent's end, or endMs at the top.
        if (i + 1 < nodes.size()) {
            const int next = nodes[i + 1].mark;
            if (next < 0 || next >= markMs.size()) return false;
            end = markMs[next];
        }
        // qMax keeps the end from falling before the start when a later sibling's mark is heard
        // earlier.
        Mp3Chapter c{n.title, markMs[n.mark], qMax(end, markMs[n.mark]), {}};
        // The children are placed inside the parent, so the last child ends where the parent does.
        if (!place(n.children, markMs, c.endMs, c.children)) return false;
        out.append(c);
    }
    return true;
}

}  // namespace

qint64 Mp3FrameSamples(const QString& mp3Path, QString* why) {
    auto fail = [&](const QString& reason) {
        if (why) *why = reason;
        return qint64(-1);
    };
    const QByteArray name = NativePath(mp3Path);
    // False: only the frame headers are read, no audio properties.
    TagLib::MPEG::File file(name.constData(), false);
    if (!file.isOpen()) return fail(QStringLiteral("cannot read %1").arg(mp3Path));
    const long length = file.length();
    qint64 samples = 0;
    long offset = file.firstFrameOffset();
    // Frame to frame by each header's length; the first invalid header, such as a trailing tag, or
    // the file's end stops the walk.
    for (; offset >= 0 && offset < length;) {
        const TagLib::MPEG::Header header(&file, offset, false);
        if (!header.isValid() || header.frameLength() <= 0) break;
        samples += header.samplesPerFrame();
        offset += header.frameLength();
    }
    if (samples == 0) return fail(QStringLiteral("%1 holds no MP3 frame").arg(mp3Path));
    return samples;
}

void ChapterClock::addChunk(const QList<qint64>& marks, qint64 frameSamples) {
    // A mark at sample 2000 of the second chunk's WAV, after a first chunk of 100000 frame
    // samples, lands at 100000 + 576 + 2000.
    for (qint64 m : marks) m_markMs.append(toMs(m_samples + kLameEncoderDelay + m));
    m_samples += frameSamples;
}

qint64 ChapterClock::endMs() const {
    // The decoder's own delay is not heard; a count below it gives 0.
    return toMs(qMax<qint64>(0, m_samples - kMp3DecoderDelay));
}

QList<Mp3Chapter> ChaptersAt(const QList<ChapterNode>& nodes, const QList<qint64>& markMs,
                             qint64 endMs) {
    QList<Mp3Chapter> out;
    if (!place(nodes, markMs, endMs, out)) return {};
    return out;
}

}  // namespace lectorix
