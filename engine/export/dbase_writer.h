#pragma once
// dBase tables (.dbf) through shapelib, texts in code page 850 as the header's language
// driver byte says (LibreOffice reads that code page whatever the byte). Each version's
// limits (field names, fields, widths, record size, records) are checked on all the data
// before the file is begun.

#include "engine/export/export_table.h"

#include <filesystem>

namespace kelvo::exporting {

enum class DbaseVersion { III, IV, V };

void writeDbaseTable(const Table& table, DbaseVersion version, const std::filesystem::path& target);

}  // namespace kelvo::exporting
