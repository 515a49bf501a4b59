// Captions read whole at the editor's opening size: every button of the pages' tool rows
// (the navigators' among them) is as wide as its caption and the style's margins and
// lies within its page, and the Language page's descriptions are not cut.
#include "tests/editor/editor_fixture.h"

#include "dataaware/data_grid.h"

#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

namespace kelvo::testing {
namespace {

// The width a button's style leaves its caption.
int CaptionRoom(const QAbstractButton& button)
{
    QSize margins;
    if (const auto* tool = qobject_cast<const QToolButton*>(&button)) {
        QStyleOptionToolButton option;
        option.initFrom(tool);
        option.toolButtonStyle = tool->toolButtonStyle();
        option.subControls = QStyle::SC_ToolButton;
        margins = tool->style()->sizeFromContents(QStyle::CT_ToolButton, &option, QSize(), tool);
    } else {
        QStyleOptionButton option;
        option.initFrom(&button);
        margins = button.style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(), &button);
    }
    return button.width() - margins.width();
}

class CaptionsFit : public EditorFixture {
protected:
    void SetUp() override
    {
        NewTest();
        // The window as it opens: at its least size.
        Form3->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form3));
        ASSERT_EQ(Form3->size(), QSize(800, 600));
    }

    static void ShowPage(QWidget* sheet)
    {
        Form3->PageControl->setCurrentWidget(sheet);
        QCoreApplication::processEvents();
    }
};

TEST_F(CaptionsFit, EveryToolButtonOfThePagesShowsItsWholeCaption)
{
    for (QWidget* sheet : {Form3->Sheet1, Form3->Sheet2, Form3->Sheet5, Form3->Sheet3, Form3->Sheet9}) {
        SCOPED_TRACE(sheet->objectName().toStdString());
        ShowPage(sheet);
        int buttons = 0;
        for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>()) {
            if (!button->isVisible() || button->text().isEmpty()
                || !(qobject_cast<QToolButton*>(button) || qobject_cast<QPushButton*>(button)))
                continue;
            SCOPED_TRACE(button->text().toStdString());
            ++buttons;
            const int caption = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
            EXPECT_LE(caption, CaptionRoom(*button)) << "button " << button->width() << " px";
            const QRect placed(button->mapTo(sheet, QPoint(0, 0)), button->size());
            EXPECT_TRUE(sheet->rect().contains(placed)) << "the button lies within its page";
        }
        EXPECT_GE(buttons, 11) << "the navigator's ten buttons and the page's own";
    }
}

TEST_F(CaptionsFit, TheLanguagePageShowsEveryDescriptionWhole)
{
    ShowPage(Form3->Sheet7);
    const dataaware::DataGrid& grid = *Form3->dbg5;
    ASSERT_EQ(grid.model()->rowCount(), 13);
    // The cell's text keeps a focus frame's margin and a pixel on each side.
    const int margins = 2 * (grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1);
    for (int row = 0; row < grid.model()->rowCount(); ++row) {
        const QString description = grid.model()->index(row, 0).data().toString();
        SCOPED_TRACE(description.toStdString());
        EXPECT_LE(grid.fontMetrics().horizontalAdvance(description) + margins, grid.columnWidth(0));
    }
    EXPECT_GE(grid.columnWidth(1), grid.viewport()->width() / 3) << "the values keep room too";
}

}  // namespace
}  // namespace kelvo::testing
