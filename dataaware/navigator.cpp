/*
 * Builds a bar of tool buttons, one per kButtonTexts entry in that order, each running one Dataset
 * operation. Enabling is recomputed from the dataset's state, current row and row count whenever
 * it signals a change to any of them, while visibility is set separately by the caller. A press is
 * ignored when its button is hidden or unavailable; otherwise the action and the clicked signal
 * run together inside dataset_.guard().
 */
#include "dataaware/navigator.h"

#include "dataaware/dataset.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <array>

namespace kelvo::dataaware {

namespace {

struct ButtonText {
    NavigatorButton which;
    const char* caption;
    const char* hint;
};

// The caption also serves as the button's accessible name, and the hint becomes its tool tip.
constexpr std::array kButtonTexts {
    ButtonText {NavigatorButton::First, "First", "First record"},
    ButtonText {NavigatorButton::Prior, "Prior", "Prior record"},
    ButtonText {NavigatorButton::Next, "Next", "Next record"},
    ButtonText {NavigatorButton::Last, "Last", "Last record"},
    ButtonText {NavigatorButton::Insert, "Insert", "Insert record"},
    ButtonText {NavigatorButton::Delete, "Delete", "Delete record"},
    ButtonText {NavigatorButton::Edit, "Edit", "Edit record"},
    ButtonText {NavigatorButton::Post, "Post", "Post edit"},
    ButtonText {NavigatorButton::Cancel, "Cancel", "Cancel edit"},
    ButtonText {NavigatorButton::Refresh, "Refresh", "Refresh data"},
};

}  // namespace

NavigatorButtons allNavigatorButtons()
{
    NavigatorButtons all;
    // The union is taken from the table, so every button in it starts visible.
    for (const ButtonText& text : kButtonTexts)
        all |= text.which;
    return all;
}

Navigator::Navigator(Dataset& dataset, QWidget* parent)
    : QWidget(parent), dataset_(dataset), visible_(allNavigatorButtons())
{
    setAccessibleName(QStringLiteral("Navigator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (const ButtonText& text : kButtonTexts) {
        auto* button = new QToolButton(this);
        button->setText(QString::fromLatin1(text.caption));
        button->setAccessibleName(QString::fromLatin1(text.caption));
        button->setToolTip(QString::fromLatin1(text.hint));
        // A squeezed bar would cut its captions ("Cance"): a button keeps its caption's width.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        layout->addWidget(button);
        buttons_.emplace(text.which, button);
        // The button kind is captured by value, since text is the loop variable.
        connect(button, &QToolButton::clicked, this, [this, which = text.which] { press(which); });
    }
    layout->addStretch();
    connect(&dataset_, &Dataset::stateChanged, this, [this] { updateButtons(); });
    connect(&dataset_, &Dataset::currentChanged, this, [this] { updateButtons(); });
    connect(&dataset_, &Dataset::rowsChanged, this, [this] { updateButtons(); });
    // Sets the initial enabling before the dataset signals anything.
    updateButtons();
}

void Navigator::setVisibleButtons(NavigatorButtons buttons)
{
    visible_ = buttons;
    // A hidden button is also refused by press(), not only hidden from clicks.
    for (const auto& [which, button] : buttons_)
        button->setVisible(visible_.testFlag(which));
}

// at() throws for a button that is not in the table.
QToolButton* Navigator::button(NavigatorButton which) const { return buttons_.at(which); }

bool Navigator::isAvailable(NavigatorButton which) const
{
    // An inactive dataset disables every button, Refresh included.
    if (!dataset_.isActive())
        return false;
    const int row = dataset_.currentIndex();
    const bool browsing = dataset_.state() == DatasetState::Browse;
    switch (which) {
    case NavigatorButton::First:
    // First and Prior need a row before the current one; Next and Last need one after it, counting
    // a new row.
    case NavigatorButton::Prior: return row > 0;
    case NavigatorButton::Next:
    case NavigatorButton::Last: return row >= 0 && row + 1 < dataset_.rowCount();
    case NavigatorButton::Insert: return dataset_.canModify();
    case NavigatorButton::Delete: return dataset_.canModify() && !dataset_.isEmpty();
    // Edit needs a row to edit and browse state.
    case NavigatorButton::Edit: return dataset_.canModify() && browsing && row >= 0;
    case NavigatorButton::Post:
    case NavigatorButton::Cancel: return dataset_.isEditing();
    case NavigatorButton::Refresh: return true;
    }
    return false;
}

void Navigator::updateButtons()
{
    for (const auto& [which, button] : buttons_)
        button->setEnabled(isAvailable(which));
}

bool Navigator::press(NavigatorButton which)
{
    // Checked again here because press() can be called from code while the button is disabled.
    if (!visible_.testFlag(which) || !isAvailable(which))
        return false;
    dataset_.guard([&] {
        act(which);
        emit clicked(which);
    });
    return true;
}

void Navigator::act(NavigatorButton which)
{
    switch (which) {
    case NavigatorButton::First: dataset_.first(); break;
    case NavigatorButton::Prior: dataset_.prior(); break;
    case NavigatorButton::Next: dataset_.next(); break;
    case NavigatorButton::Last: dataset_.last(); break;
    case NavigatorButton::Insert: dataset_.insert(); break;
    case NavigatorButton::Delete:
        // Delete asks confirmDelete_ when one is set; a refusal deletes nothing, yet press() still
        // returns true and clicked is emitted.
        if (!confirmDelete_ || confirmDelete_())
            dataset_.remove();
        break;
    case NavigatorButton::Edit: dataset_.edit(); break;
    case NavigatorButton::Post: dataset_.post(); break;
    case NavigatorButton::Cancel: dataset_.cancel(); break;
    case NavigatorButton::Refresh: dataset_.refresh(); break;
    }
}

}  // namespace kelvo::dataaware
