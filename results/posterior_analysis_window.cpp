/*
 * Asks for an id interval and recomputes the variables of the stored runs in it. On show it reads
 * the smallest and largest id of `datac` and closes itself when there is none. Compute validates
 * the interval, loads the test model, counts the runs and asks for confirmation. `ComputeRuns`
 * then works block by block under a progress window, storing as it goes, and `ReportResults` ends
 * it. The `g*` fields carry the range, the interval and the counters from one step to the next.
 */
#include "results/posterior_analysis_window.h"

#include "data/database.h"
#include "data/formula_routine_cache.h"
#include "results/posterior_analysis.h"
#include "ui/application.h"
#include "ui/dialog_service.h"
#include "ui/help.h"
#include "ui/log_window.h"
#include "ui/progress_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <optional>

namespace kelvo {

namespace {

// Runs read, and then stored, at a time: few statements per run, little memory, and a
// write that holds the file for a moment only.
constexpr int kRunsPerBlock = 256;
// The progress window paints four times a second; the loop lets it show every frame.
constexpr int kProgressIntervalMs = 250;
// At least this long passes between two `processEvents` calls in the run loop.
constexpr int kEventPauseMs = 50;

const QString kUnmatchedHint = QStringLiteral(
    "To avoid this message always do Posterior analysis BEFORE changing the answers captions!");

// The smallest id of a stored run from `from` to `stop`; nothing when there is none.
std::optional<int> FirstRunFrom(qint64 from, int stop)
{
    // `from` is 64-bit, so `last + 1` past the largest int cannot overflow. For `last` =
    // 2147483647 the next `from` is larger than any stop id, and the function returns nothing
    // without a query.
    if (from > stop)
        return std::nullopt;
    const RowSet first = SelectToVariant(QStringLiteral("select min(id) from datac where id between ")
                                         + QString::number(from) + QStringLiteral(" and ") + QString::number(stop)
                                         + QLatin1Char(';'));
    // `min` over no rows still gives one row, holding Null, hence the second test.
    if (first.isNull() || first.at(0, 0).isNull())
        return std::nullopt;
    return first.integer(0, 0);
}

QString RecordsUpdated(int count) { return QStringLiteral("Number of records updated: ") + QString::number(count); }

// Collects the failure lines of one run with its id in front, for the log window.
class RunFailureLines : public LogLineSink {
public:
    // For id 12, the line "x" becomes "id= 12. x".
    explicit RunFailureLines(int id) : prefix_(QStringLiteral("id= ") + QString::number(id) + QStringLiteral(". ")) {}
    void AddLine(const QString& line) override { lines.append(prefix_ + line); }
    QStringList lines;

private:
    QString prefix_;
};

}  // namespace

TForm19::TForm19(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form19"));
    setWindowTitle(QStringLiteral("Set interval for Posterior analysis"));
    auto* layout = new QVBoxLayout(this);
    auto* interval = new QGridLayout;
    const auto makeEdit = [this](const char* name, const QString& caption, QGridLayout* grid, int row) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setAccessibleName(QString(caption).remove(QLatin1Char(':')));
        // Only digits can be typed (Backspace still works).
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
        auto* label = new QLabel(caption, this);
        label->setBuddy(edit);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    eStart = makeEdit("eStart", QStringLiteral("Start ID:"), interval, 0);
    eStop = makeEdit("eStop", QStringLiteral("Stop ID:"), interval, 1);
    layout->addLayout(interval);
    check1 = new QCheckBox(QStringLiteral("Count unmatched answers"), this);
    check1->setObjectName(QStringLiteral("check1"));
    check1->setChecked(true);
    layout->addWidget(check1);
    auto* buttons = new QHBoxLayout;
    const auto makeButton = [this, buttons](const char* name, const QString& caption) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
        // With auto default off on every button and only Compute marked as default, Enter
        // computes.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    btnHelp = makeButton("btnHelp", QStringLiteral("Help"));
    btnCompute = makeButton("btnCompute", QStringLiteral("&Compute"));
    btnCancel = makeButton("btnCancel", QStringLiteral("C&ancel"));
    btnCompute->setDefault(true);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(btnCompute, &QPushButton::clicked, this, guardedSlot([this] { btnComputeClick(); }));
    connect(btnHelp, &QPushButton::clicked, this, guardedSlot([this] { btnHelpClick(); }));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TForm19::~TForm19() = default;

void TForm19::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // `FormShow` runs after the base class has shown the dialog, with exceptions caught by
    // `guarded`.
    guarded([this] { FormShow(); });
}

void TForm19::FormShow()
{
    gIntervalValid = false;
    gPosteriorDone = false;
    gIdRange = SelectToVariant(QStringLiteral("select min(id), max(id) from datac;"));
    // The queued call rejects the dialog after the show event has finished, not from inside it.
    if (gIdRange.isNull() || gIdRange.at(0, 0).isNull())
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
}

void TForm19::keyReleaseEvent(QKeyEvent* event)
{
    // F1 opens help on key release. The event is still passed on to the base class.
    if (event->key() == Qt::Key_F1)
        guarded([this] { btnHelpClick(); });
    QDialog::keyReleaseEvent(event);
}

void TForm19::btnHelpClick() { ShowHelpTopic(QStringLiteral("17")); }

bool TForm19::CheckInterval()
{
    gIntervalValid = false;
    bool startOk = false;
    bool stopOk = false;
    // `toInt` fails on empty text or a number too large for int, such as "99999999999".
    const int start = eStart->text().toInt(&startOk);
    const int stop = eStop->text().toInt(&stopOk);
    if (!startOk || !stopOk) {
        dialogs::warning(QStringLiteral("Start ID and/or Stop (ID) are not valid!\r\n\r\nEnter integer values"));
        return false;
    }
    // A failed range query leaves the bounds at 0..0.
    const int minId = gIdRange.isNull() ? 0 : gIdRange.integer(0, 0);
    const int maxId = gIdRange.isNull() ? 0 : gIdRange.integer(0, 1);
    // The range is checked before the order. With ids 1..500, start 10 and stop 5 gets the "less
    // than or equal" warning, while start 0 gets the out-of-range one.
    if (start >= minId && stop <= maxId) {
        if (start > stop) {
            dialogs::warning(QStringLiteral("Start ID must be less than or equal to Stop ID!"));
            eStart->setFocus();
            return false;
        }
        gStartId = start;
        gStopId = stop;
        gIntervalValid = true;
        return true;
    }
    dialogs::warning(QStringLiteral("Start ID or Stop ID are out of valid data range (") + QString::number(minId)
                     + QStringLiteral("..") + QString::number(maxId) + QStringLiteral(")."));
    return false;
}

void TForm19::btnComputeClick()
{
    if (!CheckInterval())
        return;
    const std::optional<PosteriorTestModel> model = LoadTestModel();
    if (!model) {
        dialogs::information(QStringLiteral("Error code 230. Posterior analysis can't be done!"));
        return;
    }
    // Only ids inside the interval are counted. This count is also the progress window's total.
    const int runs = FirstInteger(QStringLiteral("select count(id) from datac where id between ")
                                  + QString::number(gStartId) + QStringLiteral(" and ") + QString::number(gStopId)
                                  + QLatin1Char(';'));
    if (runs == 0) {
        dialogs::warning(QStringLiteral("No records were found within a given interval!\r\n\r\nOperation aborted.."));
        return;
    }
    if (!dialogs::question(QStringLiteral("Do A posterior analysis for interval of record(s) ID=[")
                               + QString::number(gStartId) + QStringLiteral("..") + QString::number(gStopId)
                               + QStringLiteral("]\r\n\r\nYou will not be to able undo this action!!"),
                           MessageKind::Warning))
        return;

    // The counters start at zero on every Compute. `gPosteriorDone` is set before any run is
    // computed.
    gUnmatched = {};
    gUpdatedCount = 0;
    gFailedCount = 0;
    gSkippedCount = 0;
    gPosteriorDone = true;
    QStringList failures;
    bool finished = false;
    {
        // The progress window sits over the dialog and is destroyed at the end of this scope,
        // before any report appears.
        TForm20 progress(this);
        progress.setGeometry(geometry());
        progress.show();
        progress.startProgress(runs, kProgressIntervalMs);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        btnCompute->setEnabled(false);
        // Paints the progress window and the wait cursor before the long loop starts.
        QApplication::processEvents();
        try {
            finished = ComputeRuns(*model, progress, failures);
        } catch (...) {
            Finish(progress);
            throw;  // a database failure: the runs stored before it keep their new values
        }
        Finish(progress);
    }
    // The closing message and the log come over the dialog alone, ready for another run.
    if (finished)
        ReportResults(failures);
}

// Restoring the cursor pairs with the one `setOverrideCursor` in `btnComputeClick`, so `Finish`
// must run once per Compute.
void TForm19::Finish(TForm20& progress)
{
    progress.stopProgress();
    progress.hide();
    QApplication::restoreOverrideCursor();
    btnCompute->setEnabled(true);
    QApplication::processEvents();
}

bool TForm19::ComputeRuns(const PosteriorTestModel& model, TForm20& progress, QStringList& failures)
{
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    FormulaRoutineCache routines;
    // The values are computed a block at a time and stored block by block, also before
    // every message, so that no other instance waits long for the file and whatever stops
    // the analysis leaves the runs computed before it stored and marked.
    PendingRunValues pending;
    // Each committed run raises `gUpdatedCount` and, when the progress window has a thread,
    // reports that count to it.
    const auto store = [&] {
        pending.store(model, [&] {
            ++gUpdatedCount;
            if (TFdbThread* thread = progress.thread())
                thread->SetDone(gUpdatedCount);
        });
    };
    // Each block starts at a stored run and ends at the stop id at the latest, so that an
    // interval that ends at the largest id there is ends too, and the ids of deleted runs
    // cost nothing.
    for (std::optional<int> first = FirstRunFrom(gStartId, gStopId); first;) {
        // For `first` = 1000 and stop id 1100, `last` is min(1255, 1100) = 1100. The sum is taken
        // as 64-bit, so it cannot overflow near the largest int.
        const int last = static_cast<int>(std::min<qint64>(qint64{*first} + kRunsPerBlock - 1, gStopId));
        const StoredRunBlock block(model, *first, last);
        // The next start is looked up before this block is processed, from `last` + 1, so gaps
        // left by deleted ids are skipped.
        first = FirstRunFrom(qint64{last} + 1, gStopId);
        for (const int id : block.runIds()) {
            AnswerMatrix matrix;
            std::vector<double> dataValues;
            // `gUnmatched` collects across all runs of the analysis.
            bool loaded = LoadRecordAnswers(model, block, id, matrix, gUnmatched);
            // After this message `loaded` is still false, so the check below also shows the 231
            // message and ends the loop.
            if (!loaded) {
                store();
                dialogs::error(QStringLiteral("Loading Test data failed!\r\n\r\n") + kUnmatchedHint);
            } else if (model.hasDataFields) {
                loaded = LoadRecordFields(model, block, id, dataValues);
            }
            if (!loaded) {
                store();
                dialogs::error(QStringLiteral("Error code 231. Posterior analysis is unexpectedly interrupted by the "
                                              "occurrence of errors!\r\n\r\nRecord ID= ")
                               + QString::number(id));
                return false;
            }
            RunFailureLines runFailures(id);
            RowSet values;
            try {
                values = EvaluateFormulas(model, matrix, dataValues, runFailures, routines);
            } catch (const std::exception&) {
                // Pending values are written before the question waits for the user.
                store();
                if (dialogs::question(QStringLiteral("There was an error in calculating the variables in the test!"
                                                     "\r\n\r\nWant to stop the process of calculating the variables?"),
                                      MessageKind::Error)) {
                    dialogs::information(QStringLiteral("Operation aborted..\r\n\r\n") + RecordsUpdated(gUpdatedCount));
                    return false;
                }
                // A skipped run gets no new values and no `aposterior` mark.
                ++gSkippedCount;
                continue;  // the run is skipped
            }
            pending.add(id, std::move(values));
            failures << runFailures.lines;
            // Counts failure lines, that is variables, not runs.
            gFailedCount += static_cast<int>(runFailures.lines.size());
            if (sinceEvents.elapsed() >= kEventPauseMs) {
                QApplication::processEvents();
                sinceEvents.restart();
            }
        }
        // Each block's values are written once its runs are done.
        store();
    }
    return true;
}

void TForm19::ReportResults(const QStringList& failures)
{
    // The failure lines go to `Form7` in one piece, when that form exists.
    if (Form7 && !failures.isEmpty())
        Form7->AddLine(failures.join(QLatin1Char('\n')));
    // Only what could not be computed makes a warning. Answers that match no caption
    // are listed afterwards, and only when they were asked for.
    if (gFailedCount == 0 && gSkippedCount == 0) {
        dialogs::information(QStringLiteral("Posterior analysis successfully finished.\r\n\r\n")
                             + RecordsUpdated(gUpdatedCount));
    } else {
        QString text = QStringLiteral("Posterior analysis finished, but not everything succeeded.\r\n\r\n")
                       + RecordsUpdated(gUpdatedCount);
        if (gSkippedCount > 0)
            text += QStringLiteral("\r\nRuns that could not be calculated: ") + QString::number(gSkippedCount);
        if (gFailedCount > 0)
            text += QStringLiteral("\r\nVariables that could not be calculated: ") + QString::number(gFailedCount)
                    + QStringLiteral("\r\n\r\nThe log window lists them.");
        dialogs::warning(text);
    }
    // The checkbox decides whether unmatched answers are listed or reported as absent.
    const bool countUnmatched = check1->isChecked();
    const bool listUnmatched = countUnmatched && gUnmatched.count > 0;
    if (listUnmatched && Form7)
        Form7->AddLine(QStringLiteral("\r\n\r\nList of unmatched answers\r\n\r\n") + gUnmatched.text
                       + QStringLiteral("\r\n\r\n") + QString::number(gUnmatched.count)
                       + QStringLiteral(". non-referenced answers found in test results.") + kUnmatchedHint
                       + QStringLiteral("\r\n\r\nIf you using editable answers in test you can probably ignore this "
                                        "warning."));
    if (countUnmatched && gUnmatched.count == 0)
        dialogs::information(QStringLiteral("No found unmatched answers during the calculation."));
    // The log window opens modally only when it received the unmatched list or failure lines.
    if (Form7 && (listUnmatched || gFailedCount > 0))
        Form7->exec();
}

}  // namespace kelvo
