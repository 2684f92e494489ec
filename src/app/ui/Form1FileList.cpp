// The file list of the main window: its rows, the buttons that fill and
// clear it, the drag reorder, double-click removal and dropped files.
#include "core/AppInfo.h"
#include "app/ui/Form1.h"
#include "filelist/AddFiles.h"
#include "filelist/AddFolder.h"
#include "filelist/Drop.h"
#include "filelist/ReadabilityCheck.h"
#include "filelist/Samples.h"
#include "core/AppError.h"
#include "core/ErrorReport.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUrl>

namespace lectorix {

namespace {

const QString kModule = QStringLiteral("Form1");

// Rows above this screen height scroll the list up, rows below the other
// one scroll it down, during a drag reorder.
constexpr int kScrollUpBelowY = 305;
constexpr int kScrollDownAboveY = 364;

QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}

}  // namespace

QTreeWidgetItem* Form1::item(int row) const {
    if (row < 1 || row > count())
        throw AppError(QStringLiteral("Index out of bounds"));
    return ListView1->topLevelItem(row - 1);
}

int Form1::count() const { return ListView1->topLevelItemCount(); }

QString Form1::text(int row) const { return item(row)->text(0); }

void Form1::setText(int row, const QString& text) { item(row)->setText(0, text); }

void Form1::append(const QString& text) { ListView1->addTopLevelItem(new QTreeWidgetItem({text})); }

void Form1::remove(int row) {
    QTreeWidgetItem* gone = item(row);
    if (gone == m_draggedRow)
        m_draggedRow = nullptr;
    delete gone;
}

void Form1::clear() {
    m_draggedRow = nullptr;
    ListView1->clear();
}

// Selecting a row leaves the scrolling to the drag reorder's own rule.
void Form1::selectRow(QTreeWidgetItem* row) {
    const bool autoScroll = ListView1->hasAutoScroll();
    ListView1->setAutoScroll(false);
    ListView1->setCurrentItem(row);
    ListView1->setAutoScroll(autoScroll);
}

int Form1::draggedRow() const {
    return m_draggedRow ? ListView1->indexOfTopLevelItem(m_draggedRow) + 1 : 0;
}

void Form1::checkList() { CheckByCodeNotPreviewTextbox(*this, *this, *this, m_dialogs); }

void Form1::PushButton1_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton1_Click"));
    bool checkNow = true;
    run.step(1, [&] { checkNow = AddFilesByDialog(*this, m_dialogs); });
    if (checkNow)
        run.step(5, [&] { checkList(); });
}

void Form1::PushButton4_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton4_Click"));
    run.step(1, [&] { AddAllFilesInFolder(*this, *this, m_dialogs, m_settings); });
    run.step(9, [&] { checkList(); });
}

void Form1::PushButton5_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton5_Click"));
    run.step(1, [&] { LoadSamples(*this, m_dialogs, m_settings, AppDataFolder()); });
    run.step(5, [&] { checkList(); });
}

void Form1::PushButton3_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton3_Click"));
    run.step(1, [&] { clear(); });
}

void Form1::ListView1_MouseDown() { m_dragging = true; }

void Form1::ListView1_ItemClick(int row) {
    if (row < 1 || row > count())
        return;
    ListView1->viewport()->setCursor(m_dragCursor);
    m_draggedRow = item(row);
    selectRow(m_draggedRow);
}

void Form1::ListView1_MouseMove(int rowUnderCursor, int screenY) {
    if (!isBusy())
        setMousePointer(Pointer::Default);
    if (!m_dragging)
        return;
    QTreeWidgetItem* under =
        rowUnderCursor >= 1 && rowUnderCursor <= count() ? item(rowUnderCursor) : nullptr;
    if (!under || !m_draggedRow || m_draggedRow->text(0) == under->text(0))
        return;
    // Only the texts move: the dragged path trades places with the row passed over.
    const QString carried = m_draggedRow->text(0);
    m_draggedRow->setText(0, under->text(0));
    under->setText(0, carried);
    selectRow(under);
    m_draggedRow = under;
    if (screenY < kScrollUpBelowY && rowUnderCursor >= 2)
        ListView1->scrollToItem(item(rowUnderCursor - 1));
    else if (screenY > kScrollDownAboveY && rowUnderCursor + 1 <= count())
        ListView1->scrollToItem(item(rowUnderCursor + 1));
}

void Form1::ListView1_MouseUp() {
    m_dragging = false;
    ListView1->viewport()->unsetCursor();
}

void Form1::ListView1_DblClick() {
    if (isBusy() || count() == 0)
        return;
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return;
    remove(ListView1->indexOfTopLevelItem(selected.first()) + 1);
}

bool Form1::ListView1_OLEDragOver(const QMimeData* data) const { return !localFiles(data).isEmpty(); }

void Form1::ListView1_OLEDragDrop(const QMimeData* data) {
    const QStringList paths = localFiles(data);
    if (paths.isEmpty())
        return;
    StepRunner run(m_dialogs, kModule, QStringLiteral("ListView1_OLEDragDrop"));
    run.step(1, [&] { DropPaths(*this, paths, m_dialogs); });
    run.step(3, [&] { checkList(); });
}

// Mouse and drop events of the list's viewport, in the list's own terms.
bool Form1::listEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        ListView1_MouseDown();
        return false;  // the list selects the row and reports the item click
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* under = ListView1->itemAt(move->position().toPoint());
        const int row = under ? ListView1->indexOfTopLevelItem(under) + 1 : 0;
        ListView1_MouseMove(row, int(move->globalPosition().y()));
        // While dragging, the reorder alone decides what moves and what is selected.
        return m_dragging;
    }
    case QEvent::MouseButtonRelease:
        ListView1_MouseUp();
        return false;
    case QEvent::MouseButtonDblClick:
        ListView1_DblClick();
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Only ever a copy: a file manager that offers a move would delete the
        // user's files once the drop is accepted.
        if (ListView1_OLEDragOver(drag->mimeData()) && (drag->possibleActions() & Qt::CopyAction)) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!ListView1_OLEDragOver(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        if (!(drop->possibleActions() & Qt::CopyAction)) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The folder walk and the check take a while and may ask questions:
        // finish the drop first so the file manager is not kept waiting.
        const QList<QUrl> urls = drop->mimeData()->urls();
        QTimer::singleShot(0, this, [this, urls] {
            QMimeData data;
            data.setUrls(urls);
            ListView1_OLEDragDrop(&data);
        });
        return true;
    }
    default:
        return false;
    }
}

}  // namespace lectorix
