/*
 * Converts between QString paths and the system's byte strings without losing a byte. Well-formed
 * UTF-8 decodes to its characters, and any other byte b becomes the lone low surrogate 0xDC00 + b,
 * which NativePath turns back into b. NativePath(PathFromNative(bytes)) thus gives the bytes back,
 * so a name that is not UTF-8 can still be opened. HasUndecodableBytes and DisplayPath find those
 * escapes, and UrlOfPath and PathOfUrl carry them through percent-encoded file URLs. The
 * stat-based tests pass NativePath bytes to the system.
 */
#include "core/Paths.h"

#include <QDir>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace lectorix {

namespace {

QString collapsePairs(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        out += s[i];
        if (s[i] == kSeparator && i + 1 < s.size() && s[i + 1] == kSeparator) ++i;
    }
    return out;
}

}  // namespace

namespace {

// One escape per byte 0x80–0xFF; bytes below 0x80 always decode and are never escaped.
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool isEscape(QChar c) {
    return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape;
}

// Whether text[i] stands for a byte: a low surrogate of the escapes' range
// that no high surrogate opens.
bool isEscapeAt(const QString& text, qsizetype i) {
    return isEscape(text[i]) && !(i > 0 && text[i - 1].isHighSurrogate());
}

// One code point as 1 to 4 bytes: U+00E9 gives C3 A9. Callers pass neither surrogates nor values
// above U+10FFFF.
void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence at `i` (Unicode's table 3-7:
// no overlong forms, no surrogates, nothing above U+10FFFF), 0 when there is none.
int sequenceAt(const QByteArray& b, qsizetype i, char32_t& c) {
    // Bytes past the end read as 0, which no continuation accepts, so a cut-off sequence gives 0.
    const auto at = [&](qsizetype k) { return k < b.size() ? uchar(b[k]) : 0; };
    const uchar lead = at(i);
    int length = 0;
    uchar low = 0x80;
    uchar high = 0xBF;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        const uchar next = at(i + k);
        // The first continuation's bounds are narrowed for E0, ED, F0 and F4: E0 80 80 fails,
        // while E0 A0 80 gives U+0800.
        if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (next & 0x3F);
    }
    return length;
}

}  // namespace

QByteArray NativePath(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        // A valid pair is checked first, so its low half is never taken for an escape.
        if (c.isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1]));
            ++i;
        } else if (isEscape(c)) {
            // An escape gives back its byte: U+DCE9 becomes E9.
            out += char(c.unicode() - 0xDC00);
        } else {
            // A lone surrogate outside the escape range has no UTF-8 form and is written as
            // U+FFFD.
            appendUtf8(out, c.isSurrogate() ? char32_t(QChar::ReplacementCharacter) : c.unicode());
        }
    }
    return out;
}

QString PathFromNative(const QByteArray& native) {
    QString out;
    out.reserve(native.size());
    for (qsizetype i = 0; i < native.size();) {
        char32_t c = 0;
        const int length = sequenceAt(native, i, c);
        if (length == 0) {
            // A byte that starts no valid sequence becomes its escape, and decoding resumes at the
            // next byte: a lone E9 gives U+DCE9.
            out += QChar(char16_t(0xDC00 + uchar(native[i])));
            ++i;
            continue;
        }
        // Code points above U+FFFF become two UTF-16 units.
        out += QString::fromUcs4(&c, 1);
        i += length;
    }
    return out;
}

bool HasUndecodableBytes(const QString& path) {
    for (qsizetype i = 0; i < path.size(); ++i)
        if (isEscapeAt(path, i)) return true;
    return false;
}

QString DisplayPath(const QString& path) {
    QString shown = path;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (isEscapeAt(path, i)) shown[i] = QChar::ReplacementCharacter;
    return shown;
}

QString AbsolutePath(const QString& path) {
    // cleanPath folds ".." by text alone, without following links.
    if (path.startsWith(kSeparator)) return QDir::cleanPath(path);
    char here[PATH_MAX];
    // Without a readable working folder the path comes back cleaned but still relative.
    if (!::getcwd(here, sizeof here)) return QDir::cleanPath(path);
    // The working folder's own undecodable bytes survive as escapes.
    return QDir::cleanPath(PathFromNative(here) + kSeparator + path);
}

QString CanonicalPath(const QString& path) {
    if (path.isEmpty()) return {};
    char resolved[PATH_MAX];
    // realpath resolves links and "..", and fails with "" when any part is missing.
    if (!::realpath(NativePath(path).constData(), resolved)) return {};
    return PathFromNative(resolved);
}

QUrl UrlOfPath(const QString& path) {
    // Only escaped paths are built by hand: made absolute, since a file URL has no relative form,
    // then percent-encoded from their raw bytes with "/" kept.
    if (!HasUndecodableBytes(path)) return QUrl::fromLocalFile(path);
    return QUrl::fromEncoded("file://" + NativePath(AbsolutePath(path)).toPercentEncoding("/"));
}

QString PathOfUrl(const QUrl& url) {
    // For a local URL without a host, the percent-decoded bytes go through PathFromNative, so %E9
    // comes back as U+DCE9.
    if (!url.isLocalFile() || !url.host().isEmpty()) return url.toLocalFile();
    return PathFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool PathExists(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    // NativePath turns escapes back into their bytes, so escaped names reach the right file.
    return ::stat(NativePath(path).constData(), &st) == 0;
}

bool IsFolder(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsExistingFile(const QString& path) {
    if (path.isEmpty()) return false;
    struct stat st {};
    return ::stat(NativePath(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

QString GetFileName(const QString& path) {
    return path.mid(path.lastIndexOf(kSeparator) + 1);
}

QString GetFolderPart(const QString& path) {
    const qsizetype a = path.lastIndexOf(kSeparator);
    return a >= 0 ? path.left(a + 1) : QString();
}

QString RemoveExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 1 ? name.left(dot) : name;
}

QString GetShortPath(const QString& path) {
    return PathExists(path) ? path : QString();
}

QString FixDoubleBackslashes(const QString& path) {
    // A leading run of two or more separators stays "//", and one stays "/"; collapsePairs handles
    // the rest.
    if (path.isEmpty() || path[0] != kSeparator) return collapsePairs(path);
    qsizetype run = 0;
    while (run < path.size() && path[run] == kSeparator) ++run;
    const QString lead = run >= 2 ? QStringLiteral("//") : QStringLiteral("/");
    return lead + collapsePairs(path.mid(run));
}

int FileAttributes(const QString& path) {
    struct stat lst {};
    // lstat sees a link itself; a link to nothing keeps only the reparse bit.
    if (path.isEmpty() || ::lstat(NativePath(path).constData(), &lst) != 0) return -1;
    int attrs = 0;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        attrs |= kAttrReparsePoint;
        if (::stat(NativePath(path).constData(), &st) != 0) return attrs;
    }
    if (S_ISDIR(st.st_mode))
        attrs |= kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        attrs |= kAttrArchive;
    QString name = path;
    while (name.size() > 1 && name.endsWith(kSeparator)) name.chop(1);
    if (GetFileName(name).startsWith(u'.')) attrs |= kAttrHidden;
    // Read-only follows access() for the process's real user, not the mode bits alone.
    if (::access(NativePath(path).constData(), W_OK) != 0) attrs |= kAttrReadOnly;
    return attrs;
}

}  // namespace lectorix
