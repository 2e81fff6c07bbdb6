// The downloads' file GET against a loopback server: only a whole 200 answer
// leaves a file; another status, a body past the cap, a stalled body and a
// redirect's own body leave none; a Cookie follows a redirect only on its origin.
// An answer past its cap is stopped before much more of it was read, and the
// host's connections stay usable after it.
#include "DownloadTestSupport.h"

#include "app/core/download/HttpClient.h"
#include "sim/testserver/HttpFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <vector>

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

// Bytes this process has read (sockets and files), from /proc/self/io.
std::int64_t bytesRead() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

struct Finished {
    bool done = false;
    HttpFileResult result;
};

qx::Task<void> fetchInto(qx::HttpClient* client, std::string url, std::int64_t cap, std::string file, Finished* out) {
    out->result = co_await client->getToFile(url, {}, 60000, cap, file);
    out->done = true;
}

// Eight answers of 512 MiB, each stopped at its 2 MiB cap while the next
// chunks pour in: what came in stays near the caps, and a small request to
// the same host afterwards is answered (no connection is left held).
TEST(HttpFileGet, AnswersPastTheirCapStopReadingAndFreeTheHost) {
    qx::sim::HttpFixture server;
    ASSERT_TRUE(server.start());
    server.route("/huge", [](const FixtureRequest&) { return FixtureReply::generated(512LL << 20); });
    server.route("/small", [](const FixtureRequest&) { return FixtureReply::generated(5000); });
    QTemporaryDir tmp;
    qx::HttpClient client(qx::Clock::instance());
    constexpr std::int64_t kCap = 2 << 20;
    // A held answer past its cap is stopped as soon: get() keeps no more than it
    // may, and Qt reads little past it. Asked first: Qt reads on a stopped
    // answer's small share for a moment, which would count here.
    const std::int64_t atStart = bytesRead();
    ASSERT_GE(atStart, 0);
    auto held = qx::test::waitTask(client.get(server.base() + "/huge", {}, 60000, kCap), 60000);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->answered);
    EXPECT_EQ(held->error, "answer too large");
    EXPECT_LE(bytesRead() - atStart, kCap + (1 << 20));

    std::vector<Finished> huge(8);
    const std::int64_t before = bytesRead();
    for (std::size_t i = 0; i < huge.size(); ++i)
        qx::spawn(fetchInto(&client, server.base() + "/huge", kCap, tmp.filePath(QString("h%1").arg(i)).toStdString(), &huge[i]));
    ASSERT_TRUE(qx::test::spinUntil([&] {
        for (const auto& h : huge)
            if (!h.done) return false;
        return true;
    }, 60000));
    const std::int64_t read = bytesRead() - before;
    for (const auto& h : huge) {
        EXPECT_FALSE(h.result.answered);
        EXPECT_EQ(h.result.error, "answer too large");
        EXPECT_GT(h.result.received, kCap);
        EXPECT_LE(h.result.received, kCap + (1 << 20));
    }
    // Each read at most its cap and a little: never the bodies themselves.
    EXPECT_LE(read, static_cast<std::int64_t>(huge.size()) * (kCap + (2 << 20))) << read / 1048576 << " MiB read";

    Finished small;
    qx::spawn(fetchInto(&client, server.base() + "/small", kCap, tmp.filePath("small").toStdString(), &small));
    EXPECT_TRUE(qx::test::spinUntil([&] { return small.done; }, 15000)) << "the next request waited behind the stopped ones";
    EXPECT_TRUE(small.result.answered) << small.result.error;
    EXPECT_EQ(small.result.bytes, 5000);
}

}  // namespace
