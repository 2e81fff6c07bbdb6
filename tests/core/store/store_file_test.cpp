// The file backend: entry codec, sealing, and what a crash, a second process or a
// damaged file may and may not do to the committed entries.
#include "base/store/EntryCodec.h"
#include "platform/linux/store/LinuxSecureStorage.h"
#include "platform/linux/store/SealedFile.h"
#include "platform/linux/store/SodiumFileStore.h"
#include "tests/core/store/Outcome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using qx::store::Entries;
using qx::store::SodiumFileStore;

namespace {

// Owns a fresh directory for one test and deletes it with all its contents on destruction.
// Declared before the stores in each test, so it is removed after they are gone.
class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer that
        // outlives the call.
        std::string tmpl = (fs::temp_directory_path() / "qxstore-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload reports a filesystem error in ec instead of throwing; an
        // exception leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string sub(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Reads the raw bytes. A file that cannot be opened gives an empty string, so the result alone
// does not tell a missing file from an empty one.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Matches a substring anywhere in the name by adding each bool as 0 or 1. The folder must exist,
// or directory_iterator throws.
int filesMatching(const std::string& folder, const std::string& part) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.path().filename().string().find(part) != std::string::npos;
    return n;
}

}  // namespace

TEST(EntryCodec, RoundTripsAnyBytes) {
    // The explicit length 3 keeps the leading zero byte and what follows; built from the bare
    // literal, the string would stop there and be empty. The empty key with an empty value is an
    // entry like any other.
    const Entries e = {{"", ""}, {"qx_a", std::string("\0\xff\n", 3)}, {"qx_big", std::string(100000, 'x')}};
    EXPECT_EQ(qx::store::decodeEntries(qx::store::encodeEntries(e)), e);
    // Zero entries must decode to an empty map, which is a different answer from nullopt, the sign
    // of rejected input.
    EXPECT_EQ(qx::store::decodeEntries(qx::store::encodeEntries({})), Entries{});
}

TEST(EntryCodec, RejectsEverythingItCannotHaveWritten) {
    // The edits below rely on this layout: 4 bytes of magic, 4 of count, then for each entry a
    // 4-byte length, the key, a 4-byte length and the value. Here that makes 8 + 2 * (4 + 1 + 4 +
    // 1) = 28 bytes.
    const std::string good = qx::store::encodeEntries({{"a", "1"}, {"b", "2"}});
    std::string dup = qx::store::encodeEntries({{"a", "1"}, {"b", "2"}});
    dup[8 + 4] = 'b';  // first key "a" -> "b": repeated key
    std::string unordered = good;
    // The first key sits at byte 12 and the second at 12 + 1 + 4 + 1 + 4 = 22. Swapping them gives
    // b before a, with all lengths still valid, so the order is the sole fault.
    std::swap(unordered[8 + 4], unordered[8 + 4 + 1 + 4 + 1 + 4]);
    std::string hugeCount = good;
    // Byte 7 belongs to the count, which now promises far more entries than 28 bytes can hold. The
    // decoder must reject it without trusting the number.
    hugeCount[7] = '\x7f';
    const std::vector<std::pair<const char*, std::string>> bad = {
        {"empty", ""},
        {"bad magic", "QXE2" + good.substr(4)},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "x"},
        {"repeated key", dup},
        {"keys out of order", unordered},
        {"count beyond the data", hugeCount},
    };
    for (const auto& [name, bytes] : bad) EXPECT_EQ(qx::store::decodeEntries(bytes), std::nullopt) << name;
    // Every prefix of a good encoding is rejected without a crash.
    for (std::size_t n = 0; n < good.size(); ++n) EXPECT_EQ(qx::store::decodeEntries(good.substr(0, n)), std::nullopt);
}

// Sealing has to hide the value and bind every byte to the key: a wrong key, a flipped bit and a
// cut file all give nullopt, not partial entries.
TEST(SealedFile, OpensOnlyWithTheKeyAndUntouchedBytes) {
    qx::store::SealKey key{}, other{};
    key.fill(7);
    other.fill(8);
    qx::store::SealNonce nonce{};
    const Entries e = {{"qx_token", "secret-token"}};
    const std::string file = qx::store::sealEntries(key, nonce, e);
    EXPECT_EQ(file.find("secret-token"), std::string::npos);
    EXPECT_EQ(qx::store::openEntries(key, file), e);
    EXPECT_EQ(qx::store::openEntries(other, file), std::nullopt);
    // Flipping the lowest bit at bytes 0, 3, 6 and so on hits any stretch of three or more bytes
    // that the seal might leave unchecked.
    for (std::size_t i = 0; i < file.size(); i += 3) {
        std::string t = file;
        t[i] = static_cast<char>(t[i] ^ 0x01);
        EXPECT_EQ(qx::store::openEntries(key, t), std::nullopt) << "byte " << i;
    }
    EXPECT_EQ(qx::store::openEntries(key, file.substr(0, 20)), std::nullopt);
}

TEST(SodiumFileStore, WritesReadBackInANewInstanceEncryptedAndOwnerOnly) {
    TempDir dir;
    // Neither of the two folder levels exists yet, so the store has to create both.
    const std::string folder = dir.sub("nested/Quorvex");
    {
        // This instance is destroyed at the end of the block, so what the second one returns must
        // come from the files and not from memory.
        qx::LinuxSecureStorage s(folder);
        qx::test::now(s.write("qx_token", "tok-123"));
        qx::test::now(s.write("qx_lang", "vi"));
        qx::test::now(s.remove("qx_lang"));
    }
    qx::LinuxSecureStorage again(folder);
    EXPECT_EQ(qx::test::now(again.read("qx_token")), "tok-123");
    EXPECT_EQ(qx::test::now(again.read("qx_lang")), std::nullopt);
    EXPECT_EQ(slurp(again.file().dataPath()).find("tok-123"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(again.file().keyPath().c_str(), &st), 0);
    // The key file must have exactly mode 0600. The data file below is only checked for having no
    // group or other bits, whatever the owner bits are.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(again.file().dataPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(SodiumFileStore, DamagedFileOrLostKeyIsMovedAsideAndReadsEmpty) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // paths it needs from the store passed in.
        void (*damage)(SodiumFileStore&);
    };
    // The cases fail at different points. A replaced key has the right length of 32 bytes, so it
    // shows up only when unsealing, while a key of 5 bytes is already wrong by its size.
    const Case cases[] = {
        {"flipped byte",
         [](SodiumFileStore& f) {
             std::string b = slurp(f.dataPath());
             b[b.size() / 2] ^= 0x40;
             // The temporary stream is flushed and closed at the end of this statement, so the
             // damage is on disk before the reader starts.
             std::ofstream(f.dataPath(), std::ios::binary | std::ios::trunc) << b;
         }},
        {"truncated", [](SodiumFileStore& f) { fs::resize_file(f.dataPath(), 30); }},
        {"empty file", [](SodiumFileStore& f) { fs::resize_file(f.dataPath(), 0); }},
        {"key lost", [](SodiumFileStore& f) { fs::remove(f.keyPath()); }},
        {"key replaced", [](SodiumFileStore& f) { std::ofstream(f.keyPath(), std::ios::trunc) << std::string(32, 'k'); }},
        {"key too short", [](SodiumFileStore& f) { fs::resize_file(f.keyPath(), 5); }},
        {"key is a link",
         [](SodiumFileStore& f) {
             // The link leads to the correct key bytes, so following it would open the file
             // normally. The case passes only if the link itself is refused.
             fs::rename(f.keyPath(), f.folder() + "/elsewhere");
             fs::create_symlink(f.folder() + "/elsewhere", f.keyPath());
         }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SodiumFileStore writer(dir.sub("s"));
        writer.update([](Entries& e) { e["qx_token"] = "t"; });
        c.damage(writer);
        // A new instance has to meet the damage on disk; the writer could still remember the
        // entries.
        SodiumFileStore reader(dir.sub("s"));
        EXPECT_EQ(reader.load(), Entries{}) << c.name;
        // In the key cases too it is the data file that is set aside, since it can no longer be
        // opened with the key. Exactly one copy is expected after one load.
        EXPECT_EQ(filesMatching(dir.sub("s"), "settings.qxs.bad-"), 1) << c.name;
        // The store works again afterwards.
        reader.update([](Entries& e) { e["qx_lang"] = "en"; });
        // Only the new entry may be there: the old token must not come back from the damaged
        // state.
        EXPECT_EQ(SodiumFileStore(dir.sub("s")).load(), (Entries{{"qx_lang", "en"}})) << c.name;
    }
}

// The data path is a link to a file outside the folder. Loading must not read through it, and the
// update must put a regular file in its place instead of writing into the target.
TEST(SodiumFileStore, SymbolicLinksAreNotFollowed) {
    TempDir dir;
    const std::string victim = dir.sub("victim");
    std::ofstream(victim) << "keep me";
    fs::create_directories(dir.sub("s"));
    fs::create_symlink(victim, dir.sub("s/settings.qxs"));
    SodiumFileStore store(dir.sub("s"));
    EXPECT_EQ(store.load(), Entries{});
    store.update([](Entries& e) { e["qx_a"] = "1"; });
    EXPECT_EQ(slurp(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir.sub("s/settings.qxs")));
    EXPECT_EQ(SodiumFileStore(dir.sub("s")).load(), (Entries{{"qx_a", "1"}}));
}

TEST(SodiumFileStore, FailureBetweenWriteAndRenameKeepsTheCommittedState) {
    for (auto step : {SodiumFileStore::Step::tempWritten, SodiumFileStore::Step::beforeRename}) {
        TempDir dir;
        SodiumFileStore store(dir.sub("s"));
        store.update([](Entries& e) { e["qx_token"] = "old"; });
        // The hook runs inside update at each step, and its exception leaves update as a real
        // failure would. By then the new content exists at most in the temp file.
        store.setFaultHook([step](SodiumFileStore::Step at) {
            if (at == step) throw std::runtime_error("power cut");
        });
        EXPECT_THROW(store.update([](Entries& e) { e["qx_token"] = "new"; }), std::runtime_error);
        EXPECT_EQ(SodiumFileStore(dir.sub("s")).load(), (Entries{{"qx_token", "old"}}));
        // The same instance must also answer "old", so a failed update may not leave its change in
        // memory.
        EXPECT_EQ(store.load(), (Entries{{"qx_token", "old"}}));
        // An exception still lets update clean up its temp file. A killed process cannot, which
        // the next test covers.
        EXPECT_FALSE(fs::exists(store.dataPath() + ".tmp"));
    }
}

TEST(SodiumFileStore, LeftoverTempFileOfAKilledWriterIsIgnored) {
    TempDir dir;
    SodiumFileStore store(dir.sub("s"));
    store.update([](Entries& e) { e["qx_a"] = "1"; });
    std::ofstream(store.dataPath() + ".tmp") << "half written";
    SodiumFileStore next(dir.sub("s"));
    EXPECT_EQ(next.load(), (Entries{{"qx_a", "1"}}));
    // The stale temp file must neither block this write nor leak into it, or one killed writer
    // would stop all later updates.
    next.update([](Entries& e) { e["qx_b"] = "2"; });
    EXPECT_EQ(SodiumFileStore(dir.sub("s")).load(), (Entries{{"qx_a", "1"}, {"qx_b", "2"}}));
}

namespace {
// What a device keeps in the store and must never lose to a passing error.
const Entries kDevice = {{"qx_device_id", "3f2b8c1e-0000-4000-8000-000000000001"},
                         {"qx_token", "tok-123"},
                         {"qx_wg_priv", "cGVlcnByaXZhdGVrZXlwZWVycHJpdmF0ZWtleTAwMDA="},
                         {"qx_wg_pub", "c2VydmVycHVibGlja2V5c2VydmVycHVibGlja2V5MDA="}};
}  // namespace

// Only a missing file or one that is plainly not ours may start afresh: any
// other failure to open the key or the data file is an error of the call, and
// the next read finds everything.
TEST(SodiumFileStore, TransientOpenFailureRaisesAndMovesNothing) {
    for (const bool keyFile : {true, false}) {
        for (const int err : {EACCES, EMFILE, ENFILE, EIO}) {
            const std::string name = std::string(keyFile ? "key " : "data ") + std::strerror(err);
            TempDir dir;
            SodiumFileStore writer(dir.sub("s"));
            writer.update([](Entries& e) { e = kDevice; });
            const std::string keyBytes = slurp(writer.keyPath());
            const std::string dataBytes = slurp(writer.dataPath());

            SodiumFileStore store(dir.sub("s"));
            const std::string target = keyFile ? store.keyPath() : store.dataPath();
            // A nonzero result makes the open of that path fail with this errno; 0 lets the real
            // open go ahead. Only the key or only the data file fails in a given pass.
            store.setOpenFault([&](const std::string& path) { return path == target ? err : 0; });
            EXPECT_THROW(store.get("qx_token"), std::runtime_error) << name;
            EXPECT_THROW(store.load(), std::runtime_error) << name;
            // If update took the failure for an empty store, it would commit qx_lang alone and
            // wipe the four device entries.
            EXPECT_THROW(store.update([](Entries& e) { e["qx_lang"] = "vi"; }), std::runtime_error) << name;

            // The short pattern also catches a key file that was moved aside, not just the data
            // file.
            EXPECT_EQ(filesMatching(dir.sub("s"), ".bad-"), 0) << name;
            EXPECT_EQ(slurp(writer.keyPath()), keyBytes) << name;
            EXPECT_EQ(slurp(writer.dataPath()), dataBytes) << name;
            // Clearing the fault on the same instance shows that the failure was not remembered.
            store.setOpenFault({});
            EXPECT_EQ(store.load(), kDevice) << name;
            EXPECT_EQ(SodiumFileStore(dir.sub("s")).load(), kDevice) << name;
        }
    }
}

// The same through the real system call: a child that has reached its
// file-descriptor limit reads the store.
TEST(SodiumFileStore, FileDescriptorLimitInAChildLosesNothing) {
    TempDir dir;
    const std::string folder = dir.sub("s");
    SodiumFileStore(folder).update([](Entries& e) { e = kDevice; });
    // The lowered limit applies to the child alone, so the parent can still open files for its
    // checks.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SodiumFileStore store(folder);
        // Room for exactly one more descriptor: the lock takes it, the key cannot open.
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // The child leaves through _exit on all its paths. A normal return would run the
        // destructor of its copy of dir and delete the folder the parent still checks.
        if (lowest < 0) ::_exit(4);
        ::close(lowest);
        rlimit lim{};
        ::getrlimit(RLIMIT_NOFILE, &lim);
        // open returns the lowest free number, and the limit is one above the highest number
        // allowed. If lowest is 5, the limit becomes 6 and 5 is the single number left.
        lim.rlim_cur = static_cast<rlim_t>(lowest) + 1;
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(5);
        try {
            (void)store.get("qx_token");
        } catch (const std::runtime_error&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 0 means get threw, 1 that it returned an answer, and 4 or 5 that the setup itself
    // failed.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the read must fail, not answer";
    EXPECT_EQ(filesMatching(folder, ".bad-"), 0);
    EXPECT_EQ(SodiumFileStore(folder).load(), kDevice);
}

namespace {
// Child: commits keys k0, k1, ... and reports each commit on the pipe; it is
// killed by the parent somewhere in a later write.
[[noreturn]] void writerChild(const std::string& folder, int reportFd, const std::string& prefix, int count) {
    SodiumFileStore store(folder);
    for (int i = 0; i < count; ++i) {
        const std::string key = prefix + std::to_string(i);
        try {
            store.update([&](Entries& e) { e[key] = std::string(2000, 'v'); });
        } catch (...) {
            ::_exit(2);
        }
        // Sent only after update has returned, so the parent may count too few commits but not too
        // many.
        const char c = 1;
        if (reportFd >= 0 && ::write(reportFd, &c, 1) != 1) ::_exit(3);
    }
    ::_exit(0);
}
}  // namespace

TEST(SodiumFileStore, KillDuringAWriteLosesNothingCommitted) {
    TempDir dir;
    const std::string folder = dir.sub("s");
    SodiumFileStore(folder).update([](Entries& e) { e["qx_base"] = "1"; });
    // All rounds use the same folder, so each one also starts from what the previous kill left
    // behind. The prefix keeps their keys apart.
    for (int round = 0; round < 5; ++round) {
        int fds[2];
        // Each side closes the end it does not use. If the parent kept its write end open, the
        // draining loop after the kill would wait forever instead of seeing the end of the pipe.
        ASSERT_EQ(::pipe(fds), 0);
        const std::string prefix = "r" + std::to_string(round) + "_";
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            writerChild(folder, fds[1], prefix, 1000);
        }
        ::close(fds[1]);
        // Gives 3, 7, 11, 15 and 19 commits, far below the 1000 the child would make, so the kill
        // lands while it is still writing.
        const int want = 3 + round * 4;  // kill at a different point each round
        int committed = 0;
        char c;
        while (committed < want && ::read(fds[0], &c, 1) == 1) ++committed;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        while (::read(fds[0], &c, 1) == 1) ++committed;  // commits reported before the kill
        ::close(fds[0]);

        const Entries e = SodiumFileStore(folder).load();
        EXPECT_EQ(e.count("qx_base"), 1u) << "round " << round;
        // Checks only the reported keys. One more may be present, committed just before the kill
        // without its report.
        for (int i = 0; i < committed; ++i)
            EXPECT_EQ(e.count(prefix + std::to_string(i)), 1u) << "round " << round << " key " << i;
        EXPECT_EQ(filesMatching(folder, ".bad-"), 0);
    }
}

// Each update has to read, change and write as one unit across processes. If both read the same
// state, the later write would drop the key the other had just added.
TEST(SodiumFileStore, TwoProcessesWritingAtOnceLoseNoUpdate) {
    TempDir dir;
    const std::string folder = dir.sub("s");
    SodiumFileStore(folder).load();  // folder and key exist before the race
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        ASSERT_GE(kids[k], 0);
        // writerChild does not return, so the first child cannot reach the second fork.
        if (kids[k] == 0) writerChild(folder, -1, k ? "b" : "a", 40);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // EXPECT lets the loop go on, so the second child is waited for even if the first one
        // failed.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Entries e = SodiumFileStore(folder).load();
    // Keys a0 to a39 and b0 to b39 do not overlap, so 80 entries mean that no update was lost.
    EXPECT_EQ(e.size(), 80u);
}

TEST(EntryCodec, RandomDamageNeverCrashesAndWhatDecodesIsCanonical) {
    const std::string good = qx::store::encodeEntries({{"qx_a", "1"}, {"qx_b", std::string(40, 'x')}, {"qx_c", ""}});
    // A fixed seed repeats the same damage on every run, so a failure can be reproduced.
    std::uint64_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // Keeps the upper 31 bits, because the low bits of such a generator repeat after short
        // periods.
        return static_cast<std::uint32_t>(seed >> 33);
    };
    for (int i = 0; i < 3000; ++i) {
        std::string bytes = good;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = next() % bytes.size();
            switch (next() % 3) {
                case 0: bytes[at] = static_cast<char>(next()); break;
                // Removes 1 to 3 bytes; erase stops at the end of the string if fewer are left.
                case 1: bytes.erase(at, 1 + next() % 3); break;
                default: bytes.insert(at, 1, static_cast<char>(next())); break;
            }
            // An empty string would make the next position a division by zero.
            if (bytes.empty()) bytes = "Q";
        }
        if (auto e = qx::store::decodeEntries(bytes)) {
            // Damaged bytes may still be valid, for instance when only a character inside a value
            // changed. What is accepted must then encode back to the same bytes, so no state has
            // two encodings.
            EXPECT_EQ(qx::store::encodeEntries(*e), bytes);
        }
    }
}

TEST(SodiumFileStore, RefusesAFolderOfAnotherUser) {
    // Giving a folder away needs root, and root could write there regardless, so the refusal must
    // come from an ownership check and not from file permissions.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
    TempDir dir;
    const std::string folder = dir.sub("theirs");
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    SodiumFileStore store(folder);
    EXPECT_THROW(store.load(), std::runtime_error);
    EXPECT_THROW(store.update([](Entries& e) { e["qx_a"] = "1"; }), std::runtime_error);
    // The refusal has to come before anything is created, so no key may be left in the foreign
    // folder.
    EXPECT_FALSE(fs::exists(folder + "/settings.key"));
}
