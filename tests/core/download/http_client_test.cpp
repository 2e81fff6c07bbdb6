// The downloads' file GET against a loopback server: only a whole 200 answer
// leaves a file; another status, a body past the cap, a stalled body and a
// redirect's own body leave none; a Cookie follows a redirect only on its origin.
#include "DownloadTestSupport.h"

#include "app/core/download/HttpClient.h"
#include "sim/testserver/HttpFixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

using qx::HttpFileResult;
using qx::sim::FixtureReply;
using qx::sim::FixtureRequest;

TEST(HttpFileGet, OnlyAWholeAnswerLeavesAFile) {
    qx::sim::HttpFixture server;
    ASSERT_TRUE(server.start());
    const std::string other = "http://localhost:" + std::to_string(server.port());
    server.route("/ok", [](const FixtureRequest&) { return FixtureReply::generated(300'000); });
    server.route("/gone", [](const FixtureRequest&) { return FixtureReply::text(404, std::string(5000, 'n')); });
    server.route("/big", [](const FixtureRequest&) { return FixtureReply::generated(5000); });
    server.route("/stall", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::generated(100'000);
        r.stallAfter = 1000;
        return r;
    });
    server.route("/here", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::text(302, "moved");
        r.headers.push_back({"Location", "/ok"});
        return r;
    });
    server.route("/away", [other](const FixtureRequest&) {
        FixtureReply r = FixtureReply::text(302, "moved");
        r.headers.push_back({"Location", other + "/ok"});
        return r;
    });
    QTemporaryDir tmp;
    qx::HttpClient client(qx::Clock::instance());
    struct Case {
        std::string path;
        std::int64_t maxBytes, timeoutMs;
        bool answered;
        int status;
        std::int64_t bytes;
    } cases[] = {
        {"/ok", 1 << 20, 5000, true, 200, 300'000},
        {"/gone", 1 << 20, 5000, true, 404, 0},
        {"/big", 1000, 5000, false, 0, 0},
        {"/stall", 1 << 20, 300, false, 0, 0},
        {"/here", 1 << 20, 5000, true, 200, 300'000},
        {"/away", 1 << 20, 5000, true, 200, 300'000},
    };
    for (const auto& c : cases) {
        const std::string file = tmp.filePath(QString::fromStdString(c.path.substr(1))).toStdString();
        server.clearLog();
        auto r = qx::test::waitTask(
            client.getToFile(server.base() + c.path, {{"Cookie", "sid=1"}}, c.timeoutMs, c.maxBytes, file));
        ASSERT_TRUE(r.has_value()) << c.path;
        EXPECT_EQ(r->answered, c.answered) << c.path << " " << r->error;
        EXPECT_EQ(r->status, c.status) << c.path;
        EXPECT_EQ(r->bytes, c.bytes) << c.path;
        const QFileInfo info(QString::fromStdString(file));
        EXPECT_EQ(info.exists(), c.status == 200) << c.path;
        if (c.status == 200) {
            EXPECT_EQ(info.size(), c.bytes) << c.path;
        }
        const auto ok = server.requestsTo("/ok");
        if (c.path == "/here") {
            EXPECT_EQ(ok.at(0).header("cookie"), "sid=1");
        }
        if (c.path == "/away") {
            EXPECT_EQ(ok.at(0).header("cookie"), "");
        }
    }
}

}  // namespace
