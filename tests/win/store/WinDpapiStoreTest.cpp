// The DPAPI store file under wine: round trip through a new instance, tamper
// detection, crash points and the lock.
#include "platform/win/store/DpapiFile.h"
#include "platform/win/store/WinComputerName.h"
#include "platform/win/store/WinDpapiStore.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using qx::store::Entries;
using qx::store::WinDpapiStore;

namespace {

// Gives each test a path of its own and clears it away afterwards. It only names the folder and
// never creates it, so the tests also rely on the store making the folder when it first writes.
struct Folder {
    fs::path path;
    Folder() {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        // The process id keeps parallel runs apart. The counter is still needed, as two folders
        // made within one step of the tick count would otherwise share a path.
        path = fs::path(tmp) / (L"qxstore-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter()++));
    }
    ~Folder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string utf8() const { return path.string(); }
    static int& counter() {
        static int c = 0;
        return c;
    }
};

// Binary mode keeps every byte as stored, which the byte comparisons and the damage offsets below
// need. A file that can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int asideCount(const fs::path& folder) {
    int n = 0;
    // Each comparison adds 0 or 1. The iterator throws if the folder does not exist, so a store
    // must have written there first.
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().find(".bad-") != std::string::npos;
    return n;
}

}  // namespace

TEST(DpapiFile, FramingRoundTripsAndRejectsDamage) {
    // The explicit length 3 keeps the zero byte, where a plain literal would end after \x01. The
    // blob is thus 7 bytes and shows that framing does not stop at a NUL.
    const std::string blob(std::string("\x01\x00\xff", 3) + "blob");
    const std::string file = qx::store::frameDpapiBlob(blob);
    EXPECT_EQ(qx::store::unframeDpapiBlob(file), blob);
    // One byte too few and one too many must both fail, so the framed length has to match exactly.
    // The QXDP2 case swaps the first five bytes and keeps the length, so there only the header can
    // give it away.
    EXPECT_EQ(qx::store::unframeDpapiBlob(file.substr(0, file.size() - 1)), std::nullopt);
    EXPECT_EQ(qx::store::unframeDpapiBlob(file + "x"), std::nullopt);
    EXPECT_EQ(qx::store::unframeDpapiBlob("QXDP2" + file.substr(5)), std::nullopt);
    EXPECT_EQ(qx::store::unframeDpapiBlob(""), std::nullopt);
}

TEST(WinDpapiStore, WritesReadBackInANewInstanceSealed) {
    Folder dir;
    // Neither this folder nor its parent exists yet, so the first update has to create both
    // levels.
    const std::string folder = dir.utf8() + "\\nested";
    {
        WinDpapiStore s(folder);
        s.update([](Entries& e) { e["qx_token"] = "tok-123"; });
        s.update([](Entries& e) { e["qx_lang"] = "vi"; });
        s.update([](Entries& e) { e.erase("qx_lang"); });
    }
    WinDpapiStore again(folder);
    EXPECT_EQ(again.load(), (Entries{{"qx_token", "tok-123"}}));
    EXPECT_EQ(slurp(fs::path(folder) / "settings.qxd").find("tok-123"), std::string::npos);
    // 300000 is more than 65535, so a length cut to 16 bits anywhere on the way would show here.
    again.save({{"qx_a", std::string(300000, 'z')}});
    EXPECT_EQ(WinDpapiStore(folder).load().at("qx_a").size(), 300000u);
}

TEST(WinDpapiStore, TamperedOrForeignFileIsMovedAsideAndReadsEmpty) {
    struct Case {
        const char* name;
        void (*damage)(const fs::path&);
    };
    const Case cases[] = {
        {"flipped byte in the blob",
         [](const fs::path& p) {
             std::string b = slurp(p);
             // Flips a single bit in the fifth byte from the end. The file keeps its size, so a
             // length check alone would not notice.
             b[b.size() - 5] ^= 0x10;
             std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
         }},
        {"truncated", [](const fs::path& p) { fs::resize_file(p, 10); }},
        {"not ours", [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc) << "hello"; }},
    };
    for (const auto& c : cases) {
        Folder dir;
        WinDpapiStore writer(dir.utf8());
        writer.update([](Entries& e) { e["qx_token"] = "t"; });
        c.damage(dir.path / "settings.qxd");
        WinDpapiStore reader(dir.utf8());
        EXPECT_EQ(reader.load(), Entries{}) << c.name;
        EXPECT_EQ(asideCount(dir.path), 1) << c.name;
        // The update after the damage starts from no entries: the file then holds qx_lang alone,
        // and the lost qx_token does not come back.
        reader.update([](Entries& e) { e["qx_lang"] = "en"; });
        EXPECT_EQ(WinDpapiStore(dir.utf8()).load(), (Entries{{"qx_lang", "en"}})) << c.name;
    }
}

// A passing failure is raised to the caller: nothing is moved aside or written,
// and once it is over every value is still there.
TEST(WinDpapiStore, TransientFailureRaisesAndLosesNothing) {
    const Entries stored{{"qx_token", "tok"}, {"qx_device_id", "dev-1"}, {"qx_wg_priv", "priv"}};
    struct Case {
        const char* name;
        bool holdFileUnshared;      // another program has the file open without sharing
        std::uint32_t unsealError;  // the system's unsealing fails with this code
    };
    const Case cases[] = {
        {"data file held open without sharing", true, 0},
        {"the security service does not answer", false, RPC_S_SERVER_UNAVAILABLE},
        {"out of memory while unsealing", false, ERROR_NOT_ENOUGH_MEMORY},
    };
    for (const auto& c : cases) {
        Folder dir;
        WinDpapiStore(dir.utf8()).save(stored);
        const fs::path file = dir.path / "settings.qxd";
        const std::string before = slurp(file);

        WinDpapiStore store(dir.utf8());
        HANDLE held = INVALID_HANDLE_VALUE;
        if (c.holdFileUnshared) {
            // Share mode 0 makes every other open of the file fail with a sharing violation until
            // this handle is closed.
            held = CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        store.setUnsealErrorForTests(c.unsealError);
        EXPECT_THROW(store.load(), std::runtime_error) << c.name;
        // Set again because the injected error covers one unsealing only: the load further down
        // succeeds on this same store with no reset. A code of 0 injects nothing, as in the
        // held-file case.
        store.setUnsealErrorForTests(c.unsealError);
        EXPECT_THROW(store.update([](Entries& e) { e["qx_lang"] = "vi"; }), std::runtime_error) << c.name;
        // Must come before the checks, since slurp could not open the file either while this
        // handle is held.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        EXPECT_EQ(asideCount(dir.path), 0) << c.name;
        EXPECT_EQ(slurp(file), before) << c.name;
        EXPECT_EQ(store.load(), stored) << c.name;
        EXPECT_EQ(WinDpapiStore(dir.utf8()).load(), stored) << c.name;
    }
}

// Unsealing that says the blob is damaged or not for this user starts afresh.
TEST(WinDpapiStore, BlobTheSystemCallsBadIsMovedAside) {
    // The file on disk is intact here and only the reported code differs. These codes condemn the
    // blob, while those in the test above leave it in place.
    for (DWORD code : {DWORD(ERROR_INVALID_DATA), DWORD(NTE_BAD_DATA), DWORD(NTE_BAD_KEY_STATE)}) {
        Folder dir;
        WinDpapiStore(dir.utf8()).save({{"qx_token", "t"}});
        WinDpapiStore store(dir.utf8());
        store.setUnsealErrorForTests(code);
        EXPECT_EQ(store.load(), Entries{}) << code;
        EXPECT_EQ(asideCount(dir.path), 1) << code;
    }
}

TEST(WinDpapiStore, FailureBetweenWriteAndReplaceKeepsTheCommittedState) {
    for (auto step : {WinDpapiStore::Step::tempWritten, WinDpapiStore::Step::beforeRename}) {
        Folder dir;
        WinDpapiStore store(dir.utf8());
        store.update([](Entries& e) { e["qx_token"] = "old"; });
        // Installed after the first update, so "old" is committed without a fault. The hook
        // belongs to this store alone, and the new instance below reads without it.
        store.setFaultHook([step](WinDpapiStore::Step at) {
            if (at == step) throw std::runtime_error("power cut");
        });
        EXPECT_THROW(store.update([](Entries& e) { e["qx_token"] = "new"; }), std::runtime_error);
        EXPECT_EQ(WinDpapiStore(dir.utf8()).load(), (Entries{{"qx_token", "old"}}));
        // The simulated cut is an exception, so the store still gets to remove its temporary file.
        // One that stays behind is the next test's case.
        EXPECT_FALSE(fs::exists(dir.path / "settings.qxd.tmp"));
    }
}

TEST(WinDpapiStore, LeftoverTempFileIsIgnored) {
    Folder dir;
    WinDpapiStore store(dir.utf8());
    store.update([](Entries& e) { e["qx_a"] = "1"; });
    std::ofstream(dir.path / "settings.qxd.tmp") << "half written";
    WinDpapiStore next(dir.utf8());
    EXPECT_EQ(next.load(), (Entries{{"qx_a", "1"}}));
    // The stale temporary file must not block or leak into the next write, which goes through the
    // same step.
    next.update([](Entries& e) { e["qx_b"] = "2"; });
    EXPECT_EQ(WinDpapiStore(dir.utf8()).load(), (Entries{{"qx_a", "1"}, {"qx_b", "2"}}));
}

TEST(WinDpapiStore, TwoWritersAtOnceLoseNoUpdate) {
    Folder dir;
    WinDpapiStore(dir.utf8()).load();
    auto writer = [&](const std::string& prefix) {
        WinDpapiStore s(dir.utf8());  // own handle, own lock
        // Load, change and save have to happen under one lock. If both writers read 10 entries and
        // each saved 11, one entry would be lost and the total would end below 50.
        for (int i = 0; i < 25; ++i) s.update([&](Entries& e) { e[prefix + std::to_string(i)] = "v"; });
    };
    std::thread a(writer, "a"), b(writer, "b");
    // Both threads use dir by reference, so they must finish before it is destroyed and before the
    // count is read.
    a.join();
    b.join();
    EXPECT_EQ(WinDpapiStore(dir.utf8()).load().size(), 50u);
}

TEST(WinDpapiStore, DefaultFolderIsUnderLocalAppData) {
    const std::string f = WinDpapiStore::defaultFolder();
    ASSERT_FALSE(f.empty());
    // The last 8 characters are the backslash and the 7 letters of the folder name. The assertion
    // above stops an empty string from wrapping size() - 8 around.
    EXPECT_EQ(f.substr(f.size() - 8), "\\Quorvex");
}

// The name differs from machine to machine, so the test can only ask that there is one.
TEST(WinComputerName, GivesTheMachineName) { EXPECT_FALSE(qx::winComputerName().empty()); }
