/*
 * Helpers shared by the tests: numbered folders under the sandbox named by an environment
 * variable, and file reading and writing. It builds PDFs by hand (plain text, text through a
 * ToUnicode map, scanned pages, an empty page, images) and encrypts them with qpdf. It also runs
 * child processes, reads WAV headers, decodes MP3s with lame, writes a test tone, mounts a tmpfs
 * in a private mount namespace and puts a fake tool first on PATH. writePdf does the actual layout
 * for every PDF builder: it numbers the objects, records their byte offsets and writes the
 * cross-reference table from them.
 */
#include "support/TestEnv.h"

#include "speech/WavHeader.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace lectorix::test {

QString SandboxRoot() {
    return qEnvironmentVariable("LECTORIX_TEST_SANDBOX");
}

QString NewFolder(const QString& name) {
    // The counter is shared by every name within the process, so NewFolder("ini") gives ".../ini1"
    // and the next call of any name gets 2.
    static int counter = 0;
    const QString path = SandboxRoot() + QStringLiteral("/") + name + QString::number(++counter);
    QDir().mkpath(path);
    return path;
}

QString BinDir() {
    // A path fixed when the tests are compiled.
    return QStringLiteral(LECTORIX_BIN_DIR);
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Records a gtest failure but does not stop the test.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    // A missing or unreadable file gives an empty array.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

namespace {

// Makes a PDF literal string: characters above 255 become '?', and parentheses and backslashes are
// escaped, so "a(b" becomes "(a\(b)".
QByteArray pdfString(const QString& line) {
    QByteArray out = "(";
    for (QChar c : line) {
        const char16_t u = c.unicode();
        const char b = u < 256 ? char(u) : '?';
        if (b == '(' || b == ')' || b == '\\') out += '\\';
        out += b;
    }
    return out + ")";
}

// A greyscale picture for a page, drawn over the whole page.
struct PageImage {
    int width = 0;
    int height = 0;
    QByteArray pixels;  // a byte per pixel, row by row
};

// `toUnicode`, where given, is the font's map from its codes to letters.
void writePdf(const QString& path, const QList<QByteArray>& contents,
              const QList<PageImage>& images = {}, const QByteArray& toUnicode = {},
              const QByteArray& mediaBox = "0 0 612 792") {
    // Object numbers are list index + 1.
    QList<QByteArray> objects;
    const int pages = int(contents.size());
    QList<QByteArray> imageObjects;
    // 1 catalog, 2 pages, 3 font, then page/content pairs.
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    QByteArray kids;
    // Page i is object 4 + 2i and its content is 5 + 2i; with two pages the kids are "4 0 R 6 0 R
    // ", with contents 5 and 7.
    for (int i = 0; i < pages; ++i) kids += QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    // The map follows the pages (a PDF of other scripts has no pictures here).
    const int mapObject = 4 + 2 * pages;
    EXPECT_TRUE(toUnicode.isEmpty() || images.isEmpty());
    objects << (toUnicode.isEmpty()
                    ? QByteArray("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                                 "/WinAnsiEncoding >>")
                    : "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode " +
                          QByteArray::number(mapObject) + " 0 R >>");
    for (int i = 0; i < pages; ++i) {
        const PageImage image = images.value(i);
        QByteArray content = contents[i];
        QByteArray xobject;
        if (!image.pixels.isEmpty()) {
            // Images are appended after all the page pairs, so each one is numbered by how many
            // came before it.
            const int number = 4 + 2 * pages + int(imageObjects.size());
            // zlib's stream, without the length qCompress puts first.
            const QByteArray deflated = qCompress(image.pixels, 6).mid(4);
            imageObjects << "<< /Type /XObject /Subtype /Image /Width " +
                                QByteArray::number(image.width) + " /Height " +
                                QByteArray::number(image.height) +
                                " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                                "/Length " +
                                QByteArray::number(deflated.size()) + " >>\nstream\n" + deflated +
                                "\nendstream";
            xobject = " /XObject << /Im0 " + QByteArray::number(number) + " 0 R >>";
            // The page's text is replaced by drawing the image over the whole 612 by 792 page.
            content = "q 612 0 0 792 0 0 cm /Im0 Do Q";
        }
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox +
                       "] /Resources << /Font << /F1 3 0 R >>" + xobject + " >> /Contents " +
                       QByteArray::number(5 + 2 * i) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
    }
    objects << imageObjects;
    if (!toUnicode.isEmpty())
        objects << "<< /Length " + QByteArray::number(toUnicode.size()) + " >>\nstream\n" +
                       toUnicode + "\nendstream";
    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // Each object's byte offset is recorded before it is appended, for the xref table.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The count includes the free entry 0; each entry is a ten-digit offset, a generation and "n".
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype off : offsets)
        pdf += QByteArray::number(off).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the offset of the "xref" keyword.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    WriteFile(path, pdf);
}

}  // namespace

void MakePdf(const QString& path, const QList<QStringList>& pages) {
    QList<QByteArray> contents;
    for (const QStringList& lines : pages) {
        // Helvetica at 11 points with 14-point leading, starting at (56, 740); each line is shown
        // with Tj, and T* moves down to the next line.
        QByteArray c = "BT /F1 11 Tf 14 TL 56 740 Td\n";
        for (const QString& line : lines) c += pdfString(line) + " Tj T*\n";
        c += "ET";
        contents << c;
    }
    writePdf(path, contents);
}

void MakeUnicodePdf(const QString& path, const QList<QStringList>& pages) {
    // Each character its own code, a space its own.
    QMap<char16_t, int> codes{{u' ', 0x20}};
    QList<QByteArray> contents;
    for (const QStringList& lines : pages) {
        QByteArray c = "BT /F1 11 Tf 14 TL 56 740 Td\n";
        for (const QString& line : lines) {
            QByteArray hex;
            for (const QChar ch : line) {
                if (!codes.contains(ch.unicode()))
                    codes.insert(ch.unicode(), 0x21 + codes.size() - 1);
                const int code = codes.value(ch.unicode());
                EXPECT_LE(code, 0xFF) << "too many different characters for one font";
                hex += QByteArray::number(code & 0xFF, 16).rightJustified(2, '0');
            }
            c += "<" + hex + "> Tj T*\n";
        }
        contents << c + "ET";
    }
    QByteArray map =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n";
    // QMap gives its keys sorted, and the map is written in bfchar blocks of at most 100 entries.
    const QList<char16_t> letters = codes.keys();
    for (qsizetype from = 0; from < letters.size(); from += 100) {
        const QList<char16_t> block = letters.mid(from, 100);
        map += QByteArray::number(block.size()) + " beginbfchar\n";
        for (char16_t u : block)
            map += "<" + QByteArray::number(codes.value(u) & 0xFF, 16).rightJustified(2, '0') +
                   "> <" + QByteArray::number(u, 16).rightJustified(4, '0') + ">\n";
        map += "endbfchar\n";
    }
    map += "endcmap CMapName currentdict /CMap defineresource pop end end";
    writePdf(path, contents, {}, map);
}

void MakeScannedPdf(const QString& path, const QList<QStringList>& pages,
                    const QList<bool>& scanned) {
    QList<QByteArray> contents;
    QList<PageImage> images;
    // Every page keeps its text; a page marked scanned also gets a picture of that text, which
    // writePdf draws in place of the text.
    const QString dir = NewFolder(QStringLiteral("scanner"));
    for (int i = 0; i < pages.size(); ++i) {
        QByteArray c = "BT /F1 11 Tf 14 TL 56 740 Td\n";
        for (const QString& line : pages[i]) c += pdfString(line) + " Tj T*\n";
        c += "ET";
        contents << c;
        PageImage image;
        if (scanned.value(i)) {
            // The text page, printed and scanned: its picture at 200 dpi.
            const QString page = dir + QStringLiteral("/page%1").arg(i);
            MakePdf(page + QStringLiteral(".pdf"), {pages[i]});
            // With -singlefile, pdftoppm writes page.pgm without a page-number suffix.
            EXPECT_EQ(RunTool(QStringLiteral("pdftoppm"),
                              {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"),
                               QStringLiteral("-singlefile"), page + QStringLiteral(".pdf"), page}),
                      0);
            const QByteArray pgm = ReadFile(page + QStringLiteral(".pgm"));
            // "P5\n<width> <height>\n255\n" and the pixels.
            const QList<QByteArray> head = pgm.left(64).split('\n');
            if (head.size() < 4 || head[0] != "P5") {
                ADD_FAILURE() << "pdftoppm gave no PGM for " << page.toStdString();
                continue;
            }
            const QList<QByteArray> size = head[1].split(' ');
            image.width = size.value(0).toInt();
            image.height = size.value(1).toInt();
            // The header is taken as exactly three lines: with "P5", "100 50" and "255", start = 2
            // + 6 + 3 + 3 = 14.
            const qsizetype start = head[0].size() + head[1].size() + head[2].size() + 3;
            image.pixels = pgm.mid(start);
        }
        images << image;
    }
    writePdf(path, contents, images);
}

void MakeEmptyPdf(const QString& path) {
    // A page whose only content is a stroked line, with no text.
    writePdf(path, {QByteArray("0 0 m 10 10 l S")});
}

void MakeScannedPdf(const QString& path, int pages) {
    MakeImagePdf(path, pages, 0x80);
}

void MakeImagePdf(const QString& path, int pages, int grey, int widthPt, int heightPt) {
    // An 8 x 8 inline image stretched over the page.
    const QByteArray size = QByteArray::number(widthPt) + ' ' + QByteArray::number(heightPt);
    // An 8 x 8, 8-bit grey inline image of 64 equal bytes, scaled by cm to widthPt by heightPt,
    // with the media box set to the same size.
    const QByteArray scan =
        "q " + QByteArray::number(widthPt) + " 0 0 " + QByteArray::number(heightPt) +
        " 0 0 cm\nBI /W 8 /H 8 /BPC 8 /CS /G ID " + QByteArray(64, char(grey)) + "\nEI Q";
    writePdf(path, QList<QByteArray>(pages, scan), {}, {}, "0 0 " + size);
}

bool EncryptPdf(const QString& plain, const QString& locked, const QString& userPassword,
                const QString& ownerPassword) {
    // qpdf's 256-bit encryption from plain into locked; the result is true only when qpdf exits
    // with 0.
    const QStringList args{
        QStringLiteral("--encrypt"), userPassword, ownerPassword, QStringLiteral("256"),
        QStringLiteral("--"),        plain,        locked};
    return RunTool(QStringLiteral("qpdf"), args) == 0;
}

void WriteScript(const QString& path, const QByteArray& body) {
    QFile::remove(path);
    WriteFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray ShellQuoted(const QString& text) {
    // Wraps the text in single quotes and turns each ' into '\'': it's becomes 'it'\''s'.
    return "'" + text.toUtf8().replace("'", "'\\''") + "'";
}

CliRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(-1);
    // A crash or kill gives -1 instead of an exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

CliRun RunCli(const QStringList& args, const QProcessEnvironment& env) {
    return RunProgram(BinDir() + QStringLiteral("/lectorix-cli"), args, env);
}

int RunTool(const QString& program, const QStringList& args, QByteArray* out, QByteArray* err) {
    QProcess p;
    p.start(program, args);
    // -1 when the program cannot start, for example when it is not on PATH.
    if (!p.waitForStarted(-1)) return -1;
    // A tool that reads standard input sees end of input instead of waiting.
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (out) *out = p.readAllStandardOutput();
    if (err) *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

WavInfo ReadWavInfo(const QString& path) {
    WavInfo info;
    const QByteArray b = ReadFile(path);
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return info;
    qsizetype pos = 12;
    bool fmt = false;
    // Walks the chunks: a four-byte id, a little-endian size and a body padded to an even length,
    // so a size of 3 advances by 12.
    while (pos + 8 <= b.size()) {
        const QByteArray id = b.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(b.constData() + pos + 4);
        const char* body = b.constData() + pos + 8;
        // A fmt chunk needs 16 bytes, and format 1 is PCM; the info is valid only when such a
        // chunk comes before data.
        if (id == "fmt " && pos + 8 + 16 <= b.size()) {
            const quint16 format = qFromLittleEndian<quint16>(body);
            info.channels = qFromLittleEndian<quint16>(body + 2);
            info.sampleRate = int(qFromLittleEndian<quint32>(body + 4));
            info.bitsPerSample = qFromLittleEndian<quint16>(body + 14);
            fmt = format == 1;
        } else if (id == "data") {
            // Streams written before their length was known say 0 or ~0.
            const qint64 available = b.size() - (pos + 8);
            // Either way the length is capped at what is actually there: a size of 0 or ~0 over
            // 1000 remaining bytes gives 1000.
            info.dataBytes = (size == 0 || size > available) ? available : size;
            info.valid = fmt;
            return info;
        }
        pos += 8 + size + (size & 1);
    }
    return info;
}

WavInfo DecodeMp3(const QString& mp3, QByteArray* wavBytes) {
    const QString wav = mp3 + QStringLiteral(".decoded.wav");
    // A failed decode gives a default WavInfo; the decoded file is removed either way.
    if (RunTool(QStringLiteral("lame"),
                {QStringLiteral("--quiet"), QStringLiteral("--decode"), mp3, wav}) != 0)
        return {};
    WavInfo info = ReadWavInfo(wav);
    if (wavBytes) *wavBytes = ReadFile(wav);
    QFile::remove(wav);
    return info;
}

void WriteToneWav(const QString& path, double seconds) {
    const int rate = 22050;
    // 0.5 seconds gives 11025 mono 16-bit samples, 22050 bytes, of a 440 Hz sine at amplitude
    // 8000.
    const int samples = int(seconds * rate);
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const auto s = qint16(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
        qToLittleEndian(s, data.data() + 2 * i);
    }
    const QByteArray h = PcmWavHeader(quint32(rate), 1, 16, quint32(data.size()));
    WriteFile(path, h + data);
}

SmallDisk::SmallDisk(const QByteArray& options) : m_folder(NewFolder(QStringLiteral("disk"))) {
    // Done once per process and only as root: unshare gives the process its own mount namespace,
    // and making / recursively private keeps these mounts from propagating outside it.
    static const bool ownNamespace =
        ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // The flags among the options are the mount's, the rest tmpfs's own.
    unsigned long flags = 0;
    QByteArray data = "mode=0755";
    // For example, "size=64k,noexec" gives the flag MS_NOEXEC and the data "mode=0755,size=64k".
    for (const QByteArray& option : options.split(',')) {
        if (option == "noexec")
            flags |= MS_NOEXEC;
        else if (option == "ro")
            flags |= MS_RDONLY;
        else if (!option.isEmpty())
            data += ',' + option;
    }
    // Stays false when not root or when the mount fails, and then the destructor unmounts nothing.
    m_mounted = ownNamespace && ::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs",
                                        flags, data.constData()) == 0;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH detaches the mount even while files on it are still open.
    if (m_mounted) ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

FakeToolOnPath::FakeToolOnPath(const QString& name, const QString& script)
    : m_oldPath(qgetenv("PATH")) {
    const QString folder = NewFolder(QStringLiteral("fake-") + name);
    const QString path = folder + u'/' + name;
    // A script with an interpreter of its own keeps it (one that does not exist cannot start).
    if (script.startsWith(QStringLiteral("#!"))) {
        WriteFile(path, script.toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        WriteScript(path, script.toUtf8());
    }
    qputenv("PATH", QFile::encodeName(folder) + ':' + m_oldPath);
}

FakeToolOnPath::~FakeToolOnPath() {
    qputenv("PATH", m_oldPath);
}

}  // namespace lectorix::test
