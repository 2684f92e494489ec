/*
 * Parses the arguments the window is started with against a table of two switches, --version and
 * -h/--help, and turns every positional argument into an absolute path. The same table builds the
 * options part of WindowUsage(), so the help text follows the switches.
 */
#include "app/WindowCommandLine.h"

#include "app/CommandLine.h"

#include <QFileInfo>

namespace lectorix {

namespace {

// Every option of the window's command line, once.
QList<OptionEntry> windowOptions() {
    return {
        {{QStringLiteral("version")}, {}, {QStringLiteral("print the version and end")}},
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, {QStringLiteral("show this text")}},
    };
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments) {
    WindowCommandLine line;
    CommandLine parsed(windowOptions());
    // The help, the version and the files are taken whatever else is wrong.
    if (const auto error = parsed.parse(arguments)) line.error = *error;
    line.help = parsed.isSet(QStringLiteral("help"));
    line.version = parsed.isSet(QStringLiteral("version"));
    for (const QString& file : parsed.positional())
        line.files << QFileInfo(file).absoluteFilePath();
    return line;
}

QString WindowUsage() {
    // Fixed text around the options table; only the part between "Options:" and Qt's note comes
    // from windowOptions().
    return QStringLiteral(
               "Usage: lectorix [OPTIONS] [FILE...]\n"
               "\n"
               "Opens the Lectorix window, which turns PDF files into spoken MP3 files.\n"
               "Each FILE is added to the list as a dropped one would be (a folder with\n"
               "every file of its tree) and the list is checked for files without\n"
               "readable text. lectorix-cli converts without a window.\n"
               "\n"
               "Options:\n") +
           CommandLine(windowOptions()).optionsHelp() +
           QStringLiteral(
               "\nQt's own options (such as -platform offscreen or -style Fusion) work too.\n");
}

}  // namespace lectorix
