/*
 * Sends save_download through the command dispatcher to a fake app whose answer to a download is
 * chosen beforehand. It checks both the reply the page gets and the list of addresses that reached
 * the app's download call. One test covers a written file, a cancelled choice and a failure; the
 * other covers what is refused before a download starts.
 */
#include <gtest/gtest.h>

#include "config.h"
#include "entry.h"
#include "test_support.h"

namespace veldane {
namespace {

using platform::Json;
using platform::fake::FakeAppHandle;
using platform::fake::FakeReply;

const std::string EXPORT = "http://127.0.0.1:8787/api/archive/exports/Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFiY2RlZmdoaWo";

class SaveDownload : public ::testing::Test {
protected:
    // Plays the page's bridge call; the test's thread is the main thread.
    FakeReply::Answer save(const Json& args) { return testing::dispatch_and_wait("save_download", args, app); }

    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
};

TEST_F(SaveDownload, AnswersWithTheFileWrittenOrThatNoneWasChosen) {
    app->answer_downloads(std::optional<std::filesystem::path>{"/home/me/veldane-saved-copies-2026-03-01.csv"});
    EXPECT_EQ(save({{"url", EXPORT}}).value, Json({{"path", "/home/me/veldane-saved-copies-2026-03-01.csv"}}));
    app->answer_downloads(std::optional<std::filesystem::path>{});
    EXPECT_EQ(save({{"url", EXPORT}}).value, Json({{"cancelled", true}}));
    app->answer_downloads(Failure{"Veldane could not save the file: No space left on device."});
    EXPECT_EQ(save({{"url", EXPORT}}).error, "Veldane could not save the file: No space left on device.");
    // Three entries, so the cancelled and the failed save each reached the app once too.
    EXPECT_EQ(app->downloads(), (std::vector<std::string>{EXPORT, EXPORT, EXPORT}));
}

TEST_F(SaveDownload, DownloadsNothingButTheServicesOwnExportAddresses) {
    // Matching is exact: localhost is refused although it usually names the same machine, and so
    // is a valid address with anything appended.
    const std::vector<std::string> refused = {
        "http://127.0.0.1:8787/api/archive/exports/short",
        EXPORT + "?x=1",
        EXPORT + "#x",
        EXPORT + "/..",
        "http://127.0.0.1:8787/api/archive/export?format=csv",
        "http://127.0.0.1:8788/api/archive/exports/Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFiY2RlZmdoaWo",
        "http://localhost:8787/api/archive/exports/Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFiY2RlZmdoaWo",
        "https://example.com/api/archive/exports/Zm9vYmFyYmF6cXV4MTIzNDU2Nzg5MGFiY2RlZmdoaWo",
        "file:///etc/passwd",
        "",
    };
    for (const auto& url : refused) EXPECT_EQ(save({{"url", url}}).error, "Veldane saves only its own exports of saved copies.") << url;
    // A missing url, a number, and a bare string in place of the object all give the same error.
    for (const Json& args : {Json::object(), Json({{"url", 5}}), Json(EXPORT)})
        EXPECT_EQ(save(args).error, "Invalid argument url for save_download: expected a string.") << args;
    // Checked after both loops, so none of the refusals above got as far as a download.
    EXPECT_TRUE(app->downloads().empty());
}

}  // namespace
}  // namespace veldane
