#include "pipeline/BatchRequest.h"

#include "core/FileRows.h"
#include "pipeline/BatchHost.h"

namespace lectorix {

BatchRequest RequestFrom(BatchHost& host) {
    BatchRequest request;
    for (int i = 1; i <= host.rows().count(); ++i) request.sources << host.rows().text(i);
    request.eachPdf = host.eachPdfMode();
    request.allPdfs = host.allPdfsMode();
    request.target = {host.saveToFolder(), host.saveBesideSource(), host.outputFolder()};
    request.askPassword = host.askPassword();
    request.voice = host.voiceSettings();
    request.pauses = host.pauseCounts();
    request.cleanUp = host.cleanUpPages();
    request.ocr = host.readScannedPages();
    request.tags = host.writeTags();
    request.jobs = host.parallelJobs();
    return request;
}

}  // namespace lectorix
