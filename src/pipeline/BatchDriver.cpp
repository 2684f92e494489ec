#include "pipeline/BatchDriver.h"

#include "app/Settings.h"
#include "filelist/FileRows.h"
#include "pipeline/BatchHost.h"
#include "pipeline/Dialogs.h"
#include "pipeline/ErrorReport.h"
#include "pipeline/Extraction.h"
#include "pipeline/OutputNaming.h"
#include "pipeline/PathUtils.h"
#include "pipeline/ProcessRunner.h"
#include "pipeline/ProgressBar.h"
#include "pipeline/Tools.h"
#include "pipeline/WorkFolder.h"
#include "speech/Encoding.h"
#include "speech/SaveToWav.h"
#include "speech/Segmenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace lectorix {

namespace {

void yield() { QCoreApplication::processEvents(); }

const QString kPleaseWait = QStringLiteral(".. please wait patiently.. Please do not click on anything..");

class Batch {
public:
    Batch(BatchHost& host, SpeechEngine& engine, BatchResult& result)
        : m_host(host),
          m_engine(engine),
          m_result(result),
          m_steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click")) {}

    void eachPdfMode();
    void allPdfsMode();

private:
    enum class Text { B, D };

    ProgressBar& bar() { return m_host.progressBar(); }
    void show(const QString& text) { bar().setText(text); }
    void showProgress(Text which, int file) {
        ++m_tick;
        show(which == Text::B ? ProgressTextB(file, m_host.rows().count(), m_tick)
                              : ProgressTextD(m_tick));
    }
    RunOptions barRun() {
        RunOptions run;
        run.bar = &bar();
        run.prefix = bar().text();
        run.startValue = int(bar().value());
        run.count = m_host.rows().count();
        return run;
    }
    SaveTarget saveTarget() const {
        return {m_host.saveToFolder(), m_host.saveBesideSource(), m_host.outputFolder()};
    }
    PauseCounts pauses() { return m_host.pauseCounts(); }
    void startFile(int i, const QString& source) {
        bar().setValue(double(i) / m_host.rows().count() * 100.0);
        show(ProgressTextA(source));
        yield();
        m_host.pointer().setBusy(true);
    }
    // Speaks every chunk and encodes it; true when each chunk gave its MP3.
    bool convertChunks(int n, const QString& outputMp3, Text text, int file);
    bool convertChunk(int j, int n, const QString& outputMp3, Text text, int file);
    // Joins the chunk MP3s when there are several; true when the output is complete.
    bool finish(int n, const QString& outputMp3, bool chunksOk, Text text, int file);

    BatchHost& m_host;
    SpeechEngine& m_engine;
    BatchResult& m_result;
    StepRunner m_steps;
    int m_tick = 0;
};

bool Batch::convertChunk(int j, int n, const QString& outputMp3, Text text, int file) {
    const QString chunkText = ChunkFile(j, QStringLiteral(".txt"));
    const QString wav = ChunkFile(j, QStringLiteral(".wav"));
    const QString mp3 = n == 1 ? outputMp3 : ChunkFile(j, QStringLiteral(".mp3"));
    showProgress(text, file);
    yield();
    RemoveFile(wav);
    SaveToWAV(chunkText, wav, m_host.voiceSettings(), m_engine, m_host.dialogs());
    if (!PathExists(wav))
        return false;
    showProgress(text, file);
    yield();
    // A stale MP3 must not pass for this chunk's when the encoder fails.
    if (n != 1)
        RemoveFile(mp3);
    const int code = WAVToMP3(wav, mp3, barRun(), m_host.dialogs());
    RemoveFile(wav);
    return code == 0 && PathExists(mp3);
}

bool Batch::convertChunks(int n, const QString& outputMp3, Text text, int file) {
    bool ok = n >= 1;
    for (int j = 1; j <= n; ++j) {
        bool chunkOk = false;
        m_steps.step(40, [&] { chunkOk = convertChunk(j, n, outputMp3, text, file); });
        ok = ok && chunkOk;
    }
    return ok;
}

bool Batch::finish(int n, const QString& outputMp3, bool chunksOk, Text text, int file) {
    if (n < 2)
        return chunksOk;
    showProgress(text, file);
    yield();
    int code = -1;
    m_steps.step(50, [&] { code = JoinChunkMp3s(n, outputMp3, barRun()); });
    return chunksOk && code == 0;
}

void Batch::eachPdfMode() {
    const int count = m_host.rows().count();
    for (int i = 1; i <= count; ++i) {
        QString source;
        m_steps.step(20, [&] {
            source = m_host.rows().text(i);
            startFile(i, source);
            m_host.repaint();
            m_tick = 0;
            show(ProgressTextA(source));
            yield();
            showProgress(Text::B, i);
            yield();
        });
        bool haveText = false;
        m_steps.step(21, [&] {
            ExtractRequest request;
            request.source = source;
            request.mode = ExtractMode::EachPdf;
            request.askPassword = m_host.askPassword();
            request.dialogs = &m_host.dialogs();
            request.bar = &bar();
            request.listCount = m_host.rows().count();
            haveText = ExtractPdfText(request);
        });
        if (!haveText) {
            m_result.failed << source;
            continue;
        }
        QString outputMp3;
        int n = 0;
        m_steps.step(22, [&] {
            outputMp3 = OutputMp3ForSource(source, saveTarget());
            ++m_tick;
            show(ProgressTextC(i, m_host.rows().count(), m_tick));
            yield();
            n = CutTextFileFSO(WorkFile(workfile::kOutputTxt), pauses(), m_host.voiceSettings().rate,
                               &m_host.dialogs());
        });
        const bool chunksOk = convertChunks(n, outputMp3, Text::B, i);
        showProgress(Text::B, i);
        if (finish(n, outputMp3, chunksOk, Text::B, i))
            m_result.made << outputMp3;
        else
            m_result.failed << source;
    }
}

void Batch::allPdfsMode() {
    QFile combined;
    m_steps.step(30, [&] {
        combined.setFileName(WorkFile(workfile::kOutputTxt));
        if (!combined.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw AppError(QStringLiteral("Cannot write %1: %2").arg(combined.fileName(),
                                                                     combined.errorString()));
    });
    const int count = m_host.rows().count();
    QString lastSource;
    QStringList contributors;
    for (int i = 1; i <= count; ++i) {
        QString source;
        m_steps.step(31, [&] {
            source = m_host.rows().text(i);
            lastSource = source;
            startFile(i, source);
            m_tick = 0;
            showProgress(Text::B, i);
        });
        bool contributed = false;
        m_steps.step(32, [&] {
            ExtractRequest request;
            request.source = source;
            request.mode = ExtractMode::AllPdfs;
            request.askPassword = m_host.askPassword();
            request.dialogs = &m_host.dialogs();
            request.bar = &bar();
            request.listCount = m_host.rows().count();
            ExtractPdfText(request);
            if (combined.isOpen())
                contributed = AppendExtractedText(combined);
        });
        if (contributed)
            contributors << source;
        else
            m_result.failed << source;
    }
    combined.close();

    const QString combinedPath = WorkFile(workfile::kOutputTxt);
    Pause(0.01);
    for (int pauses = 1; pauses < 100 && !PathExists(combinedPath); ++pauses)
        Pause(0.01);
    if (!PathExists(combinedPath))
        return;

    QString outputMp3;
    int n = 0;
    m_steps.step(33, [&] {
        outputMp3 = JoinedMp3Path(lastSource, saveTarget());
        showProgress(Text::D, 0);
        yield();
        n = CutTextFileFSO(combinedPath, pauses(), m_host.voiceSettings().rate, &m_host.dialogs());
    });
    const bool chunksOk = contributors.size() > 0 && convertChunks(n, outputMp3, Text::D, 0);
    showProgress(Text::D, 0);
    yield();
    if (finish(n, outputMp3, chunksOk, Text::D, 0)) {
        m_result.made << outputMp3;
    } else {
        // Keep list order: the files without text were added above already.
        QStringList failed;
        for (int i = 1; i <= count && i <= m_host.rows().count(); ++i) {
            const QString row = m_host.rows().text(i);
            if (contributors.contains(row) || m_result.failed.contains(row))
                failed << row;
        }
        m_result.failed = failed;
    }
}

}  // namespace

PauseCounts BatchHost::pauseCounts() {
    const SettingsStore& s = settings();
    return {s.readNumber(keys::kPeriod, defaults::kPause), s.readNumber(keys::kComma, defaults::kPause),
            s.readNumber(keys::kSpace, defaults::kPause), s.readNumber(keys::kNumber, defaults::kPause)};
}

QString ProgressTextA(const QString& source) {
    return QStringLiteral("Processing: ") + GetFileName(source);
}

QString ProgressTextB(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) + kPleaseWait + QString::number(tick);
}

QString ProgressTextC(int file, int count, int tick) {
    return QStringLiteral("Processing file ") + QString::number(file) + QStringLiteral(" of ") +
           QString::number(count) +
           QStringLiteral(".. please wait patiently.. conversion is slow.. please do not click on anything.. ") +
           QString::number(tick);
}

QString ProgressTextD(int tick) {
    return QStringLiteral("Processing files.") + kPleaseWait + QString::number(tick);
}

QString DoneMessage(const QStringList& failed) {
    if (failed.isEmpty())
        return kDoneMessage;
    return kDoneMessage + QStringLiteral("\r\n\r\n") + kNoMp3Heading + QStringLiteral("\r\n") +
           failed.join(QStringLiteral("\r\n"));
}

BatchResult StartConverting(BatchHost& host, SpeechEngine& engine) {
    BatchResult result;
    if (host.saveInProgress())
        return result;
    host.setSaveInProgress(true);

    if (host.rows().count() <= 0) {
        host.dialogs().message(kNoFilesMessage);
        host.setSaveInProgress(false);
        return result;
    }
    if (!host.saveBesideSource() && !IsFolder(host.outputFolder())) {
        host.dialogs().message(kNoFolderMessage);
        host.setSaveInProgress(false);
        return result;
    }
    // Without both tools nothing could be made: say which package is missing
    // rather than fail on every file.
    QStringList missing;
    for (Tool tool : {Tool::Pdftotext, Tool::Lame})
        if (InstalledToolPath(tool).isEmpty())
            missing << MissingToolMessage(tool);
    if (!missing.isEmpty()) {
        host.dialogs().message(missing.join(QStringLiteral("\r\n")));
        host.setSaveInProgress(false);
        return result;
    }

    result.ran = true;
    StepRunner steps(host.dialogs(), QStringLiteral("Form1"), QStringLiteral("PushButton2_Click"));
    steps.step(4, [&] {
        host.pointer().setBusy(true);
        WriteToolIfMissing(Tool::Lame);
        // Another copy of the program may have removed it when it closed.
        WriteToolIfMissing(Tool::Pdftotext);
    });

    Batch batch(host, engine, result);
    if (host.eachPdfMode())
        batch.eachPdfMode();
    else if (host.allPdfsMode())
        batch.allPdfsMode();

    steps.step(6, [&] {
        RemoveFile(WorkToolPath(Tool::Lame));
        host.pointer().setBusy(false);
        host.progressBar().setValue(0);
        host.progressBar().setText(kIdleProgressText);
        host.dialogs().message(DoneMessage(result.failed));
    });
    host.setSaveInProgress(false);
    return result;
}

}  // namespace lectorix
