#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <utility>

class QIODevice;

namespace lectorix {

// Whether the line holds nothing but white space.
bool IsBlankLine(const QString& line);

// Reads a text as pdftotext writes it (UTF-8, each page ended by a form feed)
// one line at a time, in blocks, and tells where each page ends. Lines come
// without their line end and with NormalizeTypography applied.
class LineReader {
public:
    enum class Item { Line, PageEnd, End };

    // `name` names the text in a failure.
    LineReader(QIODevice& in, QString name) : m_in(in), m_name(std::move(name)) {}

    // The next line (into `line`), the end of a page, or the end of the text.
    // A text whose last page lacks its form feed gets one. Throws AppError
    // when the device cannot be read.
    Item next(QString& line);

private:
    bool fill();
    void take(qsizetype end, QString& line);

    QIODevice& m_in;
    QString m_name;
    QStringDecoder m_utf8{QStringDecoder::Utf8};
    QByteArray m_block;
    QString m_text;
    qsizetype m_pos = 0;   // where the next line begins
    qsizetype m_scan = 0;  // how far a line end was looked for
    bool m_eof = false;
    bool m_pageOpen = false;  // something was read since the last form feed
    bool m_pageEndDue = false;
};

}  // namespace lectorix
