/*
 * Gives each QRadioButton an accessibility interface with the radio button role. The interface
 * reports the button as checkable with its current checked state, and names it by its caption when
 * no accessible name is set. Its only action is toggle, and doing toggle or press clicks the
 * button.
 */
#include "run/radio_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QRadioButton>

namespace kelvo {

namespace {

class RadioButtonAccessible final : public QAccessibleWidget {
public:
    explicit RadioButtonAccessible(QRadioButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {toggleAction()}; }

    void doAction(const QString& action) override
    {
        if (action == toggleAction() || action == pressAction())
            button()->click();
    }

private:
    QRadioButton* button() const { return static_cast<QRadioButton*>(widget()); }
};

QAccessibleInterface* radioButtonInterface(const QString& className, QObject* object)
{
    // Qt passes the object's class name. Returning null for any other class leaves the object to
    // Qt's other interfaces.
    if (className != QLatin1String("QRadioButton"))
        return nullptr;
    auto* button = qobject_cast<QRadioButton*>(object);
    return button ? new RadioButtonAccessible(button) : nullptr;
}

}  // namespace

void AnnounceRadioButtonsAsRadioButtons()
{
    // The static initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(radioButtonInterface);
        return true;
    }();
    (void)installed;
}

}  // namespace kelvo
