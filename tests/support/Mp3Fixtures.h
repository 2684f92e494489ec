#pragma once

// Reading back what the program writes into MP3s, with the library it writes them with.

#include "pipeline/Mp3Tags.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <id3v2tag.h>
#include <tstring.h>

#include <ostream>

namespace lectorix {
bool operator==(const Mp3Chapter& a, const Mp3Chapter& b);
void PrintTo(const Mp3Chapter& c, std::ostream* os);
}  // namespace lectorix

namespace lectorix::test {

QString FromTag(const TagLib::String& s);
QByteArray IdOf(const TagLib::ByteVector& v);

// The chapters as a player finds them: from the top-level table of contents,
// where a table after a chapter holds that chapter's children. Adds a test
// failure for anything out of place.
QList<Mp3Chapter> ReadChapters(TagLib::ID3v2::Tag& tag);
// The same from a file; empty when it has no ID3v2 tag.
QList<Mp3Chapter> ReadChapters(const QString& mp3);

}  // namespace lectorix::test
