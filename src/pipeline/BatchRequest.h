#pragma once

#include "pipeline/OutputNaming.h"
#include "speech/Segmenter.h"
#include "speech/VoiceSettings.h"

#include <QStringList>

namespace lectorix {

class BatchHost;

// What a batch is asked to do: the list and the options. The batch takes it
// from its host once, when it starts, so that clearing the list or changing
// an option in the middle of a batch changes nothing of it.
struct BatchRequest {
    QStringList sources;       // the list's rows, in order
    bool eachPdf = true;       // "Convert each PDF to one MP3 file"
    bool allPdfs = false;      // "Convert all PDFs to one MP3 file"
    SaveTarget target;         // where the MP3s go
    bool askPassword = false;  // the password check box is ticked
    VoiceSettings voice;
    PauseCounts pauses;
    bool cleanUp = true;  // "Clean up page headers, footers and numbers"
    bool ocr = true;      // "Read scanned pages with OCR"
    bool tags = true;     // tag every MP3 (title, artist, album, track, genre, comment)
    int jobs = 0;         // chunks and PDFs worked on at once; 0: ParallelJobs()
};

// The request as the host shows it now.
BatchRequest RequestFrom(BatchHost& host);

}  // namespace lectorix
