/*
 * Wraps QCommandLineParser with a table of OptionEntry rows. The constructor registers each entry
 * as a QCommandLineOption, parse() feeds in the arguments and rewords the first error, and the
 * accessors read the parsed result. number() looks the option up in the same table to find its
 * bounds, taking them from the settings key when one is given, so a range is declared in one
 * place. optionsHelp() lays the table out as help text. parse() must run before isSet, value,
 * number or positional have anything to give.
 */
#include "app/CommandLine.h"

#include "core/Settings.h"

#include <QRegularExpression>
#include <utility>

namespace lectorix {

namespace {

// The help texts start in this column.
constexpr int kHelpColumn = 22;

// One letter gets a single dash and longer names get two: "h" gives "-h", "out" gives "--out".
QString dashed(const QString& name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

}  // namespace

CommandLine::CommandLine(QList<OptionEntry> options) : m_entries(std::move(options)) {
    // Makes "-out" read as "--out" rather than as the three short options o, u and t.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const OptionEntry& entry : std::as_const(m_entries)) {
        // Qt gets the help lines joined with spaces; only optionsHelp() keeps them as separate
        // lines.
        QCommandLineOption option(entry.names, entry.help.join(u' '));
        if (!entry.valueName.isEmpty()) option.setValueName(entry.valueName);
        m_parser.addOption(option);
    }
}

std::optional<QString> CommandLine::parse(const QStringList& arguments) {
    // QCommandLineParser takes the program's name first.
    if (m_parser.parse(QStringList{QStringLiteral("program")} + arguments)) return std::nullopt;
    // Unknown options are reported before any other error, the first one with its dashes.
    if (const QStringList unknown = m_parser.unknownOptionNames(); !unknown.isEmpty())
        return QStringLiteral("Unknown option %1.").arg(dashed(unknown.first()));
    // Qt's message for a missing value is reworded; a message of any other form is passed on
    // unchanged below.
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    if (const auto m = missing.match(m_parser.errorText()); m.hasMatch())
        return QStringLiteral("%1 needs a value.").arg(m.captured(1));
    return m_parser.errorText();
}

bool CommandLine::isSet(const QString& name) const {
    return m_parser.isSet(name);
}

QString CommandLine::value(const QString& name) const {
    // A value given twice counts as given last.
    const QStringList values = m_parser.values(name);
    return values.isEmpty() ? QString() : values.last();
}

// Finds the entry by any of its names; a name in no entry falls back to the first entry, so the
// table must not be empty.
const OptionEntry& CommandLine::entry(const QString& name) const {
    for (const OptionEntry& s : m_entries)
        if (s.names.contains(name)) return s;
    return m_entries.first();
}

std::optional<int> CommandLine::number(const QString& name, QString* error) const {
    const OptionEntry& s = entry(name);
    // A settings key's bounds take precedence over the entry's own minimum and maximum.
    const int low = s.range ? s.range->minimum : s.minimum;
    const int high = s.range ? s.range->maximum : s.maximum;
    bool ok = false;
    // An option that was not given has an empty value, which fails toInt and so also yields the
    // error. With bounds 1 and 10, "12" and "ten" both give "--name takes a whole number from 1 to
    // 10."
    const int v = value(name).toInt(&ok);
    if (ok && v >= low && v <= high) return v;
    if (error)
        *error = QStringLiteral("%1 takes a whole number from %2 to %3.")
                     .arg(dashed(name))
                     .arg(low)
                     .arg(high);
    return std::nullopt;
}

QStringList CommandLine::positional() const {
    return m_parser.positionalArguments();
}

QString CommandLine::optionsHelp() const {
    QString help;
    for (const OptionEntry& s : m_entries) {
        // The last name is shown, so an entry named {"h", "help"} appears as --help.
        QString names = QStringLiteral("  ") + dashed(s.names.last());
        if (!s.valueName.isEmpty()) names += u' ' + s.valueName;
        // A name too long for its column has a line of its own.
        if (names.size() >= kHelpColumn - 1) help += std::exchange(names, QString()) + u'\n';
        for (qsizetype i = 0; i < s.help.size(); ++i) {
            const QString lead = i == 0 ? names : QString();
            help += lead.leftJustified(kHelpColumn - 1) + u' ' + s.help[i] + u'\n';
        }
    }
    return help;
}

}  // namespace lectorix
