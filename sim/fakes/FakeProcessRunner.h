#pragma once
// A process runner that starts nothing: results are scripted by program file
// name, and every spec is recorded.
#include "base/async/Deferred.h"
#include "platform/ports/ProcessRunner.h"
#include "sim/fakes/Scripted.h"

#include <algorithm>
#include <deque>
#include <map>

namespace qx::sim {

class FakeChild final : public ChildProcess {
public:
    // With a registry it lists itself there for as long as it exists.
    explicit FakeChild(std::int64_t pid, std::vector<FakeChild*>* registry = nullptr)
        : pid_(pid), registry_(registry) {
        if (registry_) registry_->push_back(this);
    }
    ~FakeChild() override {
        if (registry_) std::erase(*registry_, this);
    }
    bool started() const override { return startedOk; }
    bool isRunning() const override { return running_; }
    std::int64_t pid() const override { return pid_; }
    void kill() override {
        ++kills;
        exit(-1, true);
    }
    void onExit(std::function<void(int, bool)> cb) override {
        if (!running_) {
            cb(code_, crashed_);
            return;
        }
        cbs_.push_back(std::move(cb));
    }
    Task<int> finished() override { return done_.task(); }

    // The test ends the process.
    void exit(int code, bool crashed = false) {
        if (!running_) return;
        running_ = false;
        code_ = code;
        crashed_ = crashed;
        auto cbs = std::move(cbs_);
        for (auto& cb : cbs) cb(code, crashed);
        done_.resolve(crashed ? -1 : code);
    }

    bool startedOk = true;
    int kills = 0;

private:
    std::int64_t pid_;
    std::vector<FakeChild*>* registry_;
    bool running_ = true;
    int code_ = -1;
    bool crashed_ = false;
    std::vector<std::function<void(int, bool)>> cbs_;
    Deferred<int> done_;
};

class FakeProcessRunner final : public ProcessRunner, public Scripted {
public:
    using Scripted::Scripted;

    std::vector<ProcessSpec> specs;  // every run() and start(), in order
    // Results by program file name (e.g. "wg.exe"); queued results are used first.
    std::map<std::string, ProcessResult> results;
    std::map<std::string, std::deque<ProcessResult>> queued;
    std::vector<std::shared_ptr<FakeChild>> children;

    static std::string baseName(const std::string& path) {
        const auto slash = path.find_last_of("/\\");
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // "name arg1 arg2" of each recorded spec, for compact assertions.
    std::vector<std::string> commandLines() const {
        std::vector<std::string> out;
        for (const auto& s : specs) {
            std::string line = baseName(s.program);
            for (const auto& a : s.args) line += " " + a;
            out.push_back(line);
        }
        return out;
    }

    Task<ProcessResult> run(ProcessSpec spec) override {
        specs.push_back(spec);
        const std::string name = baseName(spec.program);
        co_await enter("run", name);
        auto q = queued.find(name);
        if (q != queued.end() && !q->second.empty()) {
            ProcessResult r = q->second.front();
            q->second.pop_front();
            co_return r;
        }
        auto it = results.find(name);
        if (it != results.end()) {
            ProcessResult r = it->second;  // copy: a plain co_return would move the script out
            co_return r;
        }
        ProcessResult ok;
        ok.started = true;
        ok.exitCode = 0;
        co_return ok;
    }

    std::unique_ptr<ChildProcess> start(ProcessSpec spec) override {
        specs.push_back(spec);
        record("start", baseName(spec.program));
        auto child = std::make_shared<FakeChild>(1000 + static_cast<std::int64_t>(children.size()));
        children.push_back(child);
        return std::make_unique<Handle>(child);
    }

private:
    // The caller's handle; the fake keeps the child so a test can end it.
    class Handle final : public ChildProcess {
    public:
        explicit Handle(std::shared_ptr<FakeChild> c) : c_(std::move(c)) {}
        bool started() const override { return c_->started(); }
        bool isRunning() const override { return c_->isRunning(); }
        std::int64_t pid() const override { return c_->pid(); }
        void kill() override { c_->kill(); }
        void onExit(std::function<void(int, bool)> cb) override { c_->onExit(std::move(cb)); }
        Task<int> finished() override { return c_->finished(); }

    private:
        std::shared_ptr<FakeChild> c_;
    };
};

}  // namespace qx::sim
