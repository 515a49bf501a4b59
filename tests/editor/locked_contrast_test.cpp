// A locked test shows its pages disabled, and every cell of their grids stays as
// readable as on the unlocked page: the grey name columns and the typed columns alike.
// Read off the grabbed pixels: in each cell, the background is its commonest colour and
// the text the colour farthest from it in luminance; their contrast ratio is compared.
#include "tests/editor/pages_fixture.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvo::testing {
namespace {

double Luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

// The contrast ratio of the text of `cell` in `image` against its background (1 when the
// cell holds one colour only).
double TextContrast(const QImage& image, const QRect& cell)
{
    std::map<QRgb, int> counts;
    // The grid lines at the cell's edges are left out.
    for (int y = cell.top() + 2; y < cell.bottom() - 1; ++y)
        for (int x = cell.left() + 2; x < cell.right() - 1; ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    if (counts.empty())
        return 1;
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    const double back = Luminance(background);
    double best = 1;
    for (const auto& [pixel, count] : counts) {
        const double text = Luminance(pixel);
        best = std::max(best, (std::max(text, back) + 0.05) / (std::min(text, back) + 0.05));
    }
    return best;
}

struct CellCase {
    const char* name;
    QWidget* TForm3::*sheet;
    DataGrid* TForm3::*grid;
    int column;
};

// The grey name column and a typed column of each grid that has a grey column.
const CellCase kCells[] = {
    {"question name", &TForm3::Sheet1, &TForm3::dbg, 0},
    {"question caption", &TForm3::Sheet1, &TForm3::dbg, 1},
    {"data field name", &TForm3::Sheet5, &TForm3::dbg4, 3},
    {"data field text", &TForm3::Sheet5, &TForm3::dbg4, 0},
    {"variable name", &TForm3::Sheet3, &TForm3::dbg2, 4},
    {"variable text", &TForm3::Sheet3, &TForm3::dbg2, 0},
};

class LockedContrast : public PagesFixture {
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        ExecSQL("insert into userf (id, posit, caption, ftype) values (1, 1, 'Age', 'integer');");
        ExecSQL("insert into variables (id, caption) values (1, 'Score');");
        ExecSQL("insert into formula (varid, formula) values (1, '1+1');");
        Form3->RebindDataSets();
    }

    // The contrast of each case's cell on the first row, its page shown and the cell not
    // the current one (the second row is current, where there is one).
    std::vector<double> Contrasts()
    {
        std::vector<double> ratios;
        for (const CellCase& c : kCells) {
            ShowPage(Form3->*c.sheet);
            DataGrid& grid = *(Form3->*c.grid);
            grid.clearSelection();
            grid.setCurrentIndex({});
            QCoreApplication::processEvents();
            const QImage image = grid.viewport()->grab().toImage();
            ratios.push_back(TextContrast(image, grid.visualRect(grid.model()->index(0, c.column))));
        }
        return ratios;
    }
};

TEST_F(LockedContrast, EveryCellOfALockedTestReadsAsOnTheUnlockedPage)
{
    const std::vector<double> unlocked = Contrasts();
    Form3->trialAnswerSeed = 3;
    Form3->btnLock->click();
    ASSERT_EQ(script.lastText().left(20), QStringLiteral("Kelvo test is valid!"));
    // The locked test as the author finds it when opening it again.
    script.clear();
    ClickOpen(path);
    ASSERT_TRUE(script.texts().isEmpty()) << script.texts().join(" | ").toStdString();
    ASSERT_FALSE(Form3->PageControl->isEnabled());
    ASSERT_EQ(Form3->dbg2->model()->rowCount(), 1);
    const std::vector<double> locked = Contrasts();
    for (size_t i = 0; i < std::size(kCells); ++i) {
        SCOPED_TRACE(kCells[i].name);
        EXPECT_GE(unlocked[i], 4.5) << "the unlocked page reads";
        EXPECT_GE(locked[i], unlocked[i] * 0.95) << "locked " << locked[i] << ", unlocked " << unlocked[i];
    }
}

}  // namespace
}  // namespace kelvo::testing
