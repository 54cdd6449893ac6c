// PDF functions read from a small file: what each kind answers, and what it refuses.
#include "KVPDFDocument.h"
#include "KVPDFFunction.h"
#include "KVPDFObjectDictionary.h"
#include "KVPDFPage.h"
#include "support/PdfBuilder.h"
#include "support/PdfStreamText.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The object `function` (its text, a dictionary or stream) read from a file's page resources
// as /Fn /F; `extra` objects are numbered from 6 on.
struct FunctionFile {
    std::shared_ptr<KVPDFDocument> document;
    KVPDFObjectPtr object;

    explicit FunctionFile(const QByteArray &function, const std::vector<QByteArray> &extra = {})
    {
        PdfBuilder builder = PdfBuilder::withPages(1, "/MediaBox [0 0 100 100] /Resources << /Fn << /F 5 0 R >> >>");
        builder.add(5, function);
        int number = 6;
        for (const QByteArray &object : extra)
            builder.add(number++, object);
        KVPDFOpenResult result = KVPDFOpenBroken;
        document = KVPDFDocument::documentWithData(builder.build(), &result);
        EXPECT_EQ(result, KVPDFOpenOK);
        if (!document)
            return;
        auto functions = kv_cast<KVPDFObjectDictionary>(document->pageAtIndex(0)->resources()->resolvedObjectForKey("Fn"));
        object = functions ? functions->resolvedObjectForKey("F") : nullptr;
    }
};

std::vector<double> evaluate(const KVPDFFunction &function, std::vector<double> in)
{
    std::vector<double> out(function.outputs(), -99);
    function.evaluate(in, out);
    return out;
}

QByteArray calculator(const QByteArray &program, const QByteArray &domain = "[0 1]", const QByteArray &range = "[-100 100]")
{
    return pdfStream("/FunctionType 4 /Domain " + domain + " /Range " + range, program);
}

TEST(KVPDFFunction, EachKindAnswersItsValues)
{
    struct Row {
        const char *name;
        QByteArray function;
        std::vector<QByteArray> extra;
        std::vector<double> in, out;
    };
    const std::vector<Row> rows = {
        {"exponential, linear", "<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 1 >>", {}, {0.25}, {0.25, 0.75}},
        {"exponential, squared", "<< /FunctionType 2 /Domain [0 1] /N 2 >>", {}, {0.5}, {0.25}},
        {"an input past the Domain is clipped", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", {}, {7}, {1}},
        {"an output past the Range is clipped", "<< /FunctionType 2 /Domain [0 1] /C1 [4] /N 1 /Range [0 2] >>", {}, {1}, {2}},
        {"a fractional power of a negative input reads as C0",
         "<< /FunctionType 2 /Domain [-1 1] /C0 [0.3] /C1 [1] /N 0.5 >>",
         {},
         {-1},
         {0.3}},
        {"stitching picks the part by Bounds and maps by Encode",
         "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R 7 0 R] /Bounds [0.5] /Encode [0 1 1 0] >>",
         {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
          "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>"},
         {0.75},
         {15}},
        {"a bound belongs to the part above it",
         "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R 7 0 R] /Bounds [0.5] /Encode [0 1 0 1] >>",
         {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>",
          "<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 >>"},
         {0.5},
         {10}},
        {"sampled, 8 bits, interpolated between samples",
         pdfStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 8", QByteArray("\x00\xff\x00", 3)),
         {},
         {0.25},
         {0.5}},
        {"sampled, 4 bits, two outputs",
         pdfStream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1] /Size [2] /BitsPerSample 4", QByteArray("\x0f\xf0", 2)),
         {},
         {1},
         {1, 0}},
        {"sampled, two inputs, bilinear",
         pdfStream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 2] /BitsPerSample 8",
                   QByteArray("\x00\xff\xff\xff", 4)),
         {},
         {0.5, 0.5},
         {0.75}},
        {"sampled, Decode maps the samples",
         pdfStream("/FunctionType 0 /Domain [0 1] /Range [0 10] /Decode [10 0] /Size [2] /BitsPerSample 8",
                   QByteArray("\x00\xff", 2)),
         {},
         {0},
         {10}},
        {"sampled data cut short reads as 0",
         pdfStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8", QByteArray("\xff", 1)),
         {},
         {1},
         {0}},
        {"an array of one-output functions",
         "[6 0 R 7 0 R]",
         {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"},
         {0.25},
         {0.25, 0.75}},
        {"calculator arithmetic", calculator("{ 2 mul 1 add }", "[0 10]"), {}, {3}, {7}},
        {"calculator ifelse", calculator("{ dup 0.5 gt { pop 1 } { pop 0 } ifelse }"), {}, {0.7}, {1}},
        {"calculator if not taken", calculator("{ dup 0.5 gt { pop 9 } if }"), {}, {0.2}, {0.2}},
        {"calculator stack operators",
         calculator("{ 1 2 3 3 1 roll 2 index add exch pop add }", "[0 1]", "[-100 100 -100 100]"),
         {},
         {0},
         {0, 8}},
        {"calculator integers and booleans",
         calculator("{ pop 7 2 idiv 7 2 mod add 3 4 lt 1 2 gt or { 1 } { 0 } ifelse add }"),
         {},
         {0},
         {5}},
        {"calculator degrees", calculator("{ pop 90 sin 1 0 atan add }", "[0 1]", "[0 200]"), {}, {0}, {91}},
        {"a calculator stopped by an empty stack keeps what it holds", calculator("{ pop pop 5 }"), {}, {0.5}, {0}},
        {"a calculator dividing by zero stops there", calculator("{ 4 exch div }"), {}, {0}, {0}},
        {"calculator integer operators hold a huge real to the integers' range",
         calculator("{ pop 1e30 3 and -1e30 2 idiv add }", "[0 1]", "[-3000000000 3000000000]"),
         {},
         {0},
         {3.0 - 1073741824.0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FunctionFile file(row.function, row.extra);
        const std::shared_ptr<const KVPDFFunction> function = KVPDFFunction::read(file.object);
        ASSERT_TRUE(function);
        const std::vector<double> out = evaluate(*function, row.in);
        ASSERT_EQ(out.size(), row.out.size());
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_NEAR(out[k], row.out[k], 1e-6) << "output " << k;
    }
}

TEST(KVPDFFunction, UnusableFunctionsAreRefused)
{
    struct Row {
        const char *name;
        QByteArray function;
        std::vector<QByteArray> extra;
        size_t inputs = 0, outputs = 0;
    };
    const std::vector<Row> rows = {
        {"no FunctionType", "<< /Domain [0 1] /N 1 >>", {}},
        {"an unknown type", "<< /FunctionType 5 /Domain [0 1] >>", {}},
        {"a Domain of odd length", "<< /FunctionType 2 /Domain [0 1 2] /N 1 >>", {}},
        {"no Domain", "<< /FunctionType 2 /N 1 >>", {}},
        {"C0 and C1 of different lengths", "<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>", {}},
        {"a sampled function as a dictionary", "<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 >>", {}},
        {"a sampled depth of 3 bits",
         pdfStream("/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3", QByteArray(1, '\0')),
         {}},
        {"a sampled table past the limit",
         pdfStream("/FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [4096 4096] /BitsPerSample 8", QByteArray(1, '\0')),
         {}},
        {"stitching with Bounds of the wrong length",
         "<< /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [0.5] /Encode [0 1] >>",
         {"<< /FunctionType 2 /Domain [0 1] /N 1 >>"}},
        {"stitching that stitches itself", "<< /FunctionType 3 /Domain [0 1] /Functions [5 0 R] /Bounds [] /Encode [0 1] >>", {}},
        {"a calculator program without its braces", calculator("2 mul"), {}},
        {"a calculator program with an unknown word", calculator("{ 2 frobnicate }"), {}},
        {"a calculator program not closed", calculator("{ dup 0 gt { 1 } if"), {}},
        {"a procedure not used by if or ifelse", calculator("{ { 1 } }"), {}},
        {"more outputs than a function may have",
         "<< /FunctionType 2 /Domain [0 1] /C0 [" + QByteArray("0 ").repeated(40) + "] /C1 [" + QByteArray("1 ").repeated(40)
             + "] /N 1 >>",
         {}},
        {"more inputs than the caller gives", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", {}, 2, 0},
        {"other outputs than the caller takes", "<< /FunctionType 2 /Domain [0 1] /N 1 >>", {}, 1, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FunctionFile file(row.function, row.extra);
        EXPECT_FALSE(KVPDFFunction::read(file.object, row.inputs, row.outputs));
    }
}

} // namespace
