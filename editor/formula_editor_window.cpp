/*
 * Edits the formulas of one variable, in a dialog with a dataset over the formula table filtered
 * by that variable's id, a memo bound to its Formula field, a navigator, a status bar and a
 * floating function-help panel. Callers set gFormulaVariableId and gFormulaEditorMode before exec.
 * FormShow prefers the Variables page's current variable, reopens the query and applies the mode
 * for that one showing. Before each post the memo text is joined, normalized, validated,
 * translated and trial-run through a TExco the dialog creates and registers as the shared formula
 * compiler. Key releases in the memo drive F1 help and the help popup.
 */
#include "editor/formula_editor_window.h"

#include "compiler/exco.h"
#include "compiler/exco_codes.h"
#include "data/formula_compiler.h"
#include "data/formula_language.h"
#include "data/session.h"
#include "data/variable_computation.h"
#include "dataaware/data_memo.h"
#include "dataaware/dataset.h"
#include "dataaware/navigator_shortcuts.h"
#include "editor/editor_window.h"
#include "editor/formula_builder_window.h"
#include "editor/function_help.h"
#include "ui/application.h"
#include "ui/dialog_service.h"
#include "ui/help.h"
#include "ui/status_panels.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QTextBlock>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <new>
#include <utility>

namespace kelvo {

using dataaware::Verdict;

TForm6* Form6 = nullptr;
// The variable whose formulas are shown. FormShow binds it to :ScaleID, and every posted row gets
// it as varid.
int gFormulaVariableId = 0;
// Read once by FormShow and then reset to browse.
int gFormulaEditorMode = kFormulaEditorBrowse;
// The height of one memo text line, used to place the help panel just below the caret.
int gMemoLineHeight = 0;

namespace {

// :ScaleID is bound to gFormulaVariableId in FormShow.
const char kFormulaSelect[] = "select * from formula where VarID = :ScaleID;";

// Panel 1 shows the variable name and panel 3 the formula count (see UpdateStatus).
const int kStatusPanels = 4;

// The memo's lines joined without separators.
QString JoinedLines(const QString& text) { return QString(text).remove(u'\n'); }

}  // namespace

// Gives the current row's id on the Variables page. Returns nothing when there is no editor
// window, no open dataset, no current row, or a row whose id is still null because it is unposted.
std::optional<int> VariablesPageVariableId()
{
    const dataaware::Dataset* variables = Form3 ? Form3->qvariables : nullptr;
    if (!variables || !variables->isActive() || variables->currentIndex() < 0)
        return std::nullopt;
    const QVariant id = variables->value(QStringLiteral("id"));
    if (id.isNull())
        return std::nullopt;
    return id.toInt();
}

// --- the help panel's paint box -----------------------------------------------------------

FunctionHelpBox::FunctionHelpBox(QWidget* parent) : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Function Help"));
}

void FunctionHelpBox::setText(const QString& text)
{
    text_ = text;
    update();
}

void FunctionHelpBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The whole text is word-wrapped into the box's rectangle.
    painter.drawText(rect(), Qt::TextWordWrap, text_);
}

// --- the window -------------------------------------------------------------------------------

TForm6::TForm6(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(QStringLiteral("Variables formula editor"));
    resize(760, 320);

    Query = new dataaware::Dataset(this);
    Query->setStatement(QString::fromLatin1(kFormulaSelect));
    Query->setTable(QStringLiteral("formula"), {QStringLiteral("autoid")});
    Query->setMessageHandler(ShowNotice);
    Query->setBeforePost([this] { return QueryBeforePost(); });
    // The status count is refreshed after every stored or deleted formula.
    connect(Query, &dataaware::Dataset::posted, this, guardedSlot([this] { UpdateStatus(); }));
    connect(Query, &dataaware::Dataset::removed, this, guardedSlot([this] { UpdateStatus(); }));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    btnHelp = new QToolButton(ToolBar1);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    btnHelp->setText(QStringLiteral("Help"));
    btnHelp->setToolTip(QStringLiteral("Show Kelvo help file"));
    ToolBar1->addWidget(btnHelp);
    nav = new dataaware::Navigator(*Query, ToolBar1);
    nav->setObjectName(QStringLiteral("nav"));
    ToolBar1->addWidget(nav);
    tool1 = new QToolButton(ToolBar1);
    tool1->setObjectName(QStringLiteral("tool1"));
    tool1->setText(QStringLiteral("Function Help"));
    tool1->setToolTip(QStringLiteral("Enable/disable Function Help"));
    tool1->setCheckable(true);
    tool1->setChecked(true);
    ToolBar1->addWidget(tool1);
    layout->addWidget(ToolBar1);

    memo = new dataaware::DataMemo(*Query, QStringLiteral("Formula"), this);
    memo->setObjectName(QStringLiteral("memo"));
    memo->setAccessibleName(QStringLiteral("Formula"));
    auto* memoLabel = new QLabel(QStringLiteral("  &Formula"), ToolBar1);
    memoLabel->setBuddy(memo);
    ToolBar1->addWidget(memoLabel);
    layout->addWidget(memo, 1);
    // The navigator shortcuts must be installed first, as the following comment requires.
    new dataaware::NavigatorShortcuts(*memo, *nav);
    // Installed after the navigator's keys, so that it sees every key release first.
    memo->installEventFilter(this);

    status = MakePanelStatusBar(this, kStatusPanels, statusPanels);
    layout->addWidget(status);

    // The panel is a child of the dialog outside the layout. ShowFunctionHelp positions and sizes
    // it by hand, and it stays hidden until there is help text.
    panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("panel"));
    panel->setFrameShape(QFrame::Box);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Window);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    pb = new FunctionHelpBox(panel);
    pb->setObjectName(QStringLiteral("pb"));
    panelLayout->addWidget(pb);
    panel->hide();

    connect(btnHelp, &QToolButton::clicked, this, guardedSlot([this] { btnHelpClick(); }));
    connect(tool1, &QToolButton::clicked, this, guardedSlot([this] { tool1Click(); }));

    FormCreate();
}

TForm6::~TForm6()
{
    // The key filter and the dataset's connections are removed first, so no callback reaches this
    // dialog while its members are destroyed.
    memo->removeEventFilter(this);
    Query->disconnect(this);
    // The data layer must not reach the component once it is gone.
    if (exco_ && &FormulaCompiler() == exco_.get())
        SetFormulaCompiler(nullptr);
}

// If the allocation fails, only the error is shown. exco_ stays null and no compiler is
// registered. The line height is measured either way.
void TForm6::FormCreate()
{
    try {
        exco_ = std::make_unique<TExco>();
        SetFormulaCompiler(exco_.get());
    } catch (const std::bad_alloc&) {
        dialogs::error(QStringLiteral("Error code: 275.\r\n\r\nCan't create instance of TExco Unit!"));
    }
    MeasureLineHeight();
}

void TForm6::MeasureLineHeight()
{
    const QFontMetrics metrics(memo->font());
    // Measures a sample string in the memo's font.
    gMemoLineHeight = metrics.boundingRect(QStringLiteral("Sometext Bla YMHZTAyW")).height();
}

void TForm6::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // FormShow runs after the base show, inside guarded.
    guarded([this] { FormShow(); });
}

void TForm6::FormShow()
{
    // The mode holds for this showing only: the Variables page opens the window to browse.
    const int mode = std::exchange(gFormulaEditorMode, int(kFormulaEditorBrowse));
    engine::Connection& con = Session::current().con;
    if (!con.isOpen())
        return;
    // The Variables page's current stored variable wins over whatever the caller put in
    // gFormulaVariableId.
    if (const std::optional<int> id = VariablesPageVariableId())
        gFormulaVariableId = *id;
    Query->setConnection(&con);
    // The query is closed before the parameter is set, so open() reads the formulas of the new
    // variable.
    Query->close();
    Query->setParameter(QStringLiteral("ScaleID"), gFormulaVariableId);
    Query->open();
    // The last formula becomes current.
    Query->last();
    honourEditorMode(mode);
    InitFormulaEngine(trialAnswerSeed);
    UpdateStatus();
}

// Does nothing without the builder window. Edit mode presses Edit only if the builder's selected
// autoid is found in this variable's formulas. Insert mode starts a new row. Browse mode does
// nothing.
void TForm6::honourEditorMode(int mode)
{
    if (!Form5)
        return;
    if (mode == kFormulaEditorEditSelected) {
        const std::optional<int> autoid = Form5->selectedFormulaAutoid();
        if (autoid && Query->locate(QStringLiteral("autoid"), *autoid))
            nav->press(dataaware::NavigatorButton::Edit);
    } else if (mode == kFormulaEditorInsert) {
        // A variable without formulas has no node to select, and still needs its first.
        nav->press(dataaware::NavigatorButton::Insert);
    }
}

void TForm6::UpdateStatus()
{
    // For variable 3, panel 1 reads "var3".
    statusPanels[1]->setText(QStringLiteral("var") + QString::number(gFormulaVariableId));
    statusPanels[3]->setText(QString::number(Query->recordCount()));
}

// The steps run in order: set varid, join and normalize the text, store it, then check. Empty text
// aborts with no message. An apostrophe or a failed validation is refused with a message. A failed
// trial run aborts after its own dialog.
Verdict TForm6::QueryBeforePost()
{
    Query->setValue(QStringLiteral("varid"), gFormulaVariableId);
    QString text = JoinedLines(memo->toPlainText());
    NormalizeFormula(text);
    Query->setValue(QStringLiteral("formula"), text);
    if (text.isEmpty())
        return Verdict::abort();
    if (text.contains(u'\''))
        return Verdict::refuse(QStringLiteral("This character is forbidden in formula: '\r\n\r\n"));
    QStringList messages;
    // Every validation message is shown, each followed by a blank line.
    if (!ValidateFormula(text, gFormulaVariableId, messages)) {
        QString shown;
        for (const QString& message : messages)
            shown += message + QStringLiteral("\r\n\r\n");
        return Verdict::refuse(shown, dataaware::NoticeKind::Error);
    }
    // Translation works on a copy, so the stored formula keeps the normalized form the author
    // wrote.
    QString translated = text;
    TranslateFormulaForCompile(translated, gFormulaVariableId);
    if (!TrialRunFormula(translated))
        return Verdict::abort();
    Query->setValue(QStringLiteral("formula"), text);
    return Verdict::proceed();
}

// Prepares the item terms on a copy and trial-runs it. A computed result passes. A fault on the
// trial values passes only if the author chooses to keep the formula. Anything that fails to
// compile or faults otherwise shows the compiler's error and fails.
bool TForm6::TrialRunFormula(const QString& formula)
{
    QString prepared = formula;
    PrepareItemTerms(prepared);
    const FormulaTrial trial = kelvo::TrialRunFormula(prepared);
    switch (trial.outcome) {
    case FormulaTrial::Outcome::Computed:
        return true;
    case FormulaTrial::Outcome::FaultsOnTrialValues:
        // The trial values are zeros; the author knows what the variables will hold.
        return dialogs::question(QStringLiteral("This formula can not be computed with the trial values: ")
                                     + trial.values.join(QStringLiteral(", ")) + QStringLiteral(".\r\n\r\n")
                                     + trial.fault
                                     + QStringLiteral(".\r\n\r\nWith other values it is computed. Locking "
                                                      "computes the variables in order on trial answers and "
                                                      "reports what still faults there.\r\n\r\nKeep this "
                                                      "formula?"),
                                 MessageKind::Warning);
    case FormulaTrial::Outcome::NotCompiled:
    case FormulaTrial::Outcome::Faults:
        break;
    }
    ShowFormulaCompileError();
    return false;
}

// Reads the compiler's error code and offending text, beeps, and shows both with the code's name.
void ShowFormulaCompileError()
{
    TExco& exco = FormulaCompiler();
    int code = 0;
    exco.GetError(code);
    std::string item;
    exco.GetErrorText(item);
    QApplication::beep();
    dialogs::error(QStringLiteral("Exco exception.\r\n\r\nThis is invalid Exco formula.\r\n\r\n") + QString::fromStdString(ExcoErrorName(code))
                   + QStringLiteral("\r\n\r\n\"") + QString::fromStdString(item) + QStringLiteral("\""));
    exco.SetOption(exco_option::Zero, exco_option::Errors);
}

// --- function help ---------------------------------------------------------------------------

void TForm6::ShowFunctionHelp()
{
    // The panel is moved one text line below the caret and hidden first, so it disappears whenever
    // no help text results.
    const QRect caret = memo->cursorRect();
    panel->move(memo->x() + caret.x(), memo->y() + caret.y() + gMemoLineHeight);
    panel->hide();

    const QString all = memo->toPlainText();
    // Only the text before the caret is looked up, with newlines and spaces removed. "sin( x"
    // before the caret becomes "sin(x".
    QString before = JoinedLines(all.left(memo->textCursor().position())).remove(u' ');
    // A memo of nothing but spaces gets no help at all.
    const QString text = QString(all).remove(u' ').isEmpty() ? QString() : FunctionHelpFor(before);
    if (text.isEmpty()) {
        pb->setText({});
        return;
    }
    const QFontMetrics metrics(pb->font());
    // The text is wrapped to the memo's width (at least 1). The panel gets 1.2 times the measured
    // size plus its margins, so a 200 by 40 text gives 240 by 48 plus margins.
    const QRect measured = metrics.boundingRect(QRect(0, 0, std::max(memo->width(), 1), 100000), Qt::TextWordWrap, text);
    const QMargins margins = panel->contentsMargins() + panel->layout()->contentsMargins();
    panel->resize(static_cast<int>(std::lround(measured.width() * 1.2)) + margins.left() + margins.right(),
                  static_cast<int>(std::lround(measured.height() * 1.2)) + margins.top() + margins.bottom());
    pb->setText(text);
    panel->raise();
    panel->show();
}

// Unticking hides the panel at once. Ticking shows nothing until the next key release in the memo.
void TForm6::tool1Click()
{
    if (!tool1->isChecked())
        panel->hide();
}

bool TForm6::eventFilter(QObject* watched, QEvent* event)
{
    // Only key releases in the memo are handled. F1 opens help topic 18 and is consumed. Any other
    // release refreshes the function help when it is enabled, and passes on.
    if (watched == memo && event->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
            guarded([] { ShowHelpTopic(QStringLiteral("18")); });
            return true;
        }
        if (tool1->isChecked())
            guarded([this] { ShowFunctionHelp(); });
    }
    return QDialog::eventFilter(watched, event);
}

// F1 released elsewhere in the dialog opens the same help topic as in the memo.
void TForm6::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        guarded([] { ShowHelpTopic(QStringLiteral("18")); });
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void TForm6::btnHelpClick() { ShowHelpTopic(QStringLiteral("23")); }

// --- closing ----------------------------------------------------------------------------------

void TForm6::done(int result)
{
    // The query is closed and the panel hidden before the dialog ends with any result, so the next
    // FormShow reopens fresh data.
    guarded([this] { FormCloseQuery(); });
    QDialog::done(result);
}

void TForm6::FormCloseQuery()
{
    panel->hide();
    if (Query->isActive())
        Query->close();
}

}  // namespace kelvo
