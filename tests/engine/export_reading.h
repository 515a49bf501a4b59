#pragma once
// Reading exported files back with programs Kelvo did not write (Python's readers,
// libwps's wks2csv, LibreOffice), in one plain form of cells that the tests compare.

#include "engine/export/export_support.h"

// pxlib's header declares its functions without C linkage.
extern "C" {
#include <paradox.h>
}

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kelvo::exporting::testing {

using Rows = std::vector<std::vector<std::string>>;

struct ProgramOutput {
    int status = -1;
    std::string text;
};

inline ProgramOutput runProgram(const std::string& command)
{
    ProgramOutput output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.text.append(buffer, count);
    output.status = ::pclose(pipe);
    return output;
}

inline std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline Rows splitCells(const std::string& text, char rowSeparator, char cellSeparator)
{
    Rows rows;
    if (text.empty())
        return rows;
    std::vector<std::string> row(1);
    for (char c : text) {
        if (c == rowSeparator) {
            rows.push_back(row);
            row.assign(1, {});
        } else if (c == cellSeparator) {
            row.emplace_back();
        } else {
            row.back() += c;
        }
    }
    rows.push_back(row);
    return rows;
}

// The cells of a file read with read_export.py; `extra` is the sheet name, "?" for the
// list of sheets, or for text the column delimiter.
inline Rows readWithPython(const std::string& format, const std::string& path, const std::string& extra = {})
{
    const std::string script = std::string(KELVO_SOURCE_DIR) + "/tests/engine/readers/read_export.py";
    std::string command = "/usr/bin/python3 " + shellQuoted(script) + " " + format + " " + shellQuoted(path);
    if (!extra.empty())
        command += " " + shellQuoted(extra);
    const ProgramOutput output = runProgram(command);
    if (output.status != 0)
        return {{"reader failed: " + output.text}};
    return splitCells(output.text, '\n', '\x1f');
}

// LibreOffice's converter, from the Debian package libreoffice-calc-nogui.
inline bool libreOfficeInstalled() { return runProgram("command -v soffice").status == 0; }

// A CSV file as LibreOffice writes it, in the plain form: a quoted cell is a text (line
// breaks and backslashes escaped as read_export.py escapes them), an unquoted empty one
// is <null>, any other is a number, date or Boolean as the cell shows it.
inline Rows parseLibreOfficeCsv(const std::string& text)
{
    Rows rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    bool wasQuoted = false;
    const auto endCell = [&] {
        row.push_back(wasQuoted ? cell : (cell.empty() ? std::string("<null>") : cell));
        cell.clear();
        wasQuoted = false;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '"' && at + 1 < text.size() && text[at + 1] == '"')
                cell += text[++at];
            else if (c == '"')
                quoted = false;
            else if (c == '\r')
                cell += "\\r";
            else if (c == '\n')
                cell += "\\n";
            else if (c == '\\')
                cell += "\\\\";
            else
                cell += c;
        } else if (c == '"') {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            endCell();
        } else if (c == '\n') {
            endCell();
            rows.push_back(row);
            row.clear();
        } else if (c != '\r') {
            cell += c;
        }
    }
    if (!cell.empty() || wasQuoted || !row.empty()) {
        endCell();
        rows.push_back(row);
    }
    return rows;
}

// Every file read by LibreOffice's import, in one start of soffice that converts them all
// to CSV (UTF-8, every text quoted, cells as shown), by file. It runs on copies named by
// their position, so that files of one name and different extensions stay apart, and with
// a profile of its own, so that runs side by side do not share one. A file LibreOffice
// could not read has no entry.
inline std::map<std::string, Rows> readWithLibreOffice(const std::vector<std::string>& files)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/kelvo-libreoffice-XXXXXX";
    if (!::mkdtemp(pattern))
        return {};
    const fs::path work(pattern);
    std::string command = "cd " + shellQuoted(work.string()) + " && HOME=" + shellQuoted(work.string())
                          + " timeout 600 soffice -env:UserInstallation=file://" + (work / "profile").string()
                          + " --headless --norestore --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,true,"
                            "true,true' --outdir out";
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string copy = std::to_string(i) + fs::path(files[i]).extension().string();
        std::error_code ignored;
        fs::copy_file(files[i], work / copy, ignored);
        command += " " + shellQuoted(copy);
    }
    runProgram(command);
    std::map<std::string, Rows> read;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ifstream csv(work / "out" / (std::to_string(i) + ".csv"), std::ios::binary);
        if (csv)
            read[files[i]] = parseLibreOfficeCsv(std::string(std::istreambuf_iterator<char>(csv), {}));
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return read;
}

// A Paradox table read through pxlib's reading calls: the file version and code page
// of its header, then the header row and the records in the plain form.
inline constexpr long kZeroBytesLong = -2147483648L;

inline Rows readParadox(const std::string& path)
{
    Rows rows;
    pxdoc_t* document = PX_new();
    if (PX_open_file(document, path.c_str()) < 0) {
        PX_delete(document);
        return {{"cannot open"}};
    }
    rows.push_back({std::to_string(document->px_head->px_fileversion), std::to_string(document->px_head->px_doscodepage)});
    const int fieldCount = PX_get_num_fields(document);
    pxfield_t* fields = PX_get_fields(document);
    std::vector<std::string> names;
    for (int f = 0; f < fieldCount; ++f)
        names.push_back(fields[f].px_fname);
    rows.push_back(names);
    std::vector<char> record(static_cast<std::size_t>(PX_get_recordsize(document)));
    for (int r = 0; r < PX_get_num_records(document); ++r) {
        PX_get_record(document, r, record.data());
        std::vector<std::string> cells;
        char* at = record.data();
        for (int f = 0; f < fieldCount; ++f) {
            const int length = fields[f].px_flen;
            std::string cell = "<null>";
            char* text = nullptr;
            double number = 0;
            long integer = 0;
            char flag = 0;
            switch (fields[f].px_ftype) {
            case pxfAlpha:
                if (PX_get_data_alpha(document, at, length, &text) > 0) {
                    cell = text;
                    document->free(document, text);
                }
                break;
            case pxfNumber:
                if (PX_get_data_double(document, at, length, &number) > 0)
                    cell = exporting::numberText(number);
                break;
            // Paradox marks Null by a field of zero bytes; pxlib reads such a Long or Date
            // as the smallest 32-bit value.
            case pxfLong:
                if (PX_get_data_long(document, at, length, &integer) > 0 && integer != kZeroBytesLong)
                    cell = std::to_string(integer);
                break;
            case pxfLogical:
                if (PX_get_data_byte(document, at, length, &flag) > 0)
                    cell = flag ? "true" : "false";
                break;
            case pxfDate:
                if (PX_get_data_long(document, at, length, &integer) > 0 && integer != kZeroBytesLong) {
                    char* day = PX_date2string(document, integer, "Y-m-d");
                    cell = day;
                    document->free(document, day);
                }
                break;
            case pxfTimestamp:
                if (PX_get_data_double(document, at, length, &number) > 0) {
                    char* moment = PX_timestamp2string(document, number, "Y-m-d H:i:s");
                    cell = moment;
                    document->free(document, moment);
                }
                break;
            default:
                cell = "type " + std::to_string(fields[f].px_ftype);
            }
            cells.push_back(cell);
            at += length;
        }
        rows.push_back(cells);
    }
    PX_close(document);
    PX_delete(document);
    return rows;
}

}  // namespace kelvo::exporting::testing
