// The generated world and the command line: deterministic data for a seed and
// clear refusals of bad arguments.
#include "sim/backend/SimOptions.h"
#include "sim/backend/SimWorld.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <set>

using namespace qx::sim;

TEST(BackendSimWorld, SameSeedSameWorldOtherSeedOtherServers) {
    const SimWorld a(7, "mixed"), b(7, "mixed"), c(8, "mixed");
    ASSERT_EQ(a.servers().size(), 30u);
    std::set<std::string> countries;
    for (std::size_t i = 0; i < a.servers().size(); ++i) {
        const auto& s = a.servers()[i];
        EXPECT_EQ(s.id, b.servers()[i].id);
        EXPECT_EQ(s.wgKey.pub, b.servers()[i].wgKey.pub);
        EXPECT_NE(s.id, c.servers()[i].id);
        EXPECT_EQ(s.id.size(), 24u);
        countries.insert(s.countryCode);
        unsigned char pub[32];
        ASSERT_EQ(crypto_scalarmult_base(pub, s.wgKey.secret.data()), 0);
        EXPECT_EQ(0, std::memcmp(pub, s.wgKey.pub.data(), 32));
    }
    EXPECT_EQ(countries.size(), 15u);
}

TEST(BackendSimWorld, BlockedNeverAtHomeAndBestIsNearby) {
    const SimWorld w(1, "awg");
    auto load = [](const SimServer& s) { return s.baseLoad; };
    for (const auto& s : w.servers()) {
        EXPECT_FALSE(w.blockedFor(s, s.countryCode));
        EXPECT_FALSE(s.offersReality);  // "awg" mode
    }
    for (const char* cc : {"vn", "gb", "br", "us"}) {
        const auto best = w.best(cc, load);
        ASSERT_EQ(best.size(), 4u);
        EXPECT_LT(w.rttFrom(cc, *best[0]), 120) << cc;
    }
    EXPECT_EQ(w.optimal("zz", load).size(), 10u);  // an unknown country still gets a list
}

TEST(BackendSimOptions, ParsesFlagsAndRefusesBadOnes) {
    QString err;
    const auto o = SimOptions::parse({"--state", "/tmp/s", "--port=0", "--fallback-port", "-1", "--latency", "250",
                                      "--error-rate", "0.5", "--main-down", "--home-country", "JP", "--seed", "42"},
                                     &err);
    ASSERT_TRUE(o) << err.toStdString();
    EXPECT_EQ(o->fallbackPort, -1);
    EXPECT_EQ(o->latencyMs, 250);
    EXPECT_DOUBLE_EQ(o->errorRate, 0.5);
    EXPECT_TRUE(o->mainDown);
    EXPECT_EQ(o->homeCountry, "jp");
    EXPECT_EQ(o->seed, 42u);

    const QStringList bad[] = {
        {},
        {"--port", "1"},
        {"--state", "/tmp/s", "--port", "70000"},
        {"--state", "/tmp/s", "--error-rate", "1.5"},
        {"--state", "/tmp/s", "--home-country", "usa"},
        {"--state", "/tmp/s", "--qgx", "tor"},
        {"--state", "/tmp/s", "--latency"},
        {"--state", "/tmp/s", "--main-down=1"},
        {"--state", "/tmp/s", "--what"},
        {"--state", "/tmp/s", "--dns-name", "bad name"},
    };
    for (const auto& args : bad) {
        err.clear();
        EXPECT_FALSE(SimOptions::parse(args, &err)) << args.join(' ').toStdString();
        EXPECT_FALSE(err.isEmpty());
    }
}
