#pragma once

#include "formats/Definition.h"

#include <QByteArrayView>
#include <QString>

#include <vector>

// Which format a file is in, judged from its first lines, so that a window can propose one.
namespace orvan::formats {

struct FormatProposal
{
    QString name;     // the definition that fits, empty when none does
    QString expected; // when none fits: what each definition expects, for the user
};

// The definition among definitions whose layout the first lines of bytes have. A definition
// fits when it reads those lines without a line that fits no layout and gives evidence of its
// own: a header it knows, an event of the call monitor, or a charged call whose date and time
// convert. A header weighs more than calls; among equals the one with more calls wins.
FormatProposal proposeFormat(QByteArrayView bytes, const std::vector<Definition>& definitions);

// What a file in the definition's layout looks like, in one German phrase: "eine Kopfzeile
// mit den Spalten Datum, Dauer, …", "Zeilen von 120 Zeichen", "16 bis 18 durch Komma getrennte
// Felder je Zeile".
QString expectedLayout(const Definition& def);

// Every definition listDefinitions finds that reads (the user's in place of a built-in one of
// the same name), in its order.
std::vector<Definition> loadDefinitions(const QString& builtIn = builtInFolder(),
                                        const QString& user = userFolder());

} // namespace orvan::formats
