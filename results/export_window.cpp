/*
 * Lets the person pick which result tables to export and a target file, then writes them as
 * delimited text, an .xlsx workbook, .xls sheets or another format through engine::ExportQuery.
 * The check boxes decide the chosen tables (ChosenTableNames), btnExportClick counts their columns
 * and builds the filter list for the save dialog, and ExportToFile dispatches on the filter that
 * came back. Text and .xlsx read gExportMatrix, which BuildExportMatrix must fill first, one row
 * per run of datac; the other formats run one SELECT that left-joins every chosen table onto
 * datac. The globals are shared state: ExcelVersion sets the first two when the dialog is shown,
 * and btnExportClick sets the column count that ExportExcel reads.
 */
#include "results/export_window.h"

#include "data/database.h"
#include "data/session.h"
#include "engine/export/export_support.h"
#include "engine/export/text_writer.h"
#include "engine/export/xlsx_writer.h"
#include "engine/export_run.h"
#include "engine/jet_export.h"
#include "ui/application.h"
#include "ui/busy_control.h"
#include "ui/dialog_service.h"
#include "ui/help.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>

#include <filesystem>
#include <stdexcept>
#include <unordered_map>

namespace kelvo {

// Set by ExcelVersion; btnExportClick offers the spreadsheet filters and ExportToFile takes the
// .xls branch only while this is true.
bool gExcelAvailable = false;
// Read as a prefix by btnExportClick to choose which .xlsx entry is offered.
QString gExcelVersion;
// Set by btnExportClick before ExportToFile runs, so ExportExcel sees the count of the current
// export, not of an earlier one.
int gExportColumnCount = 0;
// One row per run of datac and one column per exported value; BuildExportMatrix replaces it whole
// on each text or .xlsx export.
exporting::Table gExportMatrix;

namespace {

// The messages break lines with "\r\n" and are shown unchanged through the dialogs service.
const QString kNothingChosen
    = QStringLiteral("You must select data (General data, Fields, Answers, Variables) to Export!");
const QString kExportFailed = QStringLiteral("There was error in exporting data!\r\n\r\nExport failed!");
const QString kWorkingFile
    = QStringLiteral("You can not transfer data to a working Kelvo file!\r\n\r\nIt is strictly forbidden!");
// The "Access" format is a table added to another Kelvo test file (an SQLite file, as
// every test is), so the message sends the person to the test editor, not to Access.
const QString kAccessFileMissing = QStringLiteral(
    "The selected file must exist!\r\n\r\nFor the process of transferring data in Access, you must pre-create a NEW "
    "(BLANK) .mdb test file with the New button of the Kelvo test editor!\r\n\r\nIn this file should not be a "
    "table with the name \"Data\"!\r\n\r\nOtherwise you will get an error!");
const QString kNoExcel = QStringLiteral("Error: Can't find Excel!\r\n\r\nYou can't export to Excel file!");
const QString kUnsupportedFilter
    = QStringLiteral("Error code: 251.\r\n\r\nUnsupported file filter!\r\n\r\nExport operation is aborted!");
const QString kUnsupportedExcel
    = QStringLiteral("Error code: 253.\r\n\r\nUnsupported Excel version!\r\n\r\nExport operation is aborted!");
const QString kNoColumnDelimiter = QStringLiteral(
    "Column delimiter is missing!\r\n\r\nYou must specify Column delimiter!\r\n\r\nOperation aborted..");
const QString kSameDelimiters = QStringLiteral(
    "Column delimiter must be different from delimiter for multiple answers!\r\n\r\nOperation aborted..");

// More columns than the older formats hold in one table.
constexpr int kWideExport = 254;
// Used only by dbaseFieldNames.
constexpr int kDbaseNameLength = 10;

const QString kTextFilter = QStringLiteral("Text File (*.txt)|*.txt|");
const QString kDatabaseFilters = QStringLiteral(
    "Access (*.mdb)|*.mdb|Lotus WK3 (*.wk3)|*.wk3|dBase 5 (*.dbf)|*.dbf|Paradox 5.x (*.db)|*.db|");
const QString kOldExcelFilters = QStringLiteral("Excel 1990 (*.xls)|*.xls|Excel 1997-2003 (*.xls)|*.xls|");

// Format codes passed to engine::ExportQuery; only these six are used in this file.
constexpr int kAccessType = 0;
constexpr int kExcel3Type = 1;
constexpr int kExcel8Type = 4;
constexpr int kLotusWk3Type = 6;
constexpr int kDbase5Type = 10;
constexpr int kParadox5Type = 13;

// Every query here goes through the connection of the current session, so the dialog reads
// whatever test is open when a button is pressed.
engine::Connection& con() { return Session::current().con; }

// QFile::encodeName gives the bytes the file system expects for the name, so a name with non-ASCII
// characters reaches the std::filesystem calls and the writers intact.
std::filesystem::path fsPath(const QString& path) { return std::filesystem::path(QFile::encodeName(path).toStdString()); }

// The descriptions of a filter of description|pattern pairs, as the dialog offers them.
QStringList filterEntries(const QString& filter)
{
    // Example: "Text File (*.txt)|*.txt|" splits into three parts, the last empty; only index 0 is
    // taken, since the loop stops when no pattern follows a description. A final pair without a
    // trailing "|" is still read.
    const QStringList parts = filter.split(u'|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << parts[i];
    return entries;
}

// dBase field names hold 10 characters: a longer column name becomes its first
// characters, with a number where two would be alike (field names ignore case). Names
// that fit keep theirs, so that no shortened name takes one of them.
std::vector<QString> dbaseFieldNames(const std::vector<QString>& names)
{
    // Every name that fits is reserved first, so a shortened name cannot take it even when the
    // fitting name comes later in the list.
    QSet<QString> taken;
    for (const QString& name : names)
        if (name.size() <= kDbaseNameLength)
            taken.insert(name.toLower());
    std::vector<QString> fieldNames;
    for (const QString& name : names) {
        if (name.size() <= kDbaseNameLength) {
            fieldNames.push_back(name);
            continue;
        }
        // Example: "questionnaire1" becomes "questionna"; a later "questionnaire2" finds that
        // taken and becomes "questionn1", with one character dropped for each digit of the number.
        QString candidate = name.left(kDbaseNameLength);
        for (int number = 1; taken.contains(candidate.toLower()); ++number) {
            const QString suffix = QString::number(number);
            candidate = name.left(kDbaseNameLength - suffix.size()) + suffix;
        }
        // The chosen name is reserved at once, so the next long name with the same start moves on
        // to the next free number.
        taken.insert(candidate.toLower());
        fieldNames.push_back(candidate);
    }
    return fieldNames;
}

// Matches "id", "ID" or "Id", the column by which every table's rows are tied to a run of datac.
bool isIdColumn(const QString& name) { return name.toLower() == u"id"; }

// The first column whose name is id in any case; nothing when the table has none.
std::optional<std::size_t> idColumnOf(const exporting::Table& table)
{
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        if (isIdColumn(QString::fromStdString(table.columns[c].name)))
            return c;
    return std::nullopt;
}

}  // namespace

// Builds the widgets by hand: four export boxes, all checked at first, two one-character delimiter
// fields, and the three buttons. The object names are set for lookups by name.
TForm14::TForm14(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm14"));
    setWindowTitle(QStringLiteral("Export / Save"));

    gb1 = new QGroupBox(QStringLiteral("Export:"), this);
    gb1->setObjectName(QStringLiteral("gb1"));
    const auto makeBox = [this](const char* name, const QString& caption) {
        auto* box = new QCheckBox(caption, gb1);
        box->setObjectName(QString::fromLatin1(name));
        box->setChecked(true);
        return box;
    };
    chCommon = makeBox("chCommon", QStringLiteral("Export General data"));
    chFields = makeBox("chFields", QStringLiteral("Export Data fields"));
    chAnswers = makeBox("chAnswers", QStringLiteral("Export Answers"));
    chVariables = makeBox("chVariables", QStringLiteral("Export Variables"));
    auto* boxes = new QVBoxLayout(gb1);
    for (QCheckBox* box : {chCommon, chFields, chAnswers, chVariables})
        boxes->addWidget(box);

    gb2 = new QGroupBox(QStringLiteral("Text (ASCII) export:"), this);
    gb2->setObjectName(QStringLiteral("gb2"));
    const auto makeDelimiter = [this](const char* name, const QString& text) {
        auto* edit = new QLineEdit(text, gb2);
        edit->setObjectName(QString::fromLatin1(name));
        // A delimiter is one character at most; ExportText still refuses an empty column
        // delimiter.
        edit->setMaxLength(1);
        return edit;
    };
    Edit1 = makeDelimiter("Edit1", QStringLiteral(";"));
    Edit2 = makeDelimiter("Edit2", QStringLiteral("_"));
    Label3 = new QLabel(QStringLiteral("Column delimiter:"), gb2);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setBuddy(Edit1);
    Label4 = new QLabel(QStringLiteral("Delimiter for multiple answers:"), gb2);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setBuddy(Edit2);
    auto* delimiters = new QGridLayout(gb2);
    delimiters->addWidget(Label3, 0, 0);
    delimiters->addWidget(Edit1, 1, 0);
    delimiters->addWidget(Label4, 2, 0);
    delimiters->addWidget(Edit2, 3, 0);

    const auto makeButton = [this](const char* name, const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    btnExport = makeButton("btnExport", QStringLiteral("&Export"));
    btnCancel = makeButton("btnCancel", QStringLiteral("&Cancel"));
    btnHelp = makeButton("btnHelp", QStringLiteral("&Help"));
    // Enter in either delimiter field presses Export.
    btnExport->setDefault(true);

    auto* groups = new QHBoxLayout;
    groups->addWidget(gb1);
    groups->addWidget(gb2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {btnExport, btnCancel, btnHelp})
        buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    connect(btnExport, &QPushButton::clicked, this, guardedSlot([this] { btnExportClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, guardedSlot([this] { btnHelpClick(); }));
}

void TForm14::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt marks a show caused by the window system (such as a restore) as spontaneous, so the table
    // checks below run only when the program itself shows the dialog.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

// Refreshes the spreadsheet flags and greys out the Fields and Variables boxes whose tables are
// absent or empty, unchecking them so that btnExportClick's "nothing chosen" test, which reads
// only the check marks, agrees.
void TForm14::FormShow()
{
    ExcelVersion();
    for (const auto& [box, table] : {std::pair{chFields, QStringLiteral("userf")}, std::pair{chVariables, QStringLiteral("variables")}}) {
        const bool hasRows = TableHasRows(table);
        box->setEnabled(hasRows);
        if (!hasRows)
            box->setChecked(false);
    }
}

void TForm14::ExcelVersion()
{
    // The .xlsx writer is linked into the program: it stands for the spreadsheet
    // application, which writes Excel 2010 workbooks.
    gExcelAvailable = true;
    gExcelVersion = QStringLiteral("14");
}

bool TForm14::TableHasRows(const QString& name) const
{
    // A table not in the session's list is never queried, so a test without it does not make the
    // count statement fail.
    if (!Session::current().tableNames.contains(name))
        return false;
    const RowSet count = SelectToVariant(QStringLiteral("select count(*) from ") + name + u';');
    // An empty result reads as no rows; otherwise the count in the single cell decides.
    return !count.isNull() && count.integer(0, 0) > 0;
}

// A disabled box counts as not chosen even when it still shows a check mark.
bool TForm14::fieldsChosen() const { return chFields->isEnabled() && chFields->isChecked(); }

bool TForm14::variablesChosen() const { return chVariables->isEnabled() && chVariables->isChecked(); }

// The order is fixed: datac, dataf, then every datai table and every datav table in the order of
// the session's table list. The export columns and sheets follow this order.
QStringList TForm14::ChosenTableNames() const
{
    const QStringList& names = Session::current().tableNames;
    QStringList tables;
    if (chCommon->isChecked())
        tables << QStringLiteral("datac");
    if (fieldsChosen() && names.contains(QStringLiteral("dataf")))
        tables << QStringLiteral("dataf");
    const auto withPrefix = [&](const QString& prefix) {
        for (const QString& name : names)
            if (name.startsWith(prefix))
                tables << name;
    };
    if (chAnswers->isChecked())
        withPrefix(QStringLiteral("datai"));
    if (variablesChosen())
        withPrefix(QStringLiteral("datav"));
    return tables;
}

int TForm14::CountExportColumns() const
{
    // Without general data the export still carries the id column of datac, hence the 1; each
    // chosen table then adds all its fields, id included.
    int count = chCommon->isChecked() ? 0 : 1;
    for (const QString& table : ChosenTableNames())
        count += static_cast<int>(con().tableFields(table).size());
    return count;
}

// The id column is left out because the export carries datac.id once, at the front.
void TForm14::AddTableColumns(std::vector<ExportColumn>& columns, const QString& table) const
{
    for (const engine::FieldInfo& field : con().tableFields(table))
        if (!isIdColumn(field.name))
            columns.push_back({table, field.name});
}

QString TForm14::BuildExportSelect(bool dbaseNames) const
{
    const QStringList tables = ChosenTableNames();
    // datac.id always comes first; it is the key every other column is joined on.
    std::vector<ExportColumn> columns{{QStringLiteral("datac"), QStringLiteral("id")}};
    for (const QString& table : tables)
        AddTableColumns(columns, table);
    std::vector<QString> names;
    for (const ExportColumn& column : columns)
        names.push_back(column.name);
    if (dbaseNames)
        names = dbaseFieldNames(names);
    QStringList list;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        QString item = columns[c].table + u'.' + columns[c].name;
        // An alias is written only where the name changed. Example: datai1.questionnaire1 becomes
        // "datai1.questionnaire1 as questionna".
        if (names[c] != columns[c].name)
            item += QStringLiteral(" as ") + names[c];
        list << item;
    }
    // Every run of datac is exported, also one without a row in a chosen table (its cells
    // there stay empty), as the text and .xlsx matrix lists them: a join on id that kept
    // only the runs present in every table would drop runs from the file silently.
    QString sql = QStringLiteral("select ") + list.join(QStringLiteral(", ")) + QStringLiteral(" from datac");
    // datac is the FROM table itself, so it gets no join of its own.
    for (const QString& table : tables)
        if (table != u"datac")
            sql += QStringLiteral(" left join %1 on datac.id = %1.id").arg(table);
    return sql + QStringLiteral(" order by datac.id;");
}

void TForm14::btnExportClick()
{
    // Only the check marks are read; FormShow has already unchecked the boxes it disabled.
    if (!chCommon->isChecked() && !chFields->isChecked() && !chAnswers->isChecked() && !chVariables->isChecked()) {
        dialogs::warning(kNothingChosen);
        return;
    }
    const BusyControl<QPushButton> busy(btnExport);
    // The filter list is rebuilt on every click, since the column count and so the offered formats
    // depend on the boxes checked now.
    saveFilter_ = kTextFilter;
    gExportColumnCount = CountExportColumns();
    // A wide export is offered only text and the spreadsheet formats, which split it over sheets
    // or write it whole.
    if (gExportColumnCount <= kWideExport)
        saveFilter_ += kDatabaseFilters;
    if (gExcelAvailable) {
        saveFilter_ += kOldExcelFilters;
        // ExcelVersion sets "14", so with the shown code the 2010 entry is the one offered.
        if (gExcelVersion.startsWith(QStringLiteral("12")))
            saveFilter_ += QStringLiteral("Excel 2007 (*.xlsx)|*.xlsx|");
        if (gExcelVersion.startsWith(QStringLiteral("14")))
            saveFilter_ += QStringLiteral("Excel 2010 (*.xlsx)|*.xlsx");
    }
    fileName_.clear();
    const FileChoice choice
        = dialogs::saveFileChoice(this, QStringLiteral("Kelvo. Export data"), filterEntries(saveFilter_), QStringLiteral("txt"));
    fileName_ = choice.fileName;
    chosenFilter_ = choice.filter;
    // An empty or all-blank name is taken as a cancelled dialog and nothing is written.
    if (fileName_.trimmed().isEmpty())
        return;
    try {
        // The file routines would end the name at a NUL and write under another name.
        if (fileName_.contains(QChar(u'\0')))
            throw std::invalid_argument("The file name holds a NUL character, which no file name can hold.");
        // The query text and table name are not read on any path a wide export can reach: text and
        // .xlsx build the matrix, and .xls writes one sheet per table.
        if (gExportColumnCount > kWideExport)
            ExportToFile(QStringLiteral("dummy"), QStringLiteral("dummy"));
        else
            ExportToFile(BuildExportSelect(SelectedFilterText().contains(QStringLiteral("*.dbf"))), QStringLiteral("Data"));
    } catch (const std::exception& e) {
        // A target recovered before the export failed was recovered all the same.
        Session::current().TellRecoveries();
        // The cause (a format's limit, a folder that cannot be written) follows, so that
        // the person learns what to change.
        dialogs::error(kExportFailed + QStringLiteral("\r\n\r\n") + QString::fromUtf8(e.what()));
        return;
    }
    // Reached only after a run without exception, so recoveries are told once on each path.
    Session::current().TellRecoveries();
}

void TForm14::btnHelpClick() { ShowHelpTopic(QStringLiteral("33")); }

// The chosen entry counts only when it is one of the offered descriptions; anything else gives ""
// and ends in ExportToFile's unsupported-filter message. The added "|" matches the form of the
// filter string.
QString TForm14::SelectedFilterText() const
{
    if (chosenFilter_.isEmpty() || !filterEntries(saveFilter_).contains(chosenFilter_))
        return {};
    return chosenFilter_ + u'|';
}

bool TForm14::TargetIsOpenTest() const
{
    const QString& testFile = Session::current().testFile;
    if (testFile.isEmpty())
        return false;
    std::error_code error;
    // Compares the files themselves, so another spelling of the open test's path is caught too.
    // When the comparison reports an error, for example when the target does not exist yet, the
    // target is taken not to be the open test.
    return std::filesystem::equivalent(fsPath(fileName_), fsPath(testFile), error) && !error;
}

void TForm14::ExportToFile(const QString& sql, const QString& tableName)
{
    if (TargetIsOpenTest()) {
        dialogs::error(kWorkingFile);
        return;
    }
    const QString filter = SelectedFilterText();
    const auto exportAs = [&](int fileType) { engine::ExportQuery(&con(), sql, fileName_, tableName, fileType); };
    // The branches are tested in this order with substring checks: "*.dbf" must come before
    // "*.db", which it contains, and "*.xls" also catches the .xlsx entries, which ExportExcel
    // tells apart by year.
    if (filter.contains(QStringLiteral("*.txt"))) {
        // The matrix must be built before ExportText reads it.
        BuildExportMatrix();
        ExportText();
    } else if (filter.contains(QStringLiteral("*.mdb"))) {
        // The .mdb target must already exist; the export adds a table to it rather than creating
        // the file.
        if (QFileInfo::exists(fileName_))
            exportAs(kAccessType);
        else
            dialogs::warning(kAccessFileMissing);
    } else if (filter.contains(QStringLiteral("*.wk3"))) {
        exportAs(kLotusWk3Type);
    } else if (filter.contains(QStringLiteral("*.dbf"))) {
        exportAs(kDbase5Type);
    } else if (filter.contains(QStringLiteral("*.db"))) {
        exportAs(kParadox5Type);
    } else if (filter.contains(QStringLiteral("*.xls"))) {
        if (gExcelAvailable)
            ExportExcel(sql, tableName);
        else
            dialogs::error(kNoExcel);
    } else {
        dialogs::error(kUnsupportedFilter);
    }
}

void TForm14::ExportExcel(const QString& sql, const QString& tableName)
{
    // The year in the description picks the writer: "1990" and "1997" go through the engine,
    // "2007" and "2010" through the .xlsx writer.
    const QString filter = SelectedFilterText();
    const bool wide = gExportColumnCount > kWideExport;
    if (filter.contains(QStringLiteral("1990"))) {
        // A wide export goes one table per sheet; a narrow one is a single sheet of the joined
        // query.
        if (wide)
            ExportExcelPerTable(fileName_);
        else
            engine::ExportQuery(&con(), sql, fileName_, tableName, kExcel3Type);
    } else if (filter.contains(QStringLiteral("1997"))) {
        if (wide)
            ExportExcelPerTable(fileName_);
        else
            engine::ExportQuery(&con(), sql, fileName_, tableName, kExcel8Type);
    } else if (filter.contains(QStringLiteral("2007")) || filter.contains(QStringLiteral("2010"))) {
        BuildExportMatrix();
        ExportExcelAutomation(fileName_);
    } else {
        dialogs::error(kUnsupportedExcel);
    }
}

// Starts from every row of datac so that every run has a row, then appends the chosen tables'
// columns to the right in ChosenTableNames order.
void TForm14::BuildExportMatrix()
{
    const exporting::Table general = engine::exportTableOf(con().select(QStringLiteral("select * from datac;")));
    if (chCommon->isChecked()) {
        gExportMatrix = general;
    } else {
        gExportMatrix = {};
        // Without general data only the id column of datac is kept; when no column is named id,
        // column 0 is used. A datac without columns still gets an Integer id column, and an empty
        // run gets an empty cell.
        const std::size_t id = idColumnOf(general).value_or(0);
        gExportMatrix.columns.push_back({"id", general.columns.empty() ? exporting::ColumnType::Integer : general.columns[id].type});
        for (const auto& run : general.rows)
            gExportMatrix.rows.push_back({run.empty() ? exporting::Cell{} : run[id]});
    }
    QStringList tables = ChosenTableNames();
    // datac is already in the matrix, either whole or as its id column.
    tables.removeAll(QStringLiteral("datac"));
    for (const QString& table : tables)
        AppendTableToMatrix(QStringLiteral("select * from ") + table + u';');
}

// Adds every non-id column of the selected table to the matrix and fills them in the run whose
// first cell has the same text as the record's id.
void TForm14::AppendTableToMatrix(const QString& sql)
{
    const exporting::Table table = engine::exportTableOf(con().select(sql));
    const std::optional<std::size_t> id = idColumnOf(table);
    std::vector<std::size_t> valueColumns;
    for (std::size_t c = 0; c < table.columns.size(); ++c)
        if (c != id)
            valueColumns.push_back(c);
    // A table holding only an id adds nothing.
    if (valueColumns.empty())
        return;
    const std::size_t first = gExportMatrix.columns.size();
    for (const std::size_t c : valueColumns)
        gExportMatrix.columns.push_back(table.columns[c]);
    // Every run is widened at once, so a run with no record in this table keeps empty cells in
    // these columns.
    for (auto& run : gExportMatrix.rows)
        run.resize(gExportMatrix.columns.size());
    // Without an id column the new columns stay empty in every run.
    if (!id)
        return;
    // The first run of an id wins, as a search from the top would find it.
    std::unordered_map<std::string, std::size_t> runOfId;
    for (std::size_t r = 0; r < gExportMatrix.rows.size(); ++r)
        runOfId.emplace(exporting::cellText(gExportMatrix.rows[r][0]), r);
    for (const auto& record : table.rows) {
        const auto run = runOfId.find(exporting::cellText(record[*id]));
        // A record whose id no run has is dropped.
        if (run == runOfId.end())
            continue;
        auto& cells = gExportMatrix.rows[run->second];
        // Several records with the same id write into the same run, the last one's values staying.
        for (std::size_t v = 0; v < valueColumns.size(); ++v)
            cells[first + v] = record[valueColumns[v]];
    }
}

void TForm14::ExportText()
{
    const QString columnDelimiter = Edit1->text();
    const QString answerDelimiter = Edit2->text();
    if (columnDelimiter.isEmpty()) {
        dialogs::error(kNoColumnDelimiter);
        return;
    }
    // The two must differ, or multiple answers inside a cell could not be told from column breaks;
    // an empty answer delimiter passes, since the column delimiter is never empty here.
    if (columnDelimiter == answerDelimiter) {
        dialogs::error(kSameDelimiters);
        return;
    }
    exporting::TextLayout layout;
    layout.columnDelimiter = columnDelimiter.toStdString();
    layout.multipleAnswerDelimiter = answerDelimiter.toStdString();
    // Each line ends with a column delimiter after its last cell.
    layout.delimiterAfterLastCell = true;
    exporting::writeDelimitedText(gExportMatrix, fsPath(fileName_), layout);
}

// Example: "datai12" becomes "item12" and "datac" becomes "general"; a table matching no prefix
// keeps its own name as sheet name.
QStringList TForm14::SheetNames(const QStringList& tables)
{
    static const std::pair<QString, QString> kPrefixes[] = {{QStringLiteral("datac"), QStringLiteral("general")},
                                                            {QStringLiteral("datai"), QStringLiteral("item")},
                                                            {QStringLiteral("dataf"), QStringLiteral("data")},
                                                            {QStringLiteral("datav"), QStringLiteral("var")}};
    QStringList sheets;
    for (const QString& table : tables) {
        QString sheet = table;
        for (const auto& [prefix, name] : kPrefixes)
            if (table.startsWith(prefix)) {
                sheet = name + table.mid(prefix.size());
                break;
            }
        sheets << sheet;
    }
    return sheets;
}

QString TForm14::BuildSheetSelect(const QString& table, const QString& fileName, const QString& sheet) const
{
    // The file name and sheet go into the bracketed target exactly as given.
    const QString into = QStringLiteral(" into [Excel 8.0;Database=") + fileName + QStringLiteral("].[") + sheet + u']';
    if (table == u"datac")
        return QStringLiteral("select *") + into + QStringLiteral(" from datac order by id;");
    // Each sheet lists every run of datac by its id, also a run without a row in the
    // table, as the one-sheet exports do.
    QStringList fields{QStringLiteral("datac.id")};
    std::vector<ExportColumn> columns;
    AddTableColumns(columns, table);
    for (const ExportColumn& column : columns)
        fields << table + u'.' + column.name;
    return QStringLiteral("select ") + fields.join(QStringLiteral(", ")) + into
           + QStringLiteral(" from datac left join %1 on datac.id = %1.id order by datac.id;").arg(table);
}

void TForm14::ExportExcelPerTable(const QString& fileName)
{
    const QStringList tables = ChosenTableNames();
    const QStringList sheets = SheetNames(tables);
    // The sheets go into a new workbook beside the target, which replaces the target only
    // once every sheet is in: a failure leaves an earlier file whole. The reserved name is
    // freed again, since a sheet is added only to a workbook, not to an empty file.
    exporting::ReplacementFile workbook(fsPath(fileName));
    // The temporary file is removed right away; only its name is kept for the sheets.
    const QString partial = QFile::decodeName(workbook.temporaryPath().c_str());
    QFile::remove(partial);
    try {
        for (qsizetype i = 0; i < tables.size(); ++i)
            con().execute(BuildSheetSelect(tables[i], partial, sheets[i]));
    } catch (const engine::EngineError& e) {
        // The person chose the workbook's name, not the hidden one the sheets go into.
        throw engine::EngineError(e.message().replace(partial, fileName).toStdString());
    }
    // Reached only after every sheet was written; on an exception the target is not replaced.
    workbook.commit();
}

void TForm14::ExportExcelAutomation(const QString& fileName)
{
    // The whole matrix, however wide, goes into one sheet named "Data".
    exporting::writeXlsxWorkbook({{"Data", gExportMatrix}}, fsPath(fileName));
}

}  // namespace kelvo
