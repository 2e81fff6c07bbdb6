/*
 * Answers a few fixed paths, mostly from the address and place the caller appears to come from.
 * handle filters by path, then by method, then asks egress for that exit and writes it out as
 * JSON, trace text or a plain line. Any other path gives nullopt, which leaves the request to the
 * caller. Nothing is stored here: tunnel state, registrations, world and options are read through
 * the shared context on each call.
 */
#include "sim/backend/SimPublic.h"

#include <algorithm>
#include <cstdio>

namespace qx::sim {

Egress SimPublic::egress(const QString& peer) const {
    Egress e;
    // With a tunnel up but no registration, or one whose server id isn't in the world, the first
    // server serves as the exit; the test for an empty list is what makes front() valid.
    if (!ctx_.tunnel.activeTool().isEmpty() && !ctx_.world.servers().empty()) {
        const auto reg = ctx_.registry.latest();
        const SimServer* s = reg ? ctx_.world.server(reg->serverId) : nullptr;
        if (!s) s = &ctx_.world.servers().front();
        const SimCountry* c = ctx_.world.country(s->countryCode);
        e = {s->ipAddress, s->countryCode, s->country, s->state, c ? c->colo : "SIN", s->asn, true};
        return e;
    }
    const std::string cc = ctx_.opt.homeCountry.toStdString();
    const SimCountry* c = ctx_.world.country(cc);
    e.ip = (ctx_.opt.homeIp.isEmpty() ? peer : ctx_.opt.homeIp).toStdString();
    e.countryCode = cc;
    // A home country that isn't in the world still works: its code stands in for the name, the
    // city stays empty and colo is "SIN".
    e.country = c ? c->name : cc;
    e.city = c ? c->city : "";
    e.colo = c ? c->colo : "SIN";
    e.asn = 64496;
    return e;
}

std::optional<HttpResponse> SimPublic::handle(const HttpRequest& req, const QString& peer) {
    const QByteArray& p = req.path;
    if (p != "/v1/ip/geo.json" && p != "/generate_204" && p != "/cdn-cgi/trace" && p != "/") return std::nullopt;
    if (req.method != "GET" && req.method != "HEAD") return HttpResponse::text(405, "method not allowed\n");
    // Answered before egress is asked, since this reply has no body to fill.
    if (p == "/generate_204") return HttpResponse{204, {}, "text/plain"};
    const Egress e = egress(peer);
    // The world keeps codes in lower case, while the JSON and the trace carry them in upper case:
    // "vn" goes out as "VN".
    std::string upper = e.countryCode;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    if (p == "/v1/ip/geo.json") {
        return plainJson(200, {{"ip", e.ip},
                               {"country_code", upper},
                               {"country", e.country},
                               {"city", e.city},
                               {"asn", e.asn},
                               {"organization_name", e.tunnel ? "Quorvex Network" : "Home Broadband"},
                               {"organization", "AS" + std::to_string(e.asn) + (e.tunnel ? " Quorvex Network" : " Home Broadband")}});
    }
    if (p == "/cdn-cgi/trace") {
        char ts[32];
        // now() counts milliseconds and the trace shows seconds: 1500 becomes "1.500".
        std::snprintf(ts, sizeof ts, "%.3f", static_cast<double>(ctx_.now()) / 1000.0);
        const std::string text = "fl=" + deriveHex(ctx_.opt.seed, "trace/fl", 3) + "\nh=1.1.1.1\nip=" + e.ip + "\nts=" + ts +
                                 "\nvisit_scheme=https\nuag=" + req.header("user-agent").left(200).toStdString() +
                                 "\ncolo=" + e.colo + "\nsliver=none\nhttp=http/1.1\nloc=" + upper +
                                 "\ntls=TLSv1.3\nsni=plaintext\nwarp=off\ngateway=off\nrbi=off\nkex=X25519\n";
        return HttpResponse::text(200, QByteArray::fromStdString(text));
    }
    return HttpResponse::text(200, QByteArray::fromStdString(e.ip + "\n"));
}

}  // namespace qx::sim
