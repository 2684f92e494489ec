// The file list's handlers of the main window: the buttons that fill and
// clear it, the mouse on the list, double-click removal, the row's menu and
// dropped files.
#include "app/ui/Form1.h"
#include "core/AppInfo.h"
#include "core/ErrorReport.h"
#include "core/Tools.h"
#include "filelist/AddFiles.h"
#include "filelist/AddFolder.h"
#include "filelist/Drop.h"
#include "filelist/ReadabilityCheck.h"
#include "filelist/Samples.h"

#include "core/FileOps.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "pipeline/BatchRequest.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

namespace lectorix {

namespace {

const QString kModule = QStringLiteral("Form1");

QStringList localFiles(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths << PathOfUrl(url);
    return paths;
}

}  // namespace

void Form1::checkList() {
    const bool ocr = StoredOcr(m_settings) && !InstalledToolPath(Tool::Tesseract).isEmpty();
    // A check of an earlier list gives way to the check of the list as it is now.
    delete std::exchange(m_check, nullptr);
    auto* check = new ReadabilityCheck(*m_list, m_pointer, *m_bar, m_dialogs, ocr, this);
    m_check = check;
    connect(check, &ReadabilityCheck::finished, this, [this, check] {
        if (m_check == check) m_check = nullptr;
        check->deleteLater();
        markReplacements();
        emit listChecked();
    });
    check->start();
}

void Form1::PushButton1_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton1_Click"));
    bool checkNow = true;
    // The dialog opens where files were added from last, at first the home folder.
    QString folder = m_settings.read(keys::kAddFilesFolder);
    if (!IsFolder(folder)) folder = QDir::homePath();
    run.step(1, [&] { checkNow = AddFilesByDialog(*m_list, m_dialogs, folder); });
    m_settings.write(keys::kAddFilesFolder, folder);
    if (checkNow) run.step(5, [&] { checkList(); });
}

void Form1::PushButton4_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton4_Click"));
    run.step(1, [&] { AddAllFilesInFolder(*m_list, m_pointer, m_dialogs, m_settings); });
    run.step(9, [&] { checkList(); });
}

void Form1::PushButton5_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton5_Click"));
    run.step(1, [&] { LoadSamples(*m_list, m_dialogs, m_settings, AppDataFolder()); });
    run.step(5, [&] { checkList(); });
}

void Form1::PushButton3_Click() {
    StepRunner run(m_dialogs, kModule, QStringLiteral("PushButton3_Click"));
    run.step(1, [&] { m_list->clear(); });
}

void Form1::ListView1_MouseDown() {
    m_list->press();
}

void Form1::ListView1_ItemClick(int row) {
    m_list->pickRow(row);
}

void Form1::ListView1_MouseMove(int rowUnderCursor, int screenY) {
    m_pointer.hover(WindowPointer::Pointer::Default);
    m_list->dragOver(rowUnderCursor, screenY);
}

void Form1::ListView1_MouseUp() {
    m_list->release();
}

void Form1::ListView1_DblClick() {
    if (m_pointer.isBusy()) return;
    if (const int row = m_list->selectedRow()) m_list->remove(row);
}

void Form1::ListView1_Delete() {
    ListView1_DblClick();
}

std::unique_ptr<QMenu> Form1::ListView1_RowMenu(int row) {
    if (row < 1 || row > m_list->count()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    if (!m_list->existingOutput(row).isEmpty()) {
        menu->addAction(kOpenFolderButton, this, [this, row] { openRowFolder(row); });
        menu->addAction(QStringLiteral("Play"), this, [this, row] { playRow(row); });
    }
    QAction* remove = menu->addAction(QStringLiteral("Remove"), this, [this, row] {
        if (!m_pointer.isBusy() && row <= m_list->count()) m_list->remove(row);
    });
    remove->setEnabled(!m_pointer.isBusy());
    return menu;
}

void Form1::ListView1_ContextMenu(int row, const QPoint& where) {
    // The menu takes the button's release: the press must not go on as a drag.
    m_list->release();
    std::unique_ptr<QMenu> menu = ListView1_RowMenu(row);
    if (!menu) return;
    m_list->select(row);
    // Not modal: a batch under way goes on while the menu is open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu.release()->popup(where);
}

void Form1::listMenuByKeyboard() {
    const int row = m_list->selectedRow();
    if (!row) return;
    const QRect place = ListView1->visualItemRect(ListView1->topLevelItem(row - 1));
    ListView1_ContextMenu(row, ListView1->viewport()->mapToGlobal(place.center()));
}

void Form1::openRowFolder(int row) {
    const QString mp3 = row <= m_list->count() ? m_list->existingOutput(row) : QString();
    if (!mp3.isEmpty()) m_dialogs.openUrl(UrlOfPath(AbsolutePath(GetFolderPart(mp3))));
}

void Form1::playRow(int row) {
    const QString mp3 = row <= m_list->count() ? m_list->existingOutput(row) : QString();
    if (!mp3.isEmpty()) m_dialogs.openUrl(UrlOfPath(mp3));
}

bool Form1::listKey(QKeyEvent* key) {
    if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
        ListView1_Delete();
        return true;
    }
    if (key->modifiers() == Qt::AltModifier &&
        (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
        m_list->moveSelected(key->key() == Qt::Key_Up ? -1 : 1);
        return true;
    }
    return false;
}

bool Form1::ListView1_OLEDragOver(const QMimeData* data) const {
    return !localFiles(data).isEmpty();
}

void Form1::ListView1_OLEDragDrop(const QMimeData* data) {
    addPaths(localFiles(data), QStringLiteral("ListView1_OLEDragDrop"));
}

void Form1::OpenFiles(const QStringList& paths) {
    addPaths(paths, QStringLiteral("OpenFiles"));
}

void Form1::addPaths(const QStringList& paths, const QString& procedure) {
    if (paths.isEmpty()) return;
    StepRunner run(m_dialogs, kModule, procedure);
    run.step(1, [&] { DropPaths(*m_list, paths, m_dialogs); });
    run.step(3, [&] { checkList(); });
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && event->type() == QEvent::Resize) {
        relayout();
        return false;
    }
    if (watched == ListView1->viewport()) return listEvent(event);
    if (watched == ListView1 && event->type() == QEvent::KeyPress)
        return listKey(static_cast<QKeyEvent*>(event));
    // The menu key's menu comes to the list itself, the mouse's to its viewport.
    if (watched == ListView1 && event->type() == QEvent::ContextMenu) {
        listMenuByKeyboard();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Mouse and drop events of the list's viewport, in the list's own terms.
bool Form1::listEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            ListView1_MouseDown();
            return false;  // the list selects the row and reports the item click
        case QEvent::MouseMove: {
            auto* move = static_cast<QMouseEvent*>(event);
            ListView1_MouseMove(m_list->rowAt(move->position().toPoint()),
                                int(move->globalPosition().y()));
            // While dragging, the reorder alone decides what moves and what is selected.
            return m_list->isDragging();
        }
        case QEvent::MouseButtonRelease:
            ListView1_MouseUp();
            return false;
        case QEvent::MouseButtonDblClick:
            ListView1_DblClick();
            return true;
        case QEvent::ContextMenu: {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            ListView1_ContextMenu(m_list->rowAt(menu->pos()), menu->globalPos());
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Only ever a copy: a file manager that offers a move would delete the
            // user's files once the drop is accepted.
            if (ListView1_OLEDragOver(drag->mimeData()) &&
                (drag->possibleActions() & Qt::CopyAction)) {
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
