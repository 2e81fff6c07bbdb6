// The process the browser benchmark measures: the application's window with
// its theme, and the in-app browser opened into it on command, as the home
// shell would open it. Commands on standard input, one per line:
//   open URL   open the browser; "painted MS" once the new-tab page is painted
//              (ms since the command), "loaded" once the first tab shows URL
//   close      leave through the close button; "closed" when the page is gone
//   mem        "mem SELF_KIB HELPERS_KIB": resident memory of this process and
//              of the engine's helper processes
//   quit
#include "base/async/Clock.h"
#include "app/design/QX.h"
#include "app/features/browser/BrowserPanels.h"
#include "app/core/browser/BrowserScreenState.h"
#include "app/features/browser/BrowserScreen.h"
#include "platform/qt/LazyWebView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::int64_t rssOf(const std::string& statusPath) {
    std::ifstream in(statusPath);
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            std::int64_t v = 0;
            in >> v;
            return v;
        }
        std::getline(in, key);
    }
    return 0;
}

// Resident memory of every descendant process.
std::int64_t helpersKiB() {
    std::int64_t total = 0;
    const QString self = QString::number(getpid());
    QStringList parents{self};
    for (int round = 0; round < 4; ++round) {
        QStringList next;
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool num = false;
            pid.toInt(&num);
            if (!num) continue;
            std::ifstream stat("/proc/" + pid.toStdString() + "/stat");
            std::string line;
            std::getline(stat, line);
            const auto close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            std::string state, ppid;
            rest >> state >> ppid;
            if (parents.contains(QString::fromStdString(ppid)) && !next.contains(pid)) next << pid;
        }
        for (const QString& pid : next) total += rssOf("/proc/" + pid.toStdString() + "/status");
        parents = next;
        if (parents.isEmpty()) break;
    }
    return total;
}

// Watches the new-tab page for its first paint.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QElapsedTimer* t) : t_(t) {}
    bool fired = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (!fired && e->type() == QEvent::Paint) {
            fired = true;
            std::printf("painted %.1f\n", t_->nsecsElapsed() / 1e6);
            std::fflush(stdout);
        }
        return false;
    }

private:
    QElapsedTimer* t_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    qx::QX::installTheme(app);
    const std::string engine = argc > 1 ? std::string(argv[1])
                                        : QCoreApplication::applicationDirPath().toStdString() + "/../bin/data/" +
                                              qx::LazyWebView::kLibraryName;
    qx::LazyWebView web(qx::Clock::instance(), engine);

    QWidget window;
    window.resize(1180, 760);
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(0, 0, 0, 0);
    window.show();

    QPointer<qx::BrowserScreen> screen;
    QElapsedTimer openTimer;
    PaintWatch watch(&openTimer);
    std::string pendingUrl;
    bool reportedLoad = false;

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) return QApplication::quit();
        if (line.rfind("open ", 0) == 0) {
            pendingUrl = line.substr(5);
            reportedLoad = false;
            watch.fired = false;
            openTimer.start();
            qx::browser::BrowserDeps d;
            d.webView = &web;
            d.diag = [](const std::string&) {};
            screen = new qx::BrowserScreen(d, &window);
            screen->newTabPage()->installEventFilter(&watch);
            screen->setOnRemove([&] {
                screen->hide();
                screen->deleteLater();
            });
            QObject::connect(screen, &QObject::destroyed, [] {
                std::printf("closed\n");
                std::fflush(stdout);
            });
            col->addWidget(screen);
            screen->show();
        } else if (line == "close") {
            if (screen) screen->state().requestExit();
        } else if (line == "mem") {
            std::printf("mem %lld %lld\n", static_cast<long long>(rssOf("/proc/self/status")),
                        static_cast<long long>(helpersKiB()));
            std::fflush(stdout);
        } else if (line == "quit") {
            QApplication::quit();
        }
    });
    // The first tab goes to the page once the new-tab page was painted.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!screen || pendingUrl.empty()) return;
        auto& st = screen->state();
        if (watch.fired && st.booted() && st.selected() && st.selected()->controller && !st.selected()->navigated) {
            st._go(pendingUrl);
        }
        if (!reportedLoad && st.selected() && st.selected()->navigated && !st.selected()->loading &&
            !st.selected()->title.empty()) {
            reportedLoad = true;
            std::printf("loaded\n");
            std::fflush(stdout);
        }
    });
    poll.start(20);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
