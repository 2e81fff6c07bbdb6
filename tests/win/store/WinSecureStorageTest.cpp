// The store port under wine with its file's lock held by someone else for 3 s
// (another handle, as a second instance or a scanning program holds it): the
// loop keeps running meanwhile, the language fallback acts at 1500 ms, and the
// stored values arrive once the lock is let go. A write queued just before the
// program ends reaches the file, and the end waits for it at most 2 s.
#include "app/core/store/SecureTokenStore.h"
#include "base/async/QtClock.h"
#include "platform/win/common/Utf16.h"
#include "platform/win/store/WinSecureStorage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace qx;

namespace {

void ensureApp() {
    static int argc = 1;
    static char name[] = "win_secure_storage_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // kept for the whole run
}

// The store's lock file held through a handle of its own, let go after ms on
// another thread, or (ms < 0) at release() or the end.
class HeldLock {
public:
    HeldLock(const fs::path& file, int ms)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {
        OVERLAPPED ov{};
        held_ = handle_ != INVALID_HANDLE_VALUE && LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &ov);
        if (held_ && ms >= 0)
            release_ = std::thread([this, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                OVERLAPPED o{};
                UnlockFileEx(handle_, 0, MAXDWORD, MAXDWORD, &o);
            });
    }
    ~HeldLock() {
        if (release_.joinable()) release_.join();
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    bool held() const { return held_; }
    void release() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
    bool held_ = false;
    std::thread release_;
};

// The program that queues a write and ends (StoreEndChild.cpp), beside this one.
std::wstring endChildPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/")) + L"\\win_store_end_child.exe";
}

// Its process, started in mode on the store folder; null when it did not start.
HANDLE startEndChild(const std::wstring& mode, const fs::path& folder, const fs::path& marker) {
    std::wstring line = L"\"" + endChildPath() + L"\" " + mode + L" \"" + folder.wstring() + L"\" \"" +
                        marker.wstring() + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

bool appearsWithin(const fs::path& file, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        Sleep(20);
    }
    return false;
}

class WinSecureStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = fs::path(temp) / (L"qx store \u0110\u1EE9c " + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(folder_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    std::string folder() const { return win::narrow(folder_.wstring()); }
    fs::path lockFile() const { return folder_ / L"settings.lock"; }

    fs::path folder_;
};

}  // namespace

TEST_F(WinSecureStorageTest, AHeldStoreFileKeepsTheLoopRunning) {
    {
        WinSecureStorage first(folder());
        QCoro::waitFor(first.write("qx_lang", "vi"));
    }
    WinSecureStorage storage(folder());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(100);
    HeldLock lock(lockFile(), 3000);
    ASSERT_TRUE(lock.held());
    QElapsedTimer took;
    took.start();
    const std::optional<std::string> lang = QCoro::waitFor(storage.read("qx_lang"));
    const qint64 ms = took.elapsed();
    tick.stop();

    EXPECT_EQ(lang, std::optional<std::string>("vi"));
    EXPECT_GE(ms, 2500);
    // The loop ran all along: about one tick per 100 ms, not one at the end.
    EXPECT_GE(ticks, 15) << "in " << ms << " ms";
}

TEST_F(WinSecureStorageTest, TheLanguageFallbackActsAt1500msWhileTheStoreWaits) {
    {
        WinSecureStorage first(folder());
        QCoro::waitFor(first.write("qx_lang", "vi"));
        QCoro::waitFor(first.write("qx_device_id", "0f0e0d0c-0b0a-4908-8706-050403020100"));
    }
    auto storage = std::make_shared<WinSecureStorage>(folder());
    HeldLock lock(lockFile(), 3000);
    ASSERT_TRUE(lock.held());
    QtClock clock;
    QElapsedTimer took;
    took.start();
    SharedResult<SecureTokenStore::Ptr> store(SecureTokenStore::create(storage));
    const std::optional<std::string> early = QCoro::waitFor(savedLangWithin(store, clock));
    const qint64 fellBackAt = took.elapsed();
    const SecureTokenStore::Ptr opened = QCoro::waitFor(store.task());
    const qint64 openedAt = took.elapsed();
    const std::optional<std::string> late = QCoro::waitFor(opened->getLang());

    EXPECT_EQ(early, std::nullopt);
    EXPECT_GE(fellBackAt, 1400);
    EXPECT_LT(fellBackAt, 2500);
    EXPECT_GE(openedAt, 2500);
    EXPECT_EQ(opened->deviceId(), "0f0e0d0c-0b0a-4908-8706-050403020100");
    EXPECT_EQ(late, std::optional<std::string>("vi"));
}

// The record's clear at the tray's quit: queued while the file is held, then the
// loop ends (or, before any loop ran, the entry returns) and the process ends.
TEST_F(WinSecureStorageTest, AWriteQueuedAtTheEndReachesTheFile) {
    for (const std::wstring mode : {L"loop", L"early"}) {
        const std::string name = win::narrow(mode);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path marker = folder_ / L"queued";
        HeldLock lock(lockFile(), -1);
        ASSERT_TRUE(lock.held()) << name;
        HANDLE child = startEndChild(mode, folder_, marker);
        ASSERT_NE(child, nullptr) << name;
        ASSERT_TRUE(appearsWithin(marker, 30000)) << name;
        Sleep(400);  // the write waits for the file while the child ends
        lock.release();
        const DWORD waited = WaitForSingleObject(child, 15000);
        DWORD code = 1;
        GetExitCodeProcess(child, &code);
        CloseHandle(child);
        ASSERT_EQ(waited, WAIT_OBJECT_0) << name;
        EXPECT_EQ(code, 0u) << name;

        WinSecureStorage again(folder());
        const std::optional<std::string> record = QCoro::waitFor(again.read("qx_conn"));
        EXPECT_EQ(record, std::optional<std::string>("{\"stage\":\"disconnected\"}")) << name;
    }
}

// A file held past the end holds the end up 2 s, no longer.
TEST_F(WinSecureStorageTest, TheEndWaitsForTheQueuedWriteAtMostTwoSeconds) {
    fs::create_directories(folder_);
    const fs::path marker = folder_ / L"queued";
    HeldLock lock(lockFile(), -1);
    ASSERT_TRUE(lock.held());
    HANDLE child = startEndChild(L"loop", folder_, marker);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(appearsWithin(marker, 30000));
    QElapsedTimer took;
    took.start();
    const DWORD waited = WaitForSingleObject(child, 10000);
    const qint64 ms = took.elapsed();
    if (waited != WAIT_OBJECT_0) TerminateProcess(child, 1);
    CloseHandle(child);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 5000);
}
