#include "pipeline/Extraction.h"
#include "pipeline/PathUtils.h"
#include "pipeline/ProgressBar.h"
#include "pipeline/Tools.h"
#include "pipeline/WorkFolder.h"
#include "support/FakeDialogs.h"
#include "support/TestEnv.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace lectorix;
using namespace lectorix::test;

namespace {

class ExtractionTest : public testing::Test {
protected:
    void SetUp() override { PrepareTool(Tool::Pdftotext); }

    bool extract(const QString& source, ExtractMode mode, bool ask = false) {
        ExtractRequest r;
        r.source = source;
        r.mode = mode;
        r.askPassword = ask;
        r.dialogs = &dialogs;
        r.bar = &bar;
        r.listCount = 1;
        return ExtractPdfText(r).ok;
    }

    QString protectedPdf() {
        const QString dir = NewFolder(QStringLiteral("pw"));
        const QString plain = dir + QStringLiteral("/plain.pdf");
        const QString locked = dir + QStringLiteral("/locked.pdf");
        MakePdf(plain, {{QStringLiteral("Secret words inside")}});
        EXPECT_EQ(RunTool(QStringLiteral("qpdf"),
                          {QStringLiteral("--encrypt"), QStringLiteral("user pw"), QStringLiteral("own'er \"pw\""),
                           QStringLiteral("256"), QStringLiteral("--"), plain, locked}),
                  0);
        return locked;
    }

    FakeDialogs dialogs;
    MemoryProgressBar bar;
};

}  // namespace

TEST_F(ExtractionTest, EachPdfModeWritesOutputTextFromUnusualPath) {
    const QString dir = NewFolder(QStringLiteral("Bücher \"neu\" it's"));
    const QString source = dir + QStringLiteral("/Das $(Buch) é.pdf");
    MakePdf(source, {{QStringLiteral("Hello Lectorix"), QStringLiteral("Zweite Zeile")}});
    ASSERT_TRUE(extract(source, ExtractMode::EachPdf));
    const QByteArray text = ReadFile(WorkFile(QStringLiteral("output.txt")));
    EXPECT_TRUE(text.contains("Hello Lectorix")) << text.constData();
    EXPECT_TRUE(text.contains("Zweite Zeile"));
    EXPECT_TRUE(QFileInfo::exists(WorkFile(QStringLiteral("output.pdf"))));
    EXPECT_TRUE(dialogs.inputs.isEmpty());
}

TEST_F(ExtractionTest, FailedCopyNeverLeavesEarlierText) {
    const QString first = NewFolder(QStringLiteral("stale")) + QStringLiteral("/first.pdf");
    MakePdf(first, {{QStringLiteral("First book")}});
    ASSERT_TRUE(extract(first, ExtractMode::EachPdf));
    EXPECT_FALSE(extract(first + QStringLiteral(".missing"), ExtractMode::EachPdf));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output.txt"))));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output.pdf"))));
}

TEST_F(ExtractionTest, OwnerPasswordAskedMaskedAndPassedAsItsOwnArgument) {
    const QString locked = protectedPdf();
    EXPECT_FALSE(extract(locked, ExtractMode::EachPdf));

    dialogs.inputAnswers.enqueue(QStringLiteral("own'er \"pw\""));
    ASSERT_TRUE(extract(locked, ExtractMode::EachPdf, true));
    EXPECT_TRUE(ReadFile(WorkFile(QStringLiteral("output.txt"))).contains("Secret words inside"));
    ASSERT_EQ(dialogs.inputs.size(), 1);
    EXPECT_TRUE(dialogs.inputs[0].masked);
    EXPECT_EQ(dialogs.inputs[0].title, QStringLiteral("Input Password"));
    EXPECT_EQ(dialogs.inputs[0].prompt,
              QStringLiteral("Enter password for file (") + locked +
                  QStringLiteral("): \r\nNote: Leave this box blank if file is not password protected"));

    // A blank answer runs the tool without a password.
    EXPECT_FALSE(extract(locked, ExtractMode::EachPdf, true));
}

TEST_F(ExtractionTest, ArgumentsKeepPasswordWhole) {
    EXPECT_EQ(PdftotextArguments(QStringLiteral("/w/output.pdf"), QString()),
              QStringList{QStringLiteral("/w/output.pdf")});
    EXPECT_EQ(PdftotextArguments(QStringLiteral("/w/output.pdf"), QStringLiteral("a b\" -x")),
              (QStringList{QStringLiteral("-opw"), QStringLiteral("a b\" -x"), QStringLiteral("/w/output.pdf")}));
}

TEST_F(ExtractionTest, AllPdfsModeAppendsWithCrLfAndSkipsMissingText) {
    const QString dir = NewFolder(QStringLiteral("all"));
    MakePdf(dir + QStringLiteral("/a.pdf"), {{QStringLiteral("Alpha text")}});
    QBuffer combined;
    combined.open(QIODevice::WriteOnly);
    ASSERT_TRUE(extract(dir + QStringLiteral("/a.pdf"), ExtractMode::AllPdfs));
    EXPECT_TRUE(AppendExtractedText(combined).ok);
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output1.txt"))));
    EXPECT_FALSE(QFileInfo::exists(WorkFile(QStringLiteral("output1.pdf"))));

    WriteFile(dir + QStringLiteral("/b.pdf"), "not a pdf");
    EXPECT_FALSE(extract(dir + QStringLiteral("/b.pdf"), ExtractMode::AllPdfs));
    EXPECT_FALSE(AppendExtractedText(combined).ok);

    const QByteArray text = combined.data();
    EXPECT_TRUE(text.startsWith("Alpha text"));
    EXPECT_TRUE(text.endsWith("\r\n"));
    EXPECT_EQ(text.count("\r\n"), 1);
}

TEST_F(ExtractionTest, EmptyTextAppendsNothing) {
    WriteFile(WorkFile(QStringLiteral("output1.txt")), "");
    QBuffer combined;
    combined.open(QIODevice::WriteOnly);
    EXPECT_TRUE(AppendExtractedText(combined).ok);
    EXPECT_TRUE(combined.data().isEmpty());
}
