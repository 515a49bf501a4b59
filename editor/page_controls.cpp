/*
 * Builds the pieces the editing pages share: datasets bound to the current session's connection
 * with message-box and exception handlers, named navigators and grids, tool rows, help buttons,
 * and the deletion of formulas by reference. The two key filters are QObjects parented to the
 * widget they watch and installed as its event filter, so each lives exactly as long as that
 * widget and needs no other owner.
 */
#include "editor/page_controls.h"

#include "editor/editor_controls.h"

#include "data/database.h"
#include "data/session.h"
#include "dataaware/data_grid.h"
#include "dataaware/dataset.h"
#include "dataaware/navigator.h"
#include "model/messages.h"
#include "ui/application.h"
#include "ui/dialog_service.h"
#include "ui/help.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace kelvo {

namespace {

// Turns Down on the last row into an append, but only for an unmodified Down while the dataset is
// browsing and can be modified; any other key goes on to the grid unchanged.
class AppendOnDown : public QObject {
public:
    explicit AppendOnDown(dataaware::DataGrid& grid) : QObject(&grid), grid_(grid) { grid.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        dataaware::Dataset& rows = grid_.dataset();
        // With 3 rows and the current index at 2, 2 + 1 < 3 is false, so the Down appends; at
        // index 1 it only moves the grid down.
        if (key->key() != Qt::Key_Down || key->modifiers() != Qt::NoModifier
            || rows.state() != dataaware::DatasetState::Browse || !rows.canModify()
            || rows.currentIndex() + 1 < rows.rowCount())
            return QObject::eventFilter(watched, event);
        rows.guard([&] { rows.append(); });
        // Returning true consumes the Down, so the grid does not also handle it after the new row
        // is appended.
        return true;
    }

private:
    dataaware::DataGrid& grid_;
};

class InsertOnKeys : public QObject {
public:
    InsertOnKeys(QWidget& widget, dataaware::Navigator& navigator) : QObject(&widget), navigator_(navigator)
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Insert pastes, and a list copies on Ctrl+Insert: the page takes the key
        // for a new row instead.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() != Qt::Key_Insert || (modifiers != Qt::NoModifier && modifiers != Qt::ControlModifier))
            return QObject::eventFilter(watched, event);
        // A held key is still consumed, but only its first press reaches the navigator, so holding
        // Insert starts one row, not many.
        if (!key->isAutoRepeat())
            navigator_.press(dataaware::NavigatorButton::Insert);
        return true;
    }

private:
    dataaware::Navigator& navigator_;
};

}  // namespace

// The filter is owned by `widget` through its QObject parent, so the bare new is freed with the
// widget.
void InsertKeysStartRows(QWidget& widget, dataaware::Navigator& navigator) { new InsertOnKeys(widget, navigator); }

void AppendBelowLastRow(dataaware::DataGrid& grid) { new AppendOnDown(grid); }

void BindPageDataset(dataaware::Dataset& dataset, const QString& selectSql, const QString& table,
                     const QStringList& keyFields)
{
    dataset.setConnection(&Session::current().con);
    dataset.setStatement(selectSql);
    dataset.setTable(table, keyFields);
    dataset.setMessageHandler(ShowNotice);
    dataset.setExceptionHandler([](std::exception_ptr exception) { reportEscapedException(exception); });
}

dataaware::Dataset* MakePageDataset(QObject* owner, const char* name, const QString& selectSql, const QString& table)
{
    auto* dataset = new dataaware::Dataset(owner);
    dataset->setObjectName(QLatin1String(name));
    // Page tables are edited by their "id" column only.
    BindPageDataset(*dataset, selectSql, table, {QStringLiteral("id")});
    return dataset;
}

dataaware::Navigator* MakeNavigator(dataaware::Dataset& dataset, QWidget* page, const char* name,
                                    const QString& accessibleName)
{
    auto* navigator = new dataaware::Navigator(dataset, page);
    navigator->setObjectName(QLatin1String(name));
    navigator->setAccessibleName(accessibleName);
    return navigator;
}

dataaware::DataGrid* MakeDataGrid(dataaware::Dataset& dataset, QWidget* page, const char* name,
                                  const QString& accessibleName, std::vector<dataaware::GridColumn> columns)
{
    auto* grid = new dataaware::DataGrid(dataset, page);
    grid->setObjectName(QLatin1String(name));
    grid->setAccessibleName(accessibleName);
    grid->setColumns(std::move(columns));
    return grid;
}

int CountOf(const QString& sql, const QVariantMap& parameters)
{
    const engine::ResultSet rows = Session::current().con.select(sql, parameters);
    // The first cell of the first row, as an int; no rows, or a first row with no cells, gives 0.
    return rows.rowCount() > 0 && !rows.rows.front().empty() ? rows.rows.front().front().toInt() : 0;
}

void AddToolRow(QBoxLayout& layout, std::initializer_list<QWidget*> tools)
{
    auto* row = new QHBoxLayout;
    for (QWidget* tool : tools)
        row->addWidget(tool);
    // The stretch after the tools keeps them packed at the left of the row.
    row->addStretch();
    layout.addLayout(row);
}

QPushButton* MakeHelpButton(QWidget* parent, const char* name, const QString& topic)
{
    QPushButton* button = MakeButton(parent, name, QStringLiteral("Help"));
    // The topic is captured by value, so the button keeps its own copy after this call returns.
    QObject::connect(button, &QPushButton::clicked, button, guardedSlot([topic] { ShowHelpTopic(topic); }));
    return button;
}

QString DeleteFormulasStatement(const std::vector<StoredFormula>& formulas)
{
    QStringList ids;
    for (const StoredFormula& formula : formulas)
        ids << QString::number(formula.autoid);
    // For autoids 4 and 9 this gives "delete from formula where autoid in (4,9);".
    return QStringLiteral("delete from formula where autoid in (") + ids.join(QLatin1Char(',')) + QStringLiteral(");");
}

int DeleteFormulasReferencing(int id, const QString& prefix)
{
    const std::vector<StoredFormula> formulas = FindFormulasReferencing(id, prefix);
    // With no referencing formulas no statement runs, and the count returned is 0.
    if (!formulas.empty())
        ExecSQL(DeleteFormulasStatement(formulas));
    return static_cast<int>(formulas.size());
}

QString FieldText(const dataaware::Dataset& dataset, const QString& field)
{
    return CellText(dataset.value(field));
}

}  // namespace kelvo
