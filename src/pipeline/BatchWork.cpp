/*
 * Measures a batch's progress in one unit, speaking one page. The constructor gives each row a
 * weight: its pages times the text, speaking and finish costs, plus its scanned pages times the
 * scan cost. The setters record how far each row got, and share, worked and left sum workedOf
 * against weight over all rows. TimeLeft turns the worked and left sums into seconds: measure
 * takes a new estimate whenever the sums change, and at counts that estimate down by the seconds
 * since.
 */
#include "pipeline/BatchWork.h"

#include <algorithm>

namespace lectorix {

namespace {

// A row at work shows at most this share: the join, the tags and the commit
// are still to come when its last page is spoken.
constexpr double kMostBeforeTheEnd = 0.99;

// Before this much of the work is done, or this many seconds have passed,
// the rate says little: the first seconds go to starting.
constexpr double kLeastShareToTell = 0.01;
constexpr double kLeastSecondsToTell = 5;

}  // namespace

PageCosts PageCostsBeside(const QString& engine) {
    // Any engine name but "flite", "espeak-ng" included, gets the second pair.
    if (engine == QStringLiteral("flite")) return {0.4, 0.004};
    return {1.3, 0.02};
}

BatchWork::BatchWork(const QList<PdfPageCount>& rows, bool speaks, PageCosts costs)
    : m_speakCost(speaks ? 1.0 : 0.0), m_costs(costs) {
    // A negative cost counts as 0, and a text that is not spoken has no finish to weigh.
    m_costs.scan = std::max(0.0, m_costs.scan);
    m_costs.finish = speaks ? std::max(0.0, m_costs.finish) : 0.0;
    for (const PdfPageCount& count : rows) {
        Row row;
        // A PDF that tells 0 pages still weighs one page, so weight is never 0 and rowShare never
        // divides by it.
        row.pages = std::max(1, count.pages);
        // Scanned pages count only where OCR reads, and never more than the row's pages.
        row.scans = m_costs.scan > 0 ? std::clamp(count.withoutText, 0, row.pages) : 0;
        m_rows << row;
    }
}

BatchWork::Row* BatchWork::find(int row) {
    // Null for a row out of range, so every setter ignores it.
    return row >= 1 && row <= m_rows.size() ? &m_rows[row - 1] : nullptr;
}

double BatchWork::weight(const Row& row) const {
    // A 10-page row with 4 scanned pages, spoken by espeak-ng: 10 * (0.01 + 1 + 0.02) + 4 * 1.3 =
    // 15.5 units.
    return row.pages * (kTextPageCost + m_speakCost + m_costs.finish) + row.scans * m_costs.scan;
}

double BatchWork::workedOf(const Row& row) const {
    if (row.done) return weight(row);
    const double text = row.textRead ? row.pages * kTextPageCost : 0.0;
    const double scans = std::min(row.scansRead, row.scans) * m_costs.scan;
    // The finish is counted only once the row is done: 10 text pages fully spoken by espeak-ng
    // give 0.1 + 10 = 10.1 of 10.3.
    return text + scans + row.spoken * row.pages * m_speakCost;
}

void BatchWork::setPages(int row, int pages, int scans) {
    // An ended row keeps its pages, so the weight share already counts whole does not change.
    if (Row* r = find(row); r && !r->ended) {
        r->pages = std::max(1, pages);
        r->scans = std::clamp(scans, 0, r->pages);
    }
}

void BatchWork::textRead(int row) {
    if (Row* r = find(row)) r->textRead = true;
}

void BatchWork::scansRead(int row, int pages) {
    // Keeping the largest value means a late or repeated report cannot move progress back.
    if (Row* r = find(row)) r->scansRead = std::max(r->scansRead, pages);
}

void BatchWork::spoken(int row, double share) {
    if (Row* r = find(row)) r->spoken = std::max(r->spoken, std::clamp(share, 0.0, 1.0));
}

void BatchWork::ended(int row, bool done) {
    // The first end holds: a later call cannot turn a failed row into a done one.
    if (Row* r = find(row); r && !r->ended) {
        r->ended = true;
        r->done = done;
    }
}

bool BatchWork::isEnded(int row) const {
    return row >= 1 && row <= m_rows.size() && m_rows[row - 1].ended;
}

double BatchWork::rowShare(int row) const {
    if (row < 1 || row > m_rows.size()) return 0;
    const Row& r = m_rows[row - 1];
    if (r.ended) return 1;
    // The 10.1 of 10.3 above shows about 0.98; even a fully counted row shows 0.99 until it ends.
    return std::min(workedOf(r) / weight(r), kMostBeforeTheEnd);
}

double BatchWork::share() const {
    double total = 0;
    double settled = 0;
    for (const Row& r : m_rows) {
        total += weight(r);
        // An ended row counts whole here, done or not, while worked() counts only what its reports
        // reached.
        settled += r.ended ? weight(r) : workedOf(r);
    }
    // An empty batch gives 0.
    return total > 0 ? std::min(settled / total, 1.0) : 0.0;
}

double BatchWork::worked() const {
    double sum = 0;
    for (const Row& r : m_rows) sum += workedOf(r);
    return sum;
}

double BatchWork::left() const {
    double sum = 0;
    for (const Row& r : m_rows)
        if (!r.ended) sum += std::max(0.0, weight(r) - workedOf(r));
    return sum;
}

void TimeLeft::measure(double seconds, double worked, double left) {
    // Unchanged sums keep the old estimate counting down rather than restarting it; m_left
    // starting at -1 makes the first call measure.
    if (worked == m_worked && left == m_left) return;
    m_worked = worked;
    m_left = left;
    const double total = worked + left;
    if (worked <= 0 || seconds <= 0 || total <= 0 || worked / total < kLeastShareToTell) {
        m_estimate.reset();
        return;
    }
    // 20 units done in 60 s with 180 left: 180 * 60 / 20 = 540 s.
    m_estimate = left * seconds / worked;
    m_estimatedAt = seconds;
}

std::optional<double> TimeLeft::at(double seconds) const {
    if (!m_estimate || seconds < kLeastSecondsToTell) return std::nullopt;
    // Taken at 60 s as 540, it reads 510 at 90 s and never goes below 0.
    return std::max(0.0, *m_estimate - (seconds - m_estimatedAt));
}

}  // namespace lectorix
