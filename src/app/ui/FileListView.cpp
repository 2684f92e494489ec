/*
 * Keeps the file list as a two-column QTreeWidget, with the path in column 0 and a status in
 * column 1. Rows are numbered from 1 so that 0 can mean none: item() throws AppError outside
 * 1..count(), while rowOf, rowMarked, rowAt, selectedRow and draggedRow return 0 when nothing
 * fits. Each row also carries hidden data, its output path and the row number it had when marked
 * for conversion. Reordering, through moveSelected or the drag sequence press, pickRow, dragOver
 * and release, swaps row contents with exchange instead of moving items.
 */
#include "app/ui/FileListView.h"

#include "app/ui/Appearance.h"
#include "core/AppError.h"
#include "core/AppInfo.h"
#include "core/Paths.h"

#include <QHeaderView>
#include <QTreeWidget>

namespace lectorix {

namespace {

// Rows above this screen height scroll the list up, rows below the other
// one scroll it down, during a drag reorder.
constexpr int kScrollUpBelowY = 305;
// Between the two bounds lies a band in which a drag does not scroll at all.
constexpr int kScrollDownAboveY = 364;
// The output path lives on column 0 and the conversion mark on column 1; exchange swaps each one
// at that column.
constexpr int kOutputRole = Qt::UserRole;
constexpr int kConversionRowRole = Qt::UserRole + 1;

}  // namespace

FileListView::FileListView(QWidget* parent) : m_list(new QTreeWidget(parent)) {
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAllColumnsShowFocus(true);
    // Qt's own item drag is off because reordering is driven by press, pickRow, dragOver and
    // release, while drops from outside stay accepted.
    m_list->setDragEnabled(false);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(false);
    m_list->setHeaderLabels({QString(), QString()});
    m_list->setToolTip(kListToolTip);
    m_list->setAccessibleName(kListAccessibleName);
    m_list->setAcceptDrops(true);
    m_list->viewport()->setAcceptDrops(true);
    m_list->viewport()->setMouseTracking(true);
    // Without a readable drag.ico the drag cursor is the ordinary arrow.
    m_dragCursor = LoadCursorFile(AppDataFolder() + QStringLiteral("/drag.ico"), Qt::ArrowCursor);
}

QTreeWidgetItem* FileListView::item(int row) const {
    // With 3 rows, item(1) is top-level item 0, and item(0) or item(4) throws.
    if (row < 1 || row > count()) throw AppError(QStringLiteral("Index out of bounds"));
    return m_list->topLevelItem(row - 1);
}

int FileListView::count() const {
    return m_list->topLevelItemCount();
}

QString FileListView::text(int row) const {
    return item(row)->text(0);
}

void FileListView::setText(int row, const QString& text) {
    item(row)->setText(0, text);
}

void FileListView::append(const QString& text) {
    m_list->addTopLevelItem(new QTreeWidgetItem({text, QString()}));
}

// Exact, case-sensitive comparison; the first matching row wins.
int FileListView::rowOf(const QString& path) const {
    for (int row = 1; row <= count(); ++row)
        if (m_list->topLevelItem(row - 1)->text(0) == path) return row;
    return 0;
}

void FileListView::markRowsForConversion() {
    // The mark travels with the contents when rows swap, so after a reorder rowMarked(2) still
    // finds the file that was second at marking time.
    for (int row = 1; row <= count(); ++row) item(row)->setData(1, kConversionRowRole, row);
}

int FileListView::rowMarked(int mark) const {
    for (int row = 1; row <= count(); ++row)
        if (m_list->topLevelItem(row - 1)->data(1, kConversionRowRole).toInt() == mark) return row;
    return 0;
}

void FileListView::setStatus(const QString& path, const QString& status, const QString& output) {
    if (const int row = rowOf(path)) setStatus(row, status, output);
}

void FileListView::setStatus(int row, const QString& status, const QString& output) {
    QTreeWidgetItem* it = item(row);
    it->setText(1, status);
    // The output is kept in a role of column 0 and also shown as the tooltip of both cells.
    it->setData(0, kOutputRole, output);
    it->setToolTip(0, output);
    it->setToolTip(1, output);
}

QString FileListView::status(int row) const {
    return item(row)->text(1);
}

QString FileListView::output(int row) const {
    return item(row)->data(0, kOutputRole).toString();
}

QString FileListView::existingOutput(int row) const {
    const QString mp3 = output(row);
    // Empty when the recorded output is not an existing file on disk.
    return IsExistingFile(mp3) ? mp3 : QString();
}

void FileListView::exchange(QTreeWidgetItem* a, QTreeWidgetItem* b) {
    // Texts, tooltips, output and mark change places; selection and other item state stay with the
    // items themselves.
    for (int column : {0, 1}) {
        const QString text = a->text(column);
        a->setText(column, b->text(column));
        b->setText(column, text);
        const QString tip = a->toolTip(column);
        a->setToolTip(column, b->toolTip(column));
        b->setToolTip(column, tip);
    }
    for (auto [column, role] : {std::pair{0, kOutputRole}, std::pair{1, kConversionRowRole}}) {
        const QVariant data = a->data(column, role);
        a->setData(column, role, b->data(column, role));
        b->setData(column, role, data);
    }
}

void FileListView::moveSelected(int step) {
    const int row = selectedRow();
    const int target = row + step;
    // No selection, or a step past either end, does nothing; for example, step -1 on row 1 gives
    // target 0.
    if (!row || target < 1 || target > count()) return;
    exchange(item(row), item(target));
    // The selection follows the contents to their new row.
    selectRow(item(target));
    m_list->scrollToItem(item(target));
}

void FileListView::remove(int row) {
    QTreeWidgetItem* gone = item(row);
    // Forgets the dragged pointer before deleting, so that draggedRow and dragOver never use a
    // freed item.
    if (gone == m_draggedRow) m_draggedRow = nullptr;
    delete gone;
}

void FileListView::clear() {
    m_draggedRow = nullptr;
    m_list->clear();
}

int FileListView::rowAt(const QPoint& pos) const {
    QTreeWidgetItem* under = m_list->itemAt(pos);
    return under ? m_list->indexOfTopLevelItem(under) + 1 : 0;
}

int FileListView::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    return selected.isEmpty() ? 0 : m_list->indexOfTopLevelItem(selected.first()) + 1;
}

void FileListView::select(int row) {
    selectRow(item(row));
}

// Selecting a row leaves the scrolling to the drag reorder's own rule.
void FileListView::selectRow(QTreeWidgetItem* row) {
    const bool autoScroll = m_list->hasAutoScroll();
    m_list->setAutoScroll(false);
    m_list->setCurrentItem(row);
    m_list->setAutoScroll(autoScroll);
}

int FileListView::draggedRow() const {
    // The position is read afresh each time, because dragOver reassigns m_draggedRow as the
    // contents move.
    return m_draggedRow ? m_list->indexOfTopLevelItem(m_draggedRow) + 1 : 0;
}

void FileListView::press() {
    m_dragging = true;
}

void FileListView::pickRow(int row) {
    // A row outside the list picks nothing and leaves the cursor unchanged.
    if (row < 1 || row > count()) return;
    m_list->viewport()->setCursor(m_dragCursor);
    m_draggedRow = item(row);
    selectRow(m_draggedRow);
}

void FileListView::dragOver(int rowUnderCursor, int screenY) {
    if (!m_dragging) return;
    QTreeWidgetItem* under =
        rowUnderCursor >= 1 && rowUnderCursor <= count() ? item(rowUnderCursor) : nullptr;
    // Nothing happens without a picked row, or when the row under the cursor holds the same path,
    // which covers the dragged row itself.
    if (!under || !m_draggedRow || m_draggedRow->text(0) == under->text(0)) return;
    // Only the texts move: the dragged path trades places with the row passed over.
    exchange(m_draggedRow, under);
    selectRow(under);
    // The dragged contents now sit in the row passed over, so that row is tracked next: dragging
    // row 2 over row 3 swaps them and tracks row 3.
    m_draggedRow = under;
    // Scrolls to the neighbouring row toward the edge being approached, when that row exists.
    if (screenY < kScrollUpBelowY && rowUnderCursor >= 2)
        m_list->scrollToItem(item(rowUnderCursor - 1));
    else if (screenY > kScrollDownAboveY && rowUnderCursor + 1 <= count())
        m_list->scrollToItem(item(rowUnderCursor + 1));
}

void FileListView::release() {
    // The picked row is kept, but dragOver does nothing until press is called again.
    m_dragging = false;
    m_list->viewport()->unsetCursor();
}

}  // namespace lectorix
