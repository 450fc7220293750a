/*
 * Parses the help text in one pass into topics whose bodies are finished HTML. parse() gathers the
 * lines of a paragraph or list, and its flush step appends them to the latest topic at a blank
 * line, a new topic or the end, with inlineHtml escaping the text and noting link targets. Parsing
 * stops at the first fault, so a file that parse() returns has at least one topic, which
 * contents() relies on.
 */
#include "common/HelpFile.h"

#include "common/Paths.h"

#include <QFile>
#include <QRegularExpression>

namespace orvan::common {

QString helpFilePathFor(const QString& folder)
{
    return joinPath(folder, kHelpFileName);
}

namespace {

// Escapes the text and turns links and marked names into HTML; collects the link targets.
QString inlineHtml(const QString& text, QStringList& links)
{
    // A match fills either groups 1 and 2 (id and words of a link) or group 3 (a marked name). An
    // unclosed mark does not match and stays ordinary text.
    static const QRegularExpression marks(
        QStringLiteral(R"(\[\[([^|\]]+)\|([^\]]+)\]\]|`([^`]+)`)"));
    QString html;
    qsizetype at = 0;
    for (auto it = marks.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Each piece is escaped on its own; escaping the finished string would turn the link tags
        // themselves into visible text.
        html += text.mid(at, m.capturedStart() - at).toHtmlEscaped();
        if (m.capturedLength(1) > 0) {
            const QString id = m.captured(1).trimmed();
            if (!links.contains(id))
                links << id;
            html += QStringLiteral("<a href=\"#%1\">%2</a>")
                        .arg(id.toHtmlEscaped(), m.captured(2).toHtmlEscaped());
        } else {
            html += QStringLiteral("<code>") + m.captured(3).toHtmlEscaped() +
                    QStringLiteral("</code>");
        }
        at = m.capturedEnd();
    }
    return html + text.mid(at).toHtmlEscaped();
}

} // namespace

Result<HelpFile> HelpFile::parse(const QString& text)
{
    HelpFile file;
    QString paragraph;
    QStringList items;
    int lineNumber = 0;

    // At most one of paragraph and items is filled: an item after a paragraph flushes first, and
    // text after an item joins that item.
    const auto flush = [&] {
        if (file.m_topics.isEmpty())
            return;
        QString& html = file.m_topics.back().html;
        if (!paragraph.isEmpty())
            html += QStringLiteral("<p>") + inlineHtml(paragraph, file.m_links) +
                    QStringLiteral("</p>\n");
        if (!items.isEmpty()) {
            html += QStringLiteral("<ul>\n");
            for (const QString& item : items)
                html += QStringLiteral("<li>") + inlineHtml(item, file.m_links) +
                        QStringLiteral("</li>\n");
            html += QStringLiteral("</ul>\n");
        }
        paragraph.clear();
        items.clear();
    };

    for (const QString& raw : text.split(u'\n')) {
        ++lineNumber;
        const QString line = raw.endsWith(u'\r') ? raw.chopped(1) : raw;
        // Tested on the untrimmed line, as is "==" below: an indented "#" is ordinary text.
        if (line.startsWith(u'#'))
            continue;
        const QString trimmed = line.trimmed();
        if (line.startsWith(QStringLiteral("=="))) {
            // Must come before the new topic is appended, or the open text would land in that
            // topic.
            flush();
            const QString head = line.mid(2).trimmed();
            const qsizetype colon = head.indexOf(u':');
            // The first colon divides: "== start: Setup: printer" gives the id "start" and the
            // title "Setup: printer". A missing id is refused, an empty title is not.
            if (colon <= 0)
                return Error{
                    QStringLiteral("Zeile %1: nach \"==\" fehlen Kennung und Titel des Themas.")
                        .arg(lineNumber)};
            const QString id = head.left(colon).trimmed();
            if (file.topic(id))
                return Error{QStringLiteral("Zeile %1: das Thema \"%2\" gibt es schon.")
                                 .arg(lineNumber)
                                 .arg(id)};
            const QString title = head.mid(colon + 1).trimmed();
            file.m_topics.append(
                {id, title,
                 QStringLiteral("<h2>") + title.toHtmlEscaped() + QStringLiteral("</h2>\n")});
            continue;
        }
        if (trimmed.isEmpty()) {
            flush();
            continue;
        }
        if (file.m_topics.isEmpty())
            return Error{QStringLiteral("Zeile %1: Text vor dem ersten Thema.").arg(lineNumber)};
        // The line is trimmed, so an indented item counts too, while a lone "-" has lost its blank
        // and is taken as text.
        if (trimmed.startsWith(QStringLiteral("- "))) {
            if (!paragraph.isEmpty())
                flush();
            items << trimmed.mid(2).trimmed();
        } else if (!items.isEmpty()) {
            items.back() += u' ' + trimmed; // continuation of the list item
        } else {
            paragraph += (paragraph.isEmpty() ? QString() : QStringLiteral(" ")) + trimmed;
        }
    }
    flush();
    // Reached by a text of nothing but comments and blank lines.
    if (file.m_topics.isEmpty())
        return Error{QStringLiteral("Die Hilfedatei enthält kein Thema.")};
    return file;
}

Result<HelpFile> HelpFile::read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Error{f.errorString()};
    return parse(QString::fromUtf8(f.readAll()));
}

// Also serves parse() as the test for duplicate ids. The pointer leads into m_topics and must not
// outlive this HelpFile.
const HelpTopic* HelpFile::topic(const QString& id) const
{
    for (const HelpTopic& t : m_topics)
        if (t.id == id)
            return &t;
    return nullptr;
}

QStringList HelpFile::linkTargets() const
{
    return m_links;
}

} // namespace orvan::common
