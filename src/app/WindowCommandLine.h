#pragma once

#include <QString>
#include <QStringList>

namespace lectorix {

// What `lectorix` was started with, once Qt has taken its own options
// (-platform, -style, ...): the files to list, as a file manager's "Open With"
// passes them, or a request for the help or the version.
struct WindowCommandLine {
    bool help = false;
    bool version = false;
    QStringList files;  // absolute paths, in the order given
    QString error;      // a usage error; "" when there is none
};

WindowCommandLine ParseWindowCommandLine(const QStringList& arguments);

// The text of `lectorix --help`.
QString WindowUsage();

}  // namespace lectorix
