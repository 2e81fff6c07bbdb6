/*
 * Turns command-line arguments into a SimOptions value, or into an error text at the first bad
 * one. parse() keeps two tables, one from option name to a setter that checks and stores the
 * value, one from flag name to the bool it switches on. The loop splits off an inline value, looks
 * the name up and runs the setter; a repeated option runs its setter again. Required options are
 * checked and folders made absolute after the loop, so the order of arguments is free. usage() is
 * separate text and has to be kept in step with the tables.
 */
#include "sim/backend/SimOptions.h"

#include <QDir>
#include <QRegularExpression>

#include <functional>
#include <map>

namespace qx::sim {

namespace {

// Both bounds are inclusive. Text that is not a whole number, or that overflows 64 bits, is
// refused, and *out is written only on success.
bool toInt64(const QString& s, std::int64_t lo, std::int64_t hi, std::int64_t* out) {
    bool ok = false;
    const qlonglong v = s.toLongLong(&ok);
    if (!ok || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

QString SimOptions::usage() {
    return QStringLiteral(
        "usage: qx_backend_sim --state DIR [options]\n"
        "       qx_backend_sim scan --state DIR [--email ADDRESS] [CODE]\n"
        "  --port N              main API port on 127.0.0.1 (0 = ephemeral)\n"
        "  --fallback-port N     second API host port (0 = ephemeral, -1 = none)\n"
        "  --public-port N       geo-IP, probes, IP echo and /_sim control (0 = ephemeral, -1 = none)\n"
        "  --control DIR         control folder of the fake tunnel tool (tunnel markers)\n"
        "  --seed N              seed of the generated servers, keys and codes (default 1)\n"
        "  --home-country CC     country of the person's own network (default vn)\n"
        "  --home-ip IP          own public address (default: the caller's address)\n"
        "  --max-devices N       device limit per account (default 5)\n"
        "  --otp-ttl-ms MS --otp-resend-ms MS --qr-ttl-ms MS\n"
        "  --qgx awg|reality|mixed   what a quorguardx registration gets (default mixed)\n"
        "  --min-version V --update-url URL --api-domain HOST|none --no-anon\n"
        "  --offer-version V --offer-mandatory   the signed update the downloads offer\n"
        "  --dns-name NAME       extra DNS name in the server certificate (repeatable)\n"
        "  --wg-port-base N      first tunnel endpoint port (default 51820)\n"
        "  --server-net N        the servers' addresses are 127.N.*.* (default 81; 16-254, not 82)\n"
        "  --latency MS --error-rate F --main-down --refuse-registration --token-ttl-ms MS\n"
        "  --quiet\n");
}

// Expects the arguments without the program name, since an entry that matches no option is refused
// as unknown.
std::optional<SimOptions> SimOptions::parse(const QStringList& args, QString* error) {
    // The setters and flags below point into this local, so the tables must not outlive it. On
    // failure it is discarded, which is why some setters can store a value before checking it.
    SimOptions o;
    auto fail = [&](const QString& msg) {
        if (error) *error = msg;
        return std::optional<SimOptions>{};
    };
    using Setter = std::function<bool(const QString&)>;
    // Builds a setter for a field of whatever integer type it points to. The range must fit that
    // type, because the cast does not check: with 0 to 65535, the text 65536 is refused before it
    // is reached.
    auto intSetter = [](std::int64_t lo, std::int64_t hi, auto* field) {
        return Setter([=](const QString& v) {
            std::int64_t x;
            if (!toInt64(v, lo, hi, &x)) return false;
            *field = static_cast<std::remove_pointer_t<decltype(field)>>(x);
            return true;
        });
    };
    const std::map<QString, Setter> valued = {
        {QStringLiteral("--state"), [&](const QString& v) { o.stateDir = v; return !v.isEmpty(); }},
        {QStringLiteral("--port"), intSetter(0, 65535, &o.port)},
        {QStringLiteral("--fallback-port"), intSetter(-1, 65535, &o.fallbackPort)},
        {QStringLiteral("--public-port"), intSetter(-1, 65535, &o.publicPort)},
        {QStringLiteral("--control"), [&](const QString& v) { o.controlDir = v; return !v.isEmpty(); }},
        {QStringLiteral("--seed"),
         [&](const QString& v) {
             bool ok = false;
             // Has its own setter because the seed may use the full unsigned 64-bit range, which
             // toInt64() cannot hold.
             o.seed = v.toULongLong(&ok);
             return ok;
         }},
        {QStringLiteral("--home-country"),
         [&](const QString& v) {
             // Lower-cased before the match, so VN is accepted and stored as vn.
             o.homeCountry = v.trimmed().toLower();
             return QRegularExpression(QStringLiteral("^[a-z]{2}$")).match(o.homeCountry).hasMatch();
         }},
        {QStringLiteral("--home-ip"),
         [&](const QString& v) {
             o.homeIp = v.trimmed();
             // A check of shape only: 2 to 45 hex digits, colons and dots.
             return QRegularExpression(QStringLiteral("^[0-9a-fA-F:.]{2,45}$")).match(o.homeIp).hasMatch();
         }},
        {QStringLiteral("--max-devices"), intSetter(1, 1000, &o.maxDevices)},
        {QStringLiteral("--otp-ttl-ms"), intSetter(1, 86'400'000, &o.otpTtlMs)},
        {QStringLiteral("--otp-resend-ms"), intSetter(0, 86'400'000, &o.otpResendMs)},
        {QStringLiteral("--qr-ttl-ms"), intSetter(1, 86'400'000, &o.qrTtlMs)},
        {QStringLiteral("--qgx"),
         [&](const QString& v) {
             o.qgxMode = v;
             return v == QLatin1String("awg") || v == QLatin1String("reality") || v == QLatin1String("mixed");
         }},
        {QStringLiteral("--min-version"), [&](const QString& v) { o.minVersion = v; return true; }},
        {QStringLiteral("--update-url"), [&](const QString& v) { o.updateUrl = v; return true; }},
        {QStringLiteral("--offer-version"),
         [&](const QString& v) {
             o.offerVersion = v;
             return QRegularExpression(QStringLiteral("^[0-9]{1,6}(\\.[0-9]{1,6}){0,2}$")).match(v).hasMatch();
         }},
        {QStringLiteral("--api-domain"), [&](const QString& v) { o.apiDomain = v.trimmed().toLower(); return true; }},
        {QStringLiteral("--dns-name"),
         [&](const QString& v) {
             // Checked before the append, because this option adds to a list and can be given
             // several times.
             if (!QRegularExpression(QStringLiteral("^[A-Za-z0-9.-]{1,253}$")).match(v).hasMatch()) return false;
             o.dnsNames << v;
             return true;
         }},
        {QStringLiteral("--wg-port-base"), intSetter(1, 65000, &o.wgPortBase)},
        {QStringLiteral("--server-net"),
         [&o](const QString& v) {
             // Left unset on purpose of the test below: n is compared with 82 only after toInt64()
             // has succeeded and written it.
             std::int64_t n;
             // 127.82.*.* holds the game servers.
             if (!toInt64(v, 16, 254, &n) || n == 82) return false;
             o.serverNet = static_cast<int>(n);
             return true;
         }},
        {QStringLiteral("--latency"), intSetter(0, 600'000, &o.latencyMs)},
        {QStringLiteral("--error-rate"),
         [&](const QString& v) {
             bool ok = false;
             o.errorRate = v.toDouble(&ok);
             // The comparisons also refuse a NaN, for which both are false.
             return ok && o.errorRate >= 0 && o.errorRate <= 1;
         }},
        {QStringLiteral("--token-ttl-ms"), intSetter(0, 86'400'000LL * 365, &o.tokenTtlMs)},
    };
    // A flag here can only switch its field to true; the field's default stands when the flag is
    // absent.
    const std::map<QString, bool*> flags = {
        {QStringLiteral("--main-down"), &o.mainDown},
        {QStringLiteral("--refuse-registration"), &o.refuseRegistration},
        {QStringLiteral("--quiet"), &o.quiet},
    };
    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool hasValue = false;
        // Splits at the first equals sign, so --state=a=b gives the name --state and the value
        // a=b. An argument without leading dashes is left whole.
        if (const int eq = name.indexOf(QLatin1Char('=')); name.startsWith(QLatin1String("--")) && eq > 0) {
            // The value has to be taken before the next line shortens name.
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        // Handled outside the flags table because it switches its field to false.
        if (name == QLatin1String("--no-anon")) {
            o.anonAllowed = false;
            continue;
        }
        if (name == QLatin1String("--offer-mandatory")) {
            o.offerMandatory = true;
            continue;
        }
        if (auto f = flags.find(name); f != flags.end()) {
            if (hasValue) return fail(QStringLiteral("%1 takes no value").arg(name));
            *f->second = true;
            continue;
        }
        auto s = valued.find(name);
        if (s == valued.end()) return fail(QStringLiteral("unknown argument: %1").arg(args[i]));
        // Tests hasValue and not an empty value, so --home-ip= passes an empty text to the setter,
        // which refuses it, instead of taking the next argument.
        if (!hasValue) {
            if (i + 1 >= args.size()) return fail(QStringLiteral("%1 needs a value").arg(name));
            // The next argument is taken as it stands, even with a leading dash, which lets
            // --public-port -1 work. Advancing i keeps it from being read as an option.
            value = args[++i];
        }
        if (!s->second(value)) return fail(QStringLiteral("bad value for %1: %2").arg(name, value));
    }
    if (o.stateDir.isEmpty()) return fail(QStringLiteral("--state DIR is required"));
    // A relative folder is resolved against the current directory, so later use does not depend on
    // that directory staying the same.
    o.stateDir = QDir(o.stateDir).absolutePath();
    // An empty path has to stay empty to mean that no folder was given: QDir would turn it into
    // the current directory.
    if (!o.controlDir.isEmpty()) o.controlDir = QDir(o.controlDir).absolutePath();
    return o;
}

}  // namespace qx::sim
