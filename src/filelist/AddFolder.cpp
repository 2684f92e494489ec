#include "filelist/AddFolder.h"

#include "core/AppInfo.h"
#include "core/BusyPointer.h"
#include "core/Dialogs.h"
#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/FileRows.h"
#include "core/Paths.h"
#include "core/Settings.h"

#include <QFile>

#include <dirent.h>
#include <algorithm>
#include <cerrno>

namespace lectorix {

namespace {

// Attribute values of folders the walk leaves alone: hidden system folders,
// with or without a reparse point.
constexpr int kHiddenSystemFolder = kAttrDirectory | kAttrHidden | kAttrSystem;
constexpr int kHiddenSystemLink = kHiddenSystemFolder | kAttrReparsePoint;
// A hidden regular file with nothing else set is left out of the list.
constexpr int kHiddenArchive = kAttrHidden | kAttrArchive;

// Stands in when the caller gives no dialogs: walk errors are then dropped.
class SilentDialogs : public Dialogs {
public:
    MessageAnswer message(const QString&, MessageButtons, MessageIcon, const QString&) override {
        return MessageAnswer::Ok;
    }
    QString input(const QString&, const QString&, const QString&, bool) override { return {}; }
    QStringList openFiles(const QString&, const QString&, const QString&) override { return {}; }
    QString browseForFolder(const QString&, const QString&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }
};

struct Listing {
    QStringList names;
    int error = 0;  // errno of a folder that could not be opened
};

// The entries of the folder, without "." and "..", in the order a Windows
// file system lists them; a name that is not UTF-8 keeps its bytes (PathFromNative).
Listing listFolder(const QString& folder) {
    Listing listing;
    DIR* dir = ::opendir(NativePath(folder).constData());
    if (!dir) {
        listing.error = errno;
        return listing;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..") continue;
        listing.names << PathFromNative(raw);
    }
    ::closedir(dir);
    // By upper-cased name, as a Windows listing comes. Raw directory order
    // here follows hashes, which would scatter numbered chapters across the
    // list (and across a joined MP3).
    std::sort(listing.names.begin(), listing.names.end(), [](const QString& a, const QString& b) {
        const int byUpper = a.toUpper().compare(b.toUpper());
        return byUpper != 0 ? byUpper < 0 : a < b;
    });
    return listing;
}

QString withSeparator(const QString& folder) {
    return folder.endsWith(kSeparator) ? folder : folder + kSeparator;
}

bool isRootFolder(const QString& folder) {
    for (const QChar c : folder)
        if (c != kSeparator) return false;
    return !folder.isEmpty();
}

// Whether the walk may list the folder's subfolders and keep it. Symbolic
// links to folders are never followed, so a link loop cannot trap the walk.
bool isWalkable(const QString& folder) {
    if (isRootFolder(folder)) return true;
    // Without the trailing separator, so that a link is seen as a link.
    QString path = folder;
    while (path.endsWith(kSeparator)) path.chop(1);
    const int attributes = FileAttributes(path);
    return attributes != kHiddenSystemFolder && attributes != kHiddenSystemLink &&
           !(attributes & kAttrReparsePoint);
}

bool isUsableFolderName(const QString& name) {
    if (name.size() >= kMaxPathLength || name == u"." || name == u"..") return false;
    for (const QChar c : name) {
        const char16_t code = c.unicode();
        if (code < 32 || (code >= 127 && code <= 159) || code == u'?') return false;
    }
    return true;
}

bool wildcardMatch(const QString& name, const QString& pattern) {
    // Greedy match that backtracks to the last "*" seen.
    qsizetype n = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool MatchesFilePattern(const QString& name, const QString& pattern) {
    if (wildcardMatch(name, pattern)) return true;
    // As on Windows, "name.*" also finds "name" without any extension.
    return pattern.endsWith(QStringLiteral(".*")) && !name.contains(u'.') &&
           wildcardMatch(name, pattern.chopped(2));
}

void GetSubDirectories2016(QStringList& folders, Dialogs* dialogs) {
    SilentDialogs silent;
    StepRunner run(dialogs ? *dialogs : silent, QStringLiteral("AddFolder"),
                   QStringLiteral("GetSubDirectories2016"), kFolderScanLocationPrefix);
    QStringList newFolders;

    // The list shrinks while it is walked, so walk a copy.
    const QStringList current = folders;
    for (const QString& folder : current) {
        bool walk = false;
        run.step(2, [&] {
            walk = IsFolder(folder) && folder.size() < kMaxPathLength && isWalkable(folder);
        });
        if (!walk) continue;
        const Listing listing = listFolder(folder);
        if (listing.error == EACCES || listing.error == ENOENT || listing.error == ENOTDIR) {
            folders.removeOne(folder);
            continue;
        }
        for (const QString& name : listing.names) {
            if (isUsableFolderName(name) && IsFolder(folder + name))
                newFolders << folder + name + kSeparator;
        }
    }

    run.step(3, [&] {
        if (!newFolders.isEmpty()) GetSubDirectories2016(newFolders, dialogs);
    });

    for (const QString& folder : newFolders) {
        run.step(4, [&] {
            if (IsFolder(folder) && isWalkable(folder)) folders << folder;
        });
    }
}

QStringList GetFilesInFolder(const QString& folder, const QString& pattern) {
    const QString base = withSeparator(folder);
    QStringList names;
    for (const QString& name : listFolder(base).names)
        if (MatchesFilePattern(name, pattern) && IsExistingFile(base + name)) names << name;
    return names;
}

void AppendFilesOfTree(FileRows& rows, const QString& folder, const QString& pattern,
                       Dialogs* dialogs) {
    if (folder.isEmpty()) return;
    // A root already ends with its separator; a second one would make "//",
    // which the clean-up keeps as the start of a network path.
    QStringList folders{withSeparator(folder)};
    GetSubDirectories2016(folders, dialogs);
    for (const QString& entry : folders) {
        const QString base = entry.chopped(1);
        for (const QString& name : GetFilesInFolder(base, pattern)) {
            if (name.startsWith(u'~')) continue;
            const QString path = base + kSeparator + name;
            if (IsExistingFile(path) && FileAttributes(path) != kHiddenArchive)
                rows.append(FixDoubleBackslashes(path));
        }
    }
}

void AddAllFilesInFolder(FileRows& rows, BusyPointer& pointer, Dialogs& dialogs,
                         SettingsStore& settings) {
    StepRunner run(dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton4_Click"));
    QString extension;
    run.step(1, [&] {
        extension =
            dialogs.input(kExtensionPrompt, ApplicationTitle(), settings.read(keys::kExtension));
        if (!extension.isEmpty()) settings.write(keys::kExtension, extension);
    });
    if (extension.isEmpty()) return;

    QString folder;
    run.step(2, [&] {
        folder = dialogs.browseForFolder(kFolderPromptTitle, settings.read(keys::kLastFolder));
    });
    if (folder.isEmpty()) return;

    run.step(3, [&] { settings.write(keys::kLastFolder, folder); });
    run.step(4, [&] { pointer.setBusy(true); });
    run.step(5,
             [&] { AppendFilesOfTree(rows, folder, QStringLiteral("*.") + extension, &dialogs); });
    run.step(8, [&] { pointer.setBusy(false); });
}

}  // namespace lectorix
