#pragma once
// The autostart logon task "Quorvex AutoStart": created and deleted with
// schtasks, read back through the Task Scheduler's own interface (schtasks
// writes its XML in the console's code page, which lacks most letters of a
// program path; where there is no Task Scheduler, with schtasks all the same),
// and the older Run registry values moved over to it once (or, for
// "--remove-autostart", deleted) with reg.
// Both tools are run by their absolute path in the system folder, each call
// bounded by 10 s (a tool still running then is left alone, not killed), and so
// is a read of the scheduler (made on a worker thread).
#include "base/async/Clock.h"
#include "app/core/desktop/AutostartTask.h"
#include "platform/ports/StoredTask.h"
#include "app/core/startup/StartupPorts.h"
#include "platform/ports/ProcessRunner.h"

#include <string>
#include <vector>

namespace qx {

// The answer of the migration.
enum class DiCuRun {
    khong,       // nothing to migrate
    xoaCu,       // the legacy values were deleted; the entry was disabled, no task made
    xoaCuVaBat,  // the legacy values were deleted and the task was created
};

class WinAutostart final : public AutostartRemover {
public:
    struct Env {
        std::string executable;  // full path of the running runner program
        std::string userId;      // USERDOMAIN\USERNAME
        std::string tempDir;     // TEMP, else the system's temporary folder
        // The running program as the system reports it.
        static Env current();
    };
    struct Answer {
        int code = -1;  // -1: did not start, failed or took longer than 10 s
        std::string out;
    };
    static constexpr std::int64_t kToolLimitMs = 10'000;

    // reader: how the stored task is read (the system's unless given; empty: with schtasks).
    WinAutostart(ProcessRunner& runner, Env env, Clock& clock = Clock::instance(),
                 StoredTaskReader reader = systemTaskReader());

    Task<bool> isEnabled();
    Task<bool> enable();
    Task<bool> disable();
    Task<DiCuRun> migrateLegacyRun();
    // Both legacy values deleted; true when afterwards neither is there.
    Task<bool> removeLegacyRun();
    // disable and removeLegacyRun: true when no task runs this program and no legacy value is left.
    Task<bool> removeAll() override;

    static std::string taskXml(const std::string& executable, const std::string& userId) {
        return autostart::taskXml(executable, userId);
    }
    static bool xmlTroDungExe(const std::string& xml, const std::string& executable) {
        return autostart::xmlTroDungExe(xml, executable);
    }
    static std::string _esc(const std::string& text) { return autostart::esc(text); }
    static std::string _unesc(const std::string& text) { return autostart::unesc(text); }
    static std::string _utf16leBom(const std::string& text) { return autostart::utf16leBom(text); }

    // Runs a system tool ("schtasks", "reg") with the arguments, at most 10 s.
    Task<Answer> _chayThat(std::string tool, std::vector<std::string> args);

private:
    // The stored task: code 0 with its XML, 1 when there is none, -1 when it cannot be told.
    Task<Answer> queryTask();
    // A new task file of a name no one else can have taken; empty on failure.
    std::string writeTaskFile();

    ProcessRunner& runner_;
    Env env_;
    Clock& clock_;
    StoredTaskReader reader_;
};

}  // namespace qx
