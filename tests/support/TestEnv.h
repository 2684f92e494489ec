#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "support/QtPrinters.h"

#include <sys/resource.h>
#include <csignal>

namespace lectorix::test {

// Each test process gets its own TEMP (so its own work folder) and its own
// XDG_CONFIG_HOME (so its own settings file); both live under this folder.
QString SandboxRoot();
// A new empty folder inside the sandbox.
QString NewFolder(const QString& name);
// The folder with the built programs, tools and data files.
QString BinDir();

void WriteFile(const QString& path, const QByteArray& bytes);
QByteArray ReadFile(const QString& path);

// Writes a PDF with a real text layer: one page per entry, each page's lines
// in Helvetica (Latin-1 letters allowed).
void MakePdf(const QString& path, const QList<QStringList>& pages);
// The same for lines of any letters of Unicode's first plane (Hebrew,
// Cyrillic, Greek): a font whose map tells each code's letter, as PDFs of
// other scripts carry. At most 223 different characters in all.
void MakeUnicodePdf(const QString& path, const QList<QStringList>& pages);
// A PDF whose only page holds no text at all.
void MakeEmptyPdf(const QString& path);
// A PDF of the pages' lines (as MakePdf), where each page `scanned` marks is
// the picture of its text instead, at 200 dpi, with no text layer: a scan.
void MakeScannedPdf(const QString& path, const QList<QStringList>& pages,
                    const QList<bool>& scanned);
// A scan: every page is an image and holds no text; pdftotext gives each page
// a lone form feed.
void MakeScannedPdf(const QString& path, int pages);
// A PDF of pages that are each only a picture of one grey (0 black, 255
// white) over the whole page, `widthPt` by `heightPt` points: a scan of grey
// pages, of blank ones, or of pages too large to render.
void MakeImagePdf(const QString& path, int pages, int grey, int widthPt = 612, int heightPt = 792);
// Encrypts `plain` into `locked` with qpdf (AES-256); true when qpdf did.
bool EncryptPdf(const QString& plain, const QString& locked, const QString& userPassword,
                const QString& ownerPassword);
// Writes an executable shell script.
void WriteScript(const QString& path, const QByteArray& body);
// The text quoted for a POSIX shell.
QByteArray ShellQuoted(const QString& text);

// Files may grow to `bytes` only while it lives: writes beyond fail with EFBIG
// as they would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};

// A small tmpfs mounted on a new folder for as long as it lives, in a mount
// namespace of this test process's own (made at the first mount), so that
// filling it touches nothing else and the programs the test starts see it.
// `options` as mount(8) takes them: "size=64k", "size=4m,noexec". Mounting
// needs root: without it, or where the system refuses, ok() is false and the
// test skips.
class SmallDisk {
public:
    explicit SmallDisk(const QByteArray& options);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return m_mounted; }
    const QString& folder() const { return m_folder; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Puts a script of that name first on PATH for as long as it lives, the way a
// user's own replacement of a tool would be found.
class FakeToolOnPath {
public:
    FakeToolOnPath(const QString& name, const QString& script);
    ~FakeToolOnPath();
    FakeToolOnPath(const FakeToolOnPath&) = delete;
    FakeToolOnPath& operator=(const FakeToolOnPath&) = delete;

private:
    QByteArray m_oldPath;
};

// Sets an environment variable for one scope; the programs run meanwhile inherit it.
class EnvOverride {
public:
    EnvOverride(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~EnvOverride() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Runs a program to its end and returns its exit code (-1 when it did not start).
// How a program run to its end ended, and what it printed.
struct CliRun {
    int code = -1;  // -1 when it did not end by itself
    QString out;
    QString err;
};
// Runs the program with the environment and waits for its end.
CliRun RunProgram(const QString& program, const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
// RunProgram for the built lectorix-cli.
CliRun RunCli(const QStringList& args,
              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

int RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr,
            QByteArray* err = nullptr);

struct WavInfo {
    bool valid = false;
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    qint64 dataBytes = 0;
    double seconds() const {
        return sampleRate && channels && bitsPerSample
                   ? double(dataBytes) / (sampleRate * channels * bitsPerSample / 8)
                   : 0;
    }
};
WavInfo ReadWavInfo(const QString& path);

// Decodes an MP3 with lame and describes the result; `wav` gets the decoded
// file's bytes when given.
WavInfo DecodeMp3(const QString& mp3, QByteArray* wav = nullptr);

// A tone as the speech engine writes it: 22,050 Hz, 16-bit, mono PCM.
void WriteToneWav(const QString& path, double seconds);

}  // namespace lectorix::test
