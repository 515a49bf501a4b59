/*
 * Lets the user search the results by one column of `dataf` or `datac`. It turns the chosen column
 * and text into a `where <column> like '<text>'` clause, hands that clause to the results form and
 * switches that form to the section the column belongs to. The constructor builds the widgets and
 * then calls `FormCreate`, which fills the column list and restores the last column, text and mode
 * from the results form. Find with no column or no text acts as Reset, which clears both clauses.
 * Find and Reset both close the dialog with `accept`.
 */
#include "results/find_dialog.h"

#include "data/database.h"
#include "data/session.h"
#include "results/results_window.h"
#include "ui/application.h"
#include "ui/dialog_service.h"
#include "ui/help.h"

#include <QButtonGroup>
#include <QToolButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <limits>

namespace kelvo {

namespace {

// `findBtnClick` refuses any text that holds a single quote, because the clause puts the text
// between single quotes.
const QString kQuoteForbidden = QStringLiteral("This character is forbidden to enter inside the SQL query: ' ");

// A column whose name begins with "data" is treated as a `dataf` field, and its clause goes to
// `setFieldsWhere`. Every other column's clause goes to `setGeneralWhere`. For example, "data3"
// goes to the fields clause and "id" to the general one.
bool isDataFieldColumn(const QString& column) { return column.startsWith(u"data"); }

}  // namespace

// Only a reference to the results form is kept, so that form must outlive the dialog. The buttons
// go through `guardedSlot`, and `FormCreate` runs last, once every widget it touches exists.
TForm17::TForm17(TForm13& results, QWidget* parent) : QDialog(parent), results_(results)
{
    setObjectName(QStringLiteral("TForm17"));
    setWindowTitle(QStringLiteral("Find"));

    combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("combo"));
    auto* comboLabel = new QLabel(QStringLiteral("Define column:"), this);
    comboLabel->setBuddy(combo);
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edit"));
    // A stored text may hold a tab, a line break or a NUL and a text of any length: the
    // text is searched for as typed or pasted, nothing left out and nothing cut.
    edit->setMaxLength(std::numeric_limits<int>::max());
    auto* editLabel = new QLabel(QStringLiteral("Find what:"), this);
    editLabel->setBuddy(edit);

    radioBox = new QGroupBox(QStringLiteral("Search:"), this);
    radioBox->setObjectName(QStringLiteral("radio"));
    radio = new QButtonGroup(this);
    auto* radioLayout = new QHBoxLayout(radioBox);
    // Button ids 0 (Partial) and 1 (Exact) are what `findBtnClick` tests through `checkedId` and
    // what `FormCreate` picks through the tool's tag. Partial is checked until a tag says
    // otherwise.
    const QString items[] = {QStringLiteral("&Partial"), QStringLiteral("&Exact")};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QRadioButton(items[i], radioBox);
        radio->addButton(button, i);
        radioLayout->addWidget(button);
    }
    radio->button(0)->setChecked(true);

    findBtn = new QPushButton(QStringLiteral("&Find"), this);
    findBtn->setObjectName(QStringLiteral("findBtn"));
    findBtn->setDefault(true);  // Enter in the column list or the text finds
    resetBtn = new QPushButton(QStringLiteral("&Reset"), this);
    resetBtn->setObjectName(QStringLiteral("resetBtn"));
    helpBtn = new QPushButton(QStringLiteral("&Help"), this);
    helpBtn->setObjectName(QStringLiteral("helpBtn"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(findBtn, QDialogButtonBox::ActionRole);
    buttons->addButton(resetBtn, QDialogButtonBox::ResetRole);
    buttons->addButton(helpBtn, QDialogButtonBox::HelpRole);

    auto* layout = new QGridLayout(this);
    layout->addWidget(comboLabel, 0, 0);
    layout->addWidget(combo, 0, 1);
    layout->addWidget(editLabel, 1, 0);
    layout->addWidget(edit, 1, 1);
    layout->addWidget(radioBox, 2, 0, 1, 2);
    layout->addWidget(buttons, 3, 0, 1, 2);
    combo->setMinimumWidth(220);

    connect(findBtn, &QPushButton::clicked, this, guardedSlot([this] { findBtnClick(); }));
    connect(resetBtn, &QPushButton::clicked, this, guardedSlot([this] { resetBtnClick(); }));
    connect(helpBtn, &QPushButton::clicked, this, guardedSlot([this] { helpBtnClick(); }));

    FormCreate();
}

void TForm17::FormCreate()
{
    // With a closed connection the list stays empty, so Find falls through to Reset. `dataf`
    // fields come first, and only when that table exists. `datac` fields always follow.
    if (Session::current().con.isOpen()) {
        // Only the field names are wanted: the rows, many thousand of them, are not read.
        if (TableExists(QStringLiteral("dataf")))
            for (const engine::FieldInfo& field : Session::current().con.tableFields(QStringLiteral("dataf")))
                combo->addItem(field.name);
        for (const engine::FieldInfo& field : Session::current().con.tableFields(QStringLiteral("datac")))
            combo->addItem(field.name);
    }
    // No column is chosen unless the remembered one is found. When the same name is listed for
    // both tables, the loop leaves the last match, the `datac` one, selected.
    combo->setCurrentIndex(-1);
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == results_.findColumn_)
            combo->setCurrentIndex(i);
    // A remembered text that is only blanks is not restored.
    if (!results_.findText_.trimmed().isEmpty())
        edit->setText(results_.findText_);
    // The find tool's "tag" property chooses the mode: 0 is Partial and 1 is Exact. A tag with no
    // button leaves Partial checked.
    if (QAbstractButton* mode = radio->button(results_.toolFind->property("tag").toInt()))
        mode->setChecked(true);
}

void TForm17::findBtnClick()
{
    const QString column = combo->currentIndex() < 0 ? QString() : combo->currentText();
    const QString text = edit->text().trimmed();
    // Clicking Reset runs `resetBtnClick`, so an empty search clears both clauses and closes the
    // dialog.
    if (column.isEmpty() || text.isEmpty()) {
        resetBtn->click();
        return;
    }
    if (text.contains(u'\'')) {
        dialogs::error(kQuoteForbidden);
        return;
    }
    // Take the trimmed text "ab" with column "data3". Partial gives "where data3 like 'ab%'".
    // Exact, or any text holding '&' such as "a&b", gives no trailing %, as in "like 'a&b'".
    const bool partial = radio->checkedId() == 0 && !text.contains(u'&');
    const QString clause = QStringLiteral("where ") + column + QStringLiteral(" like '") + text + (partial ? QStringLiteral("%'") : QStringLiteral("'"));
    if (isDataFieldColumn(column))
        results_.setFieldsWhere(clause);
    else
        results_.setGeneralWhere(clause);
    // A data field shows the fields section only while the fields tool is enabled. Otherwise the
    // common section is shown.
    showSection(isDataFieldColumn(column) && results_.toolFields->isEnabled());
    accept();
}

void TForm17::resetBtnClick()
{
    edit->clear();
    combo->setCurrentIndex(-1);
    results_.setGeneralWhere({});
    results_.setFieldsWhere({});
    showSection(false);
    accept();
}

// The view is reset and both tools are unchecked before one is checked, so only the chosen
// section's tool stays checked. Then that section's click handler runs.
void TForm17::showSection(bool dataFields)
{
    results_.ResetView();
    results_.toolCommon->setChecked(false);
    results_.toolAnswers->setChecked(false);
    if (dataFields) {
        results_.toolFields->setChecked(true);
        results_.toolFieldsClick();
    } else {
        results_.toolCommon->setChecked(true);
        results_.toolCommonClick();
    }
}

void TForm17::helpBtnClick() { ShowHelpTopic(QStringLiteral("35")); }

}  // namespace kelvo
