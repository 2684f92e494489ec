/*
 * Reads the chapters that the program writes into MP3 ID3v2 tags, using TagLib, and gives gtest an
 * equality and a printer for Mp3Chapter. ReadChapters(path) opens the file and hands its tag to
 * ReadChapters(tag). That overload finds the top-level table of contents and passes its children
 * to ReadLevel, which recurses into the nested tables. Anything out of place adds a gtest failure
 * but does not stop the read, so the caller still gets what could be read.
 */
#include "support/Mp3Fixtures.h"

#include <gtest/gtest.h>
#include <QFile>

#include <chapterframe.h>
#include <mpegfile.h>
#include <tableofcontentsframe.h>

namespace lectorix {
bool operator==(const Mp3Chapter& a, const Mp3Chapter& b) {
    // The children are compared through QList's ==, which calls this operator again for each
    // nested level.
    return a.title == b.title && a.startMs == b.startMs && a.endMs == b.endMs &&
           a.children == b.children;
}
void PrintTo(const Mp3Chapter& c, std::ostream* os) {
    *os << '"' << c.title.toStdString() << "\" " << c.startMs << '-' << c.endMs;
    // PrintToString prints the children through this same PrintTo, so nested levels print inside
    // braces.
    if (!c.children.isEmpty()) *os << " {" << testing::PrintToString(c.children) << '}';
}
}  // namespace lectorix

namespace lectorix::test {

namespace {
namespace ID3v2 = TagLib::ID3v2;

// The chapters as a player finds them: from the top-level table of contents,
// where a table after a chapter holds that chapter's children.
QList<Mp3Chapter> ReadLevel(ID3v2::Tag& tag, const TagLib::ByteVectorList& ids) {
    QList<Mp3Chapter> level;
    for (const TagLib::ByteVector& id : ids) {
        // Each child ID names either a chapter frame or a nested table; anything else is reported
        // at the end.
        if (auto* chap = ID3v2::ChapterFrame::findByElementID(&tag, id)) {
            const auto& title = chap->embeddedFrameList("TIT2");
            EXPECT_EQ(title.size(), 1u) << IdOf(id).constData();
            // A chapter without a TIT2 frame gets an empty title, so the comparison still runs.
            level.append({title.isEmpty() ? QString() : FromTag(title.front()->toString()),
                          chap->startTime(),
                          chap->endTime(),
                          {}});
        } else if (auto* toc = ID3v2::TableOfContentsFrame::findByElementID(&tag, id)) {
            EXPECT_FALSE(toc->isTopLevel());
            EXPECT_TRUE(toc->isOrdered());
            EXPECT_FALSE(level.isEmpty()) << "a table of contents follows its chapter";
            // With no chapter before it, the table has nothing to attach its children to.
            if (level.isEmpty()) continue;
            const auto& title = toc->embeddedFrameList("TIT2");
            EXPECT_EQ(title.size(), 1u);
            if (!title.isEmpty()) {
                EXPECT_EQ(FromTag(title.front()->toString()), level.last().title);
            }
            // A table gives its children to the chapter that precedes it.
            level.last().children = ReadLevel(tag, toc->childElements());
        } else {
            ADD_FAILURE() << "no element " << IdOf(id).constData();
        }
    }
    return level;
}

}  // namespace

QList<Mp3Chapter> ReadChapters(ID3v2::Tag& tag) {
    auto* top = ID3v2::TableOfContentsFrame::findTopLevel(&tag);
    if (!top) return {};
    EXPECT_EQ(IdOf(top->elementID()), "toc0");
    EXPECT_TRUE(top->isOrdered());
    return ReadLevel(tag, top->childElements());
}

QList<Mp3Chapter> ReadChapters(const QString& mp3) {
    // The false skips reading audio properties, since only the tag is needed.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    if (!file.hasID3v2Tag()) return {};
    return ReadChapters(*file.ID3v2Tag());
}

QString FromTag(const TagLib::String& s) {
    // to8Bit(true) gives UTF-8, which fromStdString reads.
    return QString::fromStdString(s.to8Bit(true));
}
QByteArray IdOf(const TagLib::ByteVector& v) {
    // Copies exactly size() bytes rather than relying on a terminator.
    return QByteArray(v.data(), int(v.size()));
}

}  // namespace lectorix::test
