#include "engine/export/paradox_writer.h"

#include "engine/export/export_support.h"

// pxlib's header declares its functions without C linkage.
extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kelvo::exporting {
namespace {

constexpr std::size_t kLongestFieldName = 25;
constexpr std::size_t kMostFields = 255;
constexpr std::size_t kWidestAlpha = 255;
constexpr std::size_t kLongestRecord = 4000;
constexpr long kSdnOfDayZero = 1721425;  // the day before 0001-01-01, where Paradox counts from

// pxlib writes the headers of file versions 5.0 and 7.0 only (an older number gives a
// header its own reader cannot read); 3.x and 4.x tables get the 5.0 header and only
// the field types that those versions knew.
constexpr int kOldestWrittenFileVersion = 50;

struct VersionFacts {
    const char* formatName;
    bool hasNewerTypes;  // Long, Logical and Timestamp came with 5.x
};

VersionFacts factsOf(ParadoxVersion version)
{
    switch (version) {
    case ParadoxVersion::V3:
        return {"Paradox 3.x", false};
    case ParadoxVersion::V4:
        return {"Paradox 4.x", false};
    case ParadoxVersion::V5:
        break;
    }
    return {"Paradox 5.x", true};
}

enum class Stored { Alpha, Long, Number, Logical, Date, Timestamp };

struct FieldPlan {
    Stored stored = Stored::Alpha;
    char type = pxfAlpha;
    int length = 1;
    int offset = 0;
};

// What a column's cells need, gathered in one walk over the rows: the rows are stored one
// after another, and a walk down each column in turn would leave the cache at every cell
// of a large table.
struct ColumnSurvey {
    // A Long field marks Null by the smallest 32-bit value, so it holds one value less
    // than 32 bits give.
    bool fitsLong = true;
    // The first whole number that a Number field (a double) would not hold exactly: its
    // row from 1 (0 for none) and value.
    std::size_t firstInexactRow = 0;
    std::int64_t firstInexact = 0;
    bool momentWithTime = false;
    std::size_t widestText = 0;  // in Windows-1252 bytes
};

constexpr std::int64_t kExactUpTo = std::int64_t{1} << 53;

// A cell of an alpha field in the bytes the file holds.
std::string alphaOf(const Cell& cell, const CellPlace& place, const char* formatName)
{
    const auto* text = std::get_if<std::string>(&cell);
    return toWindows1252(text ? *text : cellText(cell), place, formatName);
}

std::vector<ColumnSurvey> survey(const Table& table, const char* formatName)
{
    const std::size_t columns = table.columns.size();
    std::vector<ColumnSurvey> surveys(columns);
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<Cell>& row = table.rows[r];
        for (std::size_t c = 0; c < columns; ++c) {
            const Cell& cell = row[c];
            ColumnSurvey& survey = surveys[c];
            if (std::holds_alternative<std::monostate>(cell))
                continue;
            switch (table.columns[c].type) {
            case ColumnType::Integer:
                if (const auto* integer = std::get_if<std::int64_t>(&cell)) {
                    survey.fitsLong = survey.fitsLong && *integer > std::numeric_limits<std::int32_t>::min()
                                      && *integer <= std::numeric_limits<std::int32_t>::max();
                    if ((*integer < -kExactUpTo || *integer > kExactUpTo) && survey.firstInexactRow == 0) {
                        survey.firstInexactRow = r + 1;
                        survey.firstInexact = *integer;
                    }
                }
                break;
            case ColumnType::Date:
                if (const auto* moment = std::get_if<DateTime>(&cell))
                    survey.momentWithTime = survey.momentWithTime || moment->hasTime();
                break;
            case ColumnType::Text:
            case ColumnType::LongText: {
                const std::string& name = table.columns[c].name;
                const std::size_t length = alphaOf(cell, {r + 1, name}, formatName).size();
                if (length > kWidestAlpha)
                    refuseBeyondLimit(formatName,
                                      "holds at most 255 characters in an alpha field; row " + std::to_string(r + 1)
                                          + ", column \"" + name + "\" has " + std::to_string(length),
                                      formatsHoldingText(std::holds_alternative<std::string>(cell)
                                                             ? std::get<std::string>(cell)
                                                             : cellText(cell)));
                survey.widestText = std::max(survey.widestText, length);
                break;
            }
            case ColumnType::Float:
            case ColumnType::Boolean:
                break;
            }
        }
    }
    return surveys;
}

long daysOf(const DateTime& moment)
{
    return static_cast<long>(PX_GregorianToSdn(moment.year, moment.month, moment.day)) - kSdnOfDayZero;
}

struct DocumentDeleter {
    void operator()(pxdoc_t* document) const
    {
        PX_close(document);
        PX_delete(document);
    }
};

// pxlib reports through a handler; its text becomes the export's failure.
void collectError(pxdoc_t*, int type, const char* message, void* data)
{
    auto* text = static_cast<std::string*>(data);
    if (type != PX_Warning && text->empty())
        *text = message;
}

// The fields of one record into `record` (all zero, which is Null, where a cell is Null).
void encodeRecord(pxdoc_t* pxdoc, const Table& table, std::size_t r, const std::vector<FieldPlan>& plans,
                  const char* formatName, char* record)
{
    const std::vector<Cell>& row = table.rows[r];
    std::string text;
    for (std::size_t c = 0; c < plans.size(); ++c) {
        const Cell& cell = row[c];
        if (std::holds_alternative<std::monostate>(cell))
            continue;
        const FieldPlan& plan = plans[c];
        char* at = record + plan.offset;
        switch (plan.stored) {
        case Stored::Alpha:
            text = alphaOf(cell, {r + 1, table.columns[c].name}, formatName);
            PX_put_data_alpha(pxdoc, at, plan.length, text.data());
            break;
        case Stored::Long:
            if (const auto* integer = std::get_if<std::int64_t>(&cell))
                PX_put_data_long(pxdoc, at, 4, static_cast<int>(*integer));
            break;
        case Stored::Number:
            if (const auto* integer = std::get_if<std::int64_t>(&cell))
                PX_put_data_double(pxdoc, at, 8, static_cast<double>(*integer));
            else if (const auto* number = std::get_if<double>(&cell))
                PX_put_data_double(pxdoc, at, 8, *number);
            break;
        case Stored::Logical:
            if (const auto* flag = std::get_if<bool>(&cell))
                PX_put_data_byte(pxdoc, at, 1, *flag ? 1 : 0);
            break;
        case Stored::Date:
            if (const auto* moment = std::get_if<DateTime>(&cell))
                PX_put_data_long(pxdoc, at, 4, static_cast<int>(daysOf(*moment)));
            break;
        case Stored::Timestamp:
            if (const auto* moment = std::get_if<DateTime>(&cell))
                PX_put_data_double(pxdoc, at, 8,
                                   (static_cast<double>(daysOf(*moment)) * 86400.0 + moment->hour * 3600.0
                                    + moment->minute * 60.0 + moment->second)
                                       * 1000.0);
            break;
        }
    }
}

// The data blocks of a table, written in order behind the header that pxlib writes.
// pxlib adds a record by walking the block chain from the first block to find where it
// goes, reading the file back at each step: a table of n records cost it time in n
// squared (10 s for 10,000 records). The blocks are laid out here as the format has
// them: blocks of the header's size, numbered from 1 and chained both ways, each
// beginning with the number of the next and of the previous block and the offset of its
// last record, then its records; the header's counts are written after pxlib's.
class DataBlocks {
public:
    DataBlocks(const std::filesystem::path& path, const pxhead_t& head, std::size_t records, const char* formatName,
               const std::filesystem::path& shownAs)
        : shownAs_(shownAs),
          recordSize_(static_cast<std::size_t>(head.px_recordsize)),
          headerSize_(static_cast<long>(head.px_headersize)),
          block_(static_cast<std::size_t>(head.px_maxtablesize) * 1024),
          perBlock_((block_.size() - kBlockHead) / std::max<std::size_t>(recordSize_, 1)),
          records_(records)
    {
        if (recordSize_ == 0 || perBlock_ == 0)
            throw ExportError("Cannot write the file \"" + shownAs_.string() + "\": no record fits a block.");
        blocks_ = (records + perBlock_ - 1) / perBlock_;
        requireWithinLimit(blocks_ <= kMostBlocks, formatName,
                           "holds at most " + std::to_string(kMostBlocks * perBlock_)
                               + " records of this size; the table has " + std::to_string(records),
                           formatsHoldingRows(records).remove(OfferedFormat::Paradox5));
        file_.reset(std::fopen(path.c_str(), "r+b"));
        if (!file_ || std::fseek(file_.get(), headerSize_, SEEK_SET) != 0)
            fail();
    }

    // Where the next record goes, all zero.
    char* nextRecord()
    {
        if (inBlock_ == perBlock_)
            flushBlock();
        return block_.data() + kBlockHead + recordSize_ * inBlock_++;
    }

    void finish()
    {
        if (inBlock_ > 0)
            flushBlock();
        if (std::fflush(file_.get()) != 0)
            fail();
    }

    // The counts that pxlib wrote as those of an empty table.
    void countInHeader()
    {
        if (blocks_ == 0)
            return;
        const auto count = static_cast<std::uint16_t>(blocks_);
        ByteWriter counts;
        counts.u32(static_cast<std::uint32_t>(records_));
        counts.u16(count);  // blocks in use
        counts.u16(count);  // blocks in the file
        counts.u16(1);      // the first block
        counts.u16(count);  // the last block
        ByteWriter lastBlock;
        lastBlock.u16(count);
        if (std::fseek(file_.get(), kCountsAt, SEEK_SET) != 0
            || std::fwrite(counts.bytes().data(), 1, counts.size(), file_.get()) != counts.size()
            || std::fseek(file_.get(), kBlocksAgainAt, SEEK_SET) != 0
            || std::fwrite(lastBlock.bytes().data(), 1, lastBlock.size(), file_.get()) != lastBlock.size()
            || std::fflush(file_.get()) != 0)
            fail();
    }

private:
    static constexpr std::size_t kBlockHead = 6;
    static constexpr std::size_t kMostBlocks = 65535;
    static constexpr long kCountsAt = 0x06;
    static constexpr long kBlocksAgainAt = 0x3A;

    void flushBlock()
    {
        ++written_;
        const auto number = static_cast<std::uint16_t>(written_);
        ByteWriter head;
        head.u16(written_ < blocks_ ? static_cast<std::uint16_t>(number + 1) : std::uint16_t{0});
        head.u16(static_cast<std::uint16_t>(number - 1));
        head.u16(static_cast<std::uint16_t>((inBlock_ - 1) * recordSize_));
        std::memcpy(block_.data(), head.bytes().data(), kBlockHead);
        if (std::fwrite(block_.data(), 1, block_.size(), file_.get()) != block_.size())
            fail();
        std::fill(block_.begin(), block_.end(), '\0');
        inBlock_ = 0;
    }

    [[noreturn]] void fail() const
    {
        throw ExportError("Cannot write the file \"" + shownAs_.string() + "\": " + std::strerror(errno) + ".");
    }

    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::filesystem::path shownAs_;
    std::size_t recordSize_;
    long headerSize_;
    std::vector<char> block_;
    std::size_t perBlock_;
    std::size_t records_;
    std::size_t blocks_ = 0;
    std::size_t written_ = 0;
    std::size_t inBlock_ = 0;
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace

void writeParadoxTable(const Table& table, ParadoxVersion version, const std::filesystem::path& target)
{
    const VersionFacts facts = factsOf(version);
    requireWithinLimit(table.columns.size() <= kMostFields && !table.columns.empty(), facts.formatName,
                       "holds 1 to 255 fields; the table has " + std::to_string(table.columns.size()),
                       formatsHoldingColumns(table.columns.size()));
    std::vector<std::string> names;
    for (const Column& column : table.columns) {
        names.push_back(toWindows1252(column.name, {0, column.name}, facts.formatName));
        requireWithinLimit(names.back().size() <= kLongestFieldName && !names.back().empty(), facts.formatName,
                           "holds field names of 1 to 25 characters; the column \"" + column.name + "\" has "
                               + std::to_string(characterCount(column.name)),
                           formatsHoldingColumnName(column.name));
    }
    const std::vector<ColumnSurvey> surveys = survey(table, facts.formatName);
    std::vector<FieldPlan> plans;
    int offset = 0;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const Column& column = table.columns[c];
        const ColumnSurvey& surveyed = surveys[c];
        FieldPlan plan;
        switch (column.type) {
        case ColumnType::Integer:
            plan = facts.hasNewerTypes && surveyed.fitsLong ? FieldPlan{Stored::Long, pxfLong, 4}
                                                            : FieldPlan{Stored::Number, pxfNumber, 8};
            if (plan.stored == Stored::Number && surveyed.firstInexactRow > 0)
                refuseBeyondLimit(facts.formatName,
                                  "holds whole numbers past 32 bits exactly only up to 9007199254740992; row "
                                      + std::to_string(surveyed.firstInexactRow) + ", column \"" + column.name
                                      + "\" has " + std::to_string(surveyed.firstInexact),
                                  FormatsThatHold().add(OfferedFormat::Dbase5));
            break;
        case ColumnType::Float:
            plan = {Stored::Number, pxfNumber, 8};
            break;
        case ColumnType::Boolean:
            // Before 5.x, "true" or "false".
            plan = facts.hasNewerTypes ? FieldPlan{Stored::Logical, pxfLogical, 1} : FieldPlan{Stored::Alpha, pxfAlpha, 5};
            break;
        case ColumnType::Date:
            // Before 5.x, a moment with its time is its text, "yyyy-MM-dd hh:mm:ss".
            if (!surveyed.momentWithTime)
                plan = {Stored::Date, pxfDate, 4};
            else if (facts.hasNewerTypes)
                plan = {Stored::Timestamp, pxfTimestamp, 8};
            else
                plan = {Stored::Alpha, pxfAlpha, 19};
            break;
        case ColumnType::Text:
        case ColumnType::LongText:
            plan.length = static_cast<int>(std::max<std::size_t>(surveyed.widestText, 1));
            break;
        }
        plan.offset = offset;
        offset += plan.length;
        plans.push_back(plan);
    }
    requireWithinLimit(static_cast<std::size_t>(offset) <= kLongestRecord, facts.formatName,
                       "holds at most 4000 bytes in a record; the table needs " + std::to_string(offset),
                       formatsHoldingWideRecords());

    ReplacementFile file(target);
    std::string error;
    {
        std::unique_ptr<pxdoc_t, DocumentDeleter> document(PX_new3(collectError, nullptr, nullptr, nullptr, &error));
        if (!document)
            throw ExportError("Cannot write the file \"" + target.string() + "\".");
        pxdoc_t* pxdoc = document.get();
        // pxlib frees the field list with the document, so it takes its own allocator's memory.
        auto* fields = static_cast<pxfield_t*>(pxdoc->malloc(pxdoc, plans.size() * sizeof(pxfield_t), "fields"));
        for (std::size_t c = 0; c < plans.size(); ++c) {
            fields[c].px_fname = static_cast<char*>(pxdoc->malloc(pxdoc, names[c].size() + 1, "field name"));
            std::memcpy(fields[c].px_fname, names[c].c_str(), names[c].size() + 1);
            fields[c].px_ftype = plans[c].type;
            fields[c].px_flen = plans[c].length;
            fields[c].px_fdc = 0;
        }
        if (PX_create_file(pxdoc, fields, static_cast<int>(plans.size()), file.temporaryPath().c_str(), pxfFileTypNonIndexDB) < 0)
            throw ExportError("Cannot write the file \"" + target.string() + "\": " + error);
        pxdoc->px_head->px_fileversion = kOldestWrittenFileVersion;  // the header is written on closing
        PX_set_value(pxdoc, "codepage", 1252);
        const std::string tableName = target.stem().string();
        PX_set_parameter(pxdoc, "tablename", tableName.c_str());
        DataBlocks blocks(file.temporaryPath(), *pxdoc->px_head, table.rows.size(), facts.formatName, target);
        for (std::size_t r = 0; r < table.rows.size(); ++r)
            encodeRecord(pxdoc, table, r, plans, facts.formatName, blocks.nextRecord());
        blocks.finish();
        // pxlib writes the header of an empty table on closing; the blocks' counts go in after.
        document.reset();
        if (error.empty())
            blocks.countInHeader();
    }
    if (!error.empty())
        throw ExportError("Cannot write the file \"" + target.string() + "\": " + error);
    file.commit();
}

}  // namespace kelvo::exporting
