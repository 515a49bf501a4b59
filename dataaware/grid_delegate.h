#pragma once
// Cell editors of a data-aware grid: a combo box for a pick-list column, a line edit
// otherwise. It keeps the one editor that is open, so that the grid can hand its text
// to the dataset before a post, and tells the grid when the author types into it.

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

namespace kelvo::dataaware {

class DatasetModel;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(const DatasetModel& model, QObject* parent);

    QWidget* openEditor() const { return openEditor_; }
    // Called with the editor whenever the author changes its text (not when the grid
    // fills it).
    void setTypingHandler(std::function<void(QWidget*)> handler) { typed_ = std::move(handler); }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

private:
    void reportTyping(QWidget* editor) const;

    const DatasetModel& model_;
    mutable QPointer<QWidget> openEditor_;
    std::function<void(QWidget*)> typed_;
};

}  // namespace kelvo::dataaware
