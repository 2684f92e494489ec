#pragma once

#include "pipeline/PageOcr.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace lectorix {

// The model a PDF's scanned pages are read with: the model of the PDF's own
// language (IdentifyLanguage's code) when tesseract has one for it, so that a
// French scan is read as French whatever voice speaks it; English and a
// fall-back note (OcrFallbackNote) when that model is not installed. A PDF of
// no clear language, or of one tesseract has no model for, is read with the
// model of the voice's language, as ChooseOcrModel gives it.
OcrModel ChooseOcrModelForPdf(const QString& pdfLanguage, const QString& voiceLanguage,
                              const QStringList& installed);

// The model for the remaining scanned pages of a PDF whose text gave no
// language before OCR, judged by what was read so far: `readText` is a UTF-8
// file such as tesseract's text of the first page (or of the pages read so
// far). Nothing while that text gives no clear language (a title page, a
// picture): read on with the model in use and ask again after the next page.
// When the answer's code differs from the model in use, the pages already
// read are best read again with it.
// A sample of a UTF-8 text file for judging its letters (CheckScript): about
// 32 KB in blocks spread evenly over the whole file, so that a book is judged
// by all of it, not by its first pages; the whole text when it is shorter.
// "" when the file cannot be read.
QString TextSample(const QString& textFile);

std::optional<OcrModel> OcrModelForReadPages(const QString& readText, const QString& voiceLanguage,
                                             const QStringList& installed);

}  // namespace lectorix
