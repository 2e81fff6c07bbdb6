// The self-updater: version rules, manifest variants (only a statement signed
// for this very, newer version is offered; deep values do not crash), the
// archive held against the statement before tar runs, the listing and the
// unpacked files against the signed list, the hand-off to the installer and
// its script, and the failure reasons.
#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/UpdateStatement.h"
#include "app/core/desktop/WinDesktop.h"
#include "app/core/desktop/WinUpdater.h"
#include "app/core/i18n/Translate.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeProcessRunner.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <sstream>

using namespace qx;

namespace {

// Serves URLs from memory; a download writes the body to the file as the real one does.
class FakeUpdateHttp final : public UpdateHttp {
public:
    std::map<std::string, UpdateAnswer> answers;  // by URL without the query
    std::vector<std::string> gets, downloads;
    std::int64_t lastBeginMs = 0, lastTotalMs = 0;
    std::size_t contentLength = 0;  // 0: not given

    // The full URL is recorded, but the answer is looked up without its query, because check()
    // appends a time that differs from call to call. An unknown URL yields a default UpdateAnswer
    // and no exception, unlike download().
    Task<UpdateAnswer> get(std::string url, std::int64_t totalMs) override {
        gets.push_back(url);
        lastTotalMs = totalMs;
        // Without a '?' find returns npos, and substr then takes the whole URL.
        const std::string bare = url.substr(0, url.find('?'));
        UpdateAnswer a;
        if (auto it = answers.find(bare); it != answers.end()) a = it->second;
        co_return a;
    }
    std::int64_t lastMaxBytes = 0, lastIdleMs = 0;
    // Looks the URL up as it is, query included. The body is written whatever the status, so a 404
    // page lands in the file too and the caller has to tell it from an archive.
    Task<DownloadResult> download(std::string url, std::string path, std::int64_t beginMs, std::int64_t maxBytes,
                                  std::int64_t idleMs, std::function<void(double)> progress) override {
        downloads.push_back(url);
        lastBeginMs = beginMs;
        lastMaxBytes = maxBytes;
        lastIdleMs = idleMs;
        const auto it = answers.find(url);
        // Thrown inside a coroutine, so it reaches whoever awaits the download.
        if (it == answers.end()) throw std::runtime_error("connection refused");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before progress is reported or the caller reads it.
        std::ofstream(path, std::ios::binary) << it->second.body;
        // contentLength works as a switch: above 0 it turns on the two progress calls and a
        // declared total. Its value is not passed on, the total is the body's real size.
        if (contentLength > 0 && progress) {
            progress(0.5);
            progress(1.0);
        }
        const auto size = static_cast<std::int64_t>(it->second.body.size());
        // A total of -1 stands for a server that gave no length. The updater then has nothing but
        // the signed size to measure a short body against.
        co_return DownloadResult{it->second.status, size, contentLength > 0 ? size : -1};
    }
};

// tar played in the test, over the recording fake: "-tf" prints the listing,
// "-xf" lays the entries out in the "-C" folder (an entry whose bytes start with
// "->" is a link to the rest, relative to the link's folder).
class TarStandIn final : public ProcessRunner {
public:
    // Holds a reference, so the fake runner must outlive this object. Rig ensures that by
    // declaring runner before tar.
    explicit TarStandIn(sim::FakeProcessRunner& fake) : fake_(fake) {}
    std::string listing;
    std::vector<std::pair<std::string, std::string>> entries;

    Task<ProcessResult> run(ProcessSpec spec) override {
        // The arguments and the folder are copied first, because spec is moved into the fake two
        // lines down.
        const std::vector<std::string> args = spec.args;
        const QDir cwd(QString::fromStdString(spec.workingDir));
        // The fake runs first, so each call is recorded and a queued failure takes effect: a
        // result that is not ok returns before anything is listed or unpacked.
        ProcessResult r = co_await fake_.run(std::move(spec));
        if (!r.ok() || args.empty()) co_return r;
        if (args[0] == "-tf" && r.out.empty()) r.out = listing;
        if (args[0] == "-xf")
            for (const auto& [path, bytes] : entries) {
                // args[3] is the folder after "-C" in "-xf", archive, "-C", folder. It is
                // relative, so it is resolved against the working folder and not against the
                // test's own.
                const QString at = QDir(cwd.filePath(QString::fromStdString(args[3]))).filePath(QString::fromStdString(path));
                // Parent folders are made as needed, so entries can name files alone. A link laid
                // out earlier under a folder's name is followed here, which is how the linked
                // folder case works.
                QDir().mkpath(QFileInfo(at).path());
                // "->../x" makes a link whose target is the text "../x", kept relative.
                if (bytes.rfind("->", 0) == 0)
                    QFile::link(QString::fromStdString(bytes.substr(2)), at);
                else
                    std::ofstream(at.toStdString(), std::ios::binary) << bytes;
            }
        co_return r;
    }
    std::unique_ptr<ChildProcess> start(ProcessSpec spec) override { return fake_.start(std::move(spec)); }

private:
    sim::FakeProcessRunner& fake_;
};

// Each Keys makes a fresh pair, so what one Rig signs fails under another unless the keys are
// copied across.
struct Keys {
    std::string pub, sec;
    Keys() {
        const UpdateKeyPair k = makeUpdateKeyPair();
        pub = k.publicKey;
        sec = k.secretKey;
    }
};

const std::string kUrl = "https://dl.quorvex.test/quorvex-win-0.0.40.zip";
const std::string kManifestUrl = "https://quorvex.test:8443/downloads/quorvex-win-latest.json";
// Not a real zip. The updater checks size and hash, and TarStandIn supplies the contents. The
// space after \x04 matters: without it the following 'a' would be read as part of the hex escape.
const std::string kArchive = "PK\x03\x04 a release archive";

std::string sha256(const std::string& bytes) {
    // toHex writes lower case, the only case a statement accepts.
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// A release as the maker builds it: the archive and the files it unpacks to.
struct Release {
    std::string version = "0.0.40";
    std::string archive = kArchive;
    std::vector<std::pair<std::string, std::string>> files{{"quorvex_app.exe", "the new program"},
                                                           {"data/version.txt", "0.0.40\n"}};
    // Sizes and hashes are taken from this object's own bytes. A test that later alters the
    // server's body or the tar entries therefore makes them differ from the signed list.
    std::string statement() const {
        UpdateStatement s{version, sha256(archive), archive.size(), {}};
        for (const auto& [path, bytes] : files) s.files.push_back({path, sha256(bytes), bytes.size()});
        return s.text();
    }
};

// The counter comes in as a parameter, which a coroutine copies into its frame. Captures of a
// coroutine lambda would live in the lambda object and could be gone when it resumes.
Task<void> countFlush(int* n) {
    ++*n;
    co_return;
}

Task<void> noteTrayGone(std::vector<std::string>* order) {
    order->push_back("tray gone");
    co_return;
}

// Members are built in the order declared: runner needs clock, and tar needs runner. The updater
// gets pointers to these members and callbacks holding this, so a Rig must stay in place while an
// updater made from it is in use.
struct Rig {
    sim::VirtualClock clock;
    sim::FakeProcessRunner runner{clock};
    TarStandIn tar{runner};
    FakeUpdateHttp http;
    QTemporaryDir temp;
    Keys keys;
    // A value no test expects as an exit code, so -99 afterwards means exitProcess was not called.
    int exitCode = -99;
    int flushes = 0;
    std::vector<std::string> order;  // flush, tray gone, exit
    std::vector<double> progress;

    // Builds a new updater from the rig's current fields on each call, so a test can swap keys.pub
    // first and have it count.
    WinUpdater updater() {
        UpdaterDeps d;
        d.http = &http;
        d.runner = &tar;
        d.clock = &clock;
        d.webHost = "quorvex.test:8443";
        d.publicKey = keys.pub;
        // Below the default release 0.0.40, above the 0.0.30 and 0.0.35 that tests offer as older
        // ones.
        d.currentVersion = "0.0.36";
        d.executable = "C:\\Program Files\\Quorvex\\quorvex_app.exe";
        d.workRoot = temp.path().toStdString();
        d.processId = 4321;
        d.flushTelemetry = [this] {
            order.push_back("flush");
            return countFlush(&flushes);
        };
        d.leaveTray = [this] { return noteTrayGone(&order); };
        d.exitProcess = [this](int code) {
            order.push_back("exit " + std::to_string(code));
            exitCode = code;
        };
        return WinUpdater(std::move(d));
    }
    // The offer of a release, signed with the rig's key.
    UpdateInfo offer(const Release& r, const std::string& url = kUrl) const {
        // The statement covers version, archive and files but not the address, so a test can pair
        // a genuine signature with any url.
        const std::string statement = r.statement();
        return {r.version, url, false, statement, signStatement(statement, keys.sec)};
    }
    // The archive on the server, and what tar finds in it.
    void publish(const Release& r) {
        http.answers[kUrl] = {true, 200, r.archive};
        // The listing starts with a folder entry that the statement does not name, since it lists
        // files. The updater has to accept it because data/version.txt lies under it.
        tar.listing = "data/\n";
        tar.entries.clear();
        for (const auto& [path, bytes] : r.files) {
            tar.listing += path + "\n";
            tar.entries.emplace_back(path, bytes);
        }
    }
    // Runs apply to its end; the error text, or "" when it handed over.
    std::string apply(UpdateInfo info) {
        // A marker that neither success ("") nor an expected error equals. If apply hangs it is
        // returned as it is, and the caller's comparison fails.
        std::string error = "did not finish";
        // The lambda captures nothing. Updater, offer and pointers are parameters, so they live in
        // the coroutine frame, and the updater survives until its apply has ended.
        auto drive = [](WinUpdater u, UpdateInfo i, Rig* r, std::string* e) -> Task<void> {
            try {
                co_await u.apply(std::move(i), [r](double p) { r->progress.push_back(p); });
                *e = "";
            } catch (const std::exception& ex) {
                *e = ex.what();
            }
        };
        auto t = drive(updater(), std::move(info), this, &error);
        // The clock is virtual, so waits inside apply pass without real time. The loop stops as
        // soon as drive has replaced the marker.
        clock.advanceUntil([&] { return error != "did not finish"; }, 5000, 10);
        return error;
    }
    // Lists folders and leaves files out, so a loose file in the work root does not count as a
    // leftover.
    std::vector<std::string> workFolders() const {
        std::vector<std::string> out;
        for (const QString& d : QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) out.push_back(d.toStdString());
        return out;
    }
};

// A manifest with the keys the maker publishes; extra members are added or replace.
std::string manifest(const UpdateInfo& offer, const std::string& extra = "") {
    nlohmann::ordered_json m{{"version", offer.version},     {"url", offer.url},
                             {"notes", "n"},                 {"mandatory", offer.mandatory},
                             {"statement", offer.statement}, {"signature", offer.signature}};
    const nlohmann::ordered_json more = extra.empty() ? nlohmann::ordered_json::object() : nlohmann::ordered_json::parse(extra);
    // An existing key is overwritten, null included: {"url":null} leaves the key present with a
    // null value, which is not the same as leaving it out.
    for (const auto& [k, v] : more.items()) m[k] = v;
    return m.dump();
}

// Runs a task to its end on the virtual clock and returns its value. For check() the outer
// optional tells whether the task is done and the inner one whether there is an offer, so a
// finished check without an offer also ends the wait. T must be default constructible.
template <typename T>
T await(sim::VirtualClock& clock, Task<T> task) {
    std::optional<T> out;
    auto drive = [](Task<T> t, std::optional<T>& o) -> Task<void> { o = co_await t; };
    auto d = drive(std::move(task), out);
    clock.advanceUntil([&] { return out.has_value(); }, 20'000, 10);
    return out.value_or(T{});
}

// A file that cannot be opened gives "", so a test that needs the file to exist has to compare
// with known text or check for emptiness.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(WinUpdaterVersions, ParseAndCompare) {
    using V = std::array<long long, 3>;
    EXPECT_EQ(WinUpdater::_parse("1.2"), (V{1, 2, 0}));
    EXPECT_EQ(WinUpdater::_parse("version1.2.3-beta"), (V{1, 2, 3}));
    EXPECT_EQ(WinUpdater::_parse("1..2"), (V{1, 0, 2}));
    EXPECT_EQ(WinUpdater::_parse("0.0.36.9"), (V{0, 0, 36}));
    EXPECT_EQ(WinUpdater::_parse(""), (V{0, 0, 0}));
    // A number too long for long long comes back as eighteen nines, which still fits, so it cannot
    // overflow into a small or negative version.
    EXPECT_EQ(WinUpdater::_parse("99999999999999999999999.1"), (V{999999999999999999, 1, 0}));
    EXPECT_TRUE(WinUpdater::_isNewer("0.0.37", "0.0.36"));
    EXPECT_FALSE(WinUpdater::_isNewer("0.0.36", "0.0.36"));
    // Parts are compared as numbers from the left: {0,1,0} beats {0,0,99} at the second part.
    EXPECT_TRUE(WinUpdater::_isNewer("0.1", "0.0.99"));
    // Text without digits parses to {0,0,0} and so is not newer than any version.
    EXPECT_FALSE(WinUpdater::_isNewer("abc", "0.0.36"));
    EXPECT_EQ(WinUpdater::_basename("C:\\a/b\\quorvex_app.exe"), "quorvex_app.exe");
}

TEST(WinUpdaterCheck, ManifestVariants) {
    Keys other;
    const Rig signer;  // its key signs; each case's rig is given the same key
    const UpdateInfo good = signer.offer(Release{});
    auto signedFor = [&](const char* version) {
        Release r;
        r.version = version;
        return signer.offer(r);
    };
    const UpdateInfo older = signedFor("0.0.30");
    const UpdateInfo same = signedFor("0.0.36");
    // Version "1" parses to {1,0,0} and is newer than 0.0.36. Its case sends the JSON number 1,
    // which has to match the text "1" in the signed statement.
    const UpdateInfo numeric = signedFor("1");
    UpdateInfo byOther = good;
    // The statement stays untouched and the signature is well formed, so the wrong key is the sole
    // reason for refusal.
    byOther.signature = signStatement(good.statement, other.sec);
    // 100,000 arrays inside each other, correctly closed, so it is valid JSON. Code that descends
    // one call per level could run out of stack on it.
    std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    struct Case {
        const char* name;
        UpdateAnswer answer;
        std::optional<UpdateInfo> expected;
    };
    // Only a JSON true makes an update mandatory: the text "true" still gives an offer, with the
    // flag false. The version in the manifest must also be the one in the statement, so a genuine
    // old statement cannot be passed off under a higher number. Each refusal ends as no offer,
    // without an exception.
    const Case cases[] = {
        {"newer, signed", {true, 200, manifest(good, R"({"mandatory":true})")},
         UpdateInfo{"0.0.40", kUrl, true, good.statement, good.signature}},
        {"mandatory as text", {true, 200, manifest(good, R"({"mandatory":"true"})")}, good},
        {"version as a number", {true, 200, manifest(numeric, R"({"version":1})")}, numeric},
        {"same version", {true, 200, manifest(same)}, std::nullopt},
        {"an older genuine release", {true, 200, manifest(older)}, std::nullopt},
        {"an older release's statement under a newer version",
         {true, 200, manifest(older, R"({"version":"0.0.40"})")}, std::nullopt},
        {"a statement for another version", {true, 200, manifest(good, R"({"version":"0.0.41"})")}, std::nullopt},
        {"no url", {true, 200, manifest(good, R"({"url":null})")}, std::nullopt},
        {"not https", {true, 200, manifest(good, R"({"url":"http://dl.quorvex.test/a.zip"})")}, std::nullopt},
        {"https without a host", {true, 200, manifest(good, R"({"url":"https:///a.zip"})")}, std::nullopt},
        {"no statement", {true, 200, manifest(good, R"({"statement":null})")}, std::nullopt},
        {"statement not text", {true, 200, manifest(good, R"({"statement":{"version":"0.0.40"}})")}, std::nullopt},
        {"no signature", {true, 200, manifest(good, R"({"signature":""})")}, std::nullopt},
        {"signed by another key", {true, 200, manifest(byOther)}, std::nullopt},
        {"statement changed after signing",
         {true, 200, manifest(good, nlohmann::json{{"statement", good.statement + "file " + std::string(64, 'a') + " 1 x\n"}}.dump())},
         std::nullopt},
        {"version nested very deep", {true, 200, R"({"version":)" + deep + R"(,"url":"https://x/a.zip"})"}, std::nullopt},
        {"notes nested very deep", {true, 200, manifest(good).insert(1, R"("notes":)" + deep + ",")}, std::nullopt},
        {"not found", {true, 404, manifest(good)}, std::nullopt},
        {"not an object", {true, 200, R"(["0.0.40"])"}, std::nullopt},
        {"not JSON", {true, 200, "<html>"}, std::nullopt},
        {"no answer", {false, 0, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case, so the count of requests below starts at zero.
        Rig rig;
        rig.keys = signer.keys;
        rig.http.answers[kManifestUrl] = c.answer;
        // A fixed wall time makes the query predictable: these milliseconds come back as the t
        // value in the requested URL.
        rig.clock.setWallMs(1'780'000'123'456);
        // The updater is a temporary. It lives until the end of this full statement, and await
        // runs the check to its end within it, so the coroutine does not outlast its object.
        const std::optional<UpdateInfo> got = await(rig.clock, rig.updater().check());
        EXPECT_EQ(got, c.expected) << c.name;
        ASSERT_EQ(rig.http.gets.size(), 1u);
        EXPECT_EQ(rig.http.gets[0], kManifestUrl + "?t=1780000123456");
        EXPECT_EQ(rig.http.lastTotalMs, 10'000);
        // What check offers, apply accepts.
        if (got) {
            EXPECT_TRUE(WinUpdater::verifyOffer(*got, "0.0.36", rig.keys.pub, nullptr)) << c.name;
        }
    }
}

TEST(WinUpdaterCheck, WithoutAUsableKeyNothingIsOfferedOrAsked) {
    for (const std::string key : {"", "not a key", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}) {
        Rig rig;
        // The manifest is signed before the public key is replaced, so everything served is
        // genuine and the configured key is the only thing wrong.
        rig.http.answers[kManifestUrl] = {true, 200, manifest(rig.offer(Release{}))};
        rig.keys.pub = key;
        EXPECT_EQ(await(rig.clock, rig.updater().check()), std::nullopt) << key;
        // The key is tested before any request goes out, so nothing is fetched that could not be
        // checked anyway.
        EXPECT_TRUE(rig.http.gets.empty()) << key;
        // apply tests the key again by itself and does not count on check having run first.
        EXPECT_EQ(rig.apply(rig.offer(Release{})), "no key to check updates with is configured");
        EXPECT_TRUE(rig.http.downloads.empty());
    }
}

TEST(WinUpdaterApply, VerifiedArchiveIsUnpackedCheckedAndHandedToTheInstaller) {
    Rig rig;
    const Release release;
    rig.publish(release);
    // Any value above 0 would do: it makes the fake report progress, 0.5 and then 1.0.
    rig.http.contentLength = kArchive.size();
    EXPECT_EQ(rig.apply(rig.offer(release)), "");
    EXPECT_EQ(rig.exitCode, 0);
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_EQ(rig.http.lastBeginMs, 300'000);
    // No more than the signed archive is taken, and a body that stops for a minute ends.
    EXPECT_EQ(rig.http.lastMaxBytes, static_cast<std::int64_t>(kArchive.size()));
    EXPECT_EQ(rig.http.lastIdleMs, 60'000);
    EXPECT_THAT(rig.progress, ::testing::ElementsAre(0.5, 1.0));
    // Three programs in this order: tar lists, tar unpacks, the script host starts the installer.
    // Listing comes first so that a bad entry name is found before anything is written.
    ASSERT_EQ(rig.runner.specs.size(), 3u);
    // tar runs in the working folder on names relative to it: Windows' tar reads
    // its arguments in the ANSI code page, which may lack the install folder's letters.
    const ProcessSpec& list = rig.runner.specs[0];
    EXPECT_EQ(list.program, systemToolPath("tar"));
    EXPECT_EQ(list.args, (std::vector<std::string>{"-tf", "qxupdate.zip"}));
    const ProcessSpec& tar = rig.runner.specs[1];
    EXPECT_EQ(tar.program, systemToolPath("tar"));
    EXPECT_EQ(tar.args, (std::vector<std::string>{"-xf", "qxupdate.zip", "-C", "qxupdate"}));
    EXPECT_EQ(tar.workingDir, list.workingDir);
    const ProcessSpec& wscript = rig.runner.specs[2];
    EXPECT_EQ(wscript.program, systemToolPath("wscript"));
    ASSERT_EQ(wscript.args.size(), 1u);
    // Everything lies in one folder of a random name under the work root (the
    // install folder), so no one could have prepared it and only the elevated
    // program can change it.
    const std::string folder = tar.workingDir;
    EXPECT_THAT(folder, ::testing::MatchesRegex(rig.temp.path().toStdString() + "/qxupdate-[0-9a-f]{24}"));
    // After a successful hand-off the working folder stays, as the installer still copies from it.
    // The script deletes it at its end, whereas a failed try removes it at once.
    EXPECT_EQ(slurp(folder + "/qxupdate.zip"), kArchive);
    EXPECT_EQ(wscript.args[0], folder + "/qxupdate.vbs");
    EXPECT_EQ(slurp(folder + "/qxupdate/quorvex_app.exe"), "the new program");
    const std::string script = slurp(wscript.args[0]);
    // The script looks for process id and program name together, so a different program that has
    // been given the same id does not match.
    EXPECT_NE(script.find("ProcessId=4321 AND Name='quorvex_app.exe'"), std::string::npos);
    // Copies from the unpacked subfolder, not the whole working folder, into the folder of the
    // configured executable.
    EXPECT_NE(script.find("Robocopy(\"" + folder + "/qxupdate\", \"C:\\Program Files\\Quorvex\", \"\")"), std::string::npos);
    EXPECT_NE(script.find("fs.DeleteFolder \"" + folder + "\", True"), std::string::npos);
    // Every other program's web views are left alone.
    EXPECT_EQ(script.find("msedgewebview2"), std::string::npos);
    // The icon went after the installer started and before the end.
    EXPECT_EQ(rig.order, (std::vector<std::string>{"flush", "tray gone", "exit 0"}));
}

TEST(WinUpdaterApply, AnArchiveThatIsNotTheSignedOneIsRefusedBeforeTar) {
    struct Case {
        const char* name;
        std::function<void(Rig&, UpdateInfo&)> arrange;
        std::string error;
        const char* reason;
    };
    // Three outcomes are kept apart. Wrong bytes are "not genuine", a short body with no declared
    // length is a broken download with reason "network", and offers wrong in themselves fail with
    // their own text. Flipping one bit of body[5] keeps the size at 22 bytes, so only the hash can
    // notice it.
    const Case cases[] = {
        {"archive changed", [](Rig& r, UpdateInfo&) { r.http.answers[kUrl].body[5] ^= 1; },
         "the update is not genuine: the archive is not the signed one", "runtime_error"},
        {"archive longer", [](Rig& r, UpdateInfo&) { r.http.answers[kUrl].body += "x"; },
         "the update is not genuine: the archive is not the signed one", "runtime_error"},
        {"another release's archive",
         [](Rig& r, UpdateInfo&) {
             Release old;
             old.archive = "PK\x03\x04 an old one";
             r.http.answers[kUrl].body = old.archive;
             // Turns on the declared total, which then equals the 15 bytes sent. The body is
             // shorter than the signed 22 but complete, so it is the wrong archive and not a
             // download that broke off.
             r.http.contentLength = old.archive.size();
         },
         "the update is not genuine: the archive is not the signed one", "runtime_error"},
        {"an error page", [](Rig& r, UpdateInfo&) { r.http.answers[kUrl] = {true, 404, "not found"}; },
         "the update is not genuine: the archive is not the signed one", "runtime_error"},
        {"download broke off", [](Rig& r, UpdateInfo&) { r.http.answers[kUrl].body.resize(7); },
         "connection: the download broke off after 7 of " + std::to_string(kArchive.size()) + " bytes", "network"},
        {"the statement changed", [](Rig&, UpdateInfo& i) { i.statement.back() = ' '; },
         "the update is not genuine: the signature does not verify", "runtime_error"},
        {"an older release offered",
         [](Rig& r, UpdateInfo& i) {
             Release old;
             old.version = "0.0.35";
             // Signed with the rig's own key, so the signature holds and the version rule alone
             // refuses: 0.0.35 is below the running 0.0.36.
             i = r.offer(old);
         },
         "the update is not newer than this program", "runtime_error"},
        {"not https", [](Rig& r, UpdateInfo& i) { i = r.offer(Release{}, "http://dl.quorvex.test/a.zip"); },
         "the update address is not https", "runtime_error"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.publish(Release{});
        UpdateInfo info = rig.offer(Release{});
        // Runs after publishing and signing, so each change sets the server or the offer against
        // an otherwise valid release.
        c.arrange(rig, info);
        const std::string error = rig.apply(info);
        EXPECT_EQ(error, c.error) << c.name;
        // The reason is worked out from the message text alone. Rewording an error can therefore
        // move it to another reason: the "connection" at the start of the broken download's text
        // is what makes it "network".
        EXPECT_EQ(_lyDoCapNhat(std::runtime_error(error)), c.reason) << c.name;
        EXPECT_TRUE(rig.runner.specs.empty()) << c.name << ": nothing may run";
        EXPECT_EQ(rig.exitCode, -99) << c.name;
        EXPECT_TRUE(rig.workFolders().empty()) << c.name << ": the working folder goes";
    }
}

TEST(WinUpdaterApply, AnArchiveHoldingWhatTheListDoesNotNameIsRefusedBeforeTheInstaller) {
    struct Case {
        const char* name;
        std::function<void(TarStandIn&)> arrange;
        std::size_t ran;  // tar runs before the refusal
        const char* error;
    };
    // The cases fall into two stages. With ran 1 the listing is at fault and nothing is unpacked.
    // With ran 2 the listing is left correct and the entries differ, so only the check of the
    // files on disk can find it. "another program" has the same 15 bytes as "the new program",
    // which leaves the hash to tell them apart.
    const Case cases[] = {
        {"an entry leaving the folder", [](TarStandIn& t) { t.listing += "../quorvex_app.exe\n"; }, 1,
         "the update is refused: the archive holds an entry the signed list does not name: ../quorvex_app.exe"},
        {"an absolute entry", [](TarStandIn& t) { t.listing += "/etc/cron.d/x\n"; }, 1,
         "the update is refused: the archive holds an entry the signed list does not name: /etc/cron.d/x"},
        {"an entry not listed", [](TarStandIn& t) { t.listing += "version.dll\n"; }, 1,
         "the update is refused: the archive holds an entry the signed list does not name: version.dll"},
        {"a file where a folder is", [](TarStandIn& t) { t.listing += "quorvex_app.exe/\n"; }, 1,
         "the update is refused: the archive holds an entry the signed list does not name: quorvex_app.exe/"},
        {"nothing in it", [](TarStandIn& t) { t.listing = "\n"; }, 1, "the update is refused: the archive is empty"},
        {"a link unpacked", [](TarStandIn& t) { t.entries[1].second = "->../quorvex_app.exe"; }, 2,
         "the update is refused: the update holds a link: data/version.txt"},
        {"a linked folder", [](TarStandIn& t) { t.entries.insert(t.entries.begin(), {"data", "->../.."}); }, 2,
         "the update is refused: the update holds a link: data"},
        {"an extra file unpacked", [](TarStandIn& t) { t.entries.emplace_back("data/evil.dll", "x"); }, 2,
         "the update is refused: the update holds an entry the signed list does not name: data/evil.dll"},
        {"an extra folder unpacked", [](TarStandIn& t) { t.entries.emplace_back("plugins/a", "x"); }, 2,
         "the update is refused: the update holds a folder the signed list does not name: plugins"},
        {"a file changed", [](TarStandIn& t) { t.entries[0].second = "another program"; }, 2,
         "the update is refused: an unpacked file is not the signed one: quorvex_app.exe"},
        {"a file missing", [](TarStandIn& t) { t.entries.pop_back(); }, 2,
         "the update is refused: the update lacks files the signed list names"},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.publish(Release{});
        // Must follow publish, which sets the listing and the entries anew and would wipe out the
        // change.
        c.arrange(rig.tar);
        EXPECT_EQ(rig.apply(rig.offer(Release{})), c.error) << c.name;
        EXPECT_EQ(rig.runner.specs.size(), c.ran) << c.name << ": no installer";
        EXPECT_EQ(rig.exitCode, -99) << c.name;
        // In the linked folder case version.txt is written through the link into the work root
        // itself. It is a file, so it is not counted here, and the working folder must still go.
        EXPECT_TRUE(rig.workFolders().empty()) << c.name;
    }
}

TEST(WinUpdaterApply, TarFailuresAndTheReasons) {
    // The same tar failure is played once while listing and once while unpacking. Both must give
    // the same message and reason.
    for (const char* step : {"-tf", "-xf"}) {
        Rig rig;
        rig.publish(Release{});
        ProcessResult ok, bad;
        ok.started = bad.started = true;
        ok.exitCode = 0;
        ok.out = rig.tar.listing;
        bad.exitCode = 1;
        bad.err = "tar: Error opening archive: Unrecognized archive format";
        // Queued results are used up in order per program. For "-xf" a good listing goes in front,
        // so the bad result meets the second run.
        if (std::string(step) == "-xf") rig.runner.queued["tar"].push_back(ok);
        rig.runner.queued["tar"].push_back(bad);
        const std::string e = rig.apply(rig.offer(Release{}));
        EXPECT_EQ(e, "unzip failed: tar: Error opening archive: Unrecognized archive format") << step;
        EXPECT_EQ(_lyDoCapNhat(std::runtime_error(e)), "unzip");
        // The failing step must be the last program run.
        EXPECT_EQ(rig.runner.specs.back().args[0], step);  // no installer
        EXPECT_TRUE(rig.workFolders().empty());
    }
    {
        Rig rig;  // a work root where nothing can be made
        rig.publish(Release{});
        // Deletes the work root from disk while path() still names it, so the working folder
        // cannot be made in it. That has to fail before the download begins.
        rig.temp.remove();
        EXPECT_THAT(rig.apply(rig.offer(Release{})), ::testing::StartsWith("filesystem: cannot make the update folder"));
        EXPECT_TRUE(rig.http.downloads.empty());
    }
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("timeout: the update server did not answer")), "timeout");
    // Upper and lower case do not matter: "Connection refused" gives the same reason as the
    // "connection:" prefix the updater writes itself.
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("Connection refused")), "network");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("Host lookup failed")), "network");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("filesystem: cannot write x")), "file");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("Access is denied.")), "file");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("the update is not genuine: x")), "runtime_error");
    // Otherwise the error's own kind: its class name.
    EXPECT_EQ(_lyDoCapNhat(std::logic_error("x")), "logic_error");
    // The name comes without its namespace. The struct below, local to this test, likewise has to
    // come out as the bare class name.
    EXPECT_EQ(_lyDoCapNhat(qx::PluginTimeout()), "PluginTimeout");
    struct ManifestRefused : std::runtime_error {
        ManifestRefused() : std::runtime_error("refused") {}
    };
    EXPECT_EQ(_lyDoCapNhat(ManifestRefused()), "ManifestRefused");
}

// Lays files out under a folder: "path" -> bytes.
void layOut(const QString& root, const std::vector<std::pair<QString, std::string>>& files) {
    for (const auto& [path, bytes] : files) {
        // Parent folders are created on the way, so a path such as "a/b/c.txt" needs no entry for
        // its folders.
        const QString at = QDir(root).filePath(path);
        QDir().mkpath(QFileInfo(at).path());
        std::ofstream(at.toStdString(), std::ios::binary) << bytes;
    }
}

std::vector<std::string> entriesOf(const QString& folder) {
    std::vector<std::string> out;
    // QDir::System also brings in links whose target is missing, so a broken link would show up in
    // the comparison. The list is sorted by name, which the expected vectors rely on.
    for (const QString& e : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) out.push_back(e.toStdString());
    return out;
}

// What earlier tries left beside the program goes: a working folder the
// installer never took over (a quit or a log-off during the download, a crash
// while unpacking). The installer's own folder (it may hold the only copy of the
// old files), other folders, files and links stay, and nothing is followed out.
TEST(WinUpdaterLeftovers, StaleWorkFoldersGoTheInstallersStays) {
    QTemporaryDir root, outside;
    // The two folders that must go hold an archive, one of them with half-unpacked files. The one
    // that stays holds qxupdate.vbs. The file qxupdate-notes and the link made below carry the
    // same prefix but are not folders of their own.
    layOut(root.path(), {{"qxupdate-0a1b2c/qxupdate.zip", "PK\x03\x04 partial"},
                         {"qxupdate-3d4e5f/qxupdate.zip", kArchive},
                         {"qxupdate-3d4e5f/qxupdate/quorvex_app.exe", "half"},
                         {"qxupdate-6a7b8c/qxupdate.vbs", "the installer"},
                         {"qxupdate-6a7b8c/backup/quorvex_app.exe", "the old program"},
                         {"qxupdate-notes", "a file"},
                         {"data/version.txt", "0.0.36\n"}});
    layOut(outside.path(), {{"qxupdate-9d/keep.txt", "elsewhere"}});
    // The target's name also looks like a working folder. A sweep that followed the link would
    // delete keep.txt outside the root. ASSERT is used because without the link the test would
    // prove nothing.
    ASSERT_TRUE(QFile::link(QDir(outside.path()).filePath("qxupdate-9d"), QDir(root.path()).filePath("qxupdate-link")));

    WinUpdater::sweepStaleWorkFolders(root.path().toStdString());
    EXPECT_EQ(entriesOf(root.path()),
              (std::vector<std::string>{"data", "qxupdate-6a7b8c", "qxupdate-link", "qxupdate-notes"}));
    EXPECT_EQ(slurp(QDir(root.path()).filePath("qxupdate-6a7b8c/backup/quorvex_app.exe").toStdString()), "the old program");
    EXPECT_EQ(slurp(QDir(outside.path()).filePath("qxupdate-9d/keep.txt").toStdString()), "elsewhere");
    WinUpdater::sweepStaleWorkFolders("");  // no folder: nothing
}

// A try that fails sweeps too, and neither the installer nor the icon is touched.
TEST(WinUpdaterLeftovers, AFailedTrySweepsWhatEarlierTriesLeft) {
    Rig rig;
    rig.publish(Release{});
    // Here the kept folder holds the script and no backup, so the script alone is enough to mark
    // it as the installer's.
    layOut(rig.temp.path(), {{"qxupdate-0a1b2c/qxupdate.zip", "PK\x03\x04 partial"},
                             {"qxupdate-6a7b8c/qxupdate.vbs", "the installer"}});
    UpdateInfo info = rig.offer(Release{});
    // One changed bit makes the try fail at the hash check, after its own working folder has been
    // made.
    rig.http.answers[kUrl].body[5] ^= 1;
    EXPECT_EQ(rig.apply(info), "the update is not genuine: the archive is not the signed one");
    // Both the folder of this try and the older partial one are gone.
    EXPECT_EQ(rig.workFolders(), (std::vector<std::string>{"qxupdate-6a7b8c"}));
    EXPECT_TRUE(rig.order.empty());
}

// The script host reads the script in the ANSI code page: a folder whose name
// holds other letters reaches it as ChrW pieces of one string, never as bytes.
TEST(WinUpdaterScript, LettersOutsideAsciiAreSplicedInAsChrW) {
    // UTF-8 bytes: C6 B0 is U+01B0, decimal 432, C6 A1 is 417 and C3 AC is 236. The last four
    // bytes are U+1F600, which lies beyond 16 bits and so becomes the surrogate pair 55357 and
    // 56832, one ChrW each.
    const std::string install = "C:\\Ch\xC6\xB0\xC6\xA1ng tr\xC3\xACnh\\Quorvex \xF0\x9F\x98\x80";
    // The literal is split before "c.exe" because c is a hex digit and would be drawn into the
    // escape \xA9.
    const std::string script = WinUpdater::installerScript(
        {"\xC4\x90\xE1\xBB\xA9" "c.exe", install + "\\w\\qxupdate", install, install + "\\w", 9});
    for (const char c : script) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << script;
    // Each letter closes the string, adds its ChrW and opens the string again. Two such letters
    // side by side therefore leave an empty "" between them.
    const std::string folder = "C:\\Ch\" & ChrW(432) & \"\" & ChrW(417) & \"ng tr\" & ChrW(236) &"
                               " \"nh\\Quorvex \" & ChrW(55357) & \"\" & ChrW(56832) & \"";
    // In VBScript a doubled quote inside a string is one quote character, so the command starts
    // with a real quote and a path with spaces stays one argument.
    EXPECT_NE(script.find("sh.Run \"\"\"" + folder + "\\\" & ChrW(272) & \"\" & ChrW(7913) & \"c.exe\"\"\", 1, False"),
              std::string::npos)
        << script;
    EXPECT_NE(script.find("code = Robocopy(\"" + folder + "\\w\\qxupdate\", \"" + folder + "\", \"\")"),
              std::string::npos);
    // In a WQL literal the backslash is doubled before the letters are spliced.
    EXPECT_NE(script.find("ExecutablePath='" + replaceAll(folder, "\\", "\\\\") + "\\\\\" & ChrW(272)"),
              std::string::npos);
}

TEST(WinUpdaterScript, GoldenWithEveryPlaceholder) {
    // O'Brien puts an apostrophe into the paths, a character that ends a WQL literal but is
    // ordinary inside a VBScript string.
    const std::string script = WinUpdater::installerScript(
        {"quorvex_app.exe", "C:\\Program Files\\O'Brien\\Quorvex\\qxupdate-ab\\qxupdate",
         "C:\\Program Files\\O'Brien\\Quorvex", "C:\\Program Files\\O'Brien\\Quorvex\\qxupdate-ab", 4321});
    const std::string golden = slurp(std::string(QX_DESKTOP_GOLDEN) + "/installer.vbs");
    // slurp gives "" for a missing file, so this stops with a clear failure before the long
    // comparison.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(script, golden);
    // In the WQL name the apostrophe gets a backslash and the backslash is doubled: a'b\c.exe
    // becomes a\'b\\c.exe.
    EXPECT_NE(WinUpdater::installerScript({"a'b\\c.exe", "", "", "", 1}).find("Name='a\\'b\\\\c.exe'"), std::string::npos);
    // A value is put in as it is, also when it holds a placeholder's text.
    const std::string odd = WinUpdater::installerScript({"a.exe", "x", "D:\\__PID__\\a\"b", "w", 7});
    EXPECT_NE(odd.find("sh.Run \"\"\"D:\\__PID__\\a\"\"b\\a.exe\"\"\", 1, False"), std::string::npos);
    // No placeholder beginning with these names may be left unfilled in the finished script.
    EXPECT_EQ(odd.find("__EXE"), std::string::npos);
    EXPECT_EQ(odd.find("__WORK"), std::string::npos);
}
