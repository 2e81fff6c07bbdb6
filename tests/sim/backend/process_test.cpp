// The qx_backend_sim program as scripts start it: the ports line on stdout,
// control over the public port, a clean stop on SIGTERM.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace qx::sim;
using namespace qx::sim::testing;

TEST(BackendSimProgram, PrintsItsPortsAndStopsCleanly) {
    QTemporaryDir dir;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral(QX_BACKEND_SIM), {QStringLiteral("--state"), dir.path() + QStringLiteral("/st"),
                                              QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed"),
                                              QStringLiteral("9")});
    ASSERT_TRUE(p.waitForStarted(15000));
    ASSERT_TRUE(spinUntil([&] { return p.canReadLine(); }, 20000));
    const auto line = nlohmann::json::parse(p.readLine().toStdString(), nullptr, false);
    ASSERT_TRUE(line.is_object());
    EXPECT_EQ(line["event"], "listening");
    EXPECT_EQ(line["host"], "127.0.0.1");
    EXPECT_EQ(line["seed"], 9);
    for (const char* k : {"main", "fallback", "public"}) EXPECT_GT(line[k].get<int>(), 0) << k;
    EXPECT_EQ(line["ca"], (dir.path() + QStringLiteral("/st/pki/ca.crt")).toStdString());

    SimClient c(QString::fromStdString(line["ca"].get<std::string>()));
    const Reply health = c.send("GET", line["public"].get<quint16>(), "/_sim/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.json()["main"], line["main"]);
    EXPECT_TRUE(c.send("GET", line["main"].get<quint16>(), "/quorvex/api/app/v3/config").ok());

    p.terminate();
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(BackendSimProgram, BadArgumentsExitWithUsage) {
    struct Case {
        QStringList args;
        int code;
    };
    const Case cases[] = {
        {{QStringLiteral("--port"), QStringLiteral("1")}, 2},
        {{QStringLiteral("--state"), QStringLiteral("/tmp/x"), QStringLiteral("--bogus")}, 2},
        {{QStringLiteral("scan")}, 2},
        {{QStringLiteral("scan"), QStringLiteral("--state"), QStringLiteral("/nonexistent/qx-sim")}, 1},
        {{QStringLiteral("--help")}, 0},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(QStringLiteral(QX_BACKEND_SIM), c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.code) << c.args.join(' ').toStdString();
    }
}
