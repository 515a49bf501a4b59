// The Questions page of the test editor: the questions in a grid or in a view of three
// rows, the rules a question is stored and deleted by, and the tools that open from it.
#include "editor/editor_window.h"

#include "data/database.h"
#include "dataaware/data_grid.h"
#include "dataaware/data_memo.h"
#include "dataaware/dataset.h"
#include "dataaware/dataset_model.h"
#include "dataaware/navigator.h"
#include "dataaware/navigator_shortcuts.h"
#include "editor/clone_window.h"
#include "editor/editor_controls.h"
#include "editor/page_controls.h"
#include "editor/questions_editor_window.h"
#include "model/messages.h"
#include "ui/application.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <limits>

namespace kelvo {

namespace {

using dataaware::Dataset;
using dataaware::GridColumn;
using dataaware::NavigatorButton;
using dataaware::Verdict;

// Three questions at a time, each in a panel with its name and caption. The current
// question's caption is the data-aware memo; the panels around it show their questions
// and make theirs current when clicked.
class QuestionPanels : public QWidget {
public:
    // Builds three framed panels, each with a name row and a read-only caption preview, stacked
    // with equal stretch. The memo is not placed here: follow() moves it into whichever panel
    // holds the current row.
    QuestionPanels(Dataset& questions, dataaware::DataMemo& memo, QWidget* parent)
        : QWidget(parent), questions_(questions), memo_(memo)
    {
        auto* layout = new QVBoxLayout(this);
        for (size_t i = 0; i < panels_.size(); ++i) {
            Panel& panel = panels_[i];
            panel.frame = new QFrame(this);
            panel.frame->setFrameShape(QFrame::StyledPanel);
            auto* panelLayout = new QVBoxLayout(panel.frame);
            auto* nameRow = new QHBoxLayout;
            auto* nameLabel = new QLabel(QStringLiteral("Name:"), panel.frame);
            panel.name = new QLabel(panel.frame);
            panel.name->setAccessibleName(QStringLiteral("Name"));
            nameLabel->setBuddy(panel.name);
            nameRow->addWidget(nameLabel);
            nameRow->addWidget(panel.name, 1);
            panelLayout->addLayout(nameRow);
            panel.preview = new QPlainTextEdit(panel.frame);
            panel.preview->setReadOnly(true);
            panel.preview->setAccessibleName(QStringLiteral("Caption"));
            // Clicks and focus on a preview reach eventFilter, which makes that panel's row
            // current.
            panel.preview->installEventFilter(this);
            panelLayout->addWidget(panel.preview, 1);
            layout->addWidget(panel.frame, 1);
        }
        // Both signals are needed. A row change moves the memo to another panel, and posts,
        // inserts and deletes change which rows exist and what their captions say.
        connect(&questions_, &Dataset::currentChanged, this, [this] { follow(); });
        connect(&questions_, &Dataset::rowsChanged, this, [this] { follow(); });
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only previews of panels that show a row react. Panels hidden with row -1 are skipped.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)
            for (size_t i = 0; i < panels_.size(); ++i)
                if (watched == panels_[i].preview && panels_[i].row >= 0) {
                    const int row = panels_[i].row;
                    questions_.guard([&] { questions_.moveTo(row); });
                    memo_.setFocus();
                    // A press is consumed, so the preview never takes the click. A FocusIn is
                    // passed on, and the memo has already taken focus.
                    return event->type() == QEvent::MouseButtonPress;
                }
        return QWidget::eventFilter(watched, event);
    }

private:
    // row is the dataset row the panel shows. -1 means the panel has no row and its frame is
    // hidden.
    struct Panel {
        QFrame* frame = nullptr;
        QLabel* name = nullptr;
        QPlainTextEdit* preview = nullptr;
        int row = -1;
    };

    // Keeps the current row in the middle panel where it can. With 10 rows and current 5, top =
    // clamp(4, 0, 7) = 4, so the panels show rows 4, 5 and 6. With current 9, top = clamp(8, 0, 7)
    // = 7, showing rows 7 to 9. With 2 rows, the upper bound is max(0, -1) = 0, so the third panel
    // gets row 2 >= rows and is hidden.
    void follow()
    {
        const int rows = questions_.rowCount();
        const int current = questions_.currentIndex();
        const int top = std::clamp(current - 1, 0, std::max(0, rows - static_cast<int>(panels_.size())));
        // Focus is remembered before the memo may move to another frame and is given back at the
        // end.
        const bool hadFocus = memo_.hasFocus();
        for (size_t i = 0; i < panels_.size(); ++i) {
            Panel& panel = panels_[i];
            const int row = top + static_cast<int>(i);
            panel.row = row < rows ? row : -1;
            panel.frame->setVisible(panel.row >= 0);
            if (panel.row < 0)
                continue;
            const QVariant id = questions_.cell(row, questions_.fieldIndex(QStringLiteral("id")));
            // The name is "item" followed by the id. A row whose id is still null, such as an
            // unposted new row, shows no name.
            panel.name->setText(id.isNull() ? QString() : QStringLiteral("item") + id.toString());
            const bool isCurrent = row == current;
            // The current panel hides its preview and hosts the memo instead. The memo is added
            // only when it is not already in this frame, which avoids adding it twice.
            panel.preview->setVisible(!isCurrent);
            if (isCurrent && memo_.parentWidget() != panel.frame)
                panel.frame->layout()->addWidget(&memo_);
            if (!isCurrent)
                panel.preview->setPlainText(
                    questions_.cell(row, questions_.fieldIndex(QStringLiteral("caption"))).toString());
        }
        // With no current row (index -1) the memo is hidden. The window still starts at top 0.
        memo_.setVisible(current >= 0);
        if (hadFocus)
            memo_.setFocus();
    }

    Dataset& questions_;
    dataaware::DataMemo& memo_;
    std::array<Panel, 3> panels_;
};

// Enter released on the caption column of the questions grid opens the questions
// editor; an Enter that posted an edit is not counted.
class CaptionEnterFilter : public QObject {
public:
    // Parented to the grid, so the filter lives exactly as long as the grid it watches.
    CaptionEnterFilter(dataaware::DataGrid& grid, std::function<void()> open)
        : QObject(&grid), grid_(grid), open_(std::move(open))
    {
        grid.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return QObject::eventFilter(watched, event);
        // The press records whether the dataset was browsing. Only a release after such a press
        // counts, so an Enter whose press ended an edit opens nothing. Auto-repeated releases are
        // ignored, and events always pass on unconsumed.
        if (event->type() == QEvent::KeyPress) {
            pressedWhileBrowsing_ = !grid_.dataset().isEditing();
        } else if (pressedWhileBrowsing_ && !key->isAutoRepeat()) {
            pressedWhileBrowsing_ = false;
            if (onCaption())
                guarded(open_);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool onCaption() const
    {
        // column() can give null, for example for an invalid current index, so the field check
        // guards it.
        const GridColumn* column = grid_.datasetModel().column(grid_.currentIndex().column());
        return column && column->field == QLatin1String("caption");
    }

    dataaware::DataGrid& grid_;
    std::function<void()> open_;
    bool pressedWhileBrowsing_ = false;
};

}  // namespace

// Builds the Questions page: the items dataset, the navigator and tool rows, the grid and the
// hidden three-row view that share the dataset, the keys, and the dataset hooks that number, check
// and delete a question.
void TForm3::buildQuestionsPage()
{
    // The dataset lists the items table ordered by id, so grid rows and panel rows follow the id
    // order.
    qitems = MakePageDataset(this, "qitems", QStringLiteral("select * from items order by id;"), QStringLiteral("items"));

    auto* layout = new QVBoxLayout(Sheet1);
    nav = MakeNavigator(*qitems, Sheet1, "nav", QStringLiteral("Questions navigator"));
    btn5 = MakeButton(Sheet1, "btn5", QStringLiteral("CtrlGrid"), QStringLiteral("View 3 questions"));
    btn4 = MakeButton(Sheet1, "btn4", QStringLiteral("Grid"), QStringLiteral("View all questions"));
    cloneItems = MakeButton(Sheet1, "cloneItems", QStringLiteral("&Clone"));
    btnHelp2 = MakeHelpButton(Sheet1, "btnHelp2", QStringLiteral("3"));
    // The navigator and the page's buttons do not fit one row at the window's opening width.
    AddToolRow(*layout, {nav});
    AddToolRow(*layout, {btn5, btn4, cloneItems, btnHelp2});

    dbg = MakeDataGrid(*qitems, Sheet1, "dbg", QStringLiteral("Questions"),
                       {GridColumn::numberedName(QStringLiteral("id"), QStringLiteral("Name"), QStringLiteral("item")),
                        GridColumn::editable(QStringLiteral("caption"), QStringLiteral("Caption"))});
    // A double click opens the questions editor; typing starts an edit in the cell.
    dbg->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    layout->addWidget(dbg, 1);

    DBMemo1 = new dataaware::DataMemo(*qitems, QStringLiteral("caption"), Sheet1);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setAccessibleName(QStringLiteral("Caption"));
    // The question panels share qitems and DBMemo1. The grid is the view shown first, and btn5 and
    // btn4 swap the two views.
    ctrlgrid = new QuestionPanels(*qitems, *DBMemo1, Sheet1);
    ctrlgrid->setObjectName(QStringLiteral("ctrlgrid"));
    ctrlgrid->setAccessibleName(QStringLiteral("Three questions"));
    ctrlgrid->hide();
    layout->addWidget(ctrlgrid, 1);

    AppendBelowLastRow(*dbg);
    // In the grid, E opens the questions editor and S only beeps.
    auto* gridKeys = new dataaware::NavigatorShortcuts(*dbg, *nav);
    gridKeys->setKeyAction(Qt::Key_E, [this] { ShowQuestionsEditor(*qitems); });
    gridKeys->setKeyAction(Qt::Key_S, [] { QApplication::beep(); });
    new dataaware::NavigatorShortcuts(*DBMemo1, *nav);
    InsertKeysStartRows(*Sheet1, *nav);
    // In the three-row view a new question is typed into its memo.
    connect(qitems, &dataaware::Dataset::stateChanged, this, [this](dataaware::DatasetState state) {
        if (state == dataaware::DatasetState::Insert && DBMemo1->isVisible())
            DBMemo1->setFocus(Qt::OtherFocusReason);
    });
    new CaptionEnterFilter(*dbg, [this] { ShowQuestionsEditor(*qitems); });

    connect(dbg, &QAbstractItemView::doubleClicked, this, guardedSlot([this] { dbgDblClick(); }));
    connect(btn5, &QPushButton::clicked, this, guardedSlot([this] {
                dbg->hide();
                ctrlgrid->show();
            }));
    connect(btn4, &QPushButton::clicked, this, guardedSlot([this] {
                ctrlgrid->hide();
                dbg->show();
            }));
    connect(cloneItems, &QPushButton::clicked, this, guardedSlot([this] { cloneItemsClick(); }));
    // Any stored or deleted question raises questionsChanged_.
    for (auto signal : {&Dataset::posted, &Dataset::removed})
        connect(qitems, signal, this, [this] { questionsChanged_ = true; });

    // Gives a new question an id unless it already has one. An empty table starts at 1.
    qitems->setNewRecord([this] {
        if (!qitems->value(QStringLiteral("id")).isNull())
            return Verdict::proceed();
        int id = 1;
        if (qitems->recordCount() == 0)
            id = 1;
        else if (qitems->isAppending()) {
            // When appending, the id is one past the largest stored one. For ids 1, 2 and 7 the
            // new id is 8. A null result or a null max gives 1 + 1 = 2.
            const RowSet rows = SelectToVariant(QStringLiteral("select max(id) from items;"));
            id = rows.isNull() || rows.at(0, 0).isNull() ? 1 : rows.integer(0, 0);
            // After the largest id there is no next one: the question takes a free id.
            id = id < std::numeric_limits<int>::max()
                     ? id + 1
                     : FirstFreeNumber(QStringLiteral("select id from items order by id;"), 0);
        } else
            id = FirstFreeNumber(QStringLiteral("select id from items order by id;"), 0);
        qitems->setValue(QStringLiteral("id"), id);
        return Verdict::proceed();
    });

    qitems->setBeforePost([this] {
        // Only whitespace counts as blank. "  " is refused just like an empty caption.
        if (FieldText(*qitems, QStringLiteral("caption")).trimmed().isEmpty())
            return Verdict::refuse(QStringLiteral("You can not have empty (blank) question!\r\n\r\nThe entry is canceled"));
        return Verdict::proceed();
    });

    // Both confirmations come before any SQL runs. Declining either one aborts with nothing
    // deleted. After that, the referencing formulas are deleted, then every answer of the
    // question, and only then the row.
    qitems->setBeforeDelete([this] {
        const int id = qitems->value(QStringLiteral("id")).toInt();
        const RowSet answers = SelectToVariant(QStringLiteral("select id, caption from answers where itemID=%1;").arg(id));
        if (!answers.isNull()) {
            QString list;
            for (int r = 0; r < answers.rows(); ++r)
                list += QStringLiteral("\r\n\r\n") + answers.text(r, 1);
            if (!dialogs::question(QStringLiteral("If you delete this question you will delete this answers: ") + list
                                   + QStringLiteral("\r\n\r\nDelete record?")))
                return Verdict::abort();
        }
        const std::vector<StoredFormula> formulas = FindFormulasReferencing(id, QStringLiteral("item"));
        if (!formulas.empty()) {
            if (!dialogs::question(QStringLiteral("If you delete this question you will delete some related formula "
                                                  "definition!\r\n\r\nRecord count: ")
                                   + QString::number(formulas.size()) + QStringLiteral("\r\n\r\nDelete record?")))
                return Verdict::abort();
            ExecSQL(DeleteFormulasStatement(formulas));
        }
        // This runs even when the question had no answers, where it deletes nothing.
        ExecSQL(QStringLiteral("delete from answers where itemid = %1;").arg(id));
        return Verdict::proceed();
    });
}

// A double click opens the questions editor only on the caption column. Other columns do nothing.
void TForm3::dbgDblClick()
{
    const GridColumn* column = dbg->datasetModel().column(dbg->currentIndex().column());
    if (column && column->field == QLatin1String("caption"))
        ShowQuestionsEditor(*qitems);
}

void TForm3::cloneItemsClick()
{
    // Cloning needs at least one question, otherwise the shared notice is shown.
    if (!ItemsExist()) {
        dialogs::information(kNoQuestionsMessage);
        return;
    }
    ShowCloneWindow(CloneMode::Questions, qanswers, qvariables);
}

}  // namespace kelvo
