/*
 * Picks the tesseract model for a PDF's scanned pages and takes samples of text files for judging
 * their language. ChooseOcrModelForPdf prefers the PDF's own language over the voice's.
 * OcrModelForReadPages judges the text read so far and passes the language it finds to
 * ChooseOcrModelForPdf.
 */
#include "pipeline/PdfLanguage.h"

#include "core/Language.h"

#include <QFile>

namespace lectorix {

OcrModel ChooseOcrModelForPdf(const QString& pdfLanguage, const QString& voiceLanguage,
                              const QStringList& installed) {
    const QString language = BaseLanguage(pdfLanguage);
    // A language the model table knows is tried even when its model is not installed, so the
    // result is then English with a fall-back note rather than the voice's model.
    if (!OcrModelFor(language).isEmpty()) return ChooseOcrModel(language, installed);
    return ChooseOcrModel(voiceLanguage, installed);
}

QString TextSample(const QString& textFile) {
    constexpr int kBlocks = 16;
    constexpr qint64 kBlockBytes = 2048;
    QFile in(textFile);
    if (!in.open(QIODevice::ReadOnly)) return {};
    const qint64 size = in.size();
    // A file of at most 32 KB (16 blocks of 2048 bytes) is read whole.
    if (size <= kBlocks * kBlockBytes) return QString::fromUtf8(in.read(kBlocks * kBlockBytes));
    QString sample;
    for (int b = 0; b < kBlocks; ++b) {
        // Offsets run evenly from 0 to size - 2048, so the first block starts the file and the
        // last one ends it; for 100000 bytes, block 1 starts at 97952 / 15 = 6530.
        if (!in.seek((size - kBlockBytes) * b / (kBlocks - 1))) break;
        QByteArray block = in.read(kBlockBytes);
        // A block may begin and end inside a letter: its bytes there say nothing.
        qsizetype start = 0;
        while (start < block.size() && (uchar(block[start]) & 0xC0) == 0x80) ++start;
        if (start >= block.size()) continue;
        qsizetype lead = block.size() - 1;
        while (lead > start && (uchar(block[lead]) & 0xC0) == 0x80) --lead;
        const uchar first = uchar(block.at(lead));
        const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
        // A sequence cut by the block's end is dropped: a block ending E2 82 has its lead at E2
        // with length 3, which runs past the end, so the block ends before E2.
        const qsizetype end = lead + length > block.size() ? lead : block.size();
        sample += QString::fromUtf8(block.mid(start, end - start)) + u'\n';
    }
    return sample;
}

std::optional<OcrModel> OcrModelForReadPages(const QString& readText, const QString& voiceLanguage,
                                             const QStringList& installed) {
    const QString language = IdentifyFileLanguage(readText);
    if (language.isEmpty()) return std::nullopt;
    return ChooseOcrModelForPdf(language, voiceLanguage, installed);
}

}  // namespace lectorix
