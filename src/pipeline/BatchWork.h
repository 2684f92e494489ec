#pragma once

// The work of a conversion, in pages, and the time it has left.

#include "pipeline/PdfOutline.h"

#include <QList>
#include <QString>
#include <optional>

namespace lectorix {

// The unit of work is speaking and encoding one page of text with the
// batch's voice; what else a page costs is told in that unit.
struct PageCosts {
    // Reading a scanned page (pdftoppm and tesseract, on one core); a
    // scanned page is spoken as well, once read. 0 where OCR does not read.
    double scan = 0;
    // Joining a page's speech into the MP3, tagging and committing it.
    double finish = 0;
};
// The costs beside a voice of the engine ("flite", "espeak-ng"), measured
// with bench/bench_time_left. A scan, 12 scanned against 12 text pages one
// at a time: 0.3 to 0.5 pages with flite, whose voices take five times as
// long as espeak-ng's to speak a page, and 1.2 to 1.5 with espeak-ng. The
// finish: the seconds after the last piece of a 136-page PDF is spoken.
PageCosts PageCostsBeside(const QString& engine);
// Reading a page's text (pdftotext, the clean-up, the cut): a small part of
// speaking it, which only counts when nothing is spoken.
inline constexpr double kTextPageCost = 0.01;

// The work of a batch: each row weighs its pages, and each scanned page that
// OCR reads its cost more (PageCosts). The share done counts a row that ended as
// done, however it ended, since nothing of it is left to do; the work done
// (worked) counts only what was done. Rows are numbered from 1.
class BatchWork {
public:
    // `rows`: each row's pages as its PDF tells them before its text is read.
    // `speaks`: the text is spoken (not only printed); `costs`, beside
    // speaking a page (the finish counts only where the text is spoken).
    BatchWork(const QList<PdfPageCount>& rows = {}, bool speaks = true, PageCosts costs = {});

    // The row's pages as its text tells them, once read, and the scanned
    // pages OCR reads (none where OCR does not run).
    void setPages(int row, int pages, int scans);
    // The row's text is read.
    void textRead(int row);
    // `pages` of the row's scanned pages are read.
    void scansRead(int row, int pages);
    // The share of the row's text that is spoken and encoded, 0 to 1.
    void spoken(int row, double share);
    // The row's work is over: `done` when it all was done (its MP3 or its
    // text made), not when it failed or was stopped.
    void ended(int row, bool done);
    bool isEnded(int row) const;

    // The share of the row's own work that is done: 1 once it ended, below
    // 1 until then.
    double rowShare(int row) const;
    // The share of the batch's work that is done or no longer to do, 0 to 1.
    double share() const;
    // Units of work done.
    double worked() const;
    // Units of work left.
    double left() const;

private:
    struct Row {
        int pages = 1;
        int scans = 0;
        bool textRead = false;
        int scansRead = 0;
        double spoken = 0;
        bool ended = false;
        bool done = false;
    };
    double weight(const Row& row) const;
    double workedOf(const Row& row) const;
    Row* find(int row);

    QList<Row> m_rows;
    double m_speakCost;
    PageCosts m_costs;
};

// The time a batch has left, from the work done per second: each change of
// the work gives an estimate (the work left at the rate of the batch so
// far), from which the time counts down until the next change. Times are
// seconds since the batch began.
class TimeLeft {
public:
    // The work done and left at `seconds`.
    void measure(double seconds, double worked, double left);
    // The estimate at `seconds`; none while too little is done to tell.
    std::optional<double> at(double seconds) const;

private:
    double m_worked = 0;
    double m_left = -1;
    std::optional<double> m_estimate;
    double m_estimatedAt = 0;
};

}  // namespace lectorix
