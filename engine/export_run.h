#pragma once
// Runs an export request: its SELECT on the connection, the rows handed to the writer of
// its format.

#include "engine/connection.h"
#include "engine/export/export_table.h"
#include "engine/export_statement.h"

namespace kelvo::engine {

// Throws when `target`, however its path is spelled, is the open test file.
void refuseOpenTestFile(const Connection& connection, const QString& target);

// The rows written, as the statement's affected rows. Throws EngineError: the writer's
// message when the data do not fit the format; the open test file is never a target. An
// Access target left with the journal of an interrupted change is recovered first, its
// copies kept where the connection keeps its own and a notice added to
// the connection's notices (Connection::takeRecoveryNotices).
int runExport(Connection& connection, const ExportRequest& request);

// The rows of a SELECT in the recordset XML form; the number of records.
int saveSelectAsRecordsetXml(const Connection& connection, const QString& sql, const QString& fileName);

// The rows of a result in the writers' table, each column of the kind its cells hold.
exporting::Table exportTableOf(const ResultSet& result);

}  // namespace kelvo::engine
