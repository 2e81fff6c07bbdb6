// qx_backend_sim: the whole backend interface and the public services on
// loopback, so the app can run on a machine without the real service.
// A development and test tool; never part of the app or the runner.
#include "sim/backend/BackendSimulator.h"
#include "sim/backend/ScanCommand.h"
#include "sim/backend/SimOptions.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &b, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream out(stdout), err(stderr);
    if (!args.isEmpty() && args.first() == QLatin1String("scan")) return qx::sim::runScan(args.mid(1), out, err);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out << qx::sim::SimOptions::usage();
        return 0;
    }
    QString error;
    const auto options = qx::sim::SimOptions::parse(args, &error);
    if (!options) {
        err << "qx_backend_sim: " << error << "\n" << qx::sim::SimOptions::usage();
        return 2;
    }
    qx::sim::BackendSimulator sim(*options);
    if (!sim.start(&error)) {
        err << "qx_backend_sim: " << error << "\n";
        return 1;
    }
    std::printf("%s\n", sim.portsJson().dump().c_str());
    std::fflush(stdout);
    if (!options->quiet) {
        const QString host = QStringLiteral("127.0.0.1:");
        const QString pub = host + QString::number(sim.publicPort() ? sim.publicPort() : sim.mainPort());
        err << "[sim] serving on 127.0.0.1; run the app with:\n"
            << "  QX_API_HOST=" << host << sim.mainPort() << " QX_API_HOST2=" << host << sim.fallbackPort()
            << " QX_GEOIP_HOST=" << pub << " QX_PROBE_HOST=" << pub << " QX_IPECHO_HOST=" << pub
            << " QX_TRACE_URL=https://" << pub << "/cdn-cgi/trace QX_CA_FILE=" << sim.caFile() << "\n";
        err.flush();
    }

    if (::pipe(gSignalPipe) == 0) {
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        auto* n = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(n, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    }
    return app.exec();
}
