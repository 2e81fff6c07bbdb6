// The download manager against a loopback HTTP server: streaming into the file,
// names, errors, cancel in both orders, the folder listing, opening, and that no
// page context or server cookie travels with a download.
#include "DownloadTestSupport.h"

#include "app/core/download/DownloadManager.h"
#include "sim/testserver/HttpFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <thread>

namespace {

using qx::DlStatus;
using qx::DownloadManager;
using qx::sim::FixtureReply;
using qx::sim::FixtureRequest;
using qx::sim::HttpFixture;
using qx::test::spinUntil;

class DownloadManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        ASSERT_TRUE(server.start());
        folders.downloads = tmp.filePath("Downloads").toStdString();
        folders.appSupport = tmp.filePath("support").toStdString();
        folders.temp = tmp.filePath("temp").toStdString();
    }
    std::unique_ptr<DownloadManager> make(std::function<qx::Task<bool>(std::string)> confirm = {}) {
        DownloadManager::Deps d;
        d.opener = &opener;
        d.channels = &channels;
        d.folders = folders;
        d.confirmOpen = std::move(confirm);
        d.mark = &mark;
        auto m = std::make_unique<DownloadManager>(d);
        m->changed().connect([this] { ++notifications; });
        return m;
    }
    std::string url(const std::string& path) const { return server.base() + path; }
    std::string inFolder(const std::string& name) const { return qx::joinPath(folders.downloads, name); }
    static bool settled(const DownloadManager::ItemPtr& i) { return i->status != DlStatus::downloading; }

    QTemporaryDir tmp;
    HttpFixture server;
    qx::DownloadFolders folders;
    qx::test::RecordingOpener opener;
    qx::test::RecordingMark mark;
    qx::ChannelRegistry channels;
    int notifications = 0;
};

TEST_F(DownloadManagerTest, StreamsTheBodyIntoTheFileWithProgressAndSpeed) {
    const std::int64_t size = 3 * 1024 * 1024 + 17;
    server.route("/files/big.bin", [size](const FixtureRequest&) {
        FixtureReply r = FixtureReply::generated(size);
        r.bytesPerSecond = 4 * 1024 * 1024;  // about 0.8 s
        return r;
    });
    auto m = make();
    auto item = m->start(url("/files/big.bin"));
    EXPECT_EQ(item->name, "big.bin");
    EXPECT_EQ(m->activeCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return settled(item); }));
    EXPECT_EQ(item->status, DlStatus::done);
    EXPECT_EQ(item->received, size);
    EXPECT_EQ(item->total, size);
    EXPECT_GT(item->speed, 0);
    EXPECT_EQ(m->activeCount(), 0);
    ASSERT_TRUE(item->path);
    EXPECT_EQ(*item->path, inFolder("big.bin"));
    const std::string body = qx::test::readFile(*item->path);
    ASSERT_EQ(static_cast<std::int64_t>(body.size()), size);
    EXPECT_EQ(body[size - 1], HttpFixture::generatedByte(size - 1));
    // At most one notification per 150 ms while streaming (plus start and end).
    EXPECT_LE(notifications, 2 + 1000 / 150 + 2);

    // No page context goes along: no cookie, referer or user agent of the web view.
    const auto reqs = server.requestsTo("/files/big.bin");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("cookie"), "");
    EXPECT_EQ(reqs[0].header("referer"), "");
}

TEST_F(DownloadManagerTest, UniqueNamesNextToExistingFiles) {
    server.route("/f", [](const FixtureRequest&) { return FixtureReply::bytes("data"); });
    ASSERT_TRUE(qx::ensureFolder(folders.downloads));
    for (const char* existing : {"report.pdf", "report (1).pdf", ".env", "archive.tar.gz"})
        ASSERT_TRUE(qx::test::writeFile(inFolder(existing), "old"));
    struct Case {
        std::optional<std::string> suggested;
        std::string path;
        std::string expected;
    } cases[] = {
        {"report.pdf", "/f", "report (2).pdf"},
        {".env", "/f", ".env (1)"},
        {"archive.tar.gz", "/f", "archive.tar (1).gz"},
        {"a/b\\c.zip?x=1", "/f", "c.zip"},
        {std::nullopt, "/dir/", "download"},
        {"   ", "/f", "f"},
    };
    auto m = make();
    for (const auto& c : cases) {
        if (c.path == "/dir/") server.route("/dir/", [](const FixtureRequest&) { return FixtureReply::bytes("x"); });
        auto item = m->start(url(c.path), c.suggested);
        ASSERT_TRUE(spinUntil([&] { return settled(item); }));
        EXPECT_EQ(item->status, DlStatus::done);
        EXPECT_EQ(item->name, c.expected);
        EXPECT_EQ(qx::test::readFile(inFolder(c.expected)), c.path == "/dir/" ? "x" : "data");
    }
    EXPECT_EQ(qx::test::readFile(inFolder("report.pdf")), "old");
}

TEST_F(DownloadManagerTest, TwoDownloadsOfOneNameStartedTogetherGetTwoFiles) {
    server.route("/same.txt", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::bytes("same");
        r.delayMs = 150;
        return r;
    });
    auto m = make();
    auto a = m->start(url("/same.txt"));
    auto b = m->start(url("/same.txt"));
    ASSERT_TRUE(spinUntil([&] { return settled(a) && settled(b); }));
    EXPECT_EQ(a->status, DlStatus::done);
    EXPECT_EQ(b->status, DlStatus::done);
    EXPECT_NE(*a->path, *b->path);
    EXPECT_EQ(qx::test::readFile(*a->path), "same");
    EXPECT_EQ(qx::test::readFile(*b->path), "same");
    EXPECT_GE(server.maxInFlight(), 2);  // both ran at once through the one client
}

TEST_F(DownloadManagerTest, ErrorStatusesAndUnknownLengths) {
    server.route("/missing.zip", [](const FixtureRequest&) { return FixtureReply::text(404, "no"); });
    server.route("/nolen.bin", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::bytes(std::string(5000, 'z'));
        r.noLength = true;
        return r;
    });
    auto m = make();
    auto missing = m->start(url("/missing.zip"));
    auto nolen = m->start(url("/nolen.bin"));
    ASSERT_TRUE(spinUntil([&] { return settled(missing) && settled(nolen); }));
    EXPECT_EQ(missing->status, DlStatus::error);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(inFolder("missing.zip"))));
    EXPECT_EQ(nolen->status, DlStatus::done);
    EXPECT_EQ(nolen->total, 0);
    EXPECT_EQ(nolen->progress(), 0);
    EXPECT_EQ(nolen->received, 5000);

    // A server that is not there at all.
    HttpFixture gone;
    ASSERT_TRUE(gone.start());
    const std::string dead = gone.base() + "/x.bin";
    gone.stop();
    auto refused = m->start(dead);
    ASSERT_TRUE(spinUntil([&] { return settled(refused); }));
    EXPECT_EQ(refused->status, DlStatus::error);

    // A broken body keeps its partial file, as an error.
    server.route("/cut.bin", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::generated(100000);
        r.stallAfter = 30000;
        return r;
    });
    auto cut = m->start(url("/cut.bin"));
    ASSERT_TRUE(spinUntil([&] { return cut->received >= 30000; }));
    server.stop();  // drops the connection mid-body
    ASSERT_TRUE(spinUntil([&] { return settled(cut); }));
    EXPECT_EQ(cut->status, DlStatus::error);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(*cut->path)));
}

TEST_F(DownloadManagerTest, CancelDuringStreamingDeletesThePartialFileAndStaysCanceled) {
    server.route("/slow.bin", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::generated(1'000'000);
        r.stallAfter = 64 * 1024;
        return r;
    });
    auto m = make();
    auto item = m->start(url("/slow.bin"));
    ASSERT_TRUE(spinUntil([&] { return item->received >= 64 * 1024; }));
    ASSERT_TRUE(QFileInfo::exists(QString::fromStdString(*item->path)));
    m->cancel(item);
    EXPECT_EQ(item->status, DlStatus::canceled);
    spinUntil([] { return false; }, 100);  // the end of the stream arrives meanwhile
    EXPECT_EQ(item->status, DlStatus::canceled);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(*item->path)));
    EXPECT_EQ(m->items().size(), 1u);
}

TEST_F(DownloadManagerTest, CancelBeforeTheServerAnsweredCreatesNoFile) {
    server.route("/late.bin", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::bytes("late body");
        r.delayMs = 300;
        return r;
    });
    auto m = make();
    auto item = m->start(url("/late.bin"));
    ASSERT_TRUE(spinUntil([&] { return server.inFlight() == 1; }));
    m->cancel(item);
    spinUntil([] { return false; }, 450);
    EXPECT_EQ(item->status, DlStatus::canceled);
    EXPECT_TRUE(QDir(QString::fromStdString(folders.downloads)).entryList(QDir::Files).isEmpty());
}

TEST_F(DownloadManagerTest, FolderListingAddsUnknownFilesOnceNewestFirst) {
    server.route("/mine.txt", [](const FixtureRequest&) { return FixtureReply::bytes("mine"); });
    ASSERT_TRUE(qx::ensureFolder(folders.downloads));
    ASSERT_TRUE(qx::test::writeFile(inFolder("older.mp4"), "0123456789"));
    QFile(QString::fromStdString(inFolder("older.mp4")))
        .setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime);
    ASSERT_TRUE(qx::test::writeFile(inFolder("newer.pdf"), "abc"));
    auto m = make();
    auto mine = m->start(url("/mine.txt"));
    ASSERT_TRUE(spinUntil([&] { return settled(mine); }));

    ASSERT_TRUE(qx::test::waitVoid(m->loadFromDisk()));
    ASSERT_EQ(m->items().size(), 3u);
    EXPECT_EQ(m->items()[0], mine);
    EXPECT_EQ(m->items()[1]->name, "newer.pdf");
    EXPECT_EQ(m->items()[2]->name, "older.mp4");
    EXPECT_EQ(m->items()[2]->received, 10);
    EXPECT_EQ(m->items()[2]->total, 10);
    EXPECT_EQ(m->items()[2]->status, DlStatus::done);
    EXPECT_EQ(m->items()[2]->url, "");

    // Listed again: nothing new. A file copied in meanwhile is added.
    ASSERT_TRUE(qx::test::waitVoid(m->loadFromDisk()));
    EXPECT_EQ(m->items().size(), 3u);
    ASSERT_TRUE(qx::test::writeFile(inFolder("copied.zip"), "z"));
    ASSERT_TRUE(qx::test::waitVoid(m->loadFromDisk()));
    ASSERT_EQ(m->items().size(), 4u);
    EXPECT_EQ(m->items()[3]->name, "copied.zip");

    // Removing a found file deletes it.
    auto older = m->items()[2];
    m->remove(older);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(*older->path)));
    EXPECT_EQ(m->items().size(), 3u);
}

TEST_F(DownloadManagerTest, OpeningAsksBeforeAProgramAndOnlyOpensFinishedFiles) {
    server.route("/setup.exe", [](const FixtureRequest&) { return FixtureReply::bytes("MZ...."); });
    server.route("/slow.txt", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::generated(100000);
        r.stallAfter = 10;
        return r;
    });
    std::vector<std::string> asked;
    bool say = false;
    struct Confirm {
        static qx::Task<bool> answer(std::vector<std::string>* asked, bool* say, std::string name) {
            asked->push_back(name);
            co_return *say;
        }
    };
    auto m = make([&](std::string name) { return Confirm::answer(&asked, &say, std::move(name)); });
    auto exe = m->start(url("/setup.exe"));
    auto running = m->start(url("/slow.txt"));
    ASSERT_TRUE(spinUntil([&] { return settled(exe); }));

    EXPECT_EQ(qx::test::waitTask(m->open(running)).value(), std::optional<std::string>("not_ready"));
    EXPECT_EQ(qx::test::waitTask(m->open(exe)).value(), std::optional<std::string>("declined"));
    EXPECT_EQ(asked, std::vector<std::string>{"setup.exe"});
    EXPECT_TRUE(opener.opened.empty());
    say = true;
    EXPECT_EQ(qx::test::waitTask(m->open(exe)).value(), std::nullopt);
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], *exe->path);
    opener.answer = {false, "no handler"};
    EXPECT_EQ(qx::test::waitTask(m->open(exe)).value(), std::optional<std::string>("no handler"));
    m->remove(running);
    EXPECT_EQ(running->status, DlStatus::canceled);
}

TEST_F(DownloadManagerTest, ServerCookiesAreNotKeptBetweenDownloads) {
    server.route("/a.txt", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::bytes("a");
        r.headers.push_back({"Set-Cookie", "sid=secret; Path=/"});
        return r;
    });
    server.route("/b.txt", [](const FixtureRequest&) { return FixtureReply::bytes("b"); });
    auto m = make();
    auto a = m->start(url("/a.txt"));
    ASSERT_TRUE(spinUntil([&] { return settled(a); }));
    auto b = m->start(url("/b.txt"));
    ASSERT_TRUE(spinUntil([&] { return settled(b); }));
    const auto reqs = server.requestsTo("/b.txt");
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].header("cookie"), "");
}

TEST_F(DownloadManagerTest, SystemDownloadsComeOnlyFromAnAnsweringChannel) {
    ASSERT_TRUE(qx::ensureFolder(folders.appSupport));
    const std::string list = qx::joinPath(folders.appSupport, "sys_downloads.json");
    ASSERT_TRUE(qx::test::writeFile(list, R"([{"id":7,"name":"app.apk"},{"id":"x"},{"id":9}])"));
    auto m = make();
    // Nothing answers the channel: no item.
    ASSERT_TRUE(qx::test::waitVoid(m->loadFromDisk()));
    EXPECT_TRUE(m->items().empty());

    struct Native {
        static qx::Task<std::any> answer(std::string method, std::any args) {
            const auto id = std::any_cast<nlohmann::json>(args)["id"].get<int>();
            if (method != "sysStatus") co_return std::any();
            if (id == 9) co_return std::any(nlohmann::json{{"status", "gone"}});
            co_return std::any(nlohmann::json{{"status", "done"}, {"bytes", 42}, {"total", 42}, {"uri", "/x/app.apk"}});
        }
    };
    channels.setHandler("quorvex/apps", [](std::string method, std::any args) {
        return Native::answer(std::move(method), std::move(args));
    });
    ASSERT_TRUE(qx::test::waitVoid(m->loadFromDisk()));
    ASSERT_EQ(m->items().size(), 1u);
    EXPECT_EQ(m->items()[0]->sysId, 7);
    EXPECT_EQ(m->items()[0]->name, "app.apk");
    EXPECT_EQ(m->items()[0]->received, 42);
    EXPECT_EQ(m->items()[0]->status, DlStatus::done);
    EXPECT_EQ(nlohmann::json::parse(qx::test::readFile(list)), nlohmann::json::parse(R"([{"id":7,"name":"app.apk"}])"));
}

// Every saved file records where it came from (the page and its own address,
// without credentials); a cancelled one is gone and needs none.
TEST_F(DownloadManagerTest, SavedFilesCarryTheirOrigin) {
    server.route("/f/a.zip", [](const FixtureRequest&) { return FixtureReply::bytes("zip"); });
    server.route("/f/cut.bin", [](const FixtureRequest&) {
        FixtureReply r = FixtureReply::generated(100000);
        r.stallAfter = 1000;
        return r;
    });
    auto m = make();
    const std::string page = "https://user:secret@www.site.test/downloads#top";
    const std::string host = server.base();
    const std::string withCredentials = "http://me:pw@" + host.substr(7) + "/f/a.zip";
    auto done = m->start(withCredentials, std::nullopt, 0, page);
    ASSERT_TRUE(spinUntil([&] { return settled(done); }));
    ASSERT_EQ(done->status, DlStatus::done);
    ASSERT_EQ(mark.calls.size(), 1u);
    EXPECT_EQ(mark.calls[0], (qx::test::RecordingMark::Call{*done->path, "https://www.site.test/downloads#top",
                                                            url("/f/a.zip")}));

    auto cancelled = m->start(url("/f/cut.bin"), std::nullopt, 0, page);
    ASSERT_TRUE(spinUntil([&] { return cancelled->received >= 1000; }));
    m->cancel(cancelled);
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(mark.calls.size(), 1u);
}

}  // namespace

// Downloads cancelled while their bodies pour in leave the host's connections
// usable: one started afterwards from the same host finishes.
TEST_F(DownloadManagerTest, CancelledDownloadsDoNotHoldUpTheNextFromTheHost) {
    server.route("/huge.bin", [](const FixtureRequest&) { return FixtureReply::generated(512LL << 20); });
    server.route("/small.bin", [](const FixtureRequest&) { return FixtureReply::bytes(std::string(5000, 's')); });
    auto m = make();
    std::vector<DownloadManager::ItemPtr> big;
    for (int i = 0; i < 8; ++i) big.push_back(m->start(url("/huge.bin"), "huge" + std::to_string(i) + ".bin"));
    ASSERT_TRUE(spinUntil([&] {
        int going = 0;
        for (const auto& b : big) going += b->received > (2 << 20);
        return going >= 6;
    }, 20000));
    for (const auto& b : big) m->cancel(b);
    auto next = m->start(url("/small.bin"));
    EXPECT_TRUE(spinUntil([&] { return settled(next); }, 10000)) << "the next download waited behind the cancelled ones";
    EXPECT_EQ(next->status, DlStatus::done);
}
