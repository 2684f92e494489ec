#pragma once

#include "core/BusyPointer.h"
#include "core/FileRows.h"
#include "pipeline/BatchHost.h"
#include "pipeline/BatchRequest.h"

namespace lectorix {

// A host whose list and options are one request given in full, for front
// ends without a window: the command line, and tests. The bar, the dialogs
// and the settings store are the deriving class's.
class FixedRequestHost : public BatchHost {
public:
    explicit FixedRequestHost(BatchRequest request = {}) : request(std::move(request)) {}

    BatchRequest request;

    // The request's sources as the list.
    FileRows& rows() override;
    BusyPointer& pointer() override { return m_pointer; }
    bool eachPdfMode() const override { return request.eachPdf; }
    bool allPdfsMode() const override { return request.allPdfs; }
    bool saveToFolder() const override { return request.target.toFolder; }
    bool saveBesideSource() const override { return request.target.besideSource; }
    QString outputFolder() const override { return request.target.folder; }
    bool askPassword() const override { return request.askPassword; }
    VoiceSettings voiceSettings() const override { return request.voice; }
    PauseCounts pauseCounts() override { return request.pauses; }
    bool cleanUpPages() override { return request.cleanUp; }
    bool readScannedPages() override { return request.ocr; }
    bool writeTags() override { return request.tags; }
    int parallelJobs() override { return request.jobs; }
    bool saveInProgress() const override { return m_saving; }
    void setSaveInProgress(bool busy) override { m_saving = busy; }

private:
    MemoryFileRows m_rows;
    MemoryBusyPointer m_pointer;
    bool m_saving = false;
};

}  // namespace lectorix
