#pragma once

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace lectorix {

struct SettingKey;

// One option of a program's command line, declared once: its names, its
// value (if it takes one), its help text (a line each) and, for a number,
// its range, which a settings key gives where the window has the same value.
struct OptionEntry {
    QStringList names;                  // "out"; a one-letter name is a short option
    QString valueName;                  // "DIR"; empty for a switch
    QStringList help;                   // the lines of its --help text
    const SettingKey* range = nullptr;  // a whole number within this key's bounds
    int minimum = 0;                    // ... or within these, when no key is given
    int maximum = 0;
};

// A command line parsed by a table of options (QCommandLineParser underneath).
class CommandLine {
public:
    explicit CommandLine(QList<OptionEntry> options);

    // Parses the arguments (without the program's name); the message of the
    // first error, in the program's words, when they do not parse.
    std::optional<QString> parse(const QStringList& arguments);
    bool isSet(const QString& name) const;
    QString value(const QString& name) const;
    // A number option's value, checked against its range; the message when
    // it is no whole number in it.
    std::optional<int> number(const QString& name, QString* error) const;
    QStringList positional() const;
    // The options' part of --help: "  --name VALUE  text", a column for the texts.
    QString optionsHelp() const;

private:
    const OptionEntry& entry(const QString& name) const;

    QList<OptionEntry> m_entries;
    QCommandLineParser m_parser;
};

}  // namespace lectorix
