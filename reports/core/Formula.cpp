/*
 * Compiles a selection formula into a tree of comparisons and tests rows against it.
 * Formula::parse runs tokenize, then a recursive descent Parser that checks names and types and
 * builds the nodes; matches walks the finished tree with evaluate. The tokenizer reports a fault
 * through an optional and the parser by throwing, and parse turns both into one kind of Error.
 * Columns are kept as positions in the field list given to parse, so rows must have the same
 * order. lowerBound and upperBound read date limits off the tree without looking at a row.
 */
#include "reports/core/Formula.h"

#include <algorithm>
#include <limits>

namespace orvan::reports {

namespace {

// and, or and Date have no kinds of their own: they arrive as Word, and the parser recognises them
// by their text.
enum class Tok { End, Field, Word, Number, LParen, RParen, Comma, Ge, Le, Eq };

// Numbers stay as digits until the parser converts them, so that a message can quote one that is
// too long.
struct Token
{
    Tok kind = Tok::End;
    int position = 0; // 1-based
    QString text;     // field: between the braces; word: as written; number: the digits
};

// Filled in by tokenize and thrown by Parser; position is the 1-based character in the formula as
// the user typed it.
struct ParseError
{
    int position;
    QString reason;
};

// Words a token for the "nicht %1" part of messages, quotes or braces included, so callers add
// none themselves.
QString describe(const Token& t)
{
    switch (t.kind) {
    case Tok::End:
        return QStringLiteral("das Ende der Formel");
    case Tok::Field:
        return u'{' + t.text + u'}';
    case Tok::Word:
    case Tok::Number:
        return u'„' + t.text + u'“';
    case Tok::LParen:
        return QStringLiteral("„(“");
    case Tok::RParen:
        return QStringLiteral("„)“");
    case Tok::Comma:
        return QStringLiteral("„,“");
    case Tok::Ge:
        return QStringLiteral("„>=“");
    case Tok::Le:
        return QStringLiteral("„<=“");
    case Tok::Eq:
        return QStringLiteral("„=“");
    }
    return {};
}

// Takes letters of any script, so umlauts can be part of a word.
bool isLetter(QChar c)
{
    return c.isLetter() || c == u'_';
}

// Splits the text into tokens; the first character it cannot read is an error.
std::vector<Token> tokenize(const QString& text, std::optional<ParseError>& error)
{
    std::vector<Token> tokens;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        Token t;
        // Taken before the branches below move i, so an error points at the first character of the
        // token.
        t.position = int(i + 1);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'{') {
            // Everything up to the next closing brace belongs to the field, blanks included and
            // untrimmed. "{ T.F}" therefore names a table " T", which will not match "T".
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close < 0) {
                error = ParseError{
                    t.position, QStringLiteral("Die Feldangabe wird nicht mit „}“ geschlossen.")};
                return {};
            }
            t.kind = Tok::Field;
            t.text = text.mid(i + 1, close - i - 1);
            i = close + 1;
        } else if (c.isDigit() && c.unicode() < 128) {
            t.kind = Tok::Number;
            while (i < n && text[i].isDigit() && text[i].unicode() < 128)
                t.text += text[i++];
        } else if (isLetter(c)) {
            t.kind = Tok::Word;
            while (i < n && (isLetter(text[i]) || text[i].isDigit()))
                t.text += text[i++];
        } else if (c == u'(' || c == u')' || c == u',' || c == u'=') {
            t.kind = c == u'('   ? Tok::LParen
                     : c == u')' ? Tok::RParen
                     : c == u',' ? Tok::Comma
                                 : Tok::Eq;
            ++i;
        } else if ((c == u'>' || c == u'<') && i + 1 < n && text[i + 1] == u'=') {
            t.kind = c == u'>' ? Tok::Ge : Tok::Le;
            i += 2;
        } else if (c == u'>' || c == u'<') {
            const QString op = i + 1 < n && text[i + 1] == u'>' ? QStringLiteral("<>") : QString(c);
            error = ParseError{
                t.position,
                QStringLiteral("Der Vergleich „%1“ ist nicht erlaubt; erlaubt sind >=, <= und =.")
                    .arg(op)};
            return {};
        } else {
            error = ParseError{t.position,
                               QStringLiteral("Das Zeichen „%1“ ist hier nicht erlaubt.").arg(c)};
            return {};
        }
        tokens.push_back(std::move(t));
    }
    // The parser relies on this last token to know where to stop. Its position is one past the
    // text, so a formula of 12 characters that breaks off is reported at character 13.
    Token end;
    end.position = int(n + 1);
    tokens.push_back(end);
    return tokens;
}

} // namespace

// Or and And nodes use children and have at least two of them; Compare nodes use op, left and
// right. Nodes are shared as const, so copies of a Formula can use the same tree.
struct Formula::Node
{
    enum class Kind { Or, And, Compare } kind = Kind::Compare;
    std::vector<std::shared_ptr<const Node>> children;

    enum class Op { Ge, Le, Eq } op = Op::Eq;
    struct Operand
    {
        // The defaults describe a numeric constant, and parseOperand relies on that for plain
        // digits by setting only value.
        enum class Kind { Field, Constant } kind = Kind::Constant;
        FormulaField::Kind type = FormulaField::Kind::Number;
        int column = -1;
        std::int64_t value = 0; // Julian day or number, scaled like the field compared with
    };
    Operand left, right;
};

namespace {

using Node = Formula::Node;
using NodePtr = std::shared_ptr<const Node>;

// One method per grammar level, from or down to the operand, so that and binds tighter than or.
// The table name and the fields are held by reference and must outlive the parser. An object
// serves for a single formula, as m_at is never reset.
class Parser
{
public:
    Parser(std::vector<Token> tokens, const QString& table, std::span<const FormulaField> fields)
        : m_tokens(std::move(tokens)), m_table(table), m_fields(fields)
    {
    }

    NodePtr parseFormula()
    {
        NodePtr root = parseOr();
        // Without this test, anything after a complete formula, such as a stray closing bracket,
        // would be silently ignored.
        if (peek().kind != Tok::End)
            fail(peek(),
                 QStringLiteral("Erwartet wird „and“, „or“ oder das Ende der Formel, nicht %1.")
                     .arg(describe(peek())));
        return root;
    }

    // Each column the formula names, once, in order of first appearance; parse moves the list out
    // after success.
    std::vector<int> columns;

private:
    const Token& peek() const { return m_tokens[m_at]; }
    // Stays on the End token instead of running past it, so peek is valid at any time. The tokens
    // do not change while parsing, so the returned references stay good after further calls.
    const Token& take() { return m_tokens[m_at < m_tokens.size() - 1 ? m_at++ : m_at]; }
    bool isWord(const Token& t, const char* word) const
    {
        return t.kind == Tok::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    // Being noreturn, it lets parseOperand and resolve end in a call to it without returning a
    // value.
    [[noreturn]] void fail(const Token& at, const QString& reason)
    {
        throw ParseError{at.position, reason};
    }
    void expect(Tok kind, const QString& what)
    {
        if (peek().kind != kind)
            fail(peek(), QStringLiteral("Erwartet wird %1, nicht %2.").arg(what, describe(peek())));
        take();
    }

    // A lone term is returned without a wrapper, so an Or node means a real choice. "a or b and c"
    // becomes Or(a, And(b, c)).
    NodePtr parseOr()
    {
        NodePtr first = parseAnd();
        if (!isWord(peek(), "or"))
            return first;
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::Or;
        node->children.push_back(first);
        while (isWord(peek(), "or")) {
            take();
            node->children.push_back(parseAnd());
        }
        return node;
    }

    NodePtr parseAnd()
    {
        NodePtr first = parseTerm();
        if (!isWord(peek(), "and"))
            return first;
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::And;
        node->children.push_back(first);
        // A chain becomes one node with many children, not a nested one, so its length adds
        // nothing to the depth of the tree.
        while (isWord(peek(), "and")) {
            take();
            node->children.push_back(parseTerm());
        }
        return node;
    }

    NodePtr parseTerm()
    {
        // Limits the recursion here and, since the tree can be no deeper than the brackets allow,
        // in evaluate and topLevelTerms too. The comparison itself counts as one level, so 199
        // nested brackets pass and 200 are refused.
        if (++m_depth > kMaxDepth)
            fail(peek(), QStringLiteral("Die Klammern sind zu tief verschachtelt."));
        NodePtr result;
        if (peek().kind == Tok::LParen) {
            take();
            result = parseOr();
            expect(Tok::RParen, QStringLiteral("„)“"));
        } else {
            result = parseComparison();
        }
        --m_depth;
        return result;
    }

    NodePtr parseComparison()
    {
        auto node = std::make_shared<Node>();
        // Kept because a type mismatch shows only after both operands are consumed, yet should be
        // reported at the start of the comparison.
        const Token& start = peek();
        node->left = parseOperand();
        const Token& op = peek();
        switch (op.kind) {
        case Tok::Ge:
            node->op = Node::Op::Ge;
            break;
        case Tok::Le:
            node->op = Node::Op::Le;
            break;
        case Tok::Eq:
            node->op = Node::Op::Eq;
            break;
        default:
            fail(op, QStringLiteral("Erwartet wird ein Vergleich (>=, <= oder =), nicht %1.")
                         .arg(describe(op)));
        }
        take();
        const Token& rightStart = peek();
        node->right = parseOperand();
        if (node->left.type != node->right.type) {
            const auto name = [](FormulaField::Kind k) {
                return k == FormulaField::Kind::Date ? QStringLiteral("ein Datum")
                                                     : QStringLiteral("eine Zahl");
            };
            fail(start, QStringLiteral("Hier wird %1 mit %2 verglichen; verglichen werden nur "
                                       "Daten mit Daten und Zahlen mit Zahlen.")
                            .arg(name(node->left.type), name(node->right.type)));
        }
        // A whole number compared with a currency field counts in the field's ten-thousandths.
        const auto scale = [&](Node::Operand& constant, const Node::Operand& field,
                               const Token& at) {
            // Acts only on a constant facing a currency field: 5 becomes 50000 there and stays 5
            // against an integer field.
            if (constant.kind != Node::Operand::Kind::Constant ||
                field.kind != Node::Operand::Kind::Field ||
                !m_fields[size_t(field.column)].currency)
                return;
            // A constant may have 18 digits, so the multiplication could overflow; values up to
            // 922337203685477 still fit.
            if (constant.value > std::numeric_limits<std::int64_t>::max() / 10000)
                fail(at, QStringLiteral("Die Zahl ist zu groß."));
            constant.value *= 10000;
        };
        // Called both ways round because the constant may stand on either side. At most one call
        // changes anything, as it needs a constant facing a field.
        scale(node->right, node->left, rightStart);
        scale(node->left, node->right, start);
        // Two fields cannot be scaled to fit at this point, and a raw comparison would set an
        // amount of 5, held as 50000, against a plain 5.
        if (node->left.kind == Node::Operand::Kind::Field &&
            node->right.kind == Node::Operand::Kind::Field &&
            m_fields[size_t(node->left.column)].currency !=
                m_fields[size_t(node->right.column)].currency)
            fail(start,
                 QStringLiteral(
                     "Ein Betrag kann nur mit einem Betrag oder einer Zahl verglichen werden."));
        return node;
    }

    std::int64_t number(const Token& t)
    {
        // Any number of 18 digits fits into 64 bits, so the conversion needs no check of its own.
        // Leading zeros count towards the length.
        if (t.text.size() > 18)
            fail(t, QStringLiteral("Die Zahl %1 ist zu groß.").arg(describe(t)));
        return t.text.toLongLong();
    }

    Node::Operand parseOperand()
    {
        const Token& t = peek();
        Node::Operand operand;
        if (t.kind == Tok::Field) {
            take();
            operand.kind = Node::Operand::Kind::Field;
            operand.column = resolve(t);
            operand.type = m_fields[size_t(operand.column)].kind;
            return operand;
        }
        if (t.kind == Tok::Number) {
            take();
            operand.value = number(t);
            return operand;
        }
        // Date is a word with a meaning only where an operand is expected; the brackets and three
        // numbers after it are required.
        if (isWord(t, "Date")) {
            take();
            expect(Tok::LParen, QStringLiteral("„(“ nach „Date“"));
            std::int64_t parts[3] = {};
            for (int i = 0; i < 3; ++i) {
                if (i > 0)
                    expect(Tok::Comma, QStringLiteral("„,“"));
                if (peek().kind != Tok::Number)
                    fail(peek(), QStringLiteral("Erwartet wird %1 als Zahl, nicht %2.")
                                     .arg(i == 0   ? QStringLiteral("das Jahr")
                                          : i == 1 ? QStringLiteral("der Monat")
                                                   : QStringLiteral("der Tag"),
                                          describe(peek())));
                parts[i] = number(take());
            }
            expect(Tok::RParen, QStringLiteral("„)“"));
            // The range is tested before the casts to int, since a long number could otherwise be
            // cut down to a plausible year. isValid then rejects what remains, such as month 0 or
            // 29 February 2023.
            if (parts[0] < 1 || parts[0] > 9999 || parts[1] > 12 || parts[2] > 31 ||
                !QDate::isValid(int(parts[0]), int(parts[1]), int(parts[2])))
                fail(t, QStringLiteral("Date (%1,%2,%3) ist kein gültiges Datum.")
                            .arg(parts[0])
                            .arg(parts[1])
                            .arg(parts[2]));
            operand.type = FormulaField::Kind::Date;
            // Dates become day counts, so that evaluate can compare them as integers just like
            // numbers.
            operand.value = QDate(int(parts[0]), int(parts[1]), int(parts[2])).toJulianDay();
            return operand;
        }
        if (t.kind == Tok::Word)
            fail(t, QStringLiteral("Das Wort %1 ist in einer Auswahlformel nicht erlaubt.")
                        .arg(describe(t)));
        fail(t, QStringLiteral("Erwartet wird ein Feld, ein Datum oder eine Zahl, nicht %1.")
                    .arg(describe(t)));
    }

    int resolve(const Token& t)
    {
        // Splits at the first dot, so a field name may contain further dots but a table name may
        // not. Both parts must match exactly, case included.
        const qsizetype dot = t.text.indexOf(u'.');
        if (dot < 0)
            fail(t, QStringLiteral("In %1 fehlt der Punkt zwischen Tabelle und Feld.")
                        .arg(describe(t)));
        const QString table = t.text.left(dot);
        const QString field = t.text.mid(dot + 1);
        if (table != m_table)
            fail(t, QStringLiteral("Die Tabelle „%1“ gibt es nicht; gelesen wird „%2“.")
                        .arg(table, m_table));
        for (size_t i = 0; i < m_fields.size(); ++i)
            if (m_fields[i].name == field) {
                if (m_fields[i].kind == FormulaField::Kind::Text)
                    fail(t, QStringLiteral("Das Textfeld %1 kann nicht verglichen werden.")
                                .arg(describe(t)));
                // A field used twice, as for the start and end of a period, is listed once.
                if (std::find(columns.begin(), columns.end(), int(i)) == columns.end())
                    columns.push_back(int(i));
                return int(i);
            }
        fail(
            t,
            QStringLiteral("Das Feld „%1“ gibt es in der Tabelle „%2“ nicht.").arg(field, m_table));
    }

    static constexpr int kMaxDepth = 200;
    std::vector<Token> m_tokens;
    size_t m_at = 0;
    int m_depth = 0;
    const QString& m_table;
    std::span<const FormulaField> m_fields;
};

// Fetches one side of a comparison as an integer. False means the row has no usable value: it is
// too short, or the value's kind does not suit the field's type. Nothing is scaled here, as the
// parser has already adjusted the constants.
bool value(const Node::Operand& operand, std::span<const store::FieldValue> row, std::int64_t& out)
{
    if (operand.kind == Node::Operand::Kind::Constant) {
        out = operand.value;
        return true;
    }
    if (size_t(operand.column) >= row.size())
        return false;
    const store::FieldValue& v = row[size_t(operand.column)];
    using K = store::FieldValue::Kind;
    const bool fits = operand.type == FormulaField::Kind::Date
                          ? v.kind == K::Date
                          : (v.kind == K::Integer || v.kind == K::Currency);
    if (!fits)
        return false;
    out = v.number;
    return true;
}

// Stops at the first child that decides the result. The language has no negation, so a comparison
// that fails for lack of a value cannot make a row match.
bool evaluate(const Node& node, std::span<const store::FieldValue> row)
{
    switch (node.kind) {
    case Node::Kind::Or:
        for (const auto& c : node.children)
            if (evaluate(*c, row))
                return true;
        return false;
    case Node::Kind::And:
        for (const auto& c : node.children)
            if (!evaluate(*c, row))
                return false;
        return true;
    case Node::Kind::Compare: {
        std::int64_t a = 0, b = 0;
        // Comes before the operator, so a missing value is false for all three; even a field
        // compared with itself fails then.
        if (!value(node.left, row, a) || !value(node.right, row, b))
            return false;
        switch (node.op) {
        case Node::Op::Ge:
            return a >= b;
        case Node::Op::Le:
            return a <= b;
        case Node::Op::Eq:
            return a == b;
        }
    }
    }
    return false;
}

// The comparisons joined by "and" at the top level.
void topLevelTerms(const NodePtr& node, std::vector<const Node*>& out)
{
    // An empty formula has no tree, and so no terms.
    if (!node)
        return;
    // Recurses because brackets can put one And inside another: "a and (b and c)" yields all
    // three. Or nodes are dropped, since a row may be selected without meeting any particular
    // branch.
    if (node->kind == Node::Kind::And)
        for (const auto& c : node->children)
            topLevelTerms(c, out);
    else if (node->kind == Node::Kind::Compare)
        out.push_back(node.get());
}

// Finds the tightest limit that every selected row must meet. With "field >= 1 January" and "field
// >= 1 February" joined by and, the lower bound is 1 February.
std::optional<QDate> bound(const NodePtr& root, int column, bool lower)
{
    std::vector<const Node*> terms;
    topLevelTerms(root, terms);
    std::optional<std::int64_t> best;
    for (const Node* t : terms) {
        // With equality out of the way, op is either Ge or Le, which the direction test below
        // depends on.
        if (t->op == Node::Op::Eq || t->left.type != FormulaField::Kind::Date)
            continue;
        // The other side must be a constant, as a comparison of two fields sets no fixed date. For
        // the same reason fieldLeft and fieldRight cannot both be true.
        const bool fieldLeft = t->left.kind == Node::Operand::Kind::Field &&
                               t->left.column == column &&
                               t->right.kind == Node::Operand::Kind::Constant;
        const bool fieldRight = t->right.kind == Node::Operand::Kind::Field &&
                                t->right.column == column &&
                                t->left.kind == Node::Operand::Kind::Constant;
        if (!fieldLeft && !fieldRight)
            continue;
        // "field >= c" and "c <= field" give a lower bound.
        const bool isLower = (t->op == Node::Op::Ge) == fieldLeft;
        // For "c >= field", op is Ge but fieldLeft is false, so the term is an upper bound and is
        // skipped when a lower one is wanted.
        if (isLower != lower)
            continue;
        const std::int64_t c = fieldLeft ? t->right.value : t->left.value;
        // Of several limits the strictest wins: the latest date for a lower bound, the earliest
        // for an upper one.
        if (!best || (lower ? c > *best : c < *best))
            best = c;
    }
    if (!best)
        return std::nullopt;
    return QDate::fromJulianDay(*best);
}

} // namespace

Result<Formula> Formula::parse(const QString& text, const QString& table,
                               std::span<const FormulaField> fields)
{
    std::optional<ParseError> error;
    std::vector<Token> tokens = tokenize(text, error);
    const auto failed = [](const ParseError& e) {
        return Error{QStringLiteral("Fehler in der Auswahlformel an Zeichen %1: %2")
                         .arg(e.position)
                         .arg(e.reason)};
    };
    if (error)
        return failed(*error);
    Formula formula;
    // Only the End token is left, so the text was empty or blank; m_root stays null and the column
    // list empty.
    if (tokens.size() == 1)
        return formula;
    Parser parser(std::move(tokens), table, fields);
    // The parser's exceptions end here; callers see only the Result.
    try {
        formula.m_root = parser.parseFormula();
    } catch (const ParseError& e) {
        return failed(e);
    }
    formula.m_columns = std::move(parser.columns);
    return formula;
}

bool Formula::matches(std::span<const store::FieldValue> row) const
{
    // The null test must come first, as it both selects each row for an empty formula and guards
    // the dereference.
    return !m_root || evaluate(*m_root, row);
}

// The two bounds are worked out separately, so contradictory terms can give a lower bound later
// than the upper one. No value means only that the formula states no such limit in a usable form,
// not that it accepts all dates.
std::optional<QDate> Formula::lowerBound(int column) const
{
    return bound(m_root, column, true);
}

std::optional<QDate> Formula::upperBound(int column) const
{
    return bound(m_root, column, false);
}

} // namespace orvan::reports
