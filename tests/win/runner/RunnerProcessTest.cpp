// The runner program as a process: single instance, flags, arguments, exit
// codes and resources. Every wait is bounded.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClass[] = L"UI_RUNNER_WIN32_WINDOW";
constexpr wchar_t kTitle[] = L"Quorvex";
constexpr DWORD kWaitMs = 15000;

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L"\\/"));
}

std::wstring ProbePath() { return OwnFolder() + L"\\quorvex_app_probe.exe"; }

std::wstring TempFile(const std::wstring& stem) {
    static int counter = 0;
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    std::wstring path = std::wstring(folder) + L"qx_probe_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                        stem + L"_" + std::to_wstring(++counter) + L".txt";
    DeleteFileW(path.c_str());
    return path;
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

template <typename Pred>
bool WaitFor(Pred pred, DWORD timeoutMs = kWaitMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!pred()) {
        if (GetTickCount64() > end) return false;
        Sleep(20);
    }
    return true;
}

std::vector<HWND> RunnerWindows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM out) -> BOOL {
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (std::wstring(name) == kClass) reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

HWND WindowOf(DWORD processId) {
    for (HWND window : RunnerWindows()) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId) return window;
    }
    return nullptr;
}

// One started runner process; closed and reaped at the end of its scope.
class Probe {
public:
    // `arguments` is the raw command-line tail after the program name.
    explicit Probe(const std::wstring& arguments, const char* failure = nullptr, const char* missingPlugin = nullptr)
        : log_(TempFile(L"log")), errors_(TempFile(L"err")) {
        SetEnvironmentVariableW(L"QX_TEST_ENGINE_LOG", log_.c_str());
        if (failure) SetEnvironmentVariableA("QX_TEST_ENGINE_FAIL", failure);
        if (missingPlugin) SetEnvironmentVariableA("QX_TEST_ENGINE_MISSING", missingPlugin);

        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE err = CreateFileW(errors_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = err;
        startup.hStdError = err;
        std::wstring commandLine = L"\"" + ProbePath() + L"\"";
        if (!arguments.empty()) commandLine += L" " + arguments;
        started_ = CreateProcessW(ProbePath().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process_) != 0;
        CloseHandle(err);
        SetEnvironmentVariableW(L"QX_TEST_ENGINE_LOG", nullptr);
        SetEnvironmentVariableW(L"QX_TEST_ENGINE_FAIL", nullptr);
        SetEnvironmentVariableW(L"QX_TEST_ENGINE_MISSING", nullptr);
    }

    ~Probe() {
        if (!started_) return;
        if (!exited()) {
            if (HWND window = WindowOf(process_.dwProcessId)) PostMessageW(window, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process_.hProcess, 5000) != WAIT_OBJECT_0) {
                TerminateProcess(process_.hProcess, 99);
                WaitForSingleObject(process_.hProcess, 5000);
            }
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
        DeleteFileW(log_.c_str());
        DeleteFileW(errors_.c_str());
    }

    bool started() const { return started_; }
    bool exited() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
    // The exit code, or -1 when it did not end in time.
    // Pumps this thread's messages meanwhile: the process may be showing one of our windows.
    long waitExit(DWORD timeoutMs = kWaitMs) const {
        const ULONGLONG end = GetTickCount64() + timeoutMs;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end) return -1;
            const DWORD woke = MsgWaitForMultipleObjects(1, &process_.hProcess, FALSE, static_cast<DWORD>(end - now),
                                                         QS_ALLINPUT);
            if (woke == WAIT_OBJECT_0) break;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return static_cast<long>(code);
    }
    HWND window() const { return WindowOf(process_.dwProcessId); }
    DWORD id() const { return process_.dwProcessId; }
    // True once the engine is up and the first-frame action is armed.
    bool ready() const {
        const auto lines = log();
        return std::find(lines.begin(), lines.end(), "ForceRedraw") != lines.end() && window() != nullptr;
    }
    bool waitReady() const { return WaitFor([this] { return ready(); }); }
    bool waitVisible() const {
        return WaitFor([this] {
            HWND w = window();
            return w != nullptr && IsWindowVisible(w);
        });
    }
    long close() const {
        PostMessageW(window(), WM_CLOSE, 0, 0);
        return waitExit();
    }
    std::vector<std::string> log() const { return ReadLines(log_); }
    bool logExists() const { return GetFileAttributesW(log_.c_str()) != INVALID_FILE_ATTRIBUTES; }
    std::string errors() const { return ReadFile(errors_); }

    // The arguments the engine was given, in order.
    std::vector<std::string> engineArguments() const {
        std::vector<std::string> arguments;
        for (const std::string& line : log()) {
            if (line.rfind("arg ", 0) == 0) arguments.push_back(line.substr(4));
        }
        return arguments;
    }

private:
    std::wstring log_;
    std::wstring errors_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

class RunnerProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RunnerWindows().empty()) << "a runner from an earlier test is still up"; }
};

TEST_F(RunnerProcess, ShowsAtTheFirstFrameAndExitsZeroWhenTheWindowIsDestroyed) {
    Probe first(L"");
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitVisible());
    HWND byName = FindWindowW(kClass, kTitle);
    EXPECT_EQ(byName, first.window());
    const auto lines = first.log();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "args 0"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "project data\\ui_assets data\\icudtl.dat data\\app.so entry="),
              lines.end());
    EXPECT_EQ(first.close(), 0);
}

TEST_F(RunnerProcess, SecondInstanceRestoresTheFirstWindowAndExitsZero) {
    Probe first(L"");
    ASSERT_TRUE(first.waitVisible());
    HWND window = first.window();
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(window) != 0; }));

    Probe second(L"");
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_FALSE(second.logExists()) << "a second instance never starts an engine";
    EXPECT_TRUE(WaitFor([&] { return !IsIconic(window) && IsWindowVisible(window); }));
    EXPECT_EQ(RunnerWindows().size(), 1u);
    EXPECT_EQ(first.close(), 0);
}

TEST_F(RunnerProcess, SecondInstanceFindsAWindowByTitleAlone) {
    // Any top-level window titled "Quorvex" counts when the class search fails.
    WNDCLASSW other{};
    other.lpfnWndProc = DefWindowProcW;
    other.hInstance = GetModuleHandleW(nullptr);
    other.lpszClassName = L"QxOtherClass";
    RegisterClassW(&other);
    HWND window = CreateWindowExW(0, L"QxOtherClass", kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(IsWindowVisible(window));

    Probe first(L"--autostart");  // holds the mutex, its window stays hidden and untitled for the search
    ASSERT_TRUE(first.waitReady());
    SetWindowTextW(first.window(), L"Quorvex (busy)");

    Probe second(L"");
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsWindowVisible(first.window()));
    DestroyWindow(window);
    UnregisterClassW(L"QxOtherClass", GetModuleHandleW(nullptr));
}

TEST_F(RunnerProcess, SecondInstanceWithAutostartChangesNothing) {
    Probe first(L"");
    ASSERT_TRUE(first.waitVisible());
    HWND window = first.window();
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] { return IsIconic(window) != 0; }));

    Probe second(L"--autostart");
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_FALSE(second.logExists());
    Sleep(200);  // a wrong restore would be asynchronous; give it a moment to show
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(RunnerWindows().size(), 1u);
    EXPECT_EQ(first.close(), 0);
}

TEST_F(RunnerProcess, SecondInstanceWithoutAWindowToFindExitsZero) {
    Probe first(L"--autostart");
    ASSERT_TRUE(first.waitReady());
    SetWindowTextW(first.window(), L"Another title");
    Probe second(L"");
    EXPECT_EQ(second.waitExit(), 0);
    EXPECT_FALSE(IsWindowVisible(first.window()));
}

TEST_F(RunnerProcess, RemoveAutostartSkipsTheGuardAndStartsHidden) {
    Probe first(L"");
    ASSERT_TRUE(first.waitVisible());

    Probe unguarded(L"--remove-autostart");
    ASSERT_TRUE(unguarded.waitReady()) << "a full second process starts";
    EXPECT_EQ(RunnerWindows().size(), 2u);
    Sleep(200);  // past its first frame
    EXPECT_FALSE(IsWindowVisible(unguarded.window()));
    EXPECT_EQ(unguarded.engineArguments(), std::vector<std::string>{"--remove-autostart"});
    EXPECT_EQ(unguarded.close(), 0);
    EXPECT_EQ(first.close(), 0);
}

TEST_F(RunnerProcess, ArgumentsReachTheEngineInOrderAndALoneSurrogateArrivesEmpty) {
    Probe probe(L"first \xD800 \"two words\" --autostart \"\" last\xDC00x");
    ASSERT_TRUE(probe.waitReady());
    EXPECT_EQ(probe.engineArguments(),
              (std::vector<std::string>{"first", "", "two words", "--autostart", "", ""}));
    EXPECT_FALSE(IsWindowVisible(probe.window()));
    EXPECT_EQ(probe.close(), 0);
}

TEST_F(RunnerProcess, LookalikeFlagsAreNoFlags) {
    for (const wchar_t* arguments : {L"--Autostart", L"--autostart=1", L"\"--autostart \"", L"--REMOVE-AUTOSTART"}) {
        Probe probe(arguments);
        EXPECT_TRUE(probe.waitVisible()) << "shown at the first frame";
        EXPECT_EQ(probe.close(), 0);
    }
}

TEST_F(RunnerProcess, NoViewControllerPrintsTheMessageAndExitsOne) {
    Probe probe(L"", "no-controller");
    EXPECT_EQ(probe.waitExit(), 1);
    std::string errors = probe.errors();
    errors.erase(std::remove(errors.begin(), errors.end(), '\r'), errors.end());
    EXPECT_EQ(errors, "Failed to create view controller.\n");
    EXPECT_TRUE(RunnerWindows().empty());

    Probe noView(L"", "no-view");
    EXPECT_EQ(noView.waitExit(), 1);
}

// A top-level dialog box of the process (a message box), or null.
HWND DialogOf(DWORD processId) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{processId, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s->pid && std::wstring(name) == L"#32770") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Every text of the dialog's child controls, one after another.
std::wstring DialogText(HWND dialog) {
    std::wstring text;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM param) -> BOOL {
            wchar_t buffer[512] = {};
            GetWindowTextW(child, buffer, 512);
            *reinterpret_cast<std::wstring*>(param) += std::wstring(buffer) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return text;
}

// A plug-in the binding has no entry for: no engine is made, the person is told
// which one in a message box and on the console, and the program exits 1.
TEST_F(RunnerProcess, MissingPluginIsNamedAndTheProgramDoesNotStart) {
    Probe probe(L"", nullptr, "tray_manager");
    ASSERT_TRUE(probe.started());
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (dialog = DialogOf(probe.id())) != nullptr || probe.exited(); }));
    ASSERT_NE(dialog, nullptr) << "no message box";
    std::wstring text;
    EXPECT_TRUE(WaitFor([&] {  // the box may still be filling in its controls
        text = DialogText(dialog);
        return text.find(L"\"tray_manager\" is missing") != std::wstring::npos;
    })) << std::string(text.begin(), text.end());
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(probe.waitExit(), 1);
    EXPECT_NE(probe.errors().find("the required plug-in \"tray_manager\" is missing"), std::string::npos)
        << probe.errors();
    for (const std::string& line : probe.log()) EXPECT_EQ(line.rfind("CreateViewController", 0), std::string::npos);
    EXPECT_TRUE(RunnerWindows().empty());
}

// The program's resources, read from the built runner.
class RunnerResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(ProbePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    std::string resource(LPCWSTR type, LPCWSTR name) const {
        HRSRC found = FindResourceW(module_, name, type);
        if (!found) return {};
        HGLOBAL loaded = LoadResource(module_, found);
        const char* data = static_cast<const char*>(LockResource(loaded));
        return std::string(data, SizeofResource(module_, found));
    }
    HMODULE module_ = nullptr;
};

TEST_F(RunnerResources, ManifestAsksForAdministratorPerMonitorV2AndWindows10) {
    const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
    EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(manifest.find(">PerMonitorV2<"), std::string::npos);
    EXPECT_NE(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);
}

TEST_F(RunnerResources, IconGroup101HasEveryListedSizeIn32Bits) {
    const std::string group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(101));
    ASSERT_GE(group.size(), 6u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
    const unsigned count = bytes[4] | (bytes[5] << 8);
    ASSERT_EQ(group.size(), 6u + 14u * count);
    std::set<int> sizes;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + 6 + 14 * i;
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int height = entry[1] == 0 ? 256 : entry[1];
        EXPECT_EQ(width, height);
        EXPECT_EQ(entry[6] | (entry[7] << 8), 32) << width;
        sizes.insert(width);
    }
    EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 96, 128, 256}));
    EXPECT_EQ(count, 10u);
}

TEST_F(RunnerResources, VersionStrings) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(ProbePath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(ProbePath().c_str(), 0, size, info.data()));
    auto value = [&](const wchar_t* name) {
        std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
        wchar_t* text = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&text), &length) || !text) {
            return std::wstring(L"(missing)");
        }
        return std::wstring(text);
    };
    EXPECT_EQ(value(L"CompanyName"), L"Quorvex");
    EXPECT_EQ(value(L"ProductName"), L"Quorvex");
    EXPECT_EQ(value(L"InternalName"), L"Quorvex");
    EXPECT_EQ(value(L"FileDescription"), L"Quorvex \u2014 Secure VPN");
    EXPECT_EQ(value(L"FileVersion"), L"0.0.36+36");
    EXPECT_EQ(value(L"ProductVersion"), L"0.0.36+36");
    EXPECT_EQ(value(L"OriginalFilename"), L"quorvex_app.exe");
}

}  // namespace
