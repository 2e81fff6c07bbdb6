#pragma once
// A temporary runner folder for tests: the fake tool under every name the
// application runs (wireguard.exe, wg.exe, sing-box.exe, ... and the system
// tools where systemToolPath looks for them), plus its control folder, where
// tests write scripts and read back the recorded calls.
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

namespace qx::sim {

struct FakeCall {
    std::string tool;               // "wg", "wireguard", "taskkill", ...
    std::vector<std::string> args;  // arguments after the program name
    std::int64_t pid = 0;
    std::int64_t ms = 0;            // wall-clock time of the call
};

class FakeToolFolder {
public:
    // The tunnel programs beside the runner, with ".exe" as on Windows.
    static const std::vector<std::string>& runnerToolNames();
    // System tools, named as systemToolPath(name) asks for them.
    static const std::vector<std::string>& systemToolNames();

    FakeToolFolder();
    ~FakeToolFolder();
    FakeToolFolder(const FakeToolFolder&) = delete;
    FakeToolFolder& operator=(const FakeToolFolder&) = delete;

    bool isValid() const { return valid_; }
    std::string runnerDir() const;   // holds the tunnel programs
    std::string systemDir() const;   // stand-in system folder (inside runnerDir)
    std::string controlDir() const;  // scripts, call log, markers
    std::string toolPath(const std::string& fileName) const;  // runnerDir/fileName

    // Points qx::systemToolPath at systemDir() until this object dies.
    void useAsSystemFolder();

    // Sets one key of "<tool>.conf" (tool without ".exe", e.g. "wg"), replacing
    // an earlier value of the same key.
    void script(const std::string& tool, const std::string& key, const std::string& value);
    void clearScript(const std::string& tool);

    std::vector<FakeCall> calls() const;
    std::vector<FakeCall> callsOf(const std::string& tool) const;
    // Each call as "tool arg1 arg2 ..." for compact assertions.
    std::vector<std::string> callLines() const;
    void clearCalls();
    int count(const std::string& tool) const;  // from "<tool>.count"

    // Tunnel-service marker of "wireguard" or "amneziawg".
    bool installed(const std::string& tool) const;
    std::string installedConfigPath(const std::string& tool) const;
    void setInstalled(const std::string& tool, const std::string& configPath);  // a service left running
    // Copy of the configuration the tool last installed or the engine last started with.
    std::string lastConfig(const std::string& tool) const;

private:
    std::string file(const std::string& name) const;

    QTemporaryDir tmp_;
    bool valid_ = false;
    bool ownsSystemFolder_ = false;
};

}  // namespace qx::sim
