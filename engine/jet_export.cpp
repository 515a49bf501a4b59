#include "engine/jet_export.h"

#include "engine/export_run.h"
#include "engine/export_statement.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <array>
#include <filesystem>

namespace kelvo::engine {
namespace {

[[noreturn]] void fail(const QString& message) { throw EngineError(message.toStdString()); }

enum class TableNameIs { Argument, BareFileName };
enum class InPathIs { FullFileName, Folder };

struct ExportType {
    const char* isam;  // with the quotes the statement needs
    TableNameIs tableName;
    InPathIs inPath;
    ExportFormat format;
};

constexpr int kNoStatementType = 7;
constexpr int kRecordsetXmlType = 16;

constexpr std::array<ExportType, kExportFileTypes> kTypes{{
    {"", TableNameIs::Argument, InPathIs::FullFileName, ExportFormat::Access},
    {"\"Excel 3.0;\"", TableNameIs::BareFileName, InPathIs::FullFileName, ExportFormat::Excel3},
    {"\"Excel 4.0;\"", TableNameIs::BareFileName, InPathIs::FullFileName, ExportFormat::Excel4},
    {"\"Excel 5.0;\"", TableNameIs::Argument, InPathIs::FullFileName, ExportFormat::Excel5},
    {"\"Excel 8.0;\"", TableNameIs::Argument, InPathIs::FullFileName, ExportFormat::Excel8},
    {"\"Lotus WK1;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::LotusWk1},
    {"\"Lotus WK3;\"", TableNameIs::BareFileName, InPathIs::FullFileName, ExportFormat::LotusWk3},
    {"\"Lotus WK4;\"", TableNameIs::BareFileName, InPathIs::FullFileName, ExportFormat::LotusWk3},  // no statement
    {"\"dBASE III;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Dbase3},
    {"\"dBASE IV;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Dbase4},
    {"\"dBASE 5.0;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Dbase5},
    {"\"Paradox 3.x;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Paradox3},
    {"\"Paradox 4.x;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Paradox4},
    {"\"Paradox 5.x;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Paradox5},
    {"\"Text;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Text},
    {"\"HTML Export;\"", TableNameIs::BareFileName, InPathIs::Folder, ExportFormat::Html},
    {"", TableNameIs::Argument, InPathIs::FullFileName, ExportFormat::Access},  // recordset XML: no statement
}};

// What a file type's statement names: the table or sheet, the IN path, the ISAM string.
struct StatementParts {
    const ExportType& type;
    QString table;
    QString inPath;
};

StatementParts statementPartsOf(int fileType, const QString& tableName, const QString& fileName)
{
    if (fileType < 0 || fileType >= kRecordsetXmlType || fileType == kNoStatementType)
        fail(QStringLiteral("ExportTable: Fileformat not supported."));
    const ExportType& type = kTypes[static_cast<std::size_t>(fileType)];
    const QString folder = fileName.left(fileName.lastIndexOf(u'/') + 1);
    return {type, type.tableName == TableNameIs::Argument ? tableName : QFileInfo(fileName).completeBaseName(),
            type.inPath == InPathIs::Folder ? folder : fileName};
}

bool isWhiteSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

QString withoutLeadingWhiteSpace(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && isWhiteSpace(text[start]))
        ++start;
    return text.mid(start);
}

// The Excel 5.0 and 8.0 statements add a sheet to a workbook that exists (or refuse
// it); every other writer replaces its file whole by renaming a complete one over it.
bool writerReadsAnExistingFile(int fileType) { return fileType == 3 || fileType == 4; }

// A short name beside `target` for it while it is set aside, so that a target of the
// longest name can be set aside too. It is not the pattern of the temporaries that a later
// export removes: after a kill, the person's earlier file waits there to be taken back.
std::filesystem::path asideName(const std::filesystem::path& target)
{
    std::filesystem::path aside;
    std::error_code error;
    do {
        const QString random = QString::number(QRandomGenerator::system()->generate(), 36);
        aside = target.parent_path() / (".kelvo-earlier-" + random.toStdString() + target.extension().string());
        // A name that cannot even be looked up is left to the rename, which reports why.
    } while (std::filesystem::symlink_status(aside, error).type() != std::filesystem::file_type::not_found && !error);
    return aside;
}

// Sets the existing target aside while the export runs, so that the statement starts
// from no file (a workbook is made anew, not added to) and a failure puts it back.
class SetAside {
public:
    explicit SetAside(const QString& target) : target_(QFile::encodeName(target).toStdString())
    {
        std::error_code error;
        if (!std::filesystem::exists(target_, error))
            return;
        aside_ = asideName(target_);
        std::filesystem::rename(target_, aside_, error);
        if (error)
            fail(QStringLiteral("Cannot replace the file \"%1\": %2").arg(target, QString::fromStdString(error.message())));
    }
    ~SetAside()
    {
        if (aside_.empty())
            return;
        std::error_code ignored;
        if (kept_)
            std::filesystem::remove(aside_, ignored);
        else
            std::filesystem::rename(aside_, target_, ignored);
    }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
    void keepNewFile() { kept_ = true; }

private:
    std::filesystem::path target_;
    std::filesystem::path aside_;
    bool kept_ = false;
};

}  // namespace

QString exportStatementText(const QString& source, const QString& fields, const QString& tableName, int fileType,
                            const QString& fileName)
{
    const StatementParts parts = statementPartsOf(fileType, tableName, fileName);
    return QStringLiteral("SELECT %1 INTO [%2] IN \"%3\" %4 FROM %5")
        .arg(fields.isEmpty() ? QStringLiteral("*") : fields, parts.table, parts.inPath,
             QLatin1StringView(parts.type.isam), source);
}

int ExportQuery(Connection* connection, const QString& sql, const QString& fileName, const QString& tableName,
                int fileType)
{
    if (!connection || sql.isEmpty() || fileName.isEmpty())
        fail(QStringLiteral("Incomplete parameters."));
    if (fileType == kRecordsetXmlType)
        return SaveSelectToFile(connection, sql, fileName);
    const QString text = withoutLeadingWhiteSpace(sql);
    qsizetype fieldsStart = 6;
    while (fieldsStart < text.size() && isWhiteSpace(text[fieldsStart]))
        ++fieldsStart;
    // FROM counts only as a word: "information" or a table named "fromage" goes on. It is
    // sought in the text itself: an upper-case copy can be longer (a column named with
    // "ß", whose capital is "SS"), and its positions would cut the text in the wrong place.
    const auto fromAt = [&text](qsizetype at) {
        return QStringView(text).mid(at, 4).compare(QLatin1StringView("FROM"), Qt::CaseInsensitive) == 0 && at > 0
               && isWhiteSpace(text[at - 1]) && (at + 4 == text.size() || isWhiteSpace(text[at + 4]));
    };
    qsizetype from = 1;
    while (from + 4 <= text.size() && !fromAt(from))
        ++from;
    if (from + 4 > text.size())
        return ExportTable(connection, QString(), text.mid(fieldsStart), tableName, fileType, fileName);
    const QString fields = from - 1 > fieldsStart ? text.mid(fieldsStart, from - 1 - fieldsStart) : QString();
    const QString source = withoutLeadingWhiteSpace(text.mid(from + 4));
    return ExportTable(connection, source, fields, tableName, fileType, fileName);
}

int ExportTable(Connection* connection, const QString& source, const QString& fields, const QString& tableName,
                int fileType, const QString& fileName)
{
    if (source.isEmpty() || fileName.isEmpty() || !connection)
        fail(QStringLiteral("Incomplete parameters."));
    const QString fieldList = fields.isEmpty() ? QStringLiteral("*") : fields;
    if (fileType == kRecordsetXmlType)
        return SaveSelectToFile(connection, QStringLiteral("SELECT %1 FROM %2").arg(fieldList, source), fileName);
    const StatementParts parts = statementPartsOf(fileType, tableName, fileName);
    const ExportRequest request{fieldList, source, parts.type.format, parts.table,
                                exportTargetFile(parts.type.format, parts.inPath, parts.table)};
    // Checked before the file is set aside, while its path still leads to it.
    refuseOpenTestFile(*connection, request.target);
    if (!writerReadsAnExistingFile(fileType))
        return runExport(*connection, request);
    SetAside earlier(request.target);
    const int rows = runExport(*connection, request);
    earlier.keepNewFile();
    return rows;
}

int SaveSelectToFile(Connection* connection, const QString& sql, const QString& fileName)
{
    return saveSelectAsRecordsetXml(*connection, sql, fileName);
}

}  // namespace kelvo::engine
