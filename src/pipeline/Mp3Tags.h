#pragma once

#include "core/Outcome.h"

#include <QList>
#include <QString>

namespace lectorix {

// One navigable point of an audiobook: an outline entry, or in a joined book a
// whole PDF. Times are milliseconds from the start of the audio; children are
// the entries nested under it.
struct Mp3Chapter {
    QString title;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QList<Mp3Chapter> children;
};

// What a finished MP3 is tagged with. Every text is written as one line
// without control characters (PlainLine); texts left empty and a track of 0
// are left out.
struct Mp3TagSet {
    QString title;
    QString artist;
    QString album;
    QString comment;
    int track = 0;
    int tracks = 0;  // how many tracks there are, with a track: "3/12"
    QString genre = QStringLiteral("Speech");
    QList<Mp3Chapter> chapters;
};

// Replaces the MP3's tags with an ID3v2.4 tag holding `tags` (any ID3v1 or APE
// tag goes, none is added): title, artist, album, track, genre, comment, and
// the chapters as CHAP frames ("chp0", "chp1", ... depth first; a chapter
// without a title is called "Chapter N", N its number in that order) listed by a
// top-level ordered CTOC "toc0". A chapter with children also gets a CTOC of
// its own, titled like it and placed after its CHAP, listing the children.
// The audio frames are kept byte for byte. Done when written, else failed with
// the reason (the system's text where there is one). A file that cannot be opened
// for writing is left as it was; the tag is written in place, so a write that
// fails midway (a full disk) can spoil the file: tag the file before it is
// renamed into place.
Outcome WriteMp3Tags(const QString& mp3Path, const Mp3TagSet& tags);

}  // namespace lectorix
