#include "dataaware/grid_delegate.h"

#include "dataaware/dataset_model.h"

#include <QComboBox>
#include <QLineEdit>

#include <limits>

namespace kelvo::dataaware {

GridDelegate::GridDelegate(const DatasetModel& model, QObject* parent) : QStyledItemDelegate(parent), model_(model) { }

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GridColumn* column = model_.column(index.column());
    QWidget* editor = nullptr;
    if (column && !column->pickList.isEmpty()) {
        // The list offers the usual entries; what the author types is checked by the
        // window's rules, as with any other cell.
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems(column->pickList);
        connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [this, combo] { reportTyping(combo); });
        connect(combo, &QComboBox::activated, combo, [this, combo] { reportTyping(combo); });
        editor = combo;
    } else {
        editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A line edit keeps 32767 characters and cuts a longer paste without a word; a
        // cell's text goes to the column whole, as the column holds it.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            line->setMaxLength(std::numeric_limits<int>::max());
            connect(line, &QLineEdit::textEdited, line, [this, line] { reportTyping(line); });
        }
    }
    if (editor && column)
        editor->setAccessibleName(column->title);
    openEditor_ = editor;
    return editor;
}

void GridDelegate::reportTyping(QWidget* editor) const
{
    if (typed_)
        typed_(editor);
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The row changes under an open editor when typing starts the edit; giving the editor
    // its own text again would move the caret.
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentText() != text)
            combo->setCurrentText(text);
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        if (line->text() != text)
            line->setText(text);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, combo->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

void GridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    if (editor == openEditor_)
        openEditor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

}  // namespace kelvo::dataaware
