/*
 * Keeps a read-only rich-text log that only ever grows at the document's end, using the paragraph
 * and character formats stored in two members. ResetLogFormat sets those formats, and the Add
 * routines change them before each insert. AddLogTitle, AddLogLine and AddLine all write through
 * insertText and breakLine, which each reapply the stored paragraph format to the last block
 * first. The File menu actions run save, clear, formula check and help through guardedSlot, and
 * releasing F1 in the window or its editor also opens help. The formula check gets syntax and
 * reference rows from formulaCheckTarget_, logs them, and after two confirmations can delete the
 * faulty formulas through that same target.
 */
#include "ui/log_window.h"

#include "data/database.h"
#include "data/session.h"
#include "model/rtf_writer.h"
#include "ui/application.h"
#include "ui/busy_control.h"
#include "ui/dialog_service.h"
#include "ui/help.h"
#include "ui/wait_window.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kelvo {

// Stays nullptr until the main routine creates the window.
TForm7* Form7 = nullptr;

namespace {

const QString kSaveCaption = QStringLiteral("Save as");
const QString kSaveFilter = QStringLiteral("Rich Text Files (*.rtf)");
// Appended to a chosen file name only when that name has no suffix of its own.
const QString kDefaultSuffix = QStringLiteral("rtf");

// The open test, read and changed on the program's connection.
class OpenTestFormulaCheck final : public FormulaCheckTarget {
public:
    std::vector<FormulaMessageRow> CheckAllFormulasSyntax() override { return kelvo::CheckAllFormulasSyntax(); }
    std::vector<FormulaMessageRow> CheckAllFormulaReferences() override
    {
        return kelvo::CheckAllFormulaReferences();
    }
    // The count comes from whatever execute on the current session's connection returns.
    int ExecSQL(const QString& statement) override { return Session::current().con.execute(statement); }
};

QAction* addEntry(QMenu* menu, const QString& objectName, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(objectName);
    return action;
}

}  // namespace

// Syntax ids go into the list row by row, so duplicates stay. Reference rows are checked only
// against syntax ids. For example, syntax ids 5,5,7 and reference ids 7,9 give the list
// "(5,5,7,9)" and a count of 3. Two empty inputs give "()" and 0.
FormulaDeleteList BuildFormulaDeleteList(const std::vector<FormulaMessageRow>& syntaxRows,
                                         const std::vector<FormulaMessageRow>& referenceRows)
{
    QStringList ids;
    std::set<int> syntaxIds;
    for (const FormulaMessageRow& row : syntaxRows) {
        ids << QString::number(row.autoid);
        syntaxIds.insert(row.autoid);
    }
    // Starting from the syntax ids lets the count include each formula once across both checks,
    // even a reference id that appears twice.
    std::set<int> listed = syntaxIds;
    for (const FormulaMessageRow& row : referenceRows) {
        if (!syntaxIds.contains(row.autoid)) {
            ids << QString::number(row.autoid);
            listed.insert(row.autoid);
        }
    }
    return {u'(' + ids.join(u',') + u')', static_cast<int>(listed.size())};
}

// The init list depends on the header's declaration order. menu is built before OpenFile, OpenFile
// before the actions added to it, and openTest_ before formulaCheckTarget_, which points at it.
TForm7::TForm7(QWidget* parent)
    : QDialog(parent),
      editor(new QTextEdit(this)),
      menu(new QMenuBar(this)),
      OpenFile(menu->addMenu(QStringLiteral("File"))),
      saveFile(addEntry(OpenFile, QStringLiteral("saveFile"), QStringLiteral("Save"))),
      clearLog(addEntry(OpenFile, QStringLiteral("clearLog"), QStringLiteral("Clear Log"))),
      formulaDebug(addEntry(OpenFile, QStringLiteral("formulaDebug"), QStringLiteral("Debug formula"))),
      Help(addEntry(OpenFile, QStringLiteral("Help"), QStringLiteral("Help"))),
      openTest_(std::make_unique<OpenTestFormulaCheck>()),
      formulaCheckTarget_(openTest_.get())
{
    setObjectName(QStringLiteral("TForm7"));
    setWindowTitle(QStringLiteral("Log form"));
    resize(600, 400);
    setMinimumSize(400, 300);

    menu->setObjectName(QStringLiteral("menu"));
    OpenFile->setObjectName(QStringLiteral("OpenFile"));
    editor->setObjectName(QStringLiteral("editor"));
    editor->setAccessibleName(QStringLiteral("Log"));
    editor->setReadOnly(true);
    editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the window see an F1 release while the editor has focus.
    editor->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(menu);
    layout->addWidget(editor);

    connect(saveFile, &QAction::triggered, this, guardedSlot([this] { saveFileClick(); }));
    connect(clearLog, &QAction::triggered, this, guardedSlot([this] { clearLogClick(); }));
    connect(formulaDebug, &QAction::triggered, this, guardedSlot([this] { DebugformulaClick(); }));
    connect(Help, &QAction::triggered, this, guardedSlot([this] { HelpClick(); }));
    // Sets the formats before anything is logged.
    ResetLogFormat();
}

TForm7::~TForm7() = default;

void TForm7::setFormulaCheckTarget(FormulaCheckTarget* target)
{
    // A target set here is not owned by the window, so it must stay alive for as long as Debug
    // formula can run.
    formulaCheckTarget_ = target ? target : openTest_.get();
}

void TForm7::moveCaretToEnd()
{
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
}

// Paragraph attributes belong to the paragraph at the caret, the log's last one.
void TForm7::applyParagraphFormat()
{
    // Works on a document cursor of its own, not on the editor's. Moving to the end puts it in the
    // last block, and taking that block out of any list removes its numbering before the stored
    // format replaces the block's own.
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    if (QTextList* list = cursor.currentList())
        list->remove(cursor.block());
    cursor.setBlockFormat(paragraphFormat_);
}

void TForm7::insertText(const QString& text)
{
    applyParagraphFormat();
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    QString lines = text;
    // insertText starts a new paragraph at each "\n", so turning "\r\n" into "\n" gives one
    // paragraph per line and leaves no carriage return behind.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cursor.insertText(lines, insertFormat_);
    moveCaretToEnd();
}

void TForm7::breakLine()
{
    applyParagraphFormat();
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    // The new last block takes both stored formats, so text inserted next continues in them.
    cursor.insertBlock(paragraphFormat_, insertFormat_);
    moveCaretToEnd();
}

// A block's length counts its separator, so an empty line has length 1.
bool TForm7::lastLineIsEmpty() const { return editor->document()->lastBlock().length() <= 1; }

void TForm7::ResetLogFormat()
{
    paragraphFormat_ = QTextBlockFormat();
    paragraphFormat_.setAlignment(Qt::AlignLeft);
    paragraphFormat_.setTextIndent(20);
    paragraphFormat_.setTabPositions({QTextOption::Tab(100, QTextOption::LeftTab),
                                      QTextOption::Tab(200, QTextOption::LeftTab)});
    insertFormat_ = QTextCharFormat();
    insertFormat_.setFontPointSize(10);
    insertFormat_.setFontWeight(QFont::Normal);
    insertFormat_.setFontItalic(false);
    insertFormat_.setFontUnderline(false);
    insertFormat_.setFontStrikeOut(false);
    insertFormat_.setForeground(QColor(Qt::black));
    moveCaretToEnd();
    applyParagraphFormat();
}

// Size and colour replace the current ones; bold and italic are added to the style.
void TForm7::setTextStyle(int size, bool bold, bool italic, const QColor& colour)
{
    // Bold and italic are only ever switched on here. After a bold title, an AddLogLine with Bold
    // false is still bold until ResetLogFormat runs.
    insertFormat_.setFontPointSize(size);
    if (bold)
        insertFormat_.setFontWeight(QFont::Bold);
    if (italic)
        insertFormat_.setFontItalic(true);
    insertFormat_.setForeground(colour);
}

void TForm7::AddLogTitle(int BlankLines, const QString& Text, Qt::Alignment Alignment, int Size, bool Bold,
                         bool Italic, const QColor& Color)
{
    // A negative count is treated as zero.
    const int blankLines = std::max(0, BlankLines);
    moveCaretToEnd();
    // Example: BlankLines 2 on a log whose last line has text. One break ends that line, two more
    // leave blank lines, then the title, then three breaks: one ends the title's line and two
    // leave blank lines after it.
    if (!editor->document()->isEmpty()) {
        if (!lastLineIsEmpty())
            breakLine();  // the title starts a line of its own
        for (int i = 0; i < blankLines; ++i)
            breakLine();
    }
    // The alignment stays in paragraphFormat_ for later AddLine calls until AddLogLine or
    // ResetLogFormat sets left alignment again.
    paragraphFormat_.setAlignment(Alignment);
    setTextStyle(Size, Bold, Italic, Color);
    insertText(Text);
    // One break ends the title's line, the others leave blank lines after it.
    for (int i = 0; i <= blankLines; ++i)
        breakLine();
}

void TForm7::AddLogLine(const QString& Text, int Size, bool Bold, bool Italic, const QColor& Color)
{
    moveCaretToEnd();
    // Undoes any alignment a title left behind.
    paragraphFormat_.setTextIndent(20);
    paragraphFormat_.setAlignment(Qt::AlignLeft);
    setTextStyle(Size, Bold, Italic, Color);
    insertText(Text);
    breakLine();
}

void TForm7::AddLine(const QString& line)
{
    moveCaretToEnd();
    // Starts on a fresh line, so the new text never joins text already on the last line.
    if (!lastLineIsEmpty())
        breakLine();
    insertText(line);
    breakLine();
}

void TForm7::saveFileClick()
{
    const QString chosen = dialogs::saveFileName(this, kSaveCaption, kSaveFilter);
    // The dialog gives a path: the name is trimmed, the folder keeps its own blanks.
    const QFileInfo typed(chosen);
    const QString name = typed.fileName().trimmed();
    // A cancelled dialog, or a path with a blank name, saves nothing.
    if (chosen.trimmed().isEmpty() || name.isEmpty())
        return;
    // Example: choosing "C:/logs/ report " keeps "C:/logs/" and trims the name to "report". The
    // path has no suffix, so it becomes "C:/logs/report.rtf".
    QString path = chosen.left(chosen.size() - typed.fileName().size()) + name;
    if (QFileInfo(path).suffix().isEmpty()) {
        path += u'.' + kDefaultSuffix;
        // The dialog asked about the name as typed, not about the one with the suffix.
        if (QFileInfo::exists(path)
            && !dialogs::question(QStringLiteral("%1 already exists.\r\nDo you want to replace it?")
                                      .arg(QFileInfo(path).fileName()),
                                  MessageKind::Warning))
            return;
    }
    saveDocumentAsRtf(*editor->document(), path);
}

void TForm7::clearLogClick()
{
    if (dialogs::question(QStringLiteral("Clear Log?"), MessageKind::Information))
        editor->clear();
}

void TForm7::DebugformulaClick()
{
    if (!dialogs::question(
            QStringLiteral("You have started a process that will thoroughly check all the formulas in the test!"
                           "\r\n\r\n"
                           "Warning: this proccess can be very long in case of a large number of formulas in "
                           "the test!"
                           "\r\n\r\nContinue?"),
            MessageKind::Information))
        return;
    std::vector<FormulaMessageRow> syntaxRows;
    std::vector<FormulaMessageRow> referenceRows;
    {
        // Both scope objects end at the closing brace, so they are released before the report is
        // written and before any question is asked.
        const BusyControl<QAction> busy(formulaDebug);
        const WaitWindowScope wait(QStringLiteral("Debugging Kelvo formula.."));
        syntaxRows = formulaCheckTarget_->CheckAllFormulasSyntax();
        referenceRows = formulaCheckTarget_->CheckAllFormulaReferences();
    }
    reportFormulaCheck(syntaxRows, referenceRows);
    // Deletion is offered only when at least one check found something.
    if (!syntaxRows.empty() || !referenceRows.empty())
        offerFormulaDeletion(syntaxRows, referenceRows);
}

void TForm7::reportFormulaCheck(const std::vector<FormulaMessageRow>& syntaxRows,
                                const std::vector<FormulaMessageRow>& referenceRows)
{
    const QString someFaulty = QStringLiteral("Some of the formulas contain errors!");
    // A blank line separates the report from earlier log text.
    AddLine(QString());
    if (!syntaxRows.empty()) {
        AddLine(someFaulty);
        for (const FormulaMessageRow& row : syntaxRows)
            AddLine(row.line);
    }
    if (!referenceRows.empty()) {
        // The heading is written once. Reference rows get it only when there were no syntax rows;
        // otherwise a blank line sets them apart.
        AddLine(syntaxRows.empty() ? someFaulty : QString());
        for (const FormulaMessageRow& row : referenceRows)
            AddLine(row.line);
    }
    if (syntaxRows.empty() && referenceRows.empty())
        AddLine(QStringLiteral("All formulas in the test are correct!"));
}

void TForm7::offerFormulaDeletion(const std::vector<FormulaMessageRow>& syntaxRows,
                                  const std::vector<FormulaMessageRow>& referenceRows)
{
    if (!dialogs::question(QStringLiteral("If you want to delete all of the formulas selected from the debug process?"),
                           MessageKind::Information))
        return;
    // The count in the question is the number of distinct formulas, even though the list may
    // repeat an id.
    const FormulaDeleteList selected = BuildFormulaDeleteList(syntaxRows, referenceRows);
    if (!dialogs::question(QStringLiteral("Number of formulas to delete: %1\r\n\r\nDelete selected records?")
                               .arg(selected.count),
                           MessageKind::Warning))
        return;
    // A formula listed twice is still one row: the box says what the database deleted.
    const int deleted =
        formulaCheckTarget_->ExecSQL(QStringLiteral("delete from formula where autoid in ") + selected.list + u';');
    dialogs::information(QStringLiteral("Records deleted: %1").arg(deleted));
}

// ShowHelpTopic opens the page 30.htm in the help folder, or warns when the page is missing.
void TForm7::HelpClick() { ShowHelpTopic(QStringLiteral("30")); }

bool TForm7::eventFilter(QObject* watched, QEvent* event)
{
    // The window sees the keys of its editor first.
    if (watched == editor && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        guarded([this] { HelpClick(); });
        // Returning true keeps the editor from receiving this release.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm7::keyReleaseEvent(QKeyEvent* event)
{
    // Handles an F1 released anywhere in the window that is not filtered through the editor.
    if (event->key() == Qt::Key_F1) {
        guarded([this] { HelpClick(); });
        return;
    }
    QDialog::keyReleaseEvent(event);
}

}  // namespace kelvo
