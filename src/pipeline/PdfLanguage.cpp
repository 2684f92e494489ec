#include "pipeline/PdfLanguage.h"

#include "core/Language.h"

namespace lectorix {

OcrModel ChooseOcrModelForPdf(const QString& pdfLanguage, const QString& voiceLanguage,
                              const QStringList& installed) {
    const QString language = BaseLanguage(pdfLanguage);
    if (!OcrModelFor(language).isEmpty()) return ChooseOcrModel(language, installed);
    return ChooseOcrModel(voiceLanguage, installed);
}

std::optional<OcrModel> OcrModelForReadPages(const QString& readText, const QString& voiceLanguage,
                                             const QStringList& installed) {
    const QString language = IdentifyFileLanguage(readText);
    if (language.isEmpty()) return std::nullopt;
    return ChooseOcrModelForPdf(language, voiceLanguage, installed);
}

}  // namespace lectorix
