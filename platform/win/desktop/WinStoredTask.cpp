// The Task Scheduler's own interface (ITaskService): a registered task's XML is
// a BSTR, UTF-16, with every letter of the program path as stored. schtasks
// writes the same XML into a pipe in the console's code page instead, which
// loses letters outside it.
#include "platform/ports/StoredTask.h"
#include "platform/win/common/Utf16.h"

#include <windows.h>
#include <oleauto.h>
#include <taskschd.h>

namespace qx {

namespace {

template <typename T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
};

struct Bstr {
    BSTR s = nullptr;
    explicit Bstr(const std::wstring& text) : s(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr() = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(s); }
};

// COM on this thread for one read (a worker thread of the caller's choosing).
struct ComThread {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ComThread() = default;
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
    ~ComThread() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
    // A thread already in another apartment can still use the in-process scheduler object.
    bool usable() const { return SUCCEEDED(hr) || hr == RPC_E_CHANGED_MODE; }
};

StoredTask readTask(const std::string& name) {
    StoredTask out;
    const std::wstring wideName = win::widen(name);
    if (wideName.empty()) return out;
    ComThread com;
    if (!com.usable()) return out;
    ComRef<ITaskService> service;
    if (FAILED(CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService,
                                reinterpret_cast<void**>(&service.p))))
        return out;
    VARIANT none;
    VariantInit(&none);
    // This computer, this user: every argument empty.
    if (FAILED(service.p->Connect(none, none, none, none))) return out;
    ComRef<ITaskFolder> root;
    const Bstr rootPath(L"\\");
    if (FAILED(service.p->GetFolder(rootPath.s, &root.p))) return out;
    ComRef<IRegisteredTask> task;
    const Bstr taskName(wideName);
    const HRESULT got = root.p->GetTask(taskName.s, &task.p);
    if (got == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        out.state = StoredTask::State::absent;
        return out;
    }
    if (FAILED(got) || !task.p) return out;
    Bstr xml;
    if (FAILED(task.p->get_Xml(&xml.s)) || !xml.s) return out;
    const std::wstring text(xml.s, SysStringLen(xml.s));
    out.xml = win::narrow(text);
    if (out.xml.empty() && !text.empty()) return StoredTask{};  // not UTF-16: nothing to trust
    out.state = StoredTask::State::found;
    return out;
}

}  // namespace

StoredTaskReader systemTaskReader() {
    return [](const std::string& name) {
        try {
            return readTask(name);
        } catch (...) {
            return StoredTask{};
        }
    };
}

}  // namespace qx
