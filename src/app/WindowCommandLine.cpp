#include "app/WindowCommandLine.h"

#include <QFileInfo>

namespace lectorix {

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
    WindowCommandLine line;
    bool filesOnly = false;
    for (const QString& a : arguments) {
        if (filesOnly || !a.startsWith(u'-') || a == QStringLiteral("-")) {
            line.files << QFileInfo(a).absoluteFilePath();
        } else if (a == QStringLiteral("--")) {
            filesOnly = true;
        } else if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            line.help = true;
        } else if (a == QStringLiteral("--version")) {
            line.version = true;
        } else if (line.error.isEmpty()) {
            line.error = QStringLiteral("Unknown option %1.").arg(a);
        }
    }
    return line;
}

QString WindowUsage() {
    return QStringLiteral(
        "Usage: lectorix [OPTIONS] [FILE...]\n"
        "\n"
        "Opens the Lectorix window, which turns PDF files into spoken MP3 files.\n"
        "Each FILE is added to the list as a dropped one would be (a folder with\n"
        "every file of its tree) and the list is checked for files without\n"
        "readable text. lectorix-cli converts without a window.\n"
        "\n"
        "Options:\n"
        "  --version           print the version and end\n"
        "  --help              show this text\n"
        "\n"
        "Qt's own options (such as -platform offscreen or -style Fusion) work too.\n");
}

}  // namespace lectorix
