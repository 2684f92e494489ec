/*
 * Keeps the sample files' full paths in the settings as one scrambled, bar-separated record, and
 * later adds the ones that still exist to the file list. ScrambleText and UnscrambleText both run
 * walkWithKey and differ only in the shift applied to each character, so a record written by
 * RecordSamples reads back in LoadSamples with the same key.
 */
#include "filelist/Samples.h"

#include "core/Dialogs.h"
#include "core/ErrorReport.h"
#include "core/FileOps.h"
#include "core/FileRows.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "filelist/AddFolder.h"

#include <QUrl>

namespace lectorix {

namespace {

constexpr char16_t kByteRange = 256;
constexpr int kWrap = 255;
const QChar kBar = u'|';

// Only codes below 256 take part, which keeps every result within 1 to 255;
// characters beyond Latin-1 are left as they are, so any path survives the
// round trip. Key characters beyond Latin-1 count with their low byte.
template <class Shift>
QString walkWithKey(const QString& text, const QString& key, Shift shift) {
    if (key.isEmpty()) return text;
    QString out;
    out.reserve(text.size());
    qsizetype position = 0;
    // The key position advances for every character, Latin-1 or not, so both directions stay in
    // step over the same text.
    for (const QChar c : text) {
        const int k = key[position].unicode() % kByteRange;
        position = (position + 1) % key.size();
        const char16_t code = c.unicode();
        out += code < kByteRange ? QChar(char16_t(shift(int(code), k))) : c;
    }
    return out;
}

QString samplesFolder(const QString& dataFolder) {
    return dataFolder + kSeparator + kSamplesFolderName;
}

}  // namespace

QString ScrambleText(const QString& text, const QString& key) {
    // Example: code 200 with key code 100 gives 300, which wraps to 300 - 255 = 45; code 100 with
    // key code 50 gives 150.
    return walkWithKey(text, key, [](int c, int k) { return c + k < 256 ? c + k : c + k - kWrap; });
}

QString UnscrambleText(const QString& text, const QString& key) {
    // Reverses the wrap: 45 with key code 100 gives -55, and adding 255 brings it back to 200.
    return walkWithKey(text, key, [](int d, int k) { return d - k <= 0 ? d - k + kWrap : d - k; });
}

void RecordSamples(SettingsStore& settings, const QString& dataFolder) {
    // An existing record is kept. An empty folder writes an empty record, so a later call records
    // again.
    if (!settings.read(keys::kSnapshot).isEmpty()) return;
    const QString folder = samplesFolder(dataFolder);
    QString clear;
    for (const QString& name : GetFilesInFolder(folder, QStringLiteral("*.*")))
        clear += folder + kSeparator + name + kBar;
    // Drops the trailing bar, so the record is just the paths joined by bars.
    if (!clear.isEmpty()) clear.chop(1);
    settings.write(keys::kSnapshot, ScrambleText(clear, kSnapshotKey));
}

void LoadSamples(FileRows& rows, Dialogs& dialogs, SettingsStore& settings,
                 const QString& dataFolder) {
    StepRunner run(dialogs, QStringLiteral("Form1"), QStringLiteral("PushButton5_Click"));
    QStringList samples;
    run.step(1, [&] {
        samples = UnscrambleText(settings.read(keys::kSnapshot), kSnapshotKey).split(kBar);
    });
    run.step(2, [&] {
        for (const QString& sample : samples)
            if (PathExists(sample) && !rows.containsExactly(sample)) rows.append(sample);
    });
    // Starts at No, so if step 3 does not finish, the folder is not opened.
    MessageAnswer answer = MessageAnswer::No;
    run.step(3, [&] { answer = dialogs.message(kOpenSamplesQuestion, MessageButtons::YesNo); });
    run.step(4, [&] {
        if (answer == MessageAnswer::Yes)
            dialogs.openUrl(QUrl::fromLocalFile(samplesFolder(dataFolder)));
    });
}

}  // namespace lectorix
