#pragma once

#include <QString>

namespace lectorix {

class Dialogs;
class FileRows;
class SettingsStore;

inline const QString kSnapshotKey = QStringLiteral("brimlake");
inline const QString kSamplesFolderName = QStringLiteral("Samples");
inline const QString kOpenSamplesQuestion = QStringLiteral(
    "Would you like this software to open the folder where these sample files are stored (so "
    "that you can view them before working with them)?");

// Shifts each character with a code below 256 by the code of the key's
// character at the same running position, wrapping within 1 to 255; other
// characters pass unchanged. The result has the text's length.
QString ScrambleText(const QString& text, const QString& key);
// Undoes ScrambleText for texts without NUL characters.
QString UnscrambleText(const QString& text, const QString& key);

// Records the sample files in dataFolder + "/Samples" as the setting
// "Snapshot", unless a record exists already.
void RecordSamples(SettingsStore& settings, const QString& dataFolder);
// Lists the recorded samples that still exist and are not listed yet, then
// offers to open the sample folder. The caller runs the readability check.
void LoadSamples(FileRows& rows, Dialogs& dialogs, SettingsStore& settings,
                 const QString& dataFolder);

}  // namespace lectorix
