#pragma once

#include "reports/core/Definition.h"
#include "reports/core/ReportData.h"
#include "store/Names.h"

#include <QDate>
#include <QHash>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvan::reports {

// Page geometry in twips: A4 portrait with 20 mm margins.
struct PageGeometry
{
    static constexpr int width = 11906;
    static constexpr int height = 16838;
    static constexpr int margin = 1134;
    static constexpr int titleHeight = 480;
    static constexpr int headerLineHeight = 280;
    static constexpr int headingHeight = 380;
    static constexpr int footerLineHeight = 260;
    static constexpr int cellPadding = 100;
};

struct Group
{
    std::int64_t key = 0;
    bool keyNull = false;
    std::uint32_t firstRow = 0; // position in report order
    std::uint32_t rowCount = 0;
    Totals totals;
};

enum class LineKind : std::uint8_t {
    GroupHeader,
    ContinuedHeader, // the group's heading again at the top of a page it continues on
    Detail,
    GroupFooter,
    Gap,
    GrandTotal,
    Empty,
    Note
};

// The texts that decide how wide a column must be on paper: its heading, the longest of its
// cells and of its totals (by characters; the painter measures them in its fonts).
struct ColumnTexts
{
    QString heading;
    QStringList cells;
    QStringList totals;
};

struct Line
{
    LineKind kind;
    std::uint32_t index; // row (Detail), note (Note) or group
};

// What the layout takes besides the definition and the rows.
struct LayoutSettings
{
    QString period;   // {Zeitraum}
    QString database; // {Datenbank}, the file name
    QDate printDate;  // {Druckdatum}
    // Each group after the first on a page of its own; unset: as the definition says.
    std::optional<bool> pagePerGroup;
    // Further fields of the texts by name without braces; "Währung" is "€" unless given.
    QHash<QString, QString> fields;
    // Groups by extension are headed with its name; a column "Name" shows the phone book's
    // name of the whole number; the last shortenDigits digits of a dialled number print as "x".
    store::ExtensionNames extensionNames{};
    store::PhoneBook phoneBook{};
    int shortenDigits = 0;
    // Why the names are missing, printed as a note; empty when they were read.
    QString namesProblem{};
};

// A report laid out in pages, as data: the rows in report order, their groups and totals,
// and which lines each page holds. The texts of every cell and label are made here, so that
// painting only places them.
class ReportLayout
{
public:
    ReportLayout(ReportDefinition definition, ReportRows rows, LayoutSettings settings);

    static QSizeF pageSizeTwips() { return QSizeF(PageGeometry::width, PageGeometry::height); }
    static int lineHeight(LineKind kind);

    const ReportDefinition& definition() const { return m_def; }
    QString period() const { return m_settings.period; }
    int pageCount() const { return int(m_pageStarts.size()); }
    std::span<const Line> pageLines(int page) const;
    const std::vector<Group>& groups() const { return m_groups; }
    const Totals& grandTotals() const { return m_total; }
    // What the reader of the figures must know: rows left out, odd values, totals too large.
    const std::vector<QString>& notes() const { return m_notes; }
    // Rows left out because a value could not be read, and why the first was.
    std::int64_t unreadableRows() const { return m_unreadable; }
    const QString& firstUnreadable() const { return m_firstUnreadable; }
    // Whether a total of a group or of the report left the range of its figure.
    bool overflowed() const { return m_overflowed; }
    // Top of the first body line and bottom of the last one on every page.
    int bodyTop() const;
    int bodyBottom() const;

    const ReportRows::Row& row(std::uint32_t index) const { return m_rows.calls.rows()[index]; }
    QString cellText(const ReportRows::Row& row, store::CallColumn column) const;
    QString cellText(const ReportRows::Row& row, const ColumnDef& column) const;
    QString totalText(const Totals& totals, const ColumnDef& column) const;
    QString groupName(const Group& group) const;
    // The text with its fields ({Titel}, {Seite}, {Gruppe}, …) filled in.
    QString expand(QString text, int page, const Group* group) const;

    // For each column, the texts its width on paper must hold.
    const std::vector<ColumnTexts>& columnTexts() const { return m_columnTexts; }
    // The longest labels of the total lines (groups' and the report's).
    const QStringList& totalLabels() const { return m_totalLabels; }

private:
    bool sortPacked(const std::vector<store::CallColumn>& order);
    void arrange();
    void paginate();
    void addNotes();
    void collectColumnTexts();

    ReportDefinition m_def;
    ReportRows m_rows;
    LayoutSettings m_settings;
    std::vector<std::uint32_t> m_order; // rows in report order
    std::vector<Group> m_groups;
    Totals m_total;
    std::vector<QString> m_notes;
    std::int64_t m_unreadable = 0;
    QString m_firstUnreadable;
    bool m_overflowed = false;
    std::vector<Line> m_lines;
    std::vector<std::uint32_t> m_pageStarts; // first line of each page
    std::vector<ColumnTexts> m_columnTexts;
    QStringList m_totalLabels;
};

} // namespace orvan::reports
