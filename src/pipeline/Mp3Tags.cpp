#include "pipeline/Mp3Tags.h"

#include "core/AppError.h"
#include "core/Paths.h"
#include "pipeline/DocumentTitle.h"

#include <QFile>

#include <chapterframe.h>
#include <commentsframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tableofcontentsframe.h>
#include <textidentificationframe.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <limits>
#include <vector>

namespace lectorix {

namespace {

namespace ID3v2 = TagLib::ID3v2;
using TagLib::ByteVector;
using TagLib::String;

// One line without control characters: a NUL would split a frame's text into
// a list, and players show a line break or an escape as garbage.
String ToTagText(const QString& text) {
    return String(PlainLine(text).toStdString(), String::UTF8);
}

// Text frames in UTF-8, which ID3v2.4 allows, so that any letter survives.
ID3v2::Frame* TextFrame(const char* id, const QString& text) {
    auto* frame = new ID3v2::TextIdentificationFrame(ByteVector(id), String::UTF8);
    frame->setText(ToTagText(text));
    return frame;
}

// CHAP holds 32-bit milliseconds; an end before the start would be nonsense to a player.
unsigned int ChapterTime(qint64 ms) {
    return unsigned(qBound<qint64>(0, ms, std::numeric_limits<unsigned int>::max()));
}

// Adds the chapters depth first, each with its TIT2, and returns the element
// ids that the table of contents listing them names, in order.
class ChapterWriter {
public:
    explicit ChapterWriter(ID3v2::Tag& tag) : m_tag(tag) {}

    void addTableOfContents(const QList<Mp3Chapter>& chapters) {
        auto* toc = new ID3v2::TableOfContentsFrame(nextId("toc", m_tocs));
        toc->setIsTopLevel(true);
        toc->setIsOrdered(true);
        m_tag.addFrame(toc);
        for (const ByteVector& id : addLevel(chapters)) toc->addChildElement(id);
    }

private:
    QList<ByteVector> addLevel(const QList<Mp3Chapter>& chapters) {
        QList<ByteVector> ids;
        for (const Mp3Chapter& chapter : chapters) {
            const unsigned start = ChapterTime(chapter.startMs);
            const unsigned end = qMax(start, ChapterTime(chapter.endMs));
            // Byte offsets unused: players go by the times.
            // A chapter without a title would be shown by its element id ("chp4").
            QString title = PlainLine(chapter.title);
            if (title.isEmpty()) title = QStringLiteral("Chapter %1").arg(m_chapters + 1);
            auto* chap = new ID3v2::ChapterFrame(nextId("chp", m_chapters), start, end, 0xFFFFFFFF,
                                                 0xFFFFFFFF);
            chap->addEmbeddedFrame(TextFrame("TIT2", title));
            m_tag.addFrame(chap);
            ids.append(chap->elementID());
            if (chapter.children.isEmpty()) continue;
            auto* toc = new ID3v2::TableOfContentsFrame(nextId("toc", m_tocs));
            toc->setIsTopLevel(false);
            toc->setIsOrdered(true);
            toc->addEmbeddedFrame(TextFrame("TIT2", title));
            m_tag.addFrame(toc);
            ids.append(toc->elementID());
            for (const ByteVector& id : addLevel(chapter.children)) toc->addChildElement(id);
        }
        return ids;
    }

    static ByteVector nextId(const char* prefix, int& counter) {
        const QByteArray id = prefix + QByteArray::number(counter++);
        return ByteVector(id.constData(), unsigned(id.size()));
    }

    ID3v2::Tag& m_tag;
    int m_chapters = 0;
    int m_tocs = 0;
};

void FillTag(ID3v2::Tag& tag, const Mp3TagSet& tags) {
    // A fresh tag: whatever the file held before is replaced, not merged.
    // Plain pointers: a copy of TagLib's own list would share its owning data.
    const ID3v2::FrameList& present = tag.frameList();
    const std::vector<ID3v2::Frame*> old(present.begin(), present.end());
    for (ID3v2::Frame* frame : old) tag.removeFrame(frame);

    const auto add = [&tag](const char* id, const QString& text) {
        if (!PlainLine(text).isEmpty()) tag.addFrame(TextFrame(id, text));
    };
    add("TIT2", tags.title);
    add("TPE1", tags.artist);
    add("TALB", tags.album);
    if (tags.track > 0)
        add("TRCK", tags.tracks > 0 ? QStringLiteral("%1/%2").arg(tags.track).arg(tags.tracks)
                                    : QString::number(tags.track));
    add("TCON", tags.genre);
    if (!PlainLine(tags.comment).isEmpty()) {
        auto* comment = new ID3v2::CommentsFrame(String::UTF8);
        comment->setLanguage(ByteVector("eng"));
        comment->setText(ToTagText(tags.comment));
        tag.addFrame(comment);
    }
    if (!tags.chapters.isEmpty()) ChapterWriter(tag).addTableOfContents(tags.chapters);
}

// Why the file cannot be rewritten, from the system ("Permission denied"),
// before TagLib, which opens a read-only file quietly, touches it.
QString OpenProblem(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return SystemErrorText(errno);
    ::close(fd);
    return {};
}

}  // namespace

Outcome WriteMp3Tags(const QString& mp3Path, const Mp3TagSet& tags) {
    const QByteArray path = NativePath(mp3Path);
    if (const QString problem = OpenProblem(path); !problem.isEmpty())
        return Outcome::failed(problem);

    TagLib::MPEG::File file(path.constData(), false);
    // TagLib takes any file; one without a single MPEG audio frame is no MP3.
    if (!file.isValid() || file.readOnly() || file.firstFrameOffset() < 0)
        return Outcome::failed(QStringLiteral("the file could not be read as an MP3"));
    FillTag(*file.ID3v2Tag(true), tags);
    errno = 0;
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, ID3v2::v4,
                   TagLib::File::DoNotDuplicate)) {
        const int error = errno;
        return Outcome::failed(error ? WriteFailureReason(error)
                                     : QStringLiteral("the tags could not be written"));
    }
    return Outcome::done();
}

}  // namespace lectorix
