#include "app/core/async/Deferred.h"
#include "app/core/game/LatencyProbes.h"
#include "platform/win/icmp/IcmpEcho.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <exception>

namespace qx {

namespace {

// ICMP workers of their own, so echoes are never queued behind other pool work.
// Process-wide and never freed, like the other process-wide services.
struct IcmpWorkers {
    QThreadPool pool;
    QObject receiver;  // lives on the UI thread: results are delivered there
    IcmpWorkers() {
        pool.setMaxThreadCount(16);
        pool.setExpiryTimeout(10'000);
    }
};

IcmpWorkers& workers() {
    static auto* w = new IcmpWorkers();
    return *w;
}

}  // namespace

Task<LatencyMs> icmpPingMs(std::string ipv4, int count, bool boSom, Clock& clock) {
    Deferred<LatencyMs> out;
    IcmpWorkers& w = workers();
    QObject* receiver = &w.receiver;
    Clock* c = &clock;
    w.pool.start([ipv4, count, boSom, out, receiver, c]() {
        LatencyMs r;
        std::exception_ptr error;
        try {
            r = detail::_icmpBlocking(ipv4, count, boSom, [c] { return c->monotonicMs(); });
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            receiver,
            [out, r, error]() mutable {
                if (error)
                    out.reject(error);
                else
                    out.resolve(r);
            },
            Qt::QueuedConnection);
    });
    LatencyMs r = co_await out;
    co_return r;
}

}  // namespace qx
