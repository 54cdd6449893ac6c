#include "KVLazyLibrary.h"
#include "KVLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

// zlib stands in for the libraries opened at first use: every test process has it.
TEST(KVLazyLibrary, AnswersEveryFunctionOrNoneAndSaysWhy)
{
    struct Row {
        const char *what;
        const char *soname;
        const char *second; // looked up after zlibVersion
        bool answered;
        const char *logged;
    };
    const Row rows[] = {
        {"present library and functions", "libz.so.1", "crc32", true, nullptr},
        {"one function missing", "libz.so.1", "noSuchFunction", false, "Cannot load libz.so.1: no noSuchFunction"},
        {"library missing", "libfolivo-none.so.7", "crc32", false, "Cannot load libfolivo-none.so.7: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        KVPDFLogCapture capture;
        KVLazyLibrary library(row.soname);
        const auto found = library.functions<decltype(&zlibVersion), decltype(&crc32)>("zlibVersion", row.second);
        ASSERT_EQ(found.has_value(), row.answered);
        if (found) {
            // The functions are the library's own: they run and answer as zlib does.
            EXPECT_STREQ(std::get<0>(*found)(), ZLIB_VERSION);
            const Bytef text[] = "abc";
            EXPECT_EQ(std::get<1>(*found)(0, text, 3), 0x352441c2u);
            EXPECT_TRUE(capture.messages.isEmpty()) << capture.messages.join('\n').toStdString();
        } else {
            EXPECT_TRUE(capture.contains(QString::fromLatin1(row.logged))) << capture.messages.join('\n').toStdString();
        }
        EXPECT_EQ(library.isLoaded(), std::strcmp(row.soname, "libz.so.1") == 0);
        EXPECT_EQ(library.error().isEmpty(), library.isLoaded());
    }
}
