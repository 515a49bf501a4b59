/*
 * Tests ShowHelpTopic, which maps a topic number to the page "<topic>.htm" in the folder gHelpFile
 * names. A missing folder or page brings a warning box that names the full page path, and a page
 * that exists opens in a visible HelpWindow. That window is reused when the next topic is asked
 * for. The tests also check that the shipped help folder holds every topic the windows ask for,
 * and that help opened over a modal dialog still takes mouse clicks. DialogScript records the
 * boxes shown, so any unexpected box fails a test.
 */
#include "ui/help.h"

#include "app/main_window.h"
#include "app/window_instance.h"
#include "ui/dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <gtest/gtest.h>

using namespace kelvo;

namespace {

// The warning names the page that is missing, wherever the help folder should be.
QString MissingHelp(const QString& page)
{
    // The expected text is compared exactly, \r\n breaks included, so one changed character in the
    // program's warning breaks these tests.
    return "The program is not able to find Kelvo help file inside the installation directory!\r\n\r\n"
           "Check the status of the help page \"" + page + "\"!";
}

// Hidden HelpWindows are skipped, so one left closed by an earlier test counts as none.
HelpWindow* ShownHelpWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<HelpWindow*>(widget); help && help->isVisible())
            return help;
    return nullptr;
}

}  // namespace

class Help : public ::testing::Test {
protected:
    WindowInstance<TForm1> form1{Form1};
};

TEST_F(Help, MissingFolderOrPageGivesTheWarning)
{
    DialogScript script;
    QTemporaryDir dir;
    // First a folder that does not exist, then one that exists but is empty: both must warn, each
    // naming the page path joined onto that folder.
    gHelpFile = dir.filePath("nohelp");
    ShowHelpTopic("27");
    gHelpFile = dir.path();
    ShowHelpTopic("27");
    EXPECT_EQ(script.texts(), (QStringList{MissingHelp(dir.filePath("nohelp/27.htm")), MissingHelp(dir.filePath("27.htm"))}));
    EXPECT_EQ(script.shown().front().kind, MessageKind::Warning);
    EXPECT_EQ(ShownHelpWindow(), nullptr);
}

TEST_F(Help, TopicOpensItsPageInOneHelpWindow)
{
    QTemporaryDir dir;
    // Two pages are written so that switching from topic 27 to 3 shows up in the text of the same
    // window.
    for (const char* topic : {"27", "3"}) {
        QFile page(dir.filePath(QString("%1.htm").arg(topic)));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(QString("<html><body><h1>Topic %1</h1></body></html>").arg(topic).toUtf8());
    }
    gHelpFile = dir.path();
    DialogScript script;
    ShowHelpTopic("27");
    HelpWindow* help = ShownHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->browser->toPlainText().contains("Topic 27"));
    ShowHelpTopic("3");
    // The same pointer is expected, so the second topic must reuse the open window rather than
    // open another.
    EXPECT_EQ(ShownHelpWindow(), help);
    EXPECT_TRUE(help->browser->toPlainText().contains("Topic 3"));
    EXPECT_TRUE(script.shown().empty());
    help->grab().save(QDir::temp().filePath("kelvo_help_window.png"));
}

TEST_F(Help, EveryTopicTheWindowsAskForIsShipped)
{
    // The shipped help folder lies one level above the test source folder.
    gHelpFile = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../help");
    DialogScript script;
    // This list must follow the topics the windows ask for; a topic whose page is missing fails
    // with the warning's text shown in the message.
    for (const char* topic : {"1", "3", "6", "7", "8", "10", "11", "12", "13", "14", "16", "17", "18",
                              "19", "21", "23", "26", "27", "29", "30", "33", "35", "36"}) {
        ShowHelpTopic(topic);
        ASSERT_NE(ShownHelpWindow(), nullptr);
        EXPECT_FALSE(ShownHelpWindow()->browser->toPlainText().trimmed().isEmpty()) << topic;
    }
    EXPECT_TRUE(script.shown().empty()) << script.lastText().toStdString();
}

// Help opened while a modal window is open is usable at once: its links answer.
TEST_F(Help, HelpOpenedFromAModalWindowAnswersAtOnce)
{
    gHelpFile = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../help");
    DialogScript script;
    QDialog modal(Form1);
    QString followed;
    // The zero-delay timer fires only once modal.exec() runs its event loop, so help is opened
    // while the dialog is modal.
    QTimer::singleShot(0, &modal, [&] {
        ShowHelpTopic(QStringLiteral("16"));
        HelpWindow* help = ShownHelpWindow();
        if (help) {
            QTextCursor link = help->browser->document()->find(QStringLiteral("The test editor"));
            // Moving two characters into the found text puts the click inside the link rather than
            // on its edge.
            link.setPosition(link.selectionStart() + 2);
            // Through the window, as the system delivers a click: a blocked window drops it.
            const QPoint at = help->browser->viewport()->mapTo(help, help->browser->cursorRect(link).center());
            QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, at);
            QApplication::processEvents();
            followed = help->browser->source().fileName();
        }
        // The dialog is rejected even when no help window appeared, so exec() returns and the test
        // can fail on its expectations instead of hanging.
        modal.reject();
    });
    modal.exec();
    EXPECT_EQ(followed, QStringLiteral("1.htm"));
    EXPECT_TRUE(script.shown().empty());
}

