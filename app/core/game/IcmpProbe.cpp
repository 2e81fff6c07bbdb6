#include "base/async/Deferred.h"
#include "app/core/game/LatencyProbes.h"
#include "platform/win/icmp/IcmpEcho.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <limits>

namespace qx {

namespace {

// ICMP workers of their own, so echoes are never queued behind other pool work.
// No cap: every echo of a batch gets a worker at once (an idle one or a new one),
// since an echo that waited for a worker would outlast the caller's time limit
// and read as "no answer". Process-wide and never freed, like the other
// process-wide services.
struct IcmpWorkers {
    QThreadPool pool;
    QObject receiver;  // lives on the UI thread: results are delivered there
    IcmpWorkers() {
        pool.setMaxThreadCount(std::numeric_limits<int>::max());
        pool.setExpiryTimeout(10'000);
    }
};

IcmpWorkers& workers() {
    static auto* w = new IcmpWorkers();
    return *w;
}

}  // namespace

namespace detail {

Task<LatencyMs> onIcmpWorker(std::function<LatencyMs()> blocking) {
    Deferred<LatencyMs> out;
    IcmpWorkers& w = workers();
    QObject* receiver = &w.receiver;
    w.pool.start([blocking = std::move(blocking), out, receiver]() {
        LatencyMs r;
        std::exception_ptr error;
        try {
            r = blocking();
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

}  // namespace detail

Task<LatencyMs> icmpPingMs(std::string ipv4, int count, bool boSom, Clock& clock) {
    Clock* c = &clock;
    // Named, not a temporary inside the co_await (g++ 12 destroys those twice).
    std::function<LatencyMs()> echo = [ipv4, count, boSom, c] {
        return detail::_icmpBlocking(ipv4, count, boSom, [c] { return c->monotonicMs(); });
    };
    LatencyMs r = co_await detail::onIcmpWorker(std::move(echo));
    co_return r;
}

}  // namespace qx
