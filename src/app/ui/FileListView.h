#pragma once

#include "core/FileRows.h"

#include <QCursor>
#include <QString>

class QPoint;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace lectorix {

inline const QString kListColumnHeader = QStringLiteral("PDF File(s)");
inline const QString kListToolTip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.");

// The file list over the list control ListView1: one full path per row, and
// the drag reorder, which moves paths by exchanging the texts of rows.
class FileListView : public FileRows {
public:
    // Makes the list control on the parent.
    explicit FileListView(QWidget* parent);

    QTreeWidget* control() const { return m_list; }

    // A row outside the list is an AppError.
    int count() const override;
    QString text(int row) const override;
    void setText(int row, const QString& text) override;
    void append(const QString& text) override;
    void remove(int row) override;
    void clear() override;

    // The row at a point of the list's viewport, 0 for none.
    int rowAt(const QPoint& pos) const;
    // The selected row, 0 for none.
    int selectedRow() const;

    // The drag reorder: a press starts it, a release ends it. Picking a row
    // makes it the dragged row, which stays after the release.
    void press();
    void pickRow(int row);
    // Exchanges the dragged path with the row under the cursor (0 for none);
    // the cursor's vertical position on the screen decides the scrolling.
    void dragOver(int rowUnderCursor, int screenY);
    void release();
    bool isDragging() const { return m_dragging; }
    // The row the drag reorder is carrying, 0 for none.
    int draggedRow() const;

private:
    QTreeWidgetItem* item(int row) const;
    void selectRow(QTreeWidgetItem* row);

    QTreeWidget* m_list;
    QCursor m_dragCursor{Qt::ArrowCursor};
    bool m_dragging = false;
    QTreeWidgetItem* m_draggedRow = nullptr;
};

}  // namespace lectorix
