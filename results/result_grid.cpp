/*
 * Turns database values into the grid's display text, serves a merged grid through a table model
 * whose vertical header shows each row's column-0 text, and draws its cells with a delegate. A
 * CellLook holds the alignment, wrapping and font style; the delegate reads it both to paint a
 * cell and to report the size that cell needs. setGrid swaps the whole grid inside a model reset,
 * so views drop every index they held and read the grid again.
 */
#include "results/result_grid.h"

#include "model/values.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

namespace kelvo::results {

namespace {

// Times are shown to the second, as the runs record them.
QString localeTimeFormat()
{
    // Adds seconds after the first "mm" when the locale's short format has none: "h:mm AP" becomes
    // "h:mm:ss AP". A format with no "mm" is returned unchanged.
    QString format = QLocale::system().timeFormat(QLocale::ShortFormat);
    if (!format.contains(u's')) {
        const qsizetype minutes = format.indexOf(u"mm");
        if (minutes >= 0)
            format.insert(minutes + 2, u":ss");
    }
    return format;
}

QString dateTimeText(const QDateTime& moment)
{
    const QLocale locale = QLocale::system();
    // A time of day stored without its day, such as a run's duration, which a clock
    // format (12:00:21 AM) would misread.
    static const QDate kNoDate(1899, 12, 30);
    if (moment.date() == kNoDate)
        return moment.time().toString(QStringLiteral("HH:mm:ss"));
    // A stored midnight means no time of day was kept, so only the date is shown.
    if (moment.time() == QTime(0, 0))
        return locale.toString(moment.date(), QLocale::ShortFormat);
    return locale.toString(moment.date(), QLocale::ShortFormat) + u' '
           + locale.toString(moment.time(), localeTimeFormat());
}

}  // namespace

QString CellDisplayText(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    // Types not listed here, such as 64-bit integers, fall to QVariant::toString.
    case QMetaType::QString: return value.toString();
    case QMetaType::Int: return QString::number(value.toInt());
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    // Both float widths go through NumberToText, so every number is written with "." as the header
    // states.
    case QMetaType::Float: return NumberToText(value.toDouble());
    case QMetaType::QDateTime: return dateTimeText(value.toDateTime());
    case QMetaType::QDate: return QLocale::system().toString(value.toDate(), QLocale::ShortFormat);
    default: return value.toString();
    }
}

void ResultGridModel::setGrid(MergedGrid grid)
{
    beginResetModel();
    grid_ = std::move(grid);
    endResetModel();
}

int ResultGridModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children, so the view asks for rows and columns only
    // at the root.
    return parent.isValid() ? 0 : grid_.rowCount();
}

int ResultGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : grid_.columnCount();
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return grid_.text(index.row(), index.column());
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < grid_.columnCount() ? grid_.header(section) : QVariant();
    // The vertical header shows the row's column-0 text, the run id, and is empty when the grid
    // has no columns.
    return section < grid_.rowCount() && grid_.columnCount() > 0 ? grid_.text(section, 0) : QVariant();
}

QFont CellLook::applyTo(QFont font) const
{
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

QString CellLook::padded(const QString& text) const
{
    switch (alignment) {
    // One blank goes on the aligned side only; centred text gets none.
    case Alignment::Left: return u' ' + text;
    case Alignment::Right: return text + u' ';
    case Alignment::Center: break;
    }
    return text;
}

int CellLook::textFlags() const
{
    int flags = alignment == Alignment::Left ? Qt::AlignLeft : alignment == Alignment::Right ? Qt::AlignRight : Qt::AlignHCenter;
    // Wrapped text starts at the top so that extra lines run downward; one-line text is centred
    // vertically.
    flags |= wrap ? (Qt::AlignTop | Qt::TextWordWrap) : (Qt::AlignVCenter | Qt::TextSingleLine);
    return flags;
}

void ResultCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // The background is filled before the empty-text return, so empty cells still show as
    // selected.
    painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    const QString text = index.data().toString();
    if (text.isEmpty())
        return;
    // save and restore keep the clip, font and pen set here from reaching the next cell drawn with
    // this painter.
    painter->save();
    painter->setClipRect(option.rect);
    painter->setFont(look_.applyTo(option.font));
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(option.rect, look_.textFlags(), look_.padded(text));
    painter->restore();
}

QSize ResultCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics metrics(look_.applyTo(option.font));
    const QString text = look_.padded(index.data().toString());
    if (!look_.wrap)
        return {metrics.horizontalAdvance(text), metrics.height()};
    const int width = std::max(1, option.rect.width());
    // A width of at least 1 and a height of 1 << 20 (1048576) let the text break only at the
    // width, so the rectangle's height is the height the wrapped lines need.
    const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), look_.textFlags(), text);
    return {width, needed.height()};
}

}  // namespace kelvo::results
