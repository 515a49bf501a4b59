/*
 * Runs the test window: a dialog holding three scrolling pages (instructions, data fields,
 * questions) above a four-panel status bar that starts hidden. The constructor builds the widgets
 * and calls FormCreate. FormCreate checks the connection, loads rows and settings into globals
 * through LoadTest, then opens the data-field page or the instruction page, or else clicks the
 * start button. On failure it shows an error and sets closeRequested_, so exec and showEvent
 * reject at once. An application-wide event filter takes every key and focus change first and
 * holds back closes while a box of the run is open.
 */
#include "run/run_window.h"

#include "data/database.h"
#include "data/session.h"
#include "model/rtf_reader.h"
#include "model/settings_rows.h"
#include "run/numlock.h"
#include "ui/application.h"
#include "ui/dialog_service.h"
#include "ui/printable_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QLayout>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

#include <cmath>

namespace kelvo {

namespace {

// FormCreate shows the first message when the session connection is closed, and the second when
// LoadTest fails or throws std::invalid_argument. Either one leaves the window marked to close.
const QString kNotConnectedError = QStringLiteral(
    "Error code 22. Main database connection is disabled!\r\n\r\nCurrently can not use *.mdb file "
    "(Test)!\r\n\r\nCheck status of database file!");
const QString kLoadTestError =
    QStringLiteral("Error code 23. Function LoadTest failed!\r\n\r\nCheck status of database file!");

// UserFieldExit and SetRefused restore this colour when a field is not focused; a focused field
// takes the application palette's base colour instead.
const QColor kFieldColor(255, 251, 240);  // the cream of an edit that has no focus

// The comparison ignores case, so "TRUE" and "True" count. An absent value or any other text
// counts as false.
bool IsTrue(const std::optional<QString>& value)
{
    return value && value->toLower() == QLatin1String("true");
}

// Spaces are trimmed before conversion, so " 7 " gives 7, but an absent value or text such as "7a"
// gives fallback.
int IntOr(const std::optional<QString>& value, int fallback)
{
    if (!value)
        return fallback;
    bool ok = false;
    const int number = value->trimmed().toInt(&ok);
    return ok ? number : fallback;
}

// A button at least 100 by 25, larger when its caption needs it.
void SizeButtonForCaption(QPushButton& button, const QString& caption, const QFont& font)
{
    const QFontMetrics metrics(font);
    // Example: a caption 120 pixels wide in a font 14 high gives 136 by 22, which becomes 136 by
    // 25. A 60-pixel caption gives 76, which is raised to 100.
    const int width = metrics.horizontalAdvance(caption) + 16;
    const int height = metrics.height() + 8;
    button.resize(width >= 101 ? width : 100, height >= 26 ? height : 25);
}

// Only the Base role changes, which is the background behind the edit's text; the edit keeps its
// other palette colours.
void SetBaseColor(QLineEdit& edit, const QColor& color)
{
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Base, color);
    edit.setPalette(palette);
}

// A field that validation refused stays red until the respondent types in it again,
// whichever way the focus goes meanwhile (the message box takes it and gives it back).
const char kRefused[] = "refused";

// An edit that was never marked has no such property, and the invalid QVariant converts to false.
bool IsRefused(const QLineEdit& edit) { return edit.property(kRefused).toBool(); }

void SetRefused(QLineEdit& edit, bool refused)
{
    // Unmarking chooses the colour by focus, so a field cleared while focused shows the normal
    // edit background rather than cream.
    edit.setProperty(kRefused, refused);
    if (refused)
        SetBaseColor(edit, Qt::red);
    else
        SetBaseColor(edit, edit.hasFocus() ? QApplication::palette().color(QPalette::Base) : kFieldColor);
}

}  // namespace

// The scroll area takes content_, and setWidgetResizable(false) keeps it at the size this form
// gives it. Content taller than the page therefore scrolls instead of being squeezed. Pages start
// hidden, and ShowPage shows one at a time.
TestPage::TestPage(QWidget* parent) : QScrollArea(parent), content_(new QWidget)
{
    setWidget(content_);
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    content_->setAutoFillBackground(true);
    hide();
}

// Both the content and the viewport are coloured, so any area around content smaller than the page
// matches. Autofill is needed for the Window colour to be painted.
void TestPage::setPageColor(const QColor& color)
{
    for (QWidget* widget : {static_cast<QWidget*>(content_), viewport()}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
    }
}

TForm2::TForm2(QWidget* owner)
    : QDialog(owner),
      panel1(new TestPage(this)),
      panel2(new TestPage(this)),
      panel3(new TestPage(this)),
      re(new QTextEdit(panel1->content())),
      btnStartTest(new QPushButton(QStringLiteral("Start test"), panel1->content())),
      btnInstruction(new QPushButton(QStringLiteral("Next"), panel2->content())),
      dbt(new QLabel(panel3->content())),
      status(new QStatusBar(this)),
      timer(new QTimer(this))
{
    setObjectName(QStringLiteral("TForm2"));
    setWindowTitle(QStringLiteral("Kelvo"));
    panel1->setObjectName(QStringLiteral("panel1"));
    panel2->setObjectName(QStringLiteral("panel2"));
    panel3->setObjectName(QStringLiteral("panel3"));
    panel1->setAccessibleName(QStringLiteral("Instructions"));
    panel2->setAccessibleName(QStringLiteral("Data fields"));
    panel3->setAccessibleName(QStringLiteral("Questions"));
    re->setObjectName(QStringLiteral("re"));
    re->setAccessibleName(QStringLiteral("Instructions"));
    re->setReadOnly(true);
    re->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnStartTest->setObjectName(QStringLiteral("btnStartTest"));
    btnInstruction->setObjectName(QStringLiteral("btnInstruction"));
    dbt->setObjectName(QStringLiteral("dbt"));
    dbt->setAccessibleName(QStringLiteral("Question"));
    dbt->setWordWrap(true);
    dbt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    dbt->setProperty("tag", -3);
    status->setObjectName(QStringLiteral("status"));
    // statusPanels keeps the four labels in order for Panel3Resize; the bar itself stays hidden
    // here.
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(status);
        panel->setObjectName(QStringLiteral("statusPanel%1").arg(i));
        status->addWidget(panel, 1);  // four equal panels
        statusPanels.push_back(panel);
    }
    status->setSizeGripEnabled(false);
    status->hide();
    timer->setObjectName(QStringLiteral("timer"));
    // The timer ticks once a second into timerTimer. It is only configured here, not started.
    timer->setInterval(1000);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each page has stretch 1, but ShowPage lets only one show, so the visible page takes all the
    // height above the status bar.
    for (TestPage* page : {panel1, panel2, panel3})
        layout->addWidget(page, 1);
    layout->addWidget(status);

    connect(btnStartTest, &QPushButton::clicked, this, guardedSlot([this] { btnStartTestClick(); }));
    connect(btnInstruction, &QPushButton::clicked, this, guardedSlot([this] { btnInstructionClick(); }));
    connect(timer, &QTimer::timeout, this, guardedSlot([this] { timerTimer(); }));
    // The window sees every key before its controls do.
    qApp->installEventFilter(this);

    // FormCreate runs inside the constructor, so it can only record a failure in closeRequested_.
    // exec and showEvent act on that flag later.
    FormCreate();
}

TForm2::~TForm2()
{
    qApp->removeEventFilter(this);
    timer->stop();
}

int TForm2::exec()
{
    // A window whose FormCreate failed does not enter the event loop; the caller gets Rejected
    // straight away.
    if (closeRequested_)
        return QDialog::Rejected;
    return QDialog::exec();
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // If such a window is shown anyway, the rejection is queued for the next event-loop pass so
    // the show completes first.
    if (closeRequested_)
        QTimer::singleShot(0, this, [this] { done(QDialog::Rejected); });
}

void TForm2::FormCreate()
{
    if (!AttachQueries()) {
        dialogs::error(kNotConnectedError);
        closeRequested_ = true;
        return;
    }
    // LoadTest returns false for missing rows or required settings, and a std::invalid_argument
    // thrown during loading is treated the same way.
    bool loaded = false;
    try {
        loaded = LoadTest();
    } catch (const std::invalid_argument&) {
        loaded = false;  // a font or number setting that does not convert
    }
    if (!loaded) {
        dialogs::error(kLoadTestError);
        closeRequested_ = true;
        return;
    }
    // The window is sized to the primary screen's available area and then maximised. The field
    // layout that follows reads width() and height(), so this has to come first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);
    for (TestPage* page : {panel1, panel2, panel3}) {
        page->tag = 0;
        page->hide();
    }
    // Pending events are run so the new geometry is in place before pages are laid out from the
    // window size.
    QApplication::processEvents();
    if (gKeyboardOn)
        ForceNumLockOn();
    // Pages are tried in this order: data fields when there are userf rows, else instructions when
    // the file loads, else the start button is clicked directly. HasUserFields also lays the
    // fields out, and tag 1 marks the page that was opened.
    if (HasUserFields()) {
        ShowPage(panel2);
        panel2->tag = 1;
        BuildUserFieldsPage();
    } else if (ShowInstructions()) {
        ShowPage(panel1);
        panel1->tag = 1;
    } else {
        btnStartTest->click();
    }
}

// This only checks that the session's connection is open; nothing is queried.
bool TForm2::AttachQueries() { return Session::current().con.isOpen(); }

// Scans the testd rows in order, and the first row whose non-null id equals the setting's number
// wins. It gives nullopt both when no row matches and when that row's value is null, so callers
// cannot tell the two apart.
std::optional<QString> TForm2::SettingValue(SettingId id) const
{
    for (int r = 0; r < gSettings.rows(); ++r)
        if (!gSettings.at(r, 0).isNull() && gSettings.number(r, 0) == settingNumber(id))
            return gSettings.at(r, 1).isNull() ? std::nullopt : std::optional<QString>(gSettings.text(r, 1));
    return std::nullopt;
}

bool TForm2::LoadTest()
{
    // Items, settings and keys must come back non-null. The other three may be null; HasUserFields
    // checks userf before use.
    gItems = SelectToVariant(QStringLiteral("select id, caption, editcap from items order by id;"));
    if (gItems.isNull())
        return false;
    gSettings = SelectToVariant(QStringLiteral("select id, v, d from testd;"));
    if (gSettings.isNull())
        return false;
    gUserFields = SelectToVariant(QStringLiteral("select id, posit, caption, ftype from userf order by posit;"));
    gVariables = SelectToVariant(QStringLiteral("select id, decnum, start, cumul from variables order by id;"));
    gFormulas = SelectToVariant(QStringLiteral("select autoid, varid, formula from formula order by varid, autoid;"));
    gKeys = SelectToVariant(QStringLiteral("select id, k from keyb order by id;"));
    if (gKeys.isNull())
        return false;

    // On/off settings read as false when absent. Settings fetched with an explicit presence check
    // make the whole load fail when absent.
    gSingleAnswer = !IsTrue(SettingValue(SettingId::AllowMultipleAnswers));
    gAllowNoAnswer = IsTrue(SettingValue(SettingId::AllowNoAnswer));
    const std::optional<QString> controlType = SettingValue(SettingId::AnswerControlType);
    if (!controlType)
        return false;
    // The value is known to be present here, so IntOr falls back to 0 only for text that is not an
    // integer.
    gControlType = IntOr(controlType, 0);
    gKeyboardOn = IsTrue(SettingValue(SettingId::KeyboardEnabled));

    // A test whose questions have no answers at all has no largest answer count.
    gMaxAnswers = FirstInteger(QStringLiteral("select count(id) from answers group by itemid order by 1 desc;"));
    // Sorting the per-question counts in descending order puts the largest first, so counts 3, 5
    // and 4 give 5. Zero or less fails the load.
    if (gMaxAnswers <= 0)
        return false;
    gAnswerCaptions.clear();
    // Captions are grouped per itemid in answer-id order, so each question's list keeps its
    // answers' order. An item with no answers gets no entry.
    const RowSet answers = SelectToVariant(QStringLiteral("select itemid, caption from answers order by itemid, id;"));
    for (int r = 0; r < answers.rows(); ++r)
        gAnswerCaptions[answers.integer(r, 0)] << answers.text(r, 1);

    const std::optional<QString> fieldLayout = SettingValue(SettingId::DataFieldsAlign);
    const std::optional<QString> answerAlign = SettingValue(SettingId::AnswersAlign);
    const std::optional<QString> posteriorOnly = SettingValue(SettingId::Aposterior);
    if (!fieldLayout || !answerAlign || !posteriorOnly)
        return false;
    gFieldLayout = IntOr(fieldLayout, 0);
    gAnswerAlign = IntOr(answerAlign, 0);
    gPosteriorOnly = IsTrue(posteriorOnly);

    // An absent font setting keeps the font already held for that part.
    if (const auto font = SettingValue(SettingId::ItemsFont))
        fontItems = FontFromSettingString(*font);
    if (const auto font = SettingValue(SettingId::AnswersFont))
        fontAnswers = FontFromSettingString(*font);
    if (const auto font = SettingValue(SettingId::DataFieldsFont))
        fontFields = FontFromSettingString(*font);

    gTimerOn = IsTrue(SettingValue(SettingId::TimerEnabled));
    if (gTimerOn) {
        const std::optional<QString> limit = SettingValue(SettingId::TestTime);
        bool ok = false;
        // With the timer on, the limit must be an integer. An absent value leaves ok false and
        // fails the load, while "90" gives 90, which is passed to SecondsToHMS.
        gTimeLimit = limit ? limit->trimmed().toInt(&ok) : 0;
        if (!ok)
            return false;
        gTimeLimitText = SecondsToHMS(gTimeLimit);
    }
    gTypedLastAnswer = IsTrue(SettingValue(SettingId::LastAnswerEditable));
    if (gTypedLastAnswer) {
        const std::optional<QString> parse = SettingValue(SettingId::ParseTypedAnswer);
        if (!parse)
            return false;
        // An absent value fails the load; a value that is present but not an integer becomes -1.
        gTypedParse = IntOr(parse, -1);
    }
    if (const auto caption = SettingValue(SettingId::TestFormCaption))
        setWindowTitle(*caption);
    const std::optional<QString> fieldCase = SettingValue(SettingId::DataFieldsCharCase);
    if (!fieldCase)
        return false;
    gFieldCase = IntOr(fieldCase, 0);
    // Each absent status text becomes an empty string rather than failing the load.
    const SettingId statusTexts[] = {SettingId::QuestionNumberText, SettingId::QuestionsLeftText, SettingId::TimeText,
                                     SettingId::TimeLeftText};
    for (int i = 0; i < 4; ++i)
        gStatusTexts[i] = SettingValue(statusTexts[i]).value_or(QString());
    gBackupFile = IsTrue(SettingValue(SettingId::GenerateTextRecord));
    // 1 centres the question and 2 aligns it right. Any other value, including an absent one,
    // aligns it left, and it sits at the top in every case.
    const int questionAlign = IntOr(SettingValue(SettingId::QuestionsAlign), 0);
    dbt->setAlignment(Qt::AlignTop
                      | (questionAlign == 1 ? Qt::AlignHCenter : questionAlign == 2 ? Qt::AlignRight : Qt::AlignLeft));
    gNullUnchanged = IsTrue(SettingValue(SettingId::ConvertToNull));
    return true;
}

void TForm2::ShowPage(TestPage* page)
{
    // Every other page is hidden first, so at most one of the three pages shows.
    for (TestPage* other : {panel1, panel2, panel3})
        if (other != page)
            other->hide();
    page->show();
}

// --- the data-field page ---------------------------------------------------------------

bool TForm2::HasUserFields()
{
    // Laying out the fields here is a side effect: the column positions exist before
    // BuildUserFieldsPage places the controls.
    if (gUserFields.isNull())
        return false;
    LayoutUserFields();
    return true;
}

void TForm2::LayoutUserFields()
{
    // The longest caption is chosen by character count, not pixel width, and its width sets the
    // label column in the side-by-side layout.
    QString longest;
    for (int r = 0; r < gUserFields.rows(); ++r)
        if (gUserFields.text(r, 2).size() > longest.size())
            longest = gUserFields.text(r, 2);
    const QFontMetrics metrics(fontFields.font);
    const int w = metrics.horizontalAdvance(longest);
    const int h = metrics.height();
    // Layout 1 puts labels beside the edits: a window 1000 wide with a 180-pixel caption gives
    // labels at 100, and edits at 380 that are 500 wide. Any other value stacks each label above
    // an edit at 100 that is 750 wide.
    gLabelLeft = width() / 10;
    if (gFieldLayout != 1) {
        gEditLeft = gLabelLeft;
        gEditWidth = width() * 3 / 4;
    } else {
        gEditLeft = w + 2 * gLabelLeft;
        gEditWidth = width() / 2;
    }
    // Each field row is three text lines high, and the posit value from userf multiplies it.
    gRowHeight = 3 * h;
}

void TForm2::BuildUserFieldsPage()
{
    QWidget* content = panel2->content();
    // The content starts 40 pixels shorter than the window, and GrowPageFor enlarges it as
    // controls are placed.
    content->resize(panel2->width() > 0 ? width() : width(), height() - 40);
    int lastRow = 0;
    for (int r = 0; r < gUserFields.rows(); ++r) {
        const int id = gUserFields.integer(r, 0);
        const int row = gUserFields.integer(r, 1);
        const QString caption = gUserFields.text(r, 2);
        // An ftype of "boolean" in any letter case gives a check box. Every other type, including
        // integer and float, gives a line edit, which ValidateUserFields checks.
        if (gUserFields.text(r, 3).toLower() == QLatin1String("boolean"))
            AddUserFieldCheckBox(id, row, caption);
        else
            AddUserFieldEdit(id, row, caption);
        // Rows arrive sorted by posit, so the last row read is the lowest on the page and the
        // button goes one row below it.
        lastRow = row;
    }
    btnInstruction->setFont(fontFields.font);
    if (const auto caption = SettingValue(SettingId::DataFieldsButton)) {
        btnInstruction->setText(*caption);
        SizeButtonForCaption(*btnInstruction, *caption, fontFields.font);
    } else {
        btnInstruction->resize(100, 25);
    }
    btnInstruction->setAccessibleName(btnInstruction->text());
    btnInstruction->move(content->width() / 2 - btnInstruction->width() / 2, (lastRow + 1) * gRowHeight);
    GrowPageFor(*btnInstruction);
    if (const auto color = SettingValue(SettingId::DataFieldsPanelColor)) {
        try {
            panel2->setPageColor(ColorFromName(*color));
        } catch (const std::invalid_argument&) {
            // a colour that does not convert leaves the page as it is
        }
    }
    // Focus starts on the first control in posit order.
    if (!userFieldControls_.empty())
        userFieldControls_.front()->setFocus();
}

void TForm2::AddUserFieldEdit(int fieldId, int row, const QString& caption)
{
    auto* edit = new QLineEdit(panel2->content());
    // The object name and tag both carry the userf id, and ValidateUserFields reads the tag back
    // to find the field's type.
    edit->setObjectName(QStringLiteral("data") + QString::number(fieldId));
    edit->setProperty("tag", fieldId);
    edit->setFont(fontFields.font);
    ApplyTextColor(*edit, fontFields.color);
    edit->setMaxLength(100);
    KeepPrintable(edit);
    SetBaseColor(*edit, kFieldColor);
    edit->setAccessibleName(caption);
    edit->setGeometry(gEditLeft, row * gRowHeight, gEditWidth, edit->sizeHint().height());
    // Case 1 forces lower case and case 2 upper case as the respondent types; other values leave
    // text alone. The cursor is put back because setText moves it to the end. setText does not
    // emit textEdited, so the handler does not call itself.
    if (gFieldCase == 1 || gFieldCase == 2) {
        const bool lower = gFieldCase == 1;
        connect(edit, &QLineEdit::textEdited, edit, [edit, lower](const QString& text) {
            const QString cased = lower ? text.toLower() : text.toUpper();
            if (cased != text) {
                const int cursor = edit->cursorPosition();
                edit->setText(cased);
                edit->setCursorPosition(cursor);
            }
        });
    }
    connect(edit, &QLineEdit::textEdited, edit, [edit] {
        if (IsRefused(*edit))
            SetRefused(*edit, false);
    });
    edit->installEventFilter(this);
    edit->show();

    auto* label = new QLabel(caption, panel2->content());
    label->setFont(fontFields.font);
    ApplyTextColor(*label, fontFields.color);
    label->setBuddy(edit);
    label->adjustSize();
    // The side-by-side layout centres the label vertically on its edit. The stacked layout puts
    // the label's bottom edge on the edit's top.
    const int top = gFieldLayout == 1 ? edit->y() + edit->height() / 2 - label->height() / 2
                                      : edit->y() - label->height();
    label->move(gLabelLeft, top);
    label->show();
    userFieldControls_.push_back(edit);
    GrowPageFor(*edit);
}

void TForm2::AddUserFieldCheckBox(int fieldId, int row, const QString& caption)
{
    auto* box = new QCheckBox(caption, panel2->content());
    box->setObjectName(QStringLiteral("data") + QString::number(fieldId));
    box->setProperty("tag", fieldId);
    box->setFont(fontFields.font);
    ApplyTextColor(*box, fontFields.color);
    box->setAccessibleName(caption);
    const int left = gEditLeft;
    // The box reaches the window's right edge but is at least 100 wide. Its height is at least one
    // text line and at least its size hint.
    box->setGeometry(left, row * gRowHeight, std::max(width() - left, 100),
                     std::max(QFontMetrics(fontFields.font).height(), box->sizeHint().height()));
    box->installEventFilter(this);
    box->show();
    userFieldControls_.push_back(box);
    GrowPageFor(*box);
}

// A page that its controls outgrow scrolls instead of cutting them off.
void TForm2::GrowPageFor(const QWidget& control)
{
    QWidget* content = control.parentWidget();
    // One extra row of space is left below the control: an edit at 300 that is 24 high, with rows
    // of 60, needs 384. The page only grows here, never shrinks.
    const int needed = control.y() + control.height() + gRowHeight;
    if (needed > content->height())
        content->resize(content->width(), needed);
}

void TForm2::UserFieldEnter(QLineEdit* edit)
{
    // A refused field keeps its red through focus changes. Other fields switch to the normal base
    // colour on entry and back to cream on exit.
    if (!IsRefused(*edit))
        SetBaseColor(*edit, QApplication::palette().color(QPalette::Base));
}

void TForm2::UserFieldExit(QLineEdit* edit)
{
    if (!IsRefused(*edit))
        SetBaseColor(*edit, kFieldColor);
}

bool TForm2::UserFieldKeyUp(QWidget* field, int key, Qt::KeyboardModifiers modifiers)
{
    // Only keys released on one of the page's own controls count; returning false lets the event
    // carry on as usual.
    if (userFieldControls_.empty())
        return false;
    const auto at = std::find(userFieldControls_.begin(), userFieldControls_.end(), field);
    if (at == userFieldControls_.end())
        return false;
    // The keypad flag is dropped so Ctrl+Home and Ctrl+End on the keypad work like the main keys.
    // Any modifier other than Ctrl stops the jump.
    const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
    if (key == Qt::Key_Home && plain == Qt::ControlModifier) {
        userFieldControls_.front()->setFocus();
        return true;
    }
    if (key == Qt::Key_End && plain == Qt::ControlModifier) {
        userFieldControls_.back()->setFocus();
        return true;
    }
    // Up, Down, Return and Enter move through the dialog's focus chain rather than through
    // userFieldControls_.
    if (key == Qt::Key_Up) {
        focusNextPrevChild(false);
        return true;
    }
    if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
        focusNextPrevChild(true);
        return true;
    }
    return false;
}

bool TForm2::ValidateUserFields()
{
    QStringList faults;
    // Check boxes are skipped. Each edit is trimmed in place and its refused mark cleared before
    // it is checked, so only faults found in this pass stay red.
    for (QWidget* control : userFieldControls_) {
        auto* edit = qobject_cast<QLineEdit*>(control);
        if (!edit)
            continue;
        const QString text = edit->text().trimmed();
        edit->setText(text);
        SetRefused(*edit, false);
        // When several fields fail, focus ends on the last one marked.
        const auto markFaulty = [edit] {
            SetRefused(*edit, true);
            edit->setFocus();
        };
        // A single quote is refused in any field, whatever its type. An empty field then skips the
        // type check.
        if (text.contains(QLatin1Char('\''))) {
            faults << QStringLiteral("Forbidden character ' in field! Delete this character from field: ") + text;
            markFaulty();
        }
        if (text.isEmpty())
            continue;
        // The edit's tag finds its userf row. Integer and float types must pass IsNumber, and the
        // integer flag selects which rule applies.
        const int fieldId = edit->property("tag").toInt();
        for (int r = 0; r < gUserFields.rows(); ++r) {
            if (gUserFields.integer(r, 0) != fieldId)
                continue;
            const QString type = gUserFields.text(r, 3);
            const bool integer = type.toLower() == QLatin1String("integer");
            if ((integer || type.toLower() == QLatin1String("float")) && !IsNumber(text, integer)) {
                faults << QStringLiteral("This field must be ") + type + QStringLiteral(": ") + gUserFields.text(r, 2);
                markFaulty();
            }
        }
    }
    if (faults.isEmpty())
        return true;
    // All faults go into one message, each followed by a blank line, so a single box reports every
    // refusal.
    QString message;
    for (const QString& fault : faults)
        message += fault + QStringLiteral("\r\n\r\n");
    dialogs::error(message);
    return false;
}

void TForm2::btnInstructionClick()
{
    // While any field is refused, the respondent stays on this page.
    if (!ValidateUserFields())
        return;
    // This is the same fallback as FormCreate: without an instruction file, the start button is
    // clicked at once.
    if (ShowInstructions()) {
        panel2->hide();
        ShowPage(panel1);
        panel1->tag = 1;
    } else {
        btnStartTest->click();
    }
}

// --- the instruction page ---------------------------------------------------------------

bool TForm2::ShowInstructions()
{
    const std::optional<QString> path = SettingValue(SettingId::InstructionPath);
    // A missing, blank or non-file path, or a file that cannot be opened, means there is no
    // instruction page.
    if (!path || path->trimmed().isEmpty() || !QFileInfo(*path).isFile())
        return false;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    re->clear();
    readRtfOrPlainTextInto(file.readAll(), *re->document());
    btnStartTest->setFont(fontAnswers.font);
    if (const auto caption = SettingValue(SettingId::InstructionButton)) {
        btnStartTest->setText(*caption);
        SizeButtonForCaption(*btnStartTest, *caption, fontAnswers.font);
    } else {
        btnStartTest->resize(100, 25);
    }
    btnStartTest->setAccessibleName(btnStartTest->text());
    // The instruction page takes the data-field page's window colour, whether or not settings
    // coloured that page.
    panel1->setPageColor(panel2->content()->palette().color(QPalette::Window));
    Panel1Resize();
    return true;
}

void TForm2::Panel1Resize()
{
    // Example: a 900-high window with a visible 20-high status bar and a smaller page gives a page
    // height of 880. The text then takes 704 (80%), and the button's bottom sits at 792, midway
    // through the remaining 176.
    const int pageHeight = std::max(panel1->height(), height() - (status->isVisible() ? status->height() : 0));
    const int reHeight = static_cast<int>(std::lround(pageHeight * 0.8));
    const int pageWidth = width();
    panel1->content()->resize(pageWidth, pageHeight);
    re->setGeometry(0, 0, pageWidth, reHeight);
    btnStartTest->move(static_cast<int>(std::lround((pageWidth - btnStartTest->width()) / 2.0)),
                       (pageHeight - reHeight) / 2 + reHeight - btnStartTest->height());
}

void TForm2::Panel3Resize()
{
    // Each of the four panels is at least a quarter of the bar's width, less the layout spacing.
    for (QLabel* panel : statusPanels)
        panel->setMinimumWidth(status->width() / 4 - status->layout()->spacing());
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The instruction page is laid out again when it was opened or is showing. The current
    // question is redrawn only while a run is going and not ending.
    guarded([&] {
        if (panel1->tag == 1 || panel1->isVisible())
            Panel1Resize();
        Panel3Resize();
        if (panel3->tag == 1 && gRunning && !ending_)
            ShowItem();
    });
}

// --- closing ----------------------------------------------------------------------------

void TForm2::reject() { close(); }

bool TForm2::RunBoxOpen() const
{
    // True only while a run is going and some other modal window, such as a box the run opened, is
    // active.
    QWidget* modal = QApplication::activeModalWidget();
    return gRunning && modal && modal != this;
}

void TForm2::closeEvent(QCloseEvent* event)
{
    if (RunBoxOpen()) {  // a question of the run is open: its answer decides
        event->ignore();
        return;
    }
    bool canClose = true;
    // If guarded reports that the close query failed, the close is allowed only when no run is
    // going.
    if (!guarded([&] { FormCloseQuery(canClose); }))
        canClose = !gRunning;
    if (!canClose) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // After the close is accepted, done(Rejected) ends exec with Rejected.
    QDialog::done(QDialog::Rejected);
}

// Stopping the timer keeps ticks from reaching a closing window.
void TForm2::FormClose() { timer->stop(); }

// --- keys -------------------------------------------------------------------------------

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // The window system's close button reaches the window itself, past a close that is
    // asking its question (Qt then takes the window down at once): while a box of the
    // run is open, the request waits for its answer.
    if (type == QEvent::Close && watched == static_cast<QObject*>(windowHandle()) && RunBoxOpen()) {
        event->ignore();
        return true;
    }
    // Only key and focus events are handled here. Every other event, and events for widgets of
    // other windows, go on to QDialog.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::FocusIn
        && type != QEvent::FocusOut)
        return QDialog::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    bool consumed = false;
    guarded([&] {
        if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            // The focus colours apply only to edits placed directly on the data-field page.
            if (edit && edit->parentWidget() == panel2->content()) {
                if (type == QEvent::FocusIn)
                    UserFieldEnter(edit);
                else
                    UserFieldExit(edit);
            }
            return;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        // Only the first delivery of a key counts: Qt offers an ignored key to the parents too.
        if (watched != QApplication::focusWidget() && QApplication::focusWidget()
            && QApplication::focusWidget()->window() == this)
            return;
        // On the data-field page only key releases act, and auto-repeats are ignored, so holding
        // Down moves one field.
        if (panel2->isVisible() && type == QEvent::KeyRelease && !key->isAutoRepeat()) {
            consumed = UserFieldKeyUp(widget, key->key(), key->modifiers());
            return;
        }
        // Question keys act only while the question page shows and a run is going.
        if (!panel3->isVisible() || !gRunning)
            return;
        // Keypad digits map to 96 to 105, so 7 on the keypad gives 103, while 7 on the top row
        // keeps Qt's key code.
        const int virtualKey = [&] {
            const int k = key->key();
            if (k >= Qt::Key_0 && k <= Qt::Key_9 && (key->modifiers() & Qt::KeypadModifier))
                return 96 + (k - Qt::Key_0);
            return k;
        }();
        // A key press only decides whether the key is swallowed; the action itself happens on
        // release in FormKeyUp.
        if (type == QEvent::KeyPress) {
            // Enter does not go into a typed answer, and a letter that selects another
            // answer does not go into it either.
            if (FocusedAnswerEdit()) {
                if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                    consumed = true;
                else if (gKeyboardOn && !(virtualKey >= Qt::Key_0 && virtualKey <= Qt::Key_9)) {
                    QAbstractButton* target = ShortcutTarget(virtualKey);
                    // A letter is swallowed only when it maps to a button whose tag differs from
                    // CurrentAnswerCount() - 1.
                    consumed = target && target->property("tag").toInt() != CurrentAnswerCount() - 1;
                }
            }
            return;
        }
        // Auto-repeat releases are ignored, so a held key acts once.
        if (!key->isAutoRepeat())
            consumed = FormKeyUp(virtualKey, key->modifiers());
    });
    return consumed;
}

}  // namespace kelvo
