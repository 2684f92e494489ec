/*
 * Checks that WriteMp3Tags puts a single ID3v2.4 tag in front of an MP3 made by lame and leaves
 * the audio untouched, and that DocumentTitle keeps a PDF's own title or falls back to its file
 * name. Each TagsTest makes a fresh two-second tone in SetUp, writes an Mp3TagSet, then reopens
 * the file with TagLib to read the frames back. The tests compare text fields, chapter trees,
 * frame ids, stripped control characters, and the reasons given for missing, non-MP3 and read-only
 * files. Audio is compared both as raw bytes after the tag and as decoded PCM.
 */
#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Tools.h"
#include "pipeline/DocumentTitle.h"
#include "pipeline/Mp3Encoder.h"
#include "pipeline/Mp3Tags.h"
#include "support/Cases.h"
#include "support/Mp3Fixtures.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>
#include <QFile>

#include <chapterframe.h>
#include <commentsframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tableofcontentsframe.h>
#include <textidentificationframe.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

using namespace lectorix;
using namespace lectorix::test;

namespace {

namespace ID3v2 = TagLib::ID3v2;

// An MP3 made as the batch makes its chunks: a tone through lame.
QString MakeMp3(const QString& folder, double seconds) {
    PrepareTool(Tool::Lame);
    const QString wav = folder + QStringLiteral("/tone.wav");
    const QString mp3 = folder + QStringLiteral("/tone.mp3");
    WriteToneWav(wav, seconds);
    const Command c = WAVToMP3Command(wav, mp3);
    // ASSERT_* cannot be used in a function that returns a value, so a failed encode is only
    // recorded and the path is still returned.
    EXPECT_EQ(RunTool(c.program, c.arguments), 0);
    return mp3;
}

// The size of the ID3v2 tag at the front of the file, 0 without one.
qint64 TagSize(const QString& mp3) {
    // The false argument tells TagLib not to read audio properties; only the tag header is needed
    // here.
    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    // completeTagSize counts the header, frames, padding and any footer, so it is the offset at
    // which the audio frames begin.
    return file.hasID3v2Tag() ? qint64(file.ID3v2Tag()->header()->completeTagSize()) : 0;
}

class TagsTest : public ::testing::Test {
protected:
    // A folder name with quotes and letters beyond ASCII, as users have them.
    void SetUp() override { mp3 = MakeMp3(NewFolder(QStringLiteral("tags \"d'é\"")), 2.0); }
    // Path of the tone each test tags; SetUp makes a new folder and file per test, so no tag
    // carries over from one test to the next.
    QString mp3;
};

TEST_F(TagsTest, WritesAnId3v24TagWithEveryFieldAndLeavesTheAudioAlone) {
    const QByteArray before = ReadFile(mp3);
    QByteArray pcmBefore;
    // The raw bytes and the decoded PCM are both taken before tagging, so the audio can be checked
    // two ways afterwards.
    ASSERT_TRUE(DecodeMp3(mp3, &pcmBefore).valid);

    Mp3TagSet tags;
    tags.title = QStringLiteral("Études à Zürich — Ωmega «1»");
    tags.artist = QStringLiteral("Jeanne D'Arc");
    tags.album = QStringLiteral("Collected");
    tags.track = 3;
    tags.comment = QStringLiteral("Voice: English (Great Britain), rate 2, volume 90");
    EXPECT_TRUE(WriteMp3Tags(mp3, tags).ok());

    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    ASSERT_TRUE(file.isValid());
    ASSERT_TRUE(file.hasID3v2Tag());
    // Only an ID3v2 tag may result; writing must not add an ID3v1 or APE tag as well.
    EXPECT_FALSE(file.hasID3v1Tag());
    EXPECT_FALSE(file.hasAPETag());
    ID3v2::Tag& tag = *file.ID3v2Tag();
    EXPECT_EQ(tag.header()->majorVersion(), 4u);
    EXPECT_EQ(FromTag(tag.title()), tags.title);
    EXPECT_EQ(FromTag(tag.artist()), tags.artist);
    EXPECT_EQ(FromTag(tag.album()), tags.album);
    EXPECT_EQ(tag.track(), 3u);
    // The test never set a genre, yet the tag must carry Speech.
    EXPECT_EQ(FromTag(tag.genre()), QStringLiteral("Speech"));
    EXPECT_EQ(FromTag(tag.comment()), tags.comment);
    // With no chapters given, neither CHAP nor CTOC frames may be written.
    EXPECT_TRUE(tag.frameListMap()["CHAP"].isEmpty());
    EXPECT_TRUE(tag.frameListMap()["CTOC"].isEmpty());

    // The tag went in front; every byte of the audio follows unchanged.
    const QByteArray after = ReadFile(mp3);
    const qint64 tagSize = TagSize(mp3);
    ASSERT_GT(tagSize, 0);
    // This equality holds only if the tone from MakeMp3 carried no tag of its own and nothing was
    // appended after the audio.
    EXPECT_TRUE(after.mid(tagSize) == before);
    QByteArray pcmAfter;
    ASSERT_TRUE(DecodeMp3(mp3, &pcmAfter).valid);
    EXPECT_TRUE(pcmAfter == pcmBefore);
}

TEST_F(TagsTest, ChaptersNestAsTablesOfContentsInOrder) {
    // As a joined book: one chapter per PDF holding that PDF's outline.
    const QList<Mp3Chapter> chapters = {
        {QStringLiteral("First Book"),
         0,
         1200,
         {{QStringLiteral("Preface"), 0, 300, {}},
          {QStringLiteral("Part One"),
           300,
           1200,
           {{QStringLiteral("Chapter 1"), 300, 700, {}},
            {QStringLiteral("Chapitre 2 — Zürich"), 700, 1200, {}}}}}},
        {QStringLiteral("Second Book"), 1200, 2000, {}},
    };
    Mp3TagSet tags;
    tags.title = QStringLiteral("Joined");
    tags.chapters = chapters;
    ASSERT_TRUE(WriteMp3Tags(mp3, tags).ok());

    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    ID3v2::Tag& tag = *file.ID3v2Tag();
    // ReadChapters rebuilds the nested list from the frames, so equality means titles, start and
    // end values, and nesting all round-trip.
    EXPECT_EQ(ReadChapters(tag), chapters);
    EXPECT_EQ(tag.track(), 0u) << "no track number unless given";
    EXPECT_TRUE(tag.artist().isEmpty());

    // Unique ids, the chapters numbered in the order they are heard.
    QList<QByteArray> chapIds;
    for (const ID3v2::Frame* f : tag.frameListMap()["CHAP"])
        chapIds << IdOf(static_cast<const ID3v2::ChapterFrame*>(f)->elementID());
    // Six CHAP frames are numbered depth-first, which here is also listening order: First Book
    // chp0, Preface chp1, Part One chp2, Chapter 1 chp3, Chapitre 2 chp4, Second Book chp5.
    EXPECT_EQ(chapIds, (QList<QByteArray>{"chp0", "chp1", "chp2", "chp3", "chp4", "chp5"}));
    QList<QByteArray> tocIds;
    int topLevel = 0;
    for (const ID3v2::Frame* f : tag.frameListMap()["CTOC"]) {
        const auto* toc = static_cast<const ID3v2::TableOfContentsFrame*>(f);
        tocIds << IdOf(toc->elementID());
        topLevel += toc->isTopLevel();
    }
    // There is one CTOC for the root and one for each chapter with children (First Book and Part
    // One), giving three, of which only the root is top-level.
    EXPECT_EQ(tocIds, (QList<QByteArray>{"toc0", "toc1", "toc2"}));
    EXPECT_EQ(topLevel, 1);
    // Adding chapter frames must not change the audio's length; 0.15 s is the tolerance allowed
    // for decoding.
    EXPECT_NEAR(DecodeMp3(mp3).seconds(), 2.0, 0.15);
}

// The values of the text frame `id`: one, unless something split it.
QStringList FrameValues(ID3v2::Tag& tag, const char* id) {
    // Every value of every frame with that id is collected. A NUL left inside a text, which
    // ID3v2.4 reads as a value separator, would therefore show up as a second value.
    QStringList values;
    for (const ID3v2::Frame* f : tag.frameListMap()[id])
        for (const TagLib::String& v :
             static_cast<const ID3v2::TextIdentificationFrame*>(f)->fieldList())
            values << FromTag(v);
    return values;
}

TEST_F(TagsTest, ControlCharactersGoFromEveryTextAndAnUntitledChapterGetsItsNumber) {
    Mp3TagSet tags;
    // The explicit length 10 keeps the embedded NUL: Bad (3) + NUL + Title (5) + BEL = 10
    // characters.
    tags.title = QString::fromUtf8("Bad\0Title\x07", 10);
    tags.artist = QStringLiteral("Ann\tSmith\n");
    tags.album = QStringLiteral("\x1b[1mBold\x1b[0m");
    tags.genre = QStringLiteral("\x01");
    tags.comment = QStringLiteral("Spoken\r\nby Lectorix\x7f");
    // The first title ends in a NUL, the second is null, and its child holds only control
    // characters. All three must lose their control characters, and the last two fall back to a
    // number.
    tags.chapters = {{QString::fromUtf8("One\0", 4), 0, 500, {}},
                     {QString(), 500, 1500, {{QStringLiteral("\x01\x02"), 500, 1500, {}}}},
                     {QStringLiteral("Last"), 1500, 2000, {}}};
    ASSERT_TRUE(WriteMp3Tags(mp3, tags).ok());

    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    ID3v2::Tag& tag = *file.ID3v2Tag();
    // Control characters inside a word are dropped, while tab, CR and LF become a single space
    // that is trimmed at the ends. ESC goes, but the printable [1m after it stays.
    EXPECT_EQ(FrameValues(tag, "TIT2"), QStringList{QStringLiteral("BadTitle")});
    EXPECT_EQ(FrameValues(tag, "TPE1"), QStringList{QStringLiteral("Ann Smith")});
    EXPECT_EQ(FrameValues(tag, "TALB"), QStringList{QStringLiteral("[1mBold[0m")});
    EXPECT_TRUE(tag.frameListMap()["TCON"].isEmpty()) << "a text left empty is left out";
    EXPECT_EQ(FromTag(tag.comment()), QStringLiteral("Spoken by Lectorix"));
    // Untitled chapters are numbered by their place in listening order across all levels: One 1,
    // the untitled one 2, its child 3, Last 4.
    const QList<Mp3Chapter> expected = {
        {QStringLiteral("One"), 0, 500, {}},
        {QStringLiteral("Chapter 2"), 500, 1500, {{QStringLiteral("Chapter 3"), 500, 1500, {}}}},
        {QStringLiteral("Last"), 1500, 2000, {}}};
    EXPECT_EQ(ReadChapters(tag), expected);
}

// --- the title a PDF is known by ----------------------------------------------

class DocumentTitleTest : public testing::TestWithParam<StringCase> {};
TEST_P(DocumentTitleTest, APdfsOwnTitleUnlessItSaysNothingOfTheBook) {
    // The fallback is the file name without folder and without only its last suffix, so The
    // Mill.v2.pdf gives The Mill.v2.
    EXPECT_EQ(DocumentTitle(QString::fromUtf8(GetParam().input),
                            QStringLiteral("/home/ann/Books/The Mill.v2.pdf")),
              QString::fromUtf8(GetParam().expected));
}
// Real titles are kept as given, with runs of whitespace collapsed. Empty or symbol-only titles,
// tool and placeholder names, paths and file names, and a title as long as a paragraph all give
// way to the file name.
INSTANTIATE_TEST_SUITE_P(
    Titles, DocumentTitleTest,
    testing::Values(
        StringCase{"Annual Report 2024", "Annual Report 2024"},
        StringCase{"  The  Old\tMill\n", "The Old Mill"},
        StringCase{"Żywot Łódzki", "Żywot Łódzki"}, StringCase{"1984", "1984"},
        StringCase{"AC/DC: A Biography", "AC/DC: A Biography"},
        StringCase{"Introduction to Node.js", "Introduction to Node.js"},
        StringCase{"Untitled Document Number Nine", "Untitled Document Number Nine"},
        StringCase{"Book", "Book"}, StringCase{"Report", "Report"},
        // Says nothing: the file's name.
        StringCase{"", "The Mill.v2"}, StringCase{"   ", "The Mill.v2"},
        StringCase{"\x01\x02", "The Mill.v2"}, StringCase{"- * -", "The Mill.v2"},
        StringCase{"Enscript Output", "The Mill.v2"},
        StringCase{"Microsoft Word - report.docx", "The Mill.v2"},
        StringCase{"Microsoft PowerPoint - Slides Final", "The Mill.v2"},
        StringCase{"untitled", "The Mill.v2"}, StringCase{"Untitled document", "The Mill.v2"},
        StringCase{"Untitled-1", "The Mill.v2"}, StringCase{"(untitled)", "The Mill.v2"},
        StringCase{"Document1", "The Mill.v2"}, StringCase{"Book1", "The Mill.v2"},
        StringCase{"PowerPoint Presentation", "The Mill.v2"}, StringCase{"Title", "The Mill.v2"},
        StringCase{"No title", "The Mill.v2"}, StringCase{"(anonymous)", "The Mill.v2"},
        StringCase{"Unknown", "The Mill.v2"},
        StringCase{"C:\\Users\\ann\\Documents\\mill.doc", "The Mill.v2"},
        StringCase{"/tmp/tmpx81k2/mill.tex", "The Mill.v2"},
        StringCase{"file:///home/ann/mill.html", "The Mill.v2"},
        StringCase{"mill final.docx", "The Mill.v2"}, StringCase{"main.dvi", "The Mill.v2"},
        StringCase{"The river ran quiet and deep past the old mill where the miller kept his "
                   "books of grain and letters from the town across the hills, and every "
                   "morning he would count the sacks and write the numbers down in a ledger "
                   "bound in green cloth.",
                   "The Mill.v2"}));

TEST(DocumentTitle, AFileWithoutExtensionKeepsItsName) {
    // A name without a suffix is kept whole, and a bare file name without a folder still loses its
    // .pdf.
    EXPECT_EQ(DocumentTitle(QString(), QStringLiteral("/data/scans/mill")), QStringLiteral("mill"));
    EXPECT_EQ(DocumentTitle(QStringLiteral("Enscript Output"), QStringLiteral("report.pdf")),
              QStringLiteral("report"));
}

TEST_F(TagsTest, WritingAgainReplacesTheWholeTag) {
    Mp3TagSet first;
    first.title = QStringLiteral("Old");
    first.artist = QStringLiteral("Someone");
    first.track = 7;
    first.chapters = {{QStringLiteral("Gone"), 0, 500, {}}};
    ASSERT_TRUE(WriteMp3Tags(mp3, first).ok());
    Mp3TagSet second;
    second.title = QStringLiteral("New");
    // The second set has only a title. The checks below show that the earlier artist, track and
    // chapter frames are dropped rather than merged.
    ASSERT_TRUE(WriteMp3Tags(mp3, second).ok());

    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    ID3v2::Tag& tag = *file.ID3v2Tag();
    EXPECT_EQ(FromTag(tag.title()), QStringLiteral("New"));
    EXPECT_TRUE(tag.artist().isEmpty());
    EXPECT_EQ(tag.track(), 0u);
    EXPECT_TRUE(tag.frameListMap()["CHAP"].isEmpty());
    EXPECT_TRUE(tag.frameListMap()["CTOC"].isEmpty());
}

TEST_F(TagsTest, TagsOfOtherKindsGoAndNoneIsAdded) {
    // lame's own tags: ID3v1 at the end and ID3v2 in front.
    const QString wav = mp3 + QStringLiteral(".wav");
    WriteToneWav(wav, 1.0);
    // lame is run directly with --add-id3v2 so the file starts with both its ID3v1 and ID3v2 tags,
    // overwriting the tone made in SetUp.
    ASSERT_EQ(RunTool(QStringLiteral("lame"),
                      {QStringLiteral("--quiet"), QStringLiteral("--tt"), QStringLiteral("Old"),
                       QStringLiteral("--add-id3v2"), wav, mp3}),
              0);
    {
        // Scoped so this TagLib file is closed before WriteMp3Tags opens the same path.
        TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
        ASSERT_TRUE(file.hasID3v1Tag());
        ASSERT_TRUE(file.hasID3v2Tag());
    }
    QByteArray pcmBefore;
    ASSERT_TRUE(DecodeMp3(mp3, &pcmBefore).valid);
    Mp3TagSet tags;
    tags.title = QStringLiteral("New");
    ASSERT_TRUE(WriteMp3Tags(mp3, tags).ok());

    TagLib::MPEG::File file(QFile::encodeName(mp3).constData(), false);
    // lame's trailing ID3v1 tag is removed, and its ID3v2 tag is replaced by a version-4 one.
    EXPECT_FALSE(file.hasID3v1Tag());
    EXPECT_FALSE(file.hasAPETag());
    EXPECT_EQ(FromTag(file.ID3v2Tag()->title()), QStringLiteral("New"));
    EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), 4u);
    QByteArray pcmAfter;
    ASSERT_TRUE(DecodeMp3(mp3, &pcmAfter).valid);
    EXPECT_TRUE(pcmAfter == pcmBefore);
}

TEST_F(TagsTest, AMissingFileGivesTheSystemsReason) {
    const QString missing = NewFolder(QStringLiteral("none")) + QStringLiteral("/gone.mp3");
    Mp3TagSet tags;
    tags.title = QStringLiteral("x");
    // The reason is the C library's text for ENOENT, decoded from the local 8-bit encoding as the
    // code under test is expected to do.
    EXPECT_EQ(WriteMp3Tags(missing, tags).reason(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    // A failed write must not create the file.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST_F(TagsTest, ARegularFileThatIsNotAnMp3IsRefusedAndKept) {
    const QString text = NewFolder(QStringLiteral("text")) + QStringLiteral("/notes.mp3");
    WriteFile(text, QByteArray("just some words, no audio at all\n"));
    // An empty tag set is enough; the file is refused for its content, not for its tags.
    EXPECT_TRUE(WriteMp3Tags(text, {}).isFailed());
    // The refused file keeps every byte.
    EXPECT_EQ(ReadFile(text), QByteArray("just some words, no audio at all\n"));
}

TEST_F(TagsTest, AReadOnlyFileGivesTheSystemsReasonAndStaysAsItWas) {
    // Root may write any file, so as root the file lies on a read-only mount
    // in a mount namespace of this test process's own.
    QString file = mp3;
    int expected = EACCES;
    // Permission bits do not stop root, so as root the file is copied onto a tmpfs that is then
    // remounted read-only, and the expected error becomes EROFS.
    if (::geteuid() == 0) {
        // unshare gives this process its own mount namespace. Making / recursively private stops
        // the tmpfs and remount below from propagating to the rest of the system.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "a read-only mount needs a mount namespace of its own";
        const QString folder = NewFolder(QStringLiteral("ro"));
        const QByteArray where = QFile::encodeName(folder);
        // The tmpfs hides the new, empty folder and is capped by its size option.
        ASSERT_EQ(::mount("tmpfs", where.constData(), "tmpfs", 0, "size=1m"), 0);
        file = folder + QStringLiteral("/book.mp3");
        ASSERT_TRUE(QFile::copy(mp3, file));
        ASSERT_EQ(::mount("none", where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
        expected = EROFS;
    } else {
        // With only owner-read permission, opening for write as a normal user fails with EACCES.
        ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner));
    }
    const QByteArray before = ReadFile(file);
    Mp3TagSet tags;
    tags.title = QStringLiteral("x");
    EXPECT_EQ(WriteMp3Tags(file, tags).reason(), QString::fromLocal8Bit(std::strerror(expected)));
    // The failed write must leave the file's bytes as they were.
    EXPECT_TRUE(ReadFile(file) == before);
    // A lazy detach of the tmpfs so later tests do not see the read-only mount.
    if (::geteuid() == 0) ::umount2(QFile::encodeName(GetFolderPart(file)).constData(), MNT_DETACH);
}

}  // namespace
