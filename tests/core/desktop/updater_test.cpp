// The self-updater: version rules, manifest variants, the signed archive (a
// tampered archive or signature is refused before tar runs), the hand-off to
// the installer and its script, and the failure reasons.
#include "app/core/desktop/UpdateSignature.h"
#include "app/core/desktop/WinUpdater.h"
#include "sim/clock/VirtualClock.h"
#include "sim/fakes/FakeProcessRunner.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sodium.h>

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

    Task<UpdateAnswer> get(std::string url, std::int64_t totalMs) override {
        gets.push_back(url);
        lastTotalMs = totalMs;
        const std::string bare = url.substr(0, url.find('?'));
        UpdateAnswer a;
        if (auto it = answers.find(bare); it != answers.end()) a = it->second;
        co_return a;
    }
    Task<void> download(std::string url, std::string path, std::int64_t beginMs,
                        std::function<void(double)> progress) override {
        downloads.push_back(url);
        lastBeginMs = beginMs;
        const auto it = answers.find(url);
        if (it == answers.end()) throw std::runtime_error("connection refused");
        std::ofstream(path, std::ios::binary) << it->second.body;
        if (contentLength > 0 && progress) {
            progress(0.5);
            progress(1.0);
        }
        co_return;
    }
};

struct Keys {
    std::string pub, sec;
    Keys() {
        unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
        if (sodium_init() < 0) return;
        crypto_sign_keypair(pk, sk);
        pub = b64(pk, sizeof pk);
        sec = b64(sk, sizeof sk);
    }
    static std::string b64(const unsigned char* p, std::size_t n) {
        std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
        sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
        out.resize(std::strlen(out.c_str()));
        return out;
    }
};

const std::string kUrl = "https://dl.quorvex.test/quorvex-win-0.0.40.zip";
const std::string kArchive = "PK\x03\x04 a release archive";

Task<void> countFlush(int* n) {
    ++*n;
    co_return;
}

struct Rig {
    sim::VirtualClock clock;
    sim::FakeProcessRunner runner{clock};
    FakeUpdateHttp http;
    QTemporaryDir temp;
    Keys keys;
    int exitCode = -99;
    int flushes = 0;
    std::vector<double> progress;

    WinUpdater updater() {
        UpdaterDeps d;
        d.http = &http;
        d.runner = &runner;
        d.clock = &clock;
        d.webHost = "quorvex.test:8443";
        d.publicKey = keys.pub;
        d.currentVersion = "0.0.36";
        d.executable = "C:\\Program Files\\Quorvex\\quorvex_app.exe";
        d.tempDir = temp.path().toStdString();
        d.processId = 4321;
        d.flushTelemetry = [this] { return countFlush(&flushes); };
        d.exitProcess = [this](int code) { exitCode = code; };
        return WinUpdater(std::move(d));
    }
    void publish(const std::string& archive, const std::string& signedBytes) {
        http.answers[kUrl] = {true, 200, archive};
        http.answers[kUrl + ".sig"] = {true, 200, signUpdateBytes(signedBytes, keys.sec)};
    }
    // Runs apply to its end; the error text, or "" when it handed over.
    std::string apply(UpdateInfo info) {
        std::string error = "did not finish";
        auto drive = [](WinUpdater u, UpdateInfo i, Rig* r, std::string* e) -> Task<void> {
            try {
                co_await u.apply(std::move(i), [r](double p) { r->progress.push_back(p); });
                *e = "";
            } catch (const std::exception& ex) {
                *e = ex.what();
            }
        };
        auto t = drive(updater(), std::move(info), this, &error);
        clock.advanceUntil([&] { return error != "did not finish"; }, 5000, 10);
        return error;
    }
    std::vector<std::string> workFiles() const {
        std::vector<std::string> out;
        for (const QString& d : QDir(temp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& f : QDir(temp.path() + "/" + d).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                out.push_back(d.left(9).toStdString() + "/" + f.toStdString());
        return out;
    }
};

template <typename T>
T await(sim::VirtualClock& clock, Task<T> task) {
    std::optional<T> out;
    auto drive = [](Task<T> t, std::optional<T>& o) -> Task<void> { o = co_await t; };
    auto d = drive(std::move(task), out);
    clock.advanceUntil([&] { return out.has_value(); }, 20'000, 10);
    return out.value_or(T{});
}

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
    EXPECT_EQ(WinUpdater::_parse("99999999999999999999999.1"), (V{999999999999999999, 1, 0}));
    EXPECT_TRUE(WinUpdater::_isNewer("0.0.37", "0.0.36"));
    EXPECT_FALSE(WinUpdater::_isNewer("0.0.36", "0.0.36"));
    EXPECT_TRUE(WinUpdater::_isNewer("0.1", "0.0.99"));
    EXPECT_FALSE(WinUpdater::_isNewer("abc", "0.0.36"));
    EXPECT_EQ(WinUpdater::_basename("C:\\a/b\\quorvex_app.exe"), "quorvex_app.exe");
}

TEST(WinUpdaterCheck, ManifestVariants) {
    struct Case {
        const char* name;
        UpdateAnswer answer;
        std::optional<UpdateInfo> expected;
    };
    const Case cases[] = {
        {"newer", {true, 200, R"({"version":"0.0.40","url":"https://x/a.zip","notes":"n","mandatory":true})"},
         UpdateInfo{"0.0.40", "https://x/a.zip", true}},
        {"mandatory as text", {true, 200, R"({"version":"0.0.40","url":"https://x/a.zip","mandatory":"true"})"},
         UpdateInfo{"0.0.40", "https://x/a.zip", false}},
        {"version as a number", {true, 200, R"({"version":1,"url":"https://x/a.zip"})"},
         UpdateInfo{"1", "https://x/a.zip", false}},
        {"same version", {true, 200, R"({"version":"0.0.36","url":"https://x/a.zip"})"}, std::nullopt},
        {"no url", {true, 200, R"({"version":"0.0.40"})"}, std::nullopt},
        {"not found", {true, 404, R"({"version":"0.0.40","url":"https://x/a.zip"})"}, std::nullopt},
        {"not an object", {true, 200, R"(["0.0.40"])"}, std::nullopt},
        {"not JSON", {true, 200, "<html>"}, std::nullopt},
        {"no answer", {false, 0, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.http.answers["https://quorvex.test:8443/downloads/quorvex-win-latest.json"] = c.answer;
        rig.clock.setWallMs(1'780'000'123'456);
        EXPECT_EQ(await(rig.clock, rig.updater().check()), c.expected) << c.name;
        ASSERT_EQ(rig.http.gets.size(), 1u);
        EXPECT_EQ(rig.http.gets[0], "https://quorvex.test:8443/downloads/quorvex-win-latest.json?t=1780000123456");
        EXPECT_EQ(rig.http.lastTotalMs, 10'000);
    }
}

TEST(WinUpdaterApply, VerifiedArchiveIsUnpackedAndHandedToTheInstaller) {
    Rig rig;
    rig.publish(kArchive, kArchive);
    rig.http.contentLength = kArchive.size();
    EXPECT_EQ(rig.apply({"0.0.40", kUrl, false}), "");
    EXPECT_EQ(rig.exitCode, 0);
    EXPECT_EQ(rig.flushes, 1);
    EXPECT_EQ(rig.http.lastBeginMs, 300'000);
    EXPECT_THAT(rig.progress, ::testing::ElementsAre(0.5, 1.0));
    ASSERT_EQ(rig.runner.specs.size(), 2u);
    const ProcessSpec& tar = rig.runner.specs[0];
    EXPECT_EQ(tar.program, systemToolPath("tar"));
    ASSERT_EQ(tar.args.size(), 4u);
    EXPECT_EQ(tar.args[0], "-xf");
    EXPECT_THAT(tar.args[1], ::testing::EndsWith("/qxupdate.zip"));
    EXPECT_EQ(tar.args[2], "-C");
    EXPECT_THAT(tar.args[3], ::testing::EndsWith("/qxupdate"));
    const ProcessSpec& wscript = rig.runner.specs[1];
    EXPECT_EQ(wscript.program, systemToolPath("wscript"));
    ASSERT_EQ(wscript.args.size(), 1u);
    EXPECT_THAT(wscript.args[0], ::testing::EndsWith("/qxupdate.vbs"));
    const std::string script = slurp(wscript.args[0]);
    EXPECT_NE(script.find("ProcessId=4321 AND Name='quorvex_app.exe'"), std::string::npos);
    EXPECT_NE(script.find("\"\"" + tar.args[3] + "\"\" \"\"C:\\Program Files\\Quorvex\"\""), std::string::npos);
    // The working folder has a random name, so no one could have prepared it.
    EXPECT_THAT(tar.args[1], ::testing::MatchesRegex(".*/qxupdate-[0-9a-f]{24}/qxupdate\\.zip"));
}

TEST(WinUpdaterApply, TamperedArchiveOrSignatureIsRefusedBeforeTar) {
    struct Case {
        const char* name;
        std::function<void(Rig&)> arrange;
    };
    const Case cases[] = {
        {"archive changed after signing", [](Rig& r) { r.publish(kArchive + "x", kArchive); }},
        {"signature of another archive", [](Rig& r) { r.publish(kArchive, "something else"); }},
        {"signature damaged",
         [](Rig& r) {
             r.publish(kArchive, kArchive);
             r.http.answers[kUrl + ".sig"].body[3] ^= 1;
         }},
        {"no signature published",
         [](Rig& r) {
             r.publish(kArchive, kArchive);
             r.http.answers[kUrl + ".sig"] = {true, 404, "not found"};
         }},
        {"signed by another key",
         [](Rig& r) {
             Keys other;
             r.http.answers[kUrl] = {true, 200, kArchive};
             r.http.answers[kUrl + ".sig"] = {true, 200, signUpdateBytes(kArchive, other.sec)};
         }},
    };
    for (const auto& c : cases) {
        Rig rig;
        c.arrange(rig);
        const std::string error = rig.apply({"0.0.40", kUrl, false});
        EXPECT_THAT(error, ::testing::StartsWith("the update is not genuine")) << c.name;
        EXPECT_TRUE(rig.runner.specs.empty()) << c.name << ": nothing may run";
        EXPECT_EQ(rig.exitCode, -99) << c.name;
        for (const auto& f : rig.workFiles()) EXPECT_THAT(f, ::testing::Not(::testing::EndsWith("qxupdate.zip"))) << c.name;
    }
}

TEST(WinUpdaterApply, RefusalsAndTheirReasons) {
    {
        Rig rig;
        rig.publish(kArchive, kArchive);
        const std::string e = rig.apply({"0.0.40", "http://dl.quorvex.test/a.zip", false});
        EXPECT_EQ(e, "the update address is not https");
        EXPECT_TRUE(rig.http.downloads.empty());
    }
    {
        Rig rig;
        rig.publish(kArchive, kArchive);
        ProcessResult bad;
        bad.started = true;
        bad.exitCode = 1;
        bad.err = "tar: Error opening archive: Unrecognized archive format";
        rig.runner.results["tar"] = bad;
        const std::string e = rig.apply({"0.0.40", kUrl, false});
        EXPECT_EQ(e, "unzip failed: tar: Error opening archive: Unrecognized archive format");
        EXPECT_EQ(_lyDoCapNhat(std::runtime_error(e)), "unzip");
        EXPECT_EQ(rig.runner.specs.size(), 1u);  // no installer
    }
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("timeout: the update server did not answer")), "timeout");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("Connection refused")), "network");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("Host lookup failed")), "network");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("filesystem: cannot write x")), "file");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("Access is denied.")), "file");
    EXPECT_EQ(_lyDoCapNhat(std::runtime_error("the update is not genuine: x")), "runtime_error");
    EXPECT_EQ(_lyDoCapNhat(std::logic_error("x")), "exception");
}

TEST(WinUpdaterScript, GoldenWithEveryPlaceholder) {
    const std::string script = WinUpdater::installerScript(
        {"quorvex_app.exe", "C:\\Users\\Jo\"s\\AppData\\Local\\Temp\\qxupdate-ab\\qxupdate",
         "C:\\Program Files\\O'Brien\\Quorvex", "C:\\Users\\Jo\"s\\AppData\\Local\\Temp\\qxupdate-ab\\qxupdate.zip", 4321});
    const std::string golden = slurp(std::string(QX_DESKTOP_GOLDEN) + "/installer.vbs");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(script, golden);
    EXPECT_EQ(WinUpdater::installerScript({"a'b\\c.exe", "", "", "", 1}).find("Name='a\\'b\\\\c.exe'") != std::string::npos,
              true);
}
