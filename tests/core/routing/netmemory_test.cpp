/*
 * Checks the in-memory cache of named numbers that NetMemory keeps in front of a key store, where
 * the map is stored as one JSON text. A fake store counts calls, can hold reads open and can be
 * told to fail. Small coroutine helpers start an operation without waiting and expose its outcome,
 * so a test can interleave a pending load with a deletion and then release the read. The decode
 * table covers the text-to-map step alone.
 */
#include "base/async/Deferred.h"
#include "app/core/routing/NetMemory.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qx;

namespace {

class FakeStore final : public KeyStringStore {
public:
    std::optional<std::string> value;
    // Counted on entry, before any hold, so it shows how many reads were started rather than
    // finished.
    int reads = 0;
    std::vector<std::string> saves;
    int removes = 0;
    bool holdReads = false;
    bool failReads = false, failSaves = false, failRemoves = false;
    std::vector<Deferred<void>> gates;

    Task<std::optional<std::string>> read(std::string key) override {
        ++reads;
        EXPECT_EQ(key, "qx_netmem");
        if (holdReads) {
            Deferred<void> gate;
            gates.push_back(gate);
            // The value is looked up after the gate opens, so a held read answers with what the
            // store holds at release time, not at call time.
            co_await gate;
        }
        if (failReads) throw std::runtime_error("store unreadable");
        std::optional<std::string> copy = value;  // co_return of a member would move it out
        co_return copy;
    }
    Task<void> save(std::string key, std::string v) override {
        EXPECT_EQ(key, "qx_netmem");
        // Recorded before the failure switch is looked at, so saves counts attempts, while value
        // changes only on success.
        saves.push_back(v);
        if (failSaves) throw std::runtime_error("store full");
        value = v;
        co_return;
    }
    Task<void> remove(std::string key) override {
        EXPECT_EQ(key, "qx_netmem");
        ++removes;
        if (failRemoves) throw std::runtime_error("store locked");
        value.reset();
        co_return;
    }
    void releaseReads() {
        // Resolving a gate resumes its reader at once, and code that runs then may start another
        // held read. Moving the list out first keeps this loop from walking a vector that grows
        // under it.
        auto gs = std::move(gates);
        gates.clear();
        for (auto& g : gs) g.resolve();
    }
};

struct Got {
    bool done = false;
    NetMemory::Map map;
};

// The result is held by shared pointer so the coroutine can fill it after napNow has returned. The
// NetMemory is held by reference and must outlive the load.
Task<void> nap(NetMemory& m, std::shared_ptr<Got> out) {
    out->map = co_await m._nap();
    out->done = true;
}
std::shared_ptr<Got> napNow(NetMemory& m) {
    auto g = std::make_shared<Got>();
    // The returned task is dropped on purpose: the coroutine has already started and goes on
    // without it.
    nap(m, g);
    return g;
}
Task<void> run(Task<void> t, std::shared_ptr<bool> done) {
    co_await t;
    *done = true;
}
// The flag turns true only when the task ends without an exception, because a throw leaves run
// before the flag is set. A true flag therefore also proves that a store failure was swallowed.
std::shared_ptr<bool> start(Task<void> t) {
    auto d = std::make_shared<bool>(false);
    run(std::move(t), d);
    return d;
}

struct DecodeCase {
    const char* name;
    std::optional<std::string> text;
    NetMemory::Map map;
};

class NetMemoryDecode : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(NetMemoryDecode, Entries) { EXPECT_EQ(NetMemory::decode(GetParam().text), GetParam().map); }
// Booleans, objects, arrays and texts are dropped rather than converted. Numbers are cut toward
// zero (2.9 gives 2, -2.9 gives -2) and clamped to the 64-bit range, so the largest unsigned value
// becomes INT64_MAX. Text that is no JSON object gives an empty map, not an error.
INSTANTIATE_TEST_SUITE_P(
    Table, NetMemoryDecode,
    ::testing::Values(DecodeCase{"OnlyNamedNumbers", R"({"a": 1, "": 2, "b": "x", "c": 2.9})", {{"a", 1}, {"c", 2}}},
                      DecodeCase{"CutTowardZero", R"({"n": -2.9, "z": 0.5, "t": true, "o": {}, "l": [1]})", {{"n", -2}, {"z", 0}}},
                      DecodeCase{"HugeValuesClamped", R"({"big": 1e300, "neg": -1e300, "u": 18446744073709551615})",
                                 {{"big", INT64_MAX}, {"neg", INT64_MIN}, {"u", INT64_MAX}}},
                      DecodeCase{"NotAnObject", "[1, 2]", {}}, DecodeCase{"BadJson", "{\"a\": 1", {}},
                      DecodeCase{"Nothing", std::nullopt, {}}, DecodeCase{"EmptyText", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetMemory, TwoFirstLoadsShareOneRead) {
    FakeStore store;
    store.value = R"({"home": 3})";
    store.holdReads = true;
    NetMemory mem(store);
    auto a = napNow(mem);
    auto b = napNow(mem);
    EXPECT_EQ(store.reads, 1);
    // Neither caller may finish early with an empty map while the shared read is still out.
    EXPECT_FALSE(a->done || b->done);
    store.releaseReads();
    ASSERT_TRUE(a->done && b->done);
    EXPECT_EQ(a->map, (NetMemory::Map{{"home", 3}}));
    EXPECT_EQ(b->map, a->map);
    auto c = napNow(mem);  // cached now
    EXPECT_TRUE(c->done);
    EXPECT_EQ(c->map, a->map);
    EXPECT_EQ(store.reads, 1);
}

TEST(NetMemory, ForgetAllDuringAPendingFirstLoadWins) {
    FakeStore store;
    store.value = R"({"old": 1})";
    store.holdReads = true;
    NetMemory mem(store);
    auto pending = napNow(mem);
    // Clearing does not wait for the held read; it finishes while the load is still pending.
    auto cleared = start(mem.xoaHet());
    EXPECT_TRUE(*cleared);
    EXPECT_EQ(store.removes, 1);
    store.value = R"({"old": 1})";  // the held read still answers with the old text
    store.releaseReads();
    ASSERT_TRUE(pending->done);
    EXPECT_TRUE(pending->map.empty());
    auto later = napNow(mem);
    EXPECT_TRUE(later->done);
    EXPECT_TRUE(later->map.empty());
    EXPECT_EQ(store.reads, 1);
    EXPECT_TRUE(store.saves.empty());
}

TEST(NetMemory, ForgetOneDuringAPendingLoadAfterForgetAllWritesNothing) {
    FakeStore store;
    store.value = R"({"a": 1, "b": 2})";
    store.holdReads = true;
    NetMemory mem(store);
    // This deletion waits for the load. By the time the read is released the map has been cleared,
    // so "a" is no longer found and saving would bring back data the user had cleared.
    auto one = start(mem.xoa("a"));
    start(mem.xoaHet());
    store.releaseReads();
    EXPECT_TRUE(*one);
    EXPECT_TRUE(store.saves.empty());
}

TEST(NetMemory, ForgetOneWritesOnlyWhenTheKeyWasThere) {
    FakeStore store;
    store.value = R"({"a": 1, "b": 2})";
    NetMemory mem(store);
    EXPECT_TRUE(*start(mem.xoa("")));
    EXPECT_EQ(store.reads, 0);  // an empty key does nothing at all
    // An unknown key still needs the load to find out that it is absent, but then there is nothing
    // to write.
    EXPECT_TRUE(*start(mem.xoa("zzz")));
    EXPECT_TRUE(store.saves.empty());
    EXPECT_TRUE(*start(mem.xoa("a")));
    EXPECT_EQ(store.saves, std::vector<std::string>{R"({"b":2})"});
    EXPECT_EQ(napNow(mem)->map, (NetMemory::Map{{"b", 2}}));
    EXPECT_EQ(store.reads, 1);
}

TEST(NetMemory, ForgetAllThenReadGivesEmptyWithoutReading) {
    FakeStore store;
    store.value = R"({"a": 1})";
    NetMemory mem(store);
    EXPECT_TRUE(*start(mem.xoaHet()));
    auto got = napNow(mem);
    EXPECT_TRUE(got->done);
    EXPECT_TRUE(got->map.empty());
    // Clearing also settles the cache as known and empty, so later loads have no reason to ask the
    // store.
    EXPECT_EQ(store.reads, 0);
}

TEST(NetMemory, StoreFailuresAreSwallowed) {
    FakeStore store;
    store.failReads = true;
    store.failSaves = true;
    store.failRemoves = true;
    NetMemory mem(store);
    auto got = napNow(mem);
    ASSERT_TRUE(got->done);
    // A failed read counts as an empty map, and the caller sees no exception.
    EXPECT_TRUE(got->map.empty());
    EXPECT_TRUE(*start(mem.xoa("a")));
    EXPECT_TRUE(*start(mem.xoaHet()));

    FakeStore saving;
    saving.value = R"({"a": 1})";
    saving.failSaves = true;
    NetMemory mem2(saving);
    EXPECT_TRUE(*start(mem2.xoa("a")));
    EXPECT_EQ(saving.saves.size(), 1u);
    EXPECT_TRUE(napNow(mem2)->map.empty());  // the memory still forgot it
}

}  // namespace
