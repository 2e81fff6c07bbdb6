#pragma once
// Shared pieces of the download tests: bounded waiting on the real event loop,
// a recording file opener and small file helpers.
#include "base/async/Combinators.h"
#include "base/async/Task.h"
#include "platform/ports/DownloadMark.h"
#include "platform/ports/FileOpener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qx::test {

// Runs the event loop until pred() holds or maxMs passed; true when it held.
inline bool spinUntil(const std::function<bool()>& pred, int maxMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > maxMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

template <typename T>
struct Outcome {
    bool finished = false;
    std::optional<T> value;
};

template <typename T>
Task<void> driveOutcome(Task<T> task, std::shared_ptr<Outcome<T>> out) {
    T v = co_await task;
    out->value = std::move(v);
    out->finished = true;
}

// Waits (bounded) for a task's value; nullopt when it did not finish in time.
template <typename T>
std::optional<T> waitTask(Task<T> task, int maxMs = 10000) {
    auto out = std::make_shared<Outcome<T>>();
    spawn(driveOutcome(std::move(task), out), "test");
    spinUntil([&] { return out->finished; }, maxMs);
    return out->value;
}

inline Task<bool> finishVoid(Task<void> task) {
    co_await task;
    co_return true;
}
inline bool waitVoid(Task<void> task, int maxMs = 10000) { return waitTask(finishVoid(std::move(task)), maxMs).has_value(); }

class RecordingOpener final : public FileOpener {
public:
    std::vector<std::string> opened;
    FileOpenResult answer{true, {}};
    Task<FileOpenResult> open(std::string path) override {
        opened.push_back(path);
        FileOpenResult r = answer;
        co_return r;
    }
};

class RecordingMark final : public DownloadMark {
public:
    struct Call {
        std::string path, referrer, host;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    MarkResult markFromInternet(const std::string& path, const std::string& referrer, const std::string& host) override {
        calls.push_back({path, referrer, host});
        return {true, {}};
    }
};

inline std::string readFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

inline bool writeFile(const std::string& path, const std::string& text) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

}  // namespace qx::test
