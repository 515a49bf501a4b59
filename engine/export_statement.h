#pragma once
// What an export writes, as one typed request: the rows of a SELECT (its field list and
// its source) into a table or sheet of a file of one format. The export routines build it
// from their arguments, an export statement's text is parsed into it once:
//   SELECT fields INTO [table] IN "path" "ISAM;" FROM source
//   SELECT fields INTO [Excel 8.0;Database=file].[sheet] FROM source
// (the ISAM part empty for an Access database); the engine runs it as it stands.

#include <QString>

#include <optional>

namespace kelvo::engine {

enum class ExportFormat {
    Access, Excel3, Excel4, Excel5, Excel8, LotusWk1, LotusWk3, Dbase3, Dbase4, Dbase5, Paradox3, Paradox4, Paradox5,
    Text, Html
};

struct ExportRequest {
    QString fields;  // the select list
    QString source;  // everything after FROM
    ExportFormat format = ExportFormat::Access;
    QString tableName;  // the table or sheet that receives the rows
    QString target;     // the file written, or for Access the file that receives the table

    // The SELECT whose rows are exported.
    QString selectText() const;
};

// The format an ISAM string names ("dBASE 5.0;", the closing semicolon optional; empty for
// Access); nothing when no writer stands for it.
std::optional<ExportFormat> exportFormatOfIsam(const QString& isam);

// The file an export writes from its IN path: the path itself, or for the ISAMs that take
// a folder, the table name in it with the format's extension (unless the name has one).
QString exportTargetFile(ExportFormat format, const QString& inPath, const QString& tableName);

// The request of an export statement; nothing when `sql` is no export statement. Throws
// EngineError "Could not find installable ISAM." for an ISAM that no writer stands for.
std::optional<ExportRequest> parseExportStatement(const QString& sql);

}  // namespace kelvo::engine
