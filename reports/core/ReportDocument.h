#pragma once

#include "reports/core/Definition.h"
#include "reports/core/Formula.h"
#include "store/DataControl.h"
#include "store/Result.h"

#include <QByteArray>
#include <QDate>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace orvan::reports {

// What a report run needs: the definition, data file 0, the selection formula, the date
// printed on every page.
struct ReportJob
{
    QString definitionPath;
    QString databasePath;
    QString selectionFormula;
    QDate printDate;
    // Parts of the table read side by side; 0 chooses by the table's size and the machine.
    int readers = 0;
};

struct Totals
{
    std::int64_t count = 0;
    std::int64_t seconds = 0; // sum of the durations
    std::int64_t units = 0;
    std::int64_t amount = 0; // ten-thousandths
};

// "h:mm:ss" with at least two digits for the hours.
QString formatDuration(std::int64_t seconds);

// A report laid out in pages. Building reads data file 0 once, read-only, keeps the selected
// rows in compact arrays, groups and sorts them and counts the page breaks; a page is painted
// only when asked for, so the first page of a large report shows at once.
class ReportDocument
{
public:
    static Result<std::shared_ptr<const ReportDocument>> build(const ReportJob& job);

    // The page in twips (A4 portrait); paintPage draws into this area.
    static QSizeF pageSizeTwips();

    const ReportDefinition& definition() const { return m_def; }
    QString title() const { return m_def.title; }
    QString periodText() const { return m_period; }
    // Data file 0, the database the report was read from.
    const QString& databasePath() const { return m_databasePath; }
    int pageCount() const { return int(m_pageStarts.size()); }

    struct Group
    {
        std::int64_t key = 0;
        bool keyNull = false;
        std::uint32_t firstRow = 0; // position in report order
        std::uint32_t rowCount = 0;
        Totals totals;
    };
    const std::vector<Group>& groups() const { return m_groups; }
    const Totals& grandTotals() const { return m_total; }

    // Paints page (0-based) with the painter's coordinates in twips, page origin at 0,0.
    void paintPage(QPainter& painter, int page) const;
    // Paints pages from..to (0-based, inclusive) onto a printer or PDF writer, each scaled to
    // fit its printable area.
    Status paint(QPagedPaintDevice& device, int from, int to) const;
    Status writePdf(const QString& path) const;

private:
    struct Row
    {
        std::int64_t amount;
        std::int32_t julianDay;
        std::uint32_t textOffset; // Uhrzeit, Dauer, Rufnummer follow each other in m_text
        std::int32_t seconds;
        std::int16_t nst;
        std::int16_t units;
        std::uint8_t textLength[3];
        std::uint8_t nulls; // bit per call column
    };
    enum class LineKind : std::uint8_t { GroupHeader, Detail, GroupFooter, Gap, GrandTotal, Empty };
    struct Line
    {
        LineKind kind;
        std::uint32_t index; // row or group
    };

    // What one reader gathers from its part of the table, joined in table order afterwards.
    struct Part
    {
        std::vector<Row> rows;
        QByteArray text;
        std::map<std::pair<bool, std::int64_t>, Totals> summary;
        QString error;
    };
    Status read(const Formula& formula, store::Recordset& set, const QString& databasePath,
                Part& into) const;
    Status readAll(const ReportJob& job, store::DataControl& data, const Formula& formula);
    void join(std::vector<Part>& parts);
    std::string_view rowText(const Row& row, int part) const;
    static void addTo(Totals& totals, const Row& row);
    bool sortPacked(const std::vector<store::CallColumn>& order);
    void arrange();
    void paginate();
    std::int64_t key(const Row& row, store::CallColumn column) const;
    QString cellText(const Row& row, store::CallColumn column) const;
    QString totalText(const Totals& totals, const ColumnDef& column) const;
    QString groupName(const Group& group) const;
    QString expand(QString text, int page, const Group* group) const;
    static int lineHeight(LineKind kind);
    int bodyTop() const;
    int bodyBottom() const;

    ReportDefinition m_def;
    QString m_period;
    QString m_database;
    QString m_databasePath;
    QDate m_printDate;
    std::vector<Row> m_rows;
    QByteArray m_text;                                         // UTF-8
    std::vector<std::uint32_t> m_order;                        // rows in report order
    std::map<std::pair<bool, std::int64_t>, Totals> m_summary; // while reading, totals only
    std::vector<Group> m_groups;
    Totals m_total;
    std::vector<Line> m_lines;
    std::vector<std::uint32_t> m_pageStarts; // first line of each page
};

} // namespace orvan::reports
