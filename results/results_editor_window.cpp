/*
 * Lets the author browse one result table at a time and edit, delete or re-score stored runs. The
 * combo's entries run parallel to gDataTables, so an entry's index names its table for OpenTable.
 * OpenTable reopens the dataset on that table and rebuilds the grid columns, edit triggers and
 * navigator buttons, with only "dataf" editable. The dataset's hooks set in FormCreate block
 * inserting rows, delete a run from every other result table along with the current one, and mark
 * a run as modified in datac when one of its rows is posted. The posterior analysis dialog starts
 * from the current run's id, and the navigator refreshes once that dialog has run an analysis.
 */
#include "results/results_editor_window.h"

#include "data/accounts.h"
#include "data/database.h"
#include "data/session.h"
#include "dataaware/data_grid.h"
#include "dataaware/dataset.h"
#include "dataaware/navigator.h"
#include "dataaware/navigator_shortcuts.h"
#include "results/posterior_analysis_window.h"
#include "results/result_grid.h"
#include "ui/application.h"
#include "ui/dialog_service.h"
#include "ui/help.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvo {

using dataaware::GridColumn;
using dataaware::NavigatorButton;
using dataaware::Verdict;

namespace {

constexpr int kColumnWidth = 100;
// Memo answers longer than this are cut to this many characters, with ".." added, in the answers
// grid.
constexpr int kShownMemoLength = 255;

const QString kDeleteQuestion = QStringLiteral(
    "If you delete this record all test results (general data, fields, answers, variables) will be deleted!\r\n\r\n"
    "You will not be to able undo this action!\r\n\r\nDelete record?");

// The range of question or variable numbers a block table holds: " 255 - 508" for k = 2.
QString BlockRange(const QString& tableName)
{
    // Only a digit 1 to 9 right after the five-letter prefix gives a range, so "datac", "dataf" or
    // "datai" alone get none.
    if (tableName.size() < 6 || tableName[5] < QLatin1Char('1') || tableName[5] > QLatin1Char('9'))
        return QString();
    const int k = tableName.mid(5).toInt();
    // Each block holds 254 numbers: k = 1 gives " 1 - 254", and "datai10" gives k = 10, " 2287 -
    // 2540".
    return QLatin1Char(' ') + QString::number(254 * k - 253) + QStringLiteral(" - ") + QString::number(254 * k);
}

// As the results window shows it: a time of day (a run's duration) as hh:mm:ss.
QString DateTimeText(const QVariant& value)
{
    const QDateTime moment = value.toDateTime();
    // Values that are not date-times are shown as their plain text.
    return moment.isValid() ? results::CellDisplayText(moment) : value.toString();
}

QString ShortMemoText(const QVariant& value)
{
    const QString text = value.toString();
    return text.size() > kShownMemoLength ? text.left(kShownMemoLength) + QStringLiteral("..") : text;
}

}  // namespace

TForm15::TForm15(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form15"));
    setWindowTitle(QStringLiteral("Posterior analysis"));
    setMinimumSize(400, 300);
    query = new dataaware::Dataset(this);
    query->setObjectName(QStringLiteral("query"));
    query->setMessageHandler(ShowNotice);

    auto* layout = new QVBoxLayout(this);
    auto* tools = new QHBoxLayout;
    combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("combo"));
    combo->setAccessibleName(QStringLiteral("Result table"));
    helpBtn = new QPushButton(QStringLiteral("Help"), this);
    helpBtn->setObjectName(QStringLiteral("helpBtn"));
    helpBtn->setAutoDefault(false);
    nav = new dataaware::Navigator(*query, this);
    nav->setObjectName(QStringLiteral("nav"));
    nav->setAccessibleName(QStringLiteral("Results navigator"));
    // A delete goes ahead only when the author answers yes to the warning.
    nav->setDeleteConfirmation([] { return dialogs::question(kDeleteQuestion, MessageKind::Warning); });
    aposterior = new QToolButton(this);
    aposterior->setObjectName(QStringLiteral("aposterior"));
    aposterior->setText(QStringLiteral("Posterior"));
    aposterior->setToolTip(QStringLiteral("Aposterior analysis"));
    aposterior->setAccessibleName(QStringLiteral("Posterior"));
    for (QWidget* tool : std::initializer_list<QWidget*>{combo, helpBtn, nav, aposterior})
        tools->addWidget(tool);
    tools->addStretch();
    layout->addLayout(tools);

    dbg = new dataaware::DataGrid(*query, this);
    dbg->setObjectName(QStringLiteral("dbg"));
    dbg->setAccessibleName(QStringLiteral("Result table rows"));
    dbg->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    dbg->horizontalHeader()->setStretchLastSection(false);
    dbg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(dbg, 1);
    new dataaware::NavigatorShortcuts(*dbg, *nav);
    status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("status"));
    status->setSizeGripEnabled(false);
    layout->addWidget(status);

    connect(query, &dataaware::Dataset::removed, this, [this] {
        status->showMessage(QStringLiteral("Record count: ") + QString::number(query->recordCount()));
    });
    // A change of table comes only from the author picking an entry, so filling the combo in
    // FillTableCombo does not open a table.
    connect(combo, &QComboBox::activated, this, guardedSlot([this](int) { comboChange(); }));
    connect(aposterior, &QToolButton::clicked, this, guardedSlot([this] { aposteriorClick(); }));
    connect(helpBtn, &QPushButton::clicked, this, guardedSlot([this] { helpBtnClick(); }));
    guarded([this] { FormCreate(); });
}

TForm15::~TForm15() = default;

QString TForm15::TableDisplayName(const QString& tableName)
{
    if (tableName.startsWith(QLatin1String("datac")))
        return QStringLiteral("general data");
    if (tableName.startsWith(QLatin1String("dataf")))
        return QStringLiteral("data fields");
    if (tableName.startsWith(QLatin1String("datai")))
        return QStringLiteral("answers") + BlockRange(tableName);
    if (tableName.startsWith(QLatin1String("datav")))
        return QStringLiteral("variables") + BlockRange(tableName);
    return tableName;
}

void TForm15::FormCreate()
{
    // Posterior analysis is offered only when IsTestLocked holds and at least one variable is
    // defined.
    aposterior->setEnabled(IsTestLocked() && FirstInteger(QStringLiteral("select count(id) from variables;")) != 0);
    FillTableCombo();

    // A run is recorded only by taking the test: no result table gets a row typed in.
    query->setBeforeInsert([] { return Verdict::abort(); });
    // Deleting a run removes it from every result table, in the transaction of the
    // delete itself: the run goes from all of them or from none.
    query->setBeforeDelete([this] {
        const QString id = query->value(QStringLiteral("id")).toString();
        // A row with no id has nothing to match in the other tables, so the delete goes ahead
        // without touching them.
        if (id.isEmpty())
            return Verdict::proceed();
        // The current table is skipped because the dataset deletes its own row after this hook.
        for (const QString& table : gDataTables)
            if (table.compare(query->table(), Qt::CaseInsensitive) != 0)
                ExecSQL(QStringLiteral("delete from ") + table + QStringLiteral(" where id = ") + id + QLatin1Char(';'));
        return Verdict::proceed();
    });
    // An edited data field marks its run, together with the edit.
    query->setBeforePost([this] {
        const QVariant id = query->value(QStringLiteral("id"));
        // A row with a null id marks nothing.
        if (!id.isNull())
            ExecSQL(QStringLiteral("update datac set modified = true where id = ") + id.toString() + QLatin1Char(';'));
        return Verdict::proceed();
    });
}

void TForm15::FillTableCombo()
{
    combo->clear();
    gDataTables.clear();
    for (const QString& name : Session::current().tableNames)
        if (name.startsWith(QLatin1String("data"))) {
            // gDataTables and the combo are filled in the same order, so combo index i always
            // names gDataTables[i].
            gDataTables << name;
            combo->addItem(TableDisplayName(name));
        }
}

void TForm15::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    guarded([this] { FormShow(); });
}

void TForm15::FormShow()
{
    // The connection is set again at each show, so the session's current connection is used.
    query->setConnection(&Session::current().con);
    // A table is opened only the first time, so showing the window again keeps the table and
    // position the author left.
    if (combo->count() > 0 && !query->isActive()) {
        combo->setCurrentIndex(0);
        OpenTable(gDataTables.front());
    }
}

void TForm15::comboChange()
{
    const int index = combo->currentIndex();
    // A combo index of -1, which the combo reports when it is empty, opens nothing.
    if (index >= 0 && index < gDataTables.size())
        OpenTable(gDataTables[index]);
}

QString TForm15::currentTable() const { return query->table(); }

void TForm15::OpenTable(const QString& table)
{
    query->close();
    // Columns are cleared before the dataset reopens, so the grid holds no columns of the former
    // table while the new one opens.
    dbg->setColumns({});
    const bool editable = table == QLatin1String("dataf");
    query->setConnection(&Session::current().con);
    query->setStatement(QStringLiteral("select * from ") + table + QLatin1Char(';'));
    query->setTable(table, {QStringLiteral("id")});
    query->open();
    // The dataset opens on its last row, the most recently stored run.
    query->last();

    std::vector<GridColumn> columns;
    for (const engine::FieldInfo& field : query->fields()) {
        GridColumn column = GridColumn::editable(field.name, field.name);
        // The run's id is never typed over, in any table.
        column.readOnly = !editable || field.name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0;
        if (table == QLatin1String("datac") && field.type == engine::FieldClass::Date)
            column.format = DateTimeText;
        else if (table.startsWith(QLatin1String("datai")) && field.type == engine::FieldClass::Memo)
            column.format = ShortMemoText;
        columns.push_back(std::move(column));
    }
    dbg->setColumns(std::move(columns));
    // Typing into a cell starts an edit only in "dataf"; the other tables only allow moving
    // through rows and deleting them.
    dbg->setEditTriggers(editable ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                        | QAbstractItemView::AnyKeyPressed
                                  : QAbstractItemView::NoEditTriggers);
    // Delete and Refresh are shown for every table; Edit, Post and Cancel are shown only for
    // "dataf".
    dataaware::NavigatorButtons buttons = NavigatorButton::First | NavigatorButton::Prior | NavigatorButton::Next
                               | NavigatorButton::Last | NavigatorButton::Delete | NavigatorButton::Refresh;
    if (editable)
        buttons |= NavigatorButton::Edit | NavigatorButton::Post | NavigatorButton::Cancel;
    nav->setVisibleButtons(buttons);
    for (int c = 0; c < dbg->model()->columnCount(); ++c)
        dbg->setColumnWidth(c, kColumnWidth);
    status->showMessage(QStringLiteral("Record count: ") + QString::number(query->recordCount()));
}

void TForm15::aposteriorClick()
{
    // The analysis needs a current run: the table must be open, have an id column, and the current
    // row's id must not be null.
    if (!query->isActive() || query->fieldIndex(QStringLiteral("id")) < 0 || query->value(QStringLiteral("id")).isNull())
        return;
    if (FirstInteger(QStringLiteral("select count(*) from variables;")) == 0
        || FirstInteger(QStringLiteral("select count(*) from formula;")) == 0) {
        dialogs::information(QStringLiteral("The selected operation can not be achieved because of this test is not "
                                            "defined by any one formula (or variable)!"));
        return;
    }
    TForm19 analysis(this);
    const QString id = query->value(QStringLiteral("id")).toString();
    // Start and stop both take the current run's id, so by default the interval holds that run
    // alone.
    analysis.eStart->setText(id);
    analysis.eStop->setText(id);
    analysis.exec();
    // Refreshing rereads the table, so re-scored variables show at once.
    if (analysis.gPosteriorDone)
        nav->press(NavigatorButton::Refresh);
}

void TForm15::helpBtnClick() { ShowHelpTopic(QStringLiteral("36")); }

}  // namespace kelvo
