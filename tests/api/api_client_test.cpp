// The client through libqel.so: one client at a time, the settings pairs
// with their accepted and refused values, the user dictionary, and the
// document entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "api/api_engine_fixture.h"
#include "qel.h"

namespace {

using qel_test::EngineTest;

// A plain TEST without the engine fixture, since the call has to meet an engine that isn't
// initialised. The made-up handle 0x1 is never used as a client; it only shows whether the call
// wrote to its out parameter.
TEST(ClientLifeTest, CreateBeforeInitAnswersInitAndLeavesOutUntouched) {
    QelClient client = reinterpret_cast<QelClient>(0x1);
    EXPECT_EQ(QelClientCreate(&client), QelErrInit);
    EXPECT_EQ(client, reinterpret_cast<QelClient>(0x1));
}

class ClientTest : public EngineTest {};

// The fixture already holds a client, so a second create is refused. Unlike a create before init,
// this refusal overwrites the out handle with null.
TEST_F(ClientTest, SecondCreateAnswersClientExistsWithNullOut) {
    QelClient second = reinterpret_cast<QelClient>(0x1);
    EXPECT_EQ(QelClientCreate(&second), QelErrClientExists);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(QelClientDestroy(client_), 0);
    // A destroyed handle is answered with an error, and the place it held is free for the create
    // that follows.
    EXPECT_EQ(QelClientDestroy(client_), QelErrBadClient);
    EXPECT_EQ(QelClientCreate(&second), 0);
    // The fixture's member must name the live client again, because the handle it held was
    // destroyed above.
    client_ = second;
}

TEST_F(ClientTest, DefaultsOfANewClient) {
    EXPECT_EQ(QelClientCodePageGet(client_), 1);
    EXPECT_EQ(QelClientLocateMethodGet(client_), 1);
    // The getter answers one number made of a method and a quality flag: method 3 plus 0x40 is
    // 0x43.
    EXPECT_EQ(QelClientRecognizeMethodGet(client_), 3 + 0x40);
    EXPECT_EQ(QelClientIllegibleGet(client_), 104);
    EXPECT_EQ(QelClientLocatePicturesGet(client_), 6);
    EXPECT_EQ(QelClientPictExportMethodGet(client_), 101);
    EXPECT_EQ(QelClientPictWhiteOutTextGet(client_), 1u);
    // The buffer starts as "x" so that the empty result proves the getter wrote to it.
    char path[128] = "x";
    EXPECT_EQ(QelClientDictUserGet(client_, path), 0);
    EXPECT_STREQ(path, "");
}

// One setter and getter pair with a value to try. For a refused value, after is normally the
// default, since each case sets only once; the 0x85 row is the exception, as part of that value is
// kept.
struct SetCase {
    const char* name;
    QelStatus (*set)(QelClient, uint16_t);
    uint16_t (*get)(QelClient);
    uint16_t value;
    QelStatus answer;
    uint16_t after;  // the getter's value after the call
};

class ClientSetTest : public EngineTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ClientSetTest, SetterAnswersAndGetterFollows) {
    const SetCase& c = GetParam();
    EXPECT_EQ(c.set(client_, c.value), c.answer);
    EXPECT_EQ(c.get(client_), c.after);
}

// Refused values sit next to the accepted range where possible, such as code pages 0 and 3 around
// 1 and 2. The pictures setting outlives a client, so these rows need the engine back at its
// defaults for each test: pictures_7 expects 6 even after pictures_5 has run. The row names become
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, ClientSetTest,
    ::testing::Values(
        SetCase{"code_page_2", QelClientCodePageSet, QelClientCodePageGet, 2, 0, 2},
        SetCase{"code_page_0", QelClientCodePageSet, QelClientCodePageGet, 0, QelErrBadCodePage, 1},
        SetCase{"code_page_3", QelClientCodePageSet, QelClientCodePageGet, 3, QelErrBadCodePage, 1},
        SetCase{"illegible_107", QelClientIllegibleSet, QelClientIllegibleGet, 107, 0, 107},
        SetCase{"illegible_103", QelClientIllegibleSet, QelClientIllegibleGet, 103,
                QelErrBadArgument, 104},
        SetCase{"illegible_109", QelClientIllegibleSet, QelClientIllegibleGet, 109,
                QelErrBadArgument, 104},
        SetCase{"locate_2", QelClientLocateMethodSet, QelClientLocateMethodGet, 2, 0, 2},
        SetCase{"locate_3", QelClientLocateMethodSet, QelClientLocateMethodGet, 3,
                QelErrBadLocateSetting, 1},
        SetCase{"recognize_0x84", QelClientRecognizeMethodSet, QelClientRecognizeMethodGet, 0x84, 0,
                0x83},
        SetCase{"recognize_0x44", QelClientRecognizeMethodSet, QelClientRecognizeMethodGet, 0x44, 0,
                0x44},
        SetCase{"recognize_0x85", QelClientRecognizeMethodSet, QelClientRecognizeMethodGet, 0x85,
                QelErrBadRecognizeMethod, 0x83},
        SetCase{"recognize_5", QelClientRecognizeMethodSet, QelClientRecognizeMethodGet, 5,
                QelErrBadRecognizeMethod, 0x43},
        SetCase{"pictures_5", QelClientLocatePicturesSet, QelClientLocatePicturesGet, 5, 0, 5},
        SetCase{"pictures_7", QelClientLocatePicturesSet, QelClientLocatePicturesGet, 7,
                QelErrBadLocateSetting, 6},
        SetCase{"pict_export_100", QelClientPictExportMethodSet, QelClientPictExportMethodGet, 100,
                0, 100},
        SetCase{"pict_export_102", QelClientPictExportMethodSet, QelClientPictExportMethodGet, 102,
                QelErrBadArgument, 101}),
    [](const auto& info) { return std::string(info.param.name); });

// 0x85 is 0x80 plus method 5. The 5 is refused but the 0x80 stays, so the plain 4 that follows is
// accepted and still reads back as 3 + 0x80 = 0x83. Only 0x44, which carries 0x40, replaces the
// flag and lets method 4 through.
TEST_F(ClientTest, DegradedQualityOutlivesARefusedMethod) {
    EXPECT_EQ(QelClientRecognizeMethodSet(client_, 0x85), QelErrBadRecognizeMethod);
    EXPECT_EQ(QelClientRecognizeMethodSet(client_, 4), 0);
    EXPECT_EQ(QelClientRecognizeMethodGet(client_), 0x83) << "switch on keeps method 3";
    EXPECT_EQ(QelClientRecognizeMethodSet(client_, 0x44), 0);
    EXPECT_EQ(QelClientRecognizeMethodGet(client_), 0x44);
}

// All three settings are moved off their defaults, then the client is replaced while the engine
// keeps running. White-out and pictures keep their 5, while the code page falls from 2 back to 1.
// The white-out value is also kept as given, not reduced to 0 or 1.
TEST_F(ClientTest, EngineWideSettingsOutliveTheClientOthersReturnToDefaults) {
    ASSERT_EQ(QelClientPictWhiteOutTextSet(client_, 5), 0);
    EXPECT_EQ(QelClientPictWhiteOutTextGet(client_), 5u);
    ASSERT_EQ(QelClientLocatePicturesSet(client_, 5), 0);
    ASSERT_EQ(QelClientCodePageSet(client_, 2), 0);
    ASSERT_EQ(QelClientDestroy(client_), 0);
    ASSERT_EQ(QelClientCreate(&client_), 0);
    EXPECT_EQ(QelClientPictWhiteOutTextGet(client_), 5u);
    EXPECT_EQ(QelClientLocatePicturesGet(client_), 5);
    EXPECT_EQ(QelClientCodePageGet(client_), 1);
}

TEST_F(ClientTest, UserDictionaryIsRememberedOnlyWhenLoaded) {
    std::string words = folders_.temp.file("words.txt");
    // The temporary stream closes at the end of this statement, so the words are on disk before
    // the engine reads them.
    std::ofstream(words) << "scrivix\nquorvane\n";
    ASSERT_EQ(QelClientDictUserSet(client_, words.c_str()), 0);
    char path[128] = {};
    ASSERT_EQ(QelClientDictUserGet(client_, path), 0);
    EXPECT_EQ(std::string(path), words);

    // A load that fails must not disturb the remembered path, which still names the first file.
    std::string missing = folders_.temp.file("missing.txt");
    EXPECT_EQ(QelClientDictUserSet(client_, missing.c_str()), QelErrNoUserDict);
    ASSERT_EQ(QelClientDictUserGet(client_, path), 0);
    EXPECT_EQ(std::string(path), words) << "a missing file keeps the path";

    EXPECT_EQ(QelClientDictUserSet(client_, nullptr), QelErrBadArgument);
    // 200 characters wouldn't fit the 128-byte buffer that these tests hand to the getter.
    std::string too_long(200, 'a');
    EXPECT_EQ(QelClientDictUserSet(client_, too_long.c_str()), QelErrBadArgument);
}

TEST_F(ClientTest, FileOpenOfAPlainImageIsNoDocumentAndLeavesNoPages) {
    std::string tiff = folders_.temp.file("plain.tif");
    // Asserted, because the refusal below should come from the content of a file that exists and
    // not from a missing one.
    ASSERT_TRUE(qel_test::WriteBytes(tiff, qel_test::BilevelTiff({{64, 48, 300, 300}})));
    EXPECT_EQ(QelClientFileOpen(client_, tiff.c_str()), QelErrNotDocument);
    EXPECT_EQ(QelClientPageTotalGet(client_), 0);
}

TEST_F(ClientTest, ExportRefusesUnknownFormats) {
    std::string out = folders_.temp.file("out.txt");
    // No file has been opened, so the format has to be refused without any pages to export. The
    // streamed value tells which one failed.
    for (uint16_t format : {0, 16, 99}) {
        EXPECT_EQ(QelClientExport(client_, format, out.c_str()), QelErrBadFormat) << format;
    }
}

}  // namespace
