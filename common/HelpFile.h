#pragma once

#include "common/Result.h"

#include <QList>
#include <QString>

namespace orvan::common {

inline const QString kHelpFileName = QStringLiteral("ORVANVDV.HLP");

// The help file's path: the folder (blanks around it removed) and "ORVANVDV.HLP", with one
// separator between them and none doubled at a root folder.
QString helpFilePathFor(const QString& folder);

// One page of the help file, as HTML for the help window.
struct HelpTopic
{
    QString id;
    QString title;
    QString html;
};

// The help file is UTF-8 text made of topics:
//   # ...             a comment line (only at the start of a line)
//   == id: Title      starts a topic; the first topic is the contents page
//   - text            an item of a bulleted list
//   blank line        ends a paragraph or a list
//   any other line    text of the current paragraph
// Within text, [[id|words]] links to the topic id and `words` shows as a setting or file name.
class HelpFile
{
public:
    static Result<HelpFile> parse(const QString& text);
    static Result<HelpFile> read(const QString& path);

    const QList<HelpTopic>& topics() const { return m_topics; }
    const HelpTopic& contents() const { return m_topics.front(); }
    // The topic with that id; null when there is none.
    const HelpTopic* topic(const QString& id) const;
    // The ids that links point to, each once, in the order they first appear.
    QStringList linkTargets() const;

private:
    QList<HelpTopic> m_topics;
    QStringList m_links;
};

} // namespace orvan::common
