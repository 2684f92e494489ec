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
inline const QString kStatusColumnHeader = QStringLiteral("Status");
inline const QString kListAccessibleName = QStringLiteral("PDF files to convert");
inline const QString kListToolTip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.");

// The file list over the list control ListView1: one full path per row with
// its status beside it, and the drag reorder, which moves paths by
// exchanging rows' texts. A path may be listed more than once.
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

    // The first row of the path, 0 for none.
    int rowOf(const QString& path) const;
    // Numbers the rows for a conversion that starts: row N of its list is
    // the row marked N, wherever it moves meanwhile; a row added later has
    // no mark. The row marked `mark`, 0 for none (removed meanwhile).
    void markRowsForConversion();
    int rowMarked(int mark) const;
    // The status column of the path's (first) row, and the MP3 it names ("" for
    // none), shown as the row's tool tip.
    void setStatus(const QString& path, const QString& status, const QString& output = {});
    void setStatus(int row, const QString& status, const QString& output = {});
    QString status(int row) const;
    QString output(int row) const;
    // The MP3 of the row when it exists as a file ("" otherwise): one the last
    // batch made, or one it will replace.
    QString existingOutput(int row) const;
    // Moves the selected row up (-1) or down (+1), keeping it selected.
    void moveSelected(int step);

    // The row at a point of the list's viewport, 0 for none.
    int rowAt(const QPoint& pos) const;
    // The selected row, 0 for none.
    int selectedRow() const;
    // Selects the row (and makes it current) without scrolling.
    void select(int row);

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
    // Exchanges what two rows show: path, status and output.
    static void exchange(QTreeWidgetItem* a, QTreeWidgetItem* b);

    QTreeWidget* m_list;
    QCursor m_dragCursor{Qt::ArrowCursor};
    bool m_dragging = false;
    QTreeWidgetItem* m_draggedRow = nullptr;
};

}  // namespace lectorix
