// The Win32 launcher. The watcher thread owns the pipe reads and the wait; the
// event loop owns the time limit and kill(); they share one state object.
#include "platform/win/process/Win32Launcher.h"

#include "platform/win/common/Utf16.h"
#include "platform/win/process/CommandLine.h"
#include "platform/win/process/EnvironmentBlock.h"
#include "platform/win/process/OutputDecoder.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace qx::win {

namespace {

std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.')) w.pop_back();
    std::string out = narrow(w);
    if (out.empty()) out = "system error";
    return out + " (error " + std::to_string(code) + ")";
}

struct OwnedHandle {
    HANDLE h = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE x) : h(x == INVALID_HANDLE_VALUE ? nullptr : x) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }
    void reset(HANDLE x = nullptr) {
        if (h) CloseHandle(h);
        h = x == INVALID_HANDLE_VALUE ? nullptr : x;
    }
    HANDLE release() {
        HANDLE x = h;
        h = nullptr;
        return x;
    }
    explicit operator bool() const { return h != nullptr; }
};

// A console program started here gets a console of its own (hidden or not),
// which starts in the system's OEM code page; its tools write a pipe in that.
UINT codePageOf(OutputCodePage page) {
    switch (page) {
        case OutputCodePage::console: return GetOEMCP();
        case OutputCodePage::utf8: return CP_UTF8;
        case OutputCodePage::ansi: break;
    }
    return CP_ACP;
}

// The read end of one output pipe, read with overlapped I/O.
struct PipeReader {
    OwnedHandle pipe;
    OwnedHandle event;
    OVERLAPPED ov{};
    char buffer[64 * 1024];
    std::string data;
    bool pending = false;
    bool closed = false;
    UINT codePage = CP_ACP;  // what the program writes in
    // Streaming: each piece goes to the loop instead of into data, in whole letters:
    // a letter a read cuts off waits in the decoder for the rest.
    std::function<void(const std::string&)> onChunk;
    PostToLoop post;
    std::optional<OutputDecoder> decoder;

    void send(std::string piece) {
        if (!piece.empty()) post([cb = onChunk, piece = std::move(piece)] { cb(piece); });
    }
    void take(DWORD n) {
        if (n == 0) return;
        if (onChunk) {
            if (!decoder) decoder.emplace(codePage);
            send(decoder->take(std::string_view(buffer, n)));
            return;
        }
        const std::size_t room = Win32Launcher::kMaxOutputBytes - std::min(data.size(), Win32Launcher::kMaxOutputBytes);
        data.append(buffer, std::min<std::size_t>(n, room));
    }
    // Starts the next read; takes what completes at once.
    void issue() {
        while (!closed && !pending) {
            DWORD n = 0;
            ov = OVERLAPPED{};
            ov.hEvent = event.h;
            if (ReadFile(pipe.h, buffer, sizeof buffer, &n, &ov)) {
                take(n);
                continue;
            }
            if (GetLastError() == ERROR_IO_PENDING) {
                pending = true;
            } else {
                closed = true;  // broken pipe: every writer is gone
            }
        }
    }
    // The pending read has signalled.
    void complete() {
        DWORD n = 0;
        pending = false;
        if (GetOverlappedResult(pipe.h, &ov, &n, FALSE)) {
            take(n);
            issue();
        } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
            closed = true;
        } else {
            pending = true;
        }
    }
    // Stops a read still in flight before the buffer goes away.
    void cancel() {
        if (!pending) return;
        DWORD n = 0;
        CancelIoEx(pipe.h, &ov);
        GetOverlappedResult(pipe.h, &ov, &n, TRUE);
        pending = false;
        closed = true;
    }
};

// A pipe whose server end we read (overlapped) and whose client end the child writes.
bool makePipe(PipeReader& reader, OwnedHandle& childEnd, std::string& error) {
    static std::atomic<unsigned> counter{0};
    const std::wstring name = L"\\\\.\\pipe\\qx-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64());
    reader.pipe.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024, 0,
                                       nullptr));
    if (!reader.pipe) {
        error = "cannot make an output pipe: " + systemMessage(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    childEnd.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
    reader.event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!childEnd || !reader.event) {
        error = "cannot make an output pipe: " + systemMessage(GetLastError());
        return false;
    }
    return true;
}

HANDLE openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

bool isAbsolute(const std::wstring& path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool unc = path.size() >= 3 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/');
    return drive || unc;
}

// Exception statuses (access violation, stack overflow, ...) end a crashed process.
bool isCrashStatus(DWORD code) { return (code & 0xF0000000u) == 0xC0000000u; }

class Process;

// A job of its own for one program and what it starts; kill-on-close when the
// tree must not outlive us. None when the system refuses one (the process is then
// ended alone).
HANDLE makeJob(bool killOnClose) {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job || !killOnClose) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Shared by the watcher thread, the event loop's timer and kill().
struct State {
    LaunchOutcome outcome;
    OwnedHandle job;  // declared before the process: closed after it
    OwnedHandle process;
    DWORD pid = 0;
    std::atomic<bool> exited{false};
    std::atomic<bool> killed{false};
    std::atomic<bool> timedOut{false};
    std::mutex killLock;
    Clock* clock = nullptr;
    TimerId limit = 0;  // touched on the event loop only

    void terminate() {
        std::lock_guard g(killLock);
        if (exited || !process) return;
        if (job ? TerminateJobObject(job.h, 1) : TerminateProcess(process.h, 1)) killed = true;
    }
};

class Process final : public LaunchedProcess {
public:
    explicit Process(std::shared_ptr<State> s) : s_(std::move(s)) {}
    bool started() const override { return s_->outcome.started; }
    bool running() const override { return s_->outcome.started && !s_->exited; }
    std::int64_t pid() const override { return s_->pid; }
    void kill() override { s_->terminate(); }

private:
    std::shared_ptr<State> s_;
};

// Runs on the watcher thread until the process ended and its pipes are read.
void watch(std::shared_ptr<State> s, std::shared_ptr<PipeReader> out, std::shared_ptr<PipeReader> err) {
    PipeReader* readers[2] = {out.get(), err.get()};
    for (PipeReader* r : readers)
        if (r) r->issue();
    ULONGLONG drainEnd = 0;
    for (;;) {
        HANDLE waits[3];
        PipeReader* owners[3] = {};
        DWORD count = 0;
        if (!s->exited) waits[count++] = s->process.h;
        for (PipeReader* r : readers) {
            if (r && r->pending) {
                owners[count] = r;
                waits[count++] = r->event.h;
            }
        }
        if (count == 0) break;
        DWORD timeout = INFINITE;
        if (s->exited) {
            const ULONGLONG now = GetTickCount64();
            if (now >= drainEnd) break;
            timeout = static_cast<DWORD>(drainEnd - now);
        }
        const DWORD w = WaitForMultipleObjects(count, waits, FALSE, timeout);
        if (w == WAIT_TIMEOUT) break;
        if (w >= WAIT_OBJECT_0 + count) break;  // a failed wait: stop rather than spin
        const DWORD i = w - WAIT_OBJECT_0;
        if (owners[i]) {
            owners[i]->complete();
        } else {
            std::lock_guard g(s->killLock);
            s->exited = true;
            drainEnd = GetTickCount64() + Win32Launcher::kDrainAfterExitMs;
        }
    }
    for (PipeReader* r : readers)
        if (r) r->cancel();
    // What the stream ended in without its rest.
    for (PipeReader* r : readers)
        if (r && r->decoder) r->send(r->decoder->finish());
    if (!s->exited) {  // only a failed wait gets here: wait for the end without reading
        WaitForSingleObject(s->process.h, INFINITE);
        s->exited = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(s->process.h, &code);
    LaunchOutcome& o = s->outcome;
    o.exitCode = static_cast<int>(code);
    o.killed = s->killed;
    o.timedOut = s->timedOut && s->killed;
    o.crashed = o.killed || isCrashStatus(code);
    if (o.timedOut) o.error = "timed out";
    if (out) o.out = codePageToUtf8(out->data, out->codePage);
    if (err) o.err = codePageToUtf8(err->data, err->codePage);
}

}  // namespace

std::shared_ptr<LaunchedProcess> Win32Launcher::launch(LaunchSpec spec, Clock& clock, PostToLoop post, Done done) {
    auto s = std::make_shared<State>();
    s->clock = &clock;
    auto finishOnLoop = [s, post, done]() {
        post([s, done]() {
            if (s->limit) s->clock->cancel(s->limit);
            s->limit = 0;
            done(s->outcome);
        });
    };
    auto refuse = [&](std::string why) {
        s->outcome.error = std::move(why);
        s->exited = true;
        finishOnLoop();
        return std::make_shared<Process>(s);
    };

    const std::wstring program = widen(spec.program);
    if (program.empty()) return refuse("cannot start \"" + spec.program + "\": not a valid program path");
    if (!isAbsolute(program)) return refuse("cannot start \"" + spec.program + "\": not an absolute path");
    std::vector<std::wstring> args;
    for (const auto& a : spec.args) {
        args.push_back(widen(a));
        if (args.back().empty() && !a.empty()) return refuse("cannot start " + spec.program + ": an argument is not valid UTF-8");
    }
    std::wstring commandLine = buildCommandLine(program, args);
    if (commandLine.size() >= 32767) return refuse("cannot start " + spec.program + ": the command line is too long");
    const std::wstring workingDir = widen(spec.workingDir);
    if (workingDir.empty() && !spec.workingDir.empty())
        return refuse("cannot start " + spec.program + ": the working folder is not valid UTF-8");
    // Null: the child inherits ours as it is.
    std::wstring environment;
    if (!spec.environment.empty()) {
        Variables set;
        for (const auto& [name, value] : spec.environment) {
            set.emplace_back(widen(name), widen(value));
            if (set.back().first.empty() || (set.back().second.empty() && !value.empty()))
                return refuse("cannot start " + spec.program + ": an environment variable is not valid UTF-8");
        }
        wchar_t* inherited = GetEnvironmentStringsW();
        environment = environmentBlock(inherited, set);
        if (inherited) FreeEnvironmentStringsW(inherited);
    }

    std::shared_ptr<PipeReader> out, err;
    OwnedHandle childIn(openNullDevice(GENERIC_READ)), childOut, childErr;
    std::string error;
    // A stream is piped when it is collected or handed over, else it goes to the null device.
    auto prepare = [&](std::shared_ptr<PipeReader>& reader, OwnedHandle& childEnd,
                       const std::function<void(const std::string&)>& onChunk) {
        if (!spec.captureOutput && !onChunk) {
            childEnd.reset(openNullDevice(GENERIC_WRITE));
            return true;
        }
        reader = std::make_shared<PipeReader>();
        reader->codePage = codePageOf(spec.outputCodePage);
        reader->onChunk = onChunk;
        reader->post = post;
        return makePipe(*reader, childEnd, error);
    };
    if (!prepare(out, childOut, spec.onStdout) || !prepare(err, childErr, spec.onStderr)) return refuse(error);
    if (!childIn || !childOut || !childErr) return refuse("cannot open the null device: " + systemMessage(GetLastError()));

    // Only these three handles reach the child, so two programs started at the
    // same time never hold each other's pipes open.
    HANDLE inherited[3] = {childIn.h, childOut.h, childErr.h};
    SIZE_T attrSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::vector<unsigned char> attrBuf(attrSize);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize))
        return refuse("cannot start " + spec.program + ": " + systemMessage(GetLastError()));
    struct AttrGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST a;
        ~AttrGuard() { DeleteProcThreadAttributeList(a); }
    } attrGuard{attrs};
    UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = childIn.h;
    si.StartupInfo.hStdOutput = childOut.h;
    si.StartupInfo.hStdError = childErr.h;
    si.lpAttributeList = attrs;
    // Suspended until it is in its job, so nothing it starts escapes the job.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    if (spec.hideWindow) {
        flags |= CREATE_NO_WINDOW;
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                        environment.empty() ? nullptr : environment.data(),
                        workingDir.empty() ? nullptr : workingDir.c_str(), &si.StartupInfo, &pi)) {
        return refuse("cannot start " + spec.program + ": " + systemMessage(GetLastError()));
    }
    OwnedHandle job(makeJob(spec.endsWithApp));
    if (job && !AssignProcessToJobObject(job.h, pi.hProcess)) job.reset();
    if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) {
        const DWORD why = GetLastError();
        TerminateProcess(pi.hProcess, 1);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        return refuse("cannot start " + spec.program + ": " + systemMessage(why));
    }
    CloseHandle(pi.hThread);
    s->job.reset(job.release());
    s->process.reset(pi.hProcess);
    s->pid = pi.dwProcessId;
    s->outcome.started = true;
    // Our copies of the child's ends go, so the pipes break when the child's do.
    childIn.reset();
    childOut.reset();
    childErr.reset();

    if (spec.timeoutMs > 0) {
        std::weak_ptr<State> weak = s;
        s->limit = clock.singleShot(spec.timeoutMs, [weak]() {
            if (auto st = weak.lock()) {
                st->limit = 0;
                st->timedOut = true;
                st->terminate();
            }
        });
    }
    std::thread([s, out, err, finishOnLoop]() {
        watch(s, out, err);
        finishOnLoop();
    }).detach();
    return std::make_shared<Process>(s);
}

}  // namespace qx::win
