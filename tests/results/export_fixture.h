#pragma once
// The export window opened as the results window opens it, Export pressed and the save
// dialog answered with a file and an entry of its filter, over a test file made by the
// results fixture.

#include "engine/file_claim.h"
#include "results/export_window.h"
#include "tests/results/results_fixture.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <functional>

namespace kelvo::testing {

class ExportFixture : public ResultsFixture {
protected:
    // `choose` sets the window's widgets before Export is pressed.
    void Export(const QString& filter, const QString& file, const std::function<void(TForm14&)>& choose = {})
    {
        TForm14 window;
        window.show();
        QApplication::processEvents();
        if (choose)
            choose(window);
        script.answerFile(file, filter);
        window.btnExport->click();
        EXPECT_TRUE(window.btnExport->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }

    QString Path(const QString& name) const { return dir.filePath(name); }
    std::string Out(const QString& name) const { return Path(name).toStdString(); }
    // The folder's files, but for the lock file the open test has beside it.
    QStringList Files(const QString& folder = {}) const
    {
        QStringList files =
            QDir(folder.isEmpty() ? dir.path() : folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (Form1->con.isOpen())
            files.removeAll(QFileInfo(engine::FileClaim::lockFilePath(Form1->con.filePath())).fileName());
        return files;
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

}  // namespace kelvo::testing
