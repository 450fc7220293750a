/*
 * Connects the report commands with the period dialogs and the report control. Each command opens
 * a modal dialog and gives it a callback; on confirmation the callback fills the Report and
 * produces the preview, returning its Status to the dialog. The two list reports go through
 * Report::run(), while the statement of private calls is built here and passed to Report::show().
 * The preview title links the steps, because the window is found by it afterwards.
 */
#include "reports/widgets/ReportLaunch.h"

#include "reports/core/PrivateStatement.h"
#include "reports/widgets/PeriodDialogs.h"
#include "reports/widgets/ProgressRun.h"
#include "reports/widgets/Report.h"
#include "store/Convert.h"
#include "ui/Twips.h"

namespace orvan::reports {

Status ReportStarten(Report& report, const ReportContext& context, ReportKind kind,
                     const QString& start, const QString& end, const QList<int>& extensions,
                     bool pagePerExtension)
{
    const QString formula = selectionFormula(kind, start, end, extensions);
    // Without a path function the path is empty; setDataFiles() accepts that, and run() then
    // refuses it with its own message.
    if (Status s =
            report.setDataFiles(0, context.databasePath ? context.databasePath() : QString());
        !s)
        return s;
    report.setSelectionFormula(formula);
    // Set for each kind, since the Report keeps its settings and a choice made for the extension
    // list would otherwise carry over to the next report.
    report.setPagePerGroup(kind == ReportKind::ExtensionList && pagePerExtension);
    report.setWindowTitle(previewTitle(kind));
    // The larger divisor gives a slightly smaller window: a screen 28800 twips wide yields 1800
    // for the overview and 1920 for the others.
    const float divisor = kind == ReportKind::Overview ? 16.0f : 15.0f;
    const QSize screen = ui::screenSizeTwips(context.parent);
    report.setWindowHeight(float(screen.height()) / divisor);
    report.setWindowWidth(float(screen.width()) / divisor);
    return report.run();
}

namespace {

// Leaving the dialog without confirming still ends in bringWindowToFront(), so a preview of this
// title from an earlier run comes forward.
template <typename Dialog>
void runCommand(Report& report, const ReportContext& context, ReportKind kind,
                QWidget* dialogParent)
{
    (void)report.setDestination(0);
    report.setReportFileName(definitionPath(kind, context.programFolder));
    {
        // The inner scope destroys the dialog before the preview is activated. The callback's
        // references stay valid because exec() returns only when the dialog is done.
        Dialog dialog(
            context.calls, context.prompter,
            [&](const PeriodChoice& choice) {
                return ReportStarten(report, context, kind, choice.start, choice.end,
                                     choice.extensions, choice.pagePerExtension);
            },
            dialogParent);
        dialog.Form_Load();
        dialog.exec();
    }
    // From here on failures are ignored.
    (void)bringWindowToFront(previewTitle(kind));
}

} // namespace

void mnu_Übersicht(Report& report, const ReportContext& context)
{
    // Übersicht is a window of its own with a task-bar button, so it has no owner.
    runCommand<Übersicht>(report, context, ReportKind::Overview, nullptr);
}

void mnu_NSt(Report& report, const ReportContext& context)
{
    runCommand<Bericht>(report, context, ReportKind::ExtensionList, context.parent);
}

// The period dialog of the overview serves here too; its object name and title are replaced after
// construction, before it is shown. When neither date can be read, the error of the start date is
// the one returned.
void askPrivatePeriod(const ReportContext& context, const std::function<Status(QDate, QDate)>& run)
{
    Übersicht dialog(
        context.calls, context.prompter,
        [&](const PeriodChoice& choice) -> Status {
            const auto from =
                store::convert::parseGermanDate(choice.start, store::convert::YearRule::Required);
            const auto to =
                store::convert::parseGermanDate(choice.end, store::convert::YearRule::Required);
            if (!from || !to)
                return Error{from ? to.error() : from.error()};
            return run(*from, *to);
        },
        context.parent);
    dialog.setObjectName(QStringLiteral("Privatgespraeche"));
    dialog.setWindowTitle(privateStatementTitle());
    dialog.Form_Load();
    dialog.exec();
}

void mnu_Privatgespraeche(Report& report, const ReportContext& context)
{
    askPrivatePeriod(context, [&](QDate from, QDate to) -> Status {
        PrivateStatementJob job{privateStatementDefinition(context.programFolder),
                                context.databasePath ? context.databasePath() : QString(), from, to,
                                QDate::currentDate()};
        job.fields.insert(QStringLiteral("Währung"), currencySetting());
        Result<PrivateStatement> statement = Error{};
        // The build passes no page counts on, so the dialog keeps its busy bar. The worker has
        // been joined by the time statement is read below.
        const Status built =
            runWithProgress(context.parent, QStringLiteral("Bericht erstellen"),
                            [&](const PageProgress&) -> Status {
                                statement = buildPrivateStatement(job);
                                return statement ? Status() : Status(Error{statement.error()});
                            });
        if (!built)
            return built;
        // Title and size have to be set before show(), which reads them when it creates the
        // window.
        report.setWindowTitle(privateStatementTitle());
        const QSize screen = ui::screenSizeTwips(context.parent);
        report.setWindowHeight(float(screen.height()) / 16.0f);
        report.setWindowWidth(float(screen.width()) / 16.0f);
        report.show(statement->document);
        return {};
    });
    (void)bringWindowToFront(privateStatementTitle());
}

} // namespace orvan::reports
