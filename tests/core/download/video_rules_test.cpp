// The video downloader's pure rules: output names, URL picks and tokened
// segments, HLS playlist reading, where cookies may go, and the exact argument
// lists of the tools.
#include "app/core/download/CookieRules.h"
#include "app/core/download/HlsPlaylist.h"
#include "app/core/download/HttpClient.h"
#include "app/core/download/Mp4Check.h"
#include "app/core/download/ToolOutput.h"
#include "app/core/download/VideoDownloader.h"
#include "app/core/download/VideoFiles.h"

#include <gtest/gtest.h>

#include <map>

#include <QFile>
#include <QTemporaryDir>

#include <fstream>

namespace {

using qx::VideoDownloader;
using Args = std::vector<std::string>;

// Each row pairs a raw title with the file name expected for it. An empty or blank title falls
// back to "video_" plus the given time in milliseconds, so passing now in keeps the result fixed.
// Each character Windows forbids becomes one underscore, so nine of them give nine. The device
// name AUX gets an underscore in front, trailing dots and outer blanks go, and the right-to-left
// override (the bytes E2 80 AE) is removed rather than replaced. A hundred characters are cut to
// 80.
TEST(VideoNames, SafeTitles) {
    const std::int64_t now = 1780000000999;
    struct Case {
        std::string title;
        std::string name;
    } cases[] = {
        {"", "video_1780000000999"},
        {"    ", "video_1780000000999"},
        {"a/b", "a_b"},
        {"<>:\"/\\|?*", "_________"},
        {"line\nbreak", "line_break"},
        {"  Phim hay  ", "Phim hay"},
        {"ends with dots...", "ends with dots"},
        {"AUX", "_AUX"},
        {"left\xE2\x80\xAEright", "leftright"},
        {std::string(100, 'x'), std::string(80, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoDownloader::_safe(c.title, now), c.name) << c.title;
}

// The checks look at the path, not the whole address: "/HLS/" counts in either case, while ".m3u8"
// inside a query does not turn a .json file into a playlist.
TEST(VideoPicks, UrlClasses) {
    EXPECT_TRUE(VideoDownloader::_isHlsUrl("https://a.test/x/master.m3u8?t=1"));
    EXPECT_TRUE(VideoDownloader::_isHlsUrl("https://a.test/HLS/seg"));
    EXPECT_TRUE(VideoDownloader::_isHlsUrl("https://a.test/v/manifest"));
    EXPECT_FALSE(VideoDownloader::_isHlsUrl("https://a.test/playlist.js"));
    EXPECT_FALSE(VideoDownloader::_isHlsUrl("https://a.test/hls/config.json?x=.m3u8"));
    EXPECT_FALSE(VideoDownloader::_isHlsUrl("https://a.test/video.mp4"));
    EXPECT_TRUE(VideoDownloader::_isMasterName("https://a.test/x/Index.m3u8?x"));
    // The master name must be the whole file name, so "index_720" fails although it begins with
    // "index". Letter case and the query are ignored, as the line above shows.
    EXPECT_FALSE(VideoDownloader::_isMasterName("https://a.test/x/index_720.m3u8"));
    EXPECT_TRUE(VideoDownloader::_isAdVideoHost("https://cdn.exoclick.com/v.mp4"));
    EXPECT_FALSE(VideoDownloader::_isAdVideoHost("https://videos.site.test/v.mp4"));
    // Text without a host is no ad host, so an unreadable address is not dropped on that ground.
    EXPECT_FALSE(VideoDownloader::_isAdVideoHost("not a url"));
    EXPECT_EQ(VideoDownloader::siteOf("https://www.site.test/watch"), "site.test");
    EXPECT_EQ(VideoDownloader::siteOf("::"), "");
}

// The rows run through the preferences in order. A file on the page's own site beats an earlier
// one elsewhere, then a "get_file" path beats a plain one, then the first in the list wins. The
// last row holds addresses that merely mention .mp4 and one on an ad host; none of them qualifies,
// so the pick is empty.
TEST(VideoPicks, MainMp4) {
    const std::string page = "https://www.site.test/watch?v=1";
    struct Case {
        Args urls;
        std::string pick;
    } cases[] = {
        {{}, ""},
        {{"https://cdn.other.test/a.mp4", "https://media.site.test/b.mp4"}, "https://media.site.test/b.mp4"},
        {{"https://cdn.other.test/a.mp4", "https://cdn.other.test/get_file/b.mp4"},
         "https://cdn.other.test/get_file/b.mp4"},
        {{"https://cdn.other.test/a.mp4", "https://cdn.other.test/b.mp4"}, "https://cdn.other.test/a.mp4"},
        {{"https://media.site.test/thumb.mp4.jpg", "https://media.site.test/seg.m4s?x=.mp4",
          "https://media.site.test/v.m3u8?f=.mp4", "https://ads.exoclick.com/x.mp4"},
         ""},
    };
    for (const auto& c : cases) EXPECT_EQ(VideoDownloader::_pickMainMp4(c.urls, page), c.pick);
}

TEST(VideoPicks, SegmentManifestAndTokens) {
    const std::string page = "https://site.test/watch";
    // A numbered name such as "file12-3.ts" wins over an earlier plain "x.ts".
    EXPECT_EQ(VideoDownloader::pickSegment({"https://a.test/x.ts", "https://b.test/file12-3.ts"}),
              "https://b.test/file12-3.ts");
    EXPECT_EQ(VideoDownloader::pickSegment({"https://a.test/x.ts", "https://c.test/v/7.m4s"}), "https://c.test/v/7.m4s");
    // A lone .ts file without a number in its name is not taken as a segment, so the answer is
    // empty rather than the first entry.
    EXPECT_EQ(VideoDownloader::pickSegment({"https://a.test/x.ts"}), "");

    // Both index.m3u8 and master.m3u8 are master names, so without other evidence the earlier of
    // the two, on cdn1, is picked.
    const Args media = {"https://cdn1.test/a/index.m3u8", "https://cdn2.test/b/master.m3u8",
                        "https://cdn3.test/c/x_720p.m3u8"};
    // No site match, no segment: the master name wins, then quality hints, then the first.
    EXPECT_EQ(VideoDownloader::_pickMainM3u8(media, "https://elsewhere.test/", ""), "https://cdn1.test/a/index.m3u8");
    // With no master name present, the "720p" in the second file name outranks the order of the
    // list.
    EXPECT_EQ(VideoDownloader::_pickMainM3u8({"https://cdn1.test/a/v.m3u8", "https://cdn3.test/c/x_720p.m3u8"},
                                             "https://elsewhere.test/", ""),
              "https://cdn3.test/c/x_720p.m3u8");
    // A manifest on the page's site beats a master name on another host: x.site.test belongs to
    // site.test, so its v.m3u8 wins over index.m3u8.
    EXPECT_EQ(VideoDownloader::_pickMainM3u8({"https://x.site.test/p/v.m3u8", "https://cdn1.test/index.m3u8"}, page, ""),
              "https://x.site.test/p/v.m3u8");
    // A segment's host decides, and nothing else when no manifest shares it.
    EXPECT_EQ(VideoDownloader::_pickMainM3u8(media, "https://elsewhere.test/", "https://cdn2.test/b/1.m4s"),
              "https://cdn2.test/b/master.m3u8");
    // The segment is on cdn9 and no manifest is, so the result is empty. The master name on cdn1
    // must not step in, because it may belong to another video.
    EXPECT_EQ(VideoDownloader::_pickMainM3u8(media, "https://elsewhere.test/", "https://cdn9.test/b/1.m4s"), "");

    // A segment is tokened when one parameter's whole name is a known one. The match is
    // case-sensitive, so "TOKEN" and "mytoken" fail while "access_token" passes. The query then
    // comes back complete with its "?", including harmless neighbours such as a=1, since a
    // signature may cover them too.
    struct Tok {
        std::string seg;
        bool tokened;
        std::string query;
    } toks[] = {
        {"", false, ""},
        {"https://c.test/v/1.m4s", false, ""},
        {"https://c.test/v/1.m4s?quality=hd", false, ""},
        {"https://c.test/v/1.m4s?token=abc", true, "?token=abc"},
        {"https://c.test/v/1.m4s?a=1&expires=99&sig=x", true, "?a=1&expires=99&sig=x"},
        {"https://c.test/v/1.m4s?x=1&access_token=z", true, "?x=1&access_token=z"},
        {"https://c.test/v/1.m4s?TOKEN=abc", false, ""},
        {"https://c.test/v/1.m4s?mytoken=abc", false, ""},
    };
    // The two functions must agree: in each row the query is non-empty exactly when the segment is
    // tokened.
    for (const auto& t : toks) {
        EXPECT_EQ(VideoDownloader::isTokened(t.seg), t.tokened) << t.seg;
        EXPECT_EQ(VideoDownloader::segmentQuery(t.seg), t.query) << t.seg;
    }
}

// The highest bandwidth wins and a tie goes to the later entry: 1500000 beats 800000, and of the
// two variants at 1500000 the last is chosen. That entry also ends its lines with CRLF, so the
// expected address shows that the carriage return is stripped.
TEST(HlsPlaylist, MasterVariantChoice) {
    const std::string master =
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1500000,RESOLUTION=1280x720\nmid.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1500000\r\nlast-equal.m3u8\r\n";
    ASSERT_TRUE(qx::hls::isMaster(master));
    EXPECT_EQ(qx::hls::chooseVariant(master)->uri, "last-equal.m3u8");
    EXPECT_EQ(qx::hls::chooseVariant(master)->bandwidth, 1500000);

    // Variants without a bandwidth rank as equal, so the tie rule applies again and the last one,
    // b.m3u8, is taken.
    const std::string noBw = "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x1\na.m3u8\n#EXT-X-STREAM-INF:CODECS=\"x\"\nb.m3u8\n";
    EXPECT_EQ(qx::hls::chooseVariant(noBw)->uri, "b.m3u8");
    // The first "BANDWIDTH=" may be the tail of AVERAGE-BANDWIDTH.
    const std::string avg = "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=9000000,BANDWIDTH=100\nbig.m3u8\n"
                            "#EXT-X-STREAM-INF:BANDWIDTH=5000000\nother.m3u8\n";
    // The value read for the first variant is 9000000, from AVERAGE-BANDWIDTH, which beats
    // 5000000. Reading its own BANDWIDTH of 100 would have chosen other.m3u8.
    EXPECT_EQ(qx::hls::chooseVariant(avg)->uri, "big.m3u8");
    // The line after a variant's tag must be an address. Here another tag follows, so there is no
    // variant and the result is empty.
    EXPECT_FALSE(qx::hls::chooseVariant("#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n"));
}

TEST(HlsPlaylist, MediaSegmentsInitAndKeys) {
    // Blank lines are skipped and blanks around an address are trimmed, while absolute addresses
    // stay as written. Two maps are given, and the later one sets the init file, with its byte
    // range playing no part in the result.
    auto m = qx::hls::parseMedia("#EXTM3U\n#EXT-X-MAP:URI=\"a.mp4\"\n#EXTINF:6,\n s0.m4s \n\n#EXTINF:6,\nhttps://x.test/s1.m4s\n"
                                 "#EXT-X-MAP:URI=\"b.mp4\",BYTERANGE=\"1@0\"\n#EXT-X-ENDLIST\n");
    EXPECT_EQ(m.segments, (Args{"s0.m4s", "https://x.test/s1.m4s"}));
    EXPECT_EQ(m.initUri, std::optional<std::string>("b.mp4"));
    EXPECT_FALSE(m.encrypted);
    // The last map decides even when it has no URI: the second one here clears "a.mp4" instead of
    // leaving an init file that no longer applies.
    EXPECT_FALSE(qx::hls::parseMedia("#EXT-X-MAP:URI=\"a.mp4\"\n#EXT-X-MAP:BYTERANGE=1\nx.ts\n").initUri);
    EXPECT_TRUE(qx::hls::parseMedia("#EXT-X-KEY:METHOD=AES-128,URI=\"k\"\nx.ts\n").encrypted);
    EXPECT_FALSE(qx::hls::parseMedia("#EXT-X-KEY:METHOD=NONE\nx.ts\n").encrypted);
    // The playlist written for ffmpeg lists the local names in the order given, each with the same
    // 6.0 second duration, and closes with the end tag so that it reads as a finished recording.
    EXPECT_EQ(qx::hls::localPlaylist("init.mp4", {"0.seg.m4s", "1.m4s"}),
              "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXT-X-TARGETDURATION:10\n"
              "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:6.0,\n0.seg.m4s\n#EXTINF:6.0,\n1.m4s\n#EXT-X-ENDLIST\n");
}

// Only the METHOD attribute says "no encryption": the words anywhere else in the
// line (an address, another attribute, a quoted value) do not.
TEST(HlsPlaylist, EncryptionIsTheMethodAttribute) {
    // Each of these lines contains the text METHOD=NONE, so a plain search would call them all
    // unencrypted. The attribute list must be split first, with quotes respected. A line that
    // cannot be read, or that names METHOD twice, counts as encrypted, since taking it for clear
    // would lead to joining unreadable segments.
    const char* encrypted[] = {
        "#EXT-X-KEY:METHOD=AES-128,URI=\"https://k.test/key?METHOD=NONE\"",
        "#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\",KEYFORMAT=\"METHOD=NONE\"",
        "#EXT-X-KEY:X-METHOD=NONE,METHOD=AES-128,URI=\"k\"",
        "#EXT-X-KEY:URI=\"k\",METHOD=AES-128,X-NOTE=\"a,METHOD=NONE\"",
        "#EXT-X-KEY:METHOD=NONEX,URI=\"k\"",
        "#EXT-X-KEY:URI=\"METHOD=NONE",  // unterminated: unreadable
        "#EXT-X-KEY:METHOD=NONE,METHOD=AES-128,URI=\"k\"",  // said twice
    };
    for (const char* key : encrypted)
        EXPECT_TRUE(qx::hls::parseMedia(std::string("#EXTM3U\n") + key + "\n#EXTINF:1,\nx.ts\n").encrypted) << key;
    // Blanks around the attribute do not matter, and a further attribute after METHOD=NONE does
    // not make the line encrypted.
    for (const char* key : {"#EXT-X-KEY:METHOD=NONE", "#EXT-X-KEY: METHOD=NONE ,KEYFORMAT=\"identity\""})
        EXPECT_FALSE(qx::hls::parseMedia(std::string(key) + "\nx.ts\n").encrypted) << key;

    // Commas and equals signs inside quotes belong to the value, and the quotes themselves are
    // dropped. The result is optional, so it is asserted before being dereferenced.
    const auto a = qx::hls::attributes("#EXT-X-KEY:METHOD=AES-128,URI=\"a,b=c\",IV=0x1");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (std::map<std::string, std::string>{{"METHOD", "AES-128"}, {"URI", "a,b=c"}, {"IV", "0x1"}}));
    // A very long list of one playlist stops at the cap and says so.
    std::string many = "#EXTM3U\n";
    for (int i = 0; i < 10; ++i) many += "s" + std::to_string(i) + ".ts\n";
    // Ten segments are offered against a cap of 4, so four are kept and truncated is set. Without
    // that flag a caller would take the short list for the whole video.
    const auto capped = qx::hls::parseMedia(many, 4);
    EXPECT_EQ(capped.segments.size(), 4u);
    EXPECT_TRUE(capped.truncated);
}

TEST(CookieRules, DomainMatchSuffixesAndScope) {
    using namespace qx::cookies;
    EXPECT_TRUE(domainMatches("site.test", "site.test"));
    EXPECT_TRUE(domainMatches("a.b.Site.test", "site.TEST"));
    EXPECT_FALSE(domainMatches("badsite.test", "site.test"));
    EXPECT_FALSE(domainMatches("site.test", "a.site.test"));  // a sub-domain's cookie stays there
    EXPECT_FALSE(domainMatches("1.2.3.4", "2.3.4"));
    EXPECT_TRUE(domainMatches("1.2.3.4", "1.2.3.4"));

    // A public suffix is one under which unrelated owners register names. "github.io" counts like
    // "co.uk", while "bbc.co.uk" is already somebody's own site.
    EXPECT_TRUE(isPublicSuffix("com"));
    EXPECT_TRUE(isPublicSuffix("co.uk"));
    EXPECT_TRUE(isPublicSuffix("github.io"));
    EXPECT_FALSE(isPublicSuffix("bbc.co.uk"));
    EXPECT_FALSE(isPublicSuffix("site.test"));

    // This siteOf takes a bare host, unlike VideoDownloader::siteOf, which takes a URL. It keeps
    // the public suffix and one label before it, so "test" gives two labels and "co.uk" gives
    // three. Names without a dot and numeric addresses come back whole.
    EXPECT_EQ(siteOf("www.media.site.test"), "site.test");
    EXPECT_EQ(siteOf("www.bbc.co.uk"), "bbc.co.uk");
    EXPECT_EQ(siteOf("localhost"), "localhost");
    EXPECT_EQ(siteOf("127.0.0.1"), "127.0.0.1");
    EXPECT_TRUE(inPageScope("cdn.site.test", "www.site.test"));
    EXPECT_FALSE(inPageScope("cdn.other.test", "www.site.test"));
    // Both hosts end in "co.uk", but their sites are news.co.uk and bbc.co.uk. Comparing just the
    // last two labels would wrongly join them.
    EXPECT_FALSE(inPageScope("news.co.uk", "www.bbc.co.uk"));
    // An unknown page host puts nothing in scope.
    EXPECT_FALSE(inPageScope("cdn.test", ""));
}

TEST(CookieRules, HeaderForHost) {
    using namespace qx::cookies;
    // Two rows are there to be refused: "wide" is set for a public suffix and would reach
    // unrelated sites, and "bad" holds a line break that would start a header of its own.
    const std::vector<Row> rows = {{"site.test", "sid", "1"}, {"cdn.test", "c", "2"}, {"co.uk", "wide", "3"},
                                   {"media.site.test", "m", "4"}, {"cdn.test", "bad", "x\r\nInjected: 1"}};
    // The parent's row and the host's own row both match and are joined in row order. The page's
    // header is not added once a row has matched.
    EXPECT_EQ(headerForHost(rows, "media.site.test", "page=1", "www.site.test"), "sid=1; m=4");
    // The cookie of media.site.test does not travel up to its parent, so only sid is left.
    EXPECT_EQ(headerForHost(rows, "site.test", "page=1", "www.site.test"), "sid=1");
    // Both cdn.test rows match by domain, but the one with the line break is left out without
    // spoiling the other.
    EXPECT_EQ(headerForHost(rows, "cdn.test", "page=1", "www.site.test"), "c=2");
    // No row matches: the page's header only inside the page's site.
    EXPECT_EQ(headerForHost(rows, "img.site.test.evil", "page=1", "www.site.test"), "");
    // The "co.uk" row would match this host by its ending, yet it is refused as a public suffix,
    // and the host is outside the page's site. Neither source gives a cookie.
    EXPECT_EQ(headerForHost(rows, "bbc.co.uk", "page=1", "www.site.test"), "");
    // With no rows at all, the page's header serves a host on the same site, while the next line
    // shows that another site gets nothing.
    EXPECT_EQ(headerForHost({}, "x.site.test", "page=1", "www.site.test"), "page=1");
    EXPECT_EQ(headerForHost({}, "tracker.test", "page=1", "www.site.test"), "");
    EXPECT_FALSE(safeHeaderValue("a\nb"));
    // The explicit length of 3 keeps the zero byte inside the string; built from the literal alone
    // it would end after "a" and the check would test nothing.
    EXPECT_FALSE(safeHeaderValue(std::string("a\0b", 3)));
    EXPECT_TRUE(safeHeaderValue("Mozilla/5.0 (X)"));
}

TEST(CookieRules, NetscapeFileRows) {
    QTemporaryDir tmp;
    const std::string path = tmp.filePath("c.txt").toStdString();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before readFile opens it. The columns are separated by tabs, with the domain first, the name
    // sixth and the value seventh.
    std::ofstream(path) << "# Netscape HTTP Cookie File\n"
                        << ".site.test\tTRUE\t/\tFALSE\t0\tsid\tabc\n"
                        << "\n   \n"
                        << "short\tline\n"
                        << "cdn.test\tTRUE\t/\tTRUE\t1700000000\tk\tv=w\textra\n";
    const auto rows = qx::cookies::readFile(path);
    // Two of the lines are cookies: the comment, the blank lines and the one with too few columns
    // are skipped. The leading dot of a domain is dropped, and an eighth column is ignored rather
    // than added to the value.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].domain, "site.test");
    EXPECT_EQ(rows[0].name, "sid");
    EXPECT_EQ(rows[1].domain, "cdn.test");
    EXPECT_EQ(rows[1].value, "v=w");
    // A missing file reads as no cookies, not as an error.
    EXPECT_TRUE(qx::cookies::readFile(tmp.filePath("missing").toStdString()).empty());
}

// Which files of the folder are a task's: "Trailer" and "Trailer 2" (or
// "Trailer.2") never claim each other's, whatever the tools named.
TEST(VideoFiles, ResultsAndPiecesOfExactlyTheName) {
    using qx::videofiles::belongsTo;
    using qx::videofiles::isPiece;
    using qx::videofiles::isResult;
    struct Case {
        const char* file;
        const char* name;
        bool result, piece;
    };
    // A result is the name, a dot and one extension, compared without regard to case. A piece has
    // a middle part the tools add, such as ".f137" or ".temp", or an ending such as ".part" or
    // ".ytdl" after a media extension. Thus "Trailer.2.mp4" is neither, because "2" is no such
    // part, and "Trailer.part" is neither, because no extension comes before it.
    const Case cases[] = {
        {"Trailer.mp4", "Trailer", true, false},
        {"Trailer.webm", "Trailer", true, false},
        {"trailer.MP4", "Trailer", true, false},  // one file on Windows
        {"Trailer.unknown_video", "Trailer", true, false},
        {"Trailer 2.mp4", "Trailer", false, false},
        {"Trailer (1).mp4", "Trailer", false, false},
        {"Trailer.2.mp4", "Trailer", false, false},
        {"Trailer.mp4", "Trailer 2", false, false},
        {"Trailer 2.f137.mp4", "Trailer", false, false},
        {"Trailer.f137.mp4", "Trailer", false, true},
        {"Trailer.fhls-720p.mp4", "Trailer", false, true},
        {"Trailer.f137.mp4.part", "Trailer", false, true},
        {"Trailer.f251.webm.part-Frag12", "Trailer", false, true},
        {"Trailer.mp4.part-Frag3.part", "Trailer", false, true},
        {"Trailer.mp4.ytdl", "Trailer", false, true},
        {"Trailer.mp4.part", "Trailer", false, true},
        {"Trailer.temp.mp4", "Trailer", false, true},
        {"Trailer.part", "Trailer", false, false},
        {"Trailer.info.json", "Trailer", false, false},
        {"Trailer.mp4.exe.part", "Trailer", false, false},
        {"Trailer.", "Trailer", false, false},
        {"Trailer", "Trailer", false, false},
        {"My.Clip.mp4", "My.Clip", true, false},
        {"My.Clip.f1.mp4", "My.Clip", false, true},
        {"My.Clip.mp4", "My", false, false},
        {"Phim Việt.mp4", "Phim Việt", true, false},
        {"Phim Việt.mp4.part", "Phim Việt", false, true},
        // A format's id has no blank or parenthesis: a name numbered after the dot is no piece.
        {"Report.Final.docx", "Report", false, true},
        {"Report.Final (1).docx", "Report", false, false},
        {"video.f137 (1).mp4", "video", false, false},
        {"Video.Full HD.zip", "video", false, false},
        {"video.mp4 (1).mp4", "video", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isResult(c.file, c.name), c.result) << c.file << " of " << c.name;
        EXPECT_EQ(isPiece(c.file, c.name), c.piece) << c.file << " of " << c.name;
        // belongsTo is the union of the two, so a file that is neither a result nor a piece must
        // be left alone.
        EXPECT_EQ(belongsTo(c.file, c.name), c.result || c.piece) << c.file << " of " << c.name;
    }
    using qx::videofiles::namesOverlap;
    EXPECT_TRUE(namesOverlap("Trailer", "trailer"));
    // Two names overlap when one file could belong to both: "Trailer.f1.mp4" would be a result of
    // "Trailer.f1" and a piece of "Trailer". The next line gives the longer name first, since the
    // order of the arguments must not matter.
    EXPECT_TRUE(namesOverlap("Trailer", "Trailer.f1"));
    EXPECT_TRUE(namesOverlap("Trailer.temp", "Trailer"));
    EXPECT_FALSE(namesOverlap("Trailer", "Trailer 2"));
    EXPECT_FALSE(namesOverlap("Trailer", "Trailer (1)"));
    EXPECT_FALSE(namesOverlap("Trailer", "Trailers.x"));
    // What follows the dot decides: only what could begin one of the shorter's files overlaps.
    EXPECT_FALSE(namesOverlap("Lesson 2", "Lesson 2.1 Loops"));
    EXPECT_TRUE(namesOverlap("video", "video.mp4"));         // "video.mp4.part-Frag3" would be both's
    EXPECT_TRUE(namesOverlap("Clip.mp4.part-Frag2", "Clip"));
    // The shorter name is the part before the first dot, so "video.mp4 (1)" is compared with
    // "video" and "Lesson 2.1 Loops (3)" with "Lesson 2". The number in parentheses keeps what
    // follows the dot from reading as a tool's ending.
    for (const char* numbered : {"video.mp4 (1)", "Clip.f1 (2)", "Clip.temp (1)", "Lesson 2.1 Loops (3)"})
        EXPECT_FALSE(namesOverlap(std::string(numbered).substr(0, std::string(numbered).find('.')), numbered)) << numbered;
}

// One file by path: written two ways, or reached through a link; two missing
// files are not one.
TEST(VideoFiles, SamePathIsOneFile) {
    using qx::videofiles::samePath;
    QTemporaryDir tmp;
    const std::string clip = tmp.filePath("Clip.mp4").toStdString();
    std::ofstream(clip) << "x";
    // The link is asserted because the check through Link.mp4 means nothing without it.
    ASSERT_TRUE(QFile::link(tmp.filePath("Clip.mp4"), tmp.filePath("Link.mp4")));
    // The folder "inner" is not created, so the ".." has to be resolved in the text of the path;
    // asking the file system alone could fail here.
    EXPECT_TRUE(samePath(clip, tmp.filePath("inner/../Clip.mp4").toStdString()));
    EXPECT_TRUE(samePath(clip, tmp.filePath("Link.mp4").toStdString()));
    // A file that does not exist can still equal itself: with nothing on disk to compare, the
    // cleaned paths decide.
    EXPECT_TRUE(samePath(tmp.filePath("Missing.mp4").toStdString(), tmp.filePath("./Missing.mp4").toStdString()));
    EXPECT_FALSE(samePath(tmp.filePath("Missing.mp4").toStdString(), tmp.filePath("Missing 2.mp4").toStdString()));
    EXPECT_FALSE(samePath(clip, tmp.filePath("Missing.mp4").toStdString()));
    EXPECT_FALSE(samePath(clip, ""));
}

TEST(ToolArguments, YtDlpTable) {
    QTemporaryDir tmp;
    const std::string cookieFile = tmp.filePath("qxcookies_0.txt").toStdString();
    // The cookie file must exist on disk, because a missing one is not passed to yt-dlp, as the
    // "gone" request below shows.
    std::ofstream(cookieFile) << "# Netscape HTTP Cookie File\n";
    const std::string out = tmp.filePath("out").toStdString();
    // Builds the arguments shared by all the expected lists. Whole lists are compared, so a moved,
    // added or lost argument fails the test. The output path comes last, which the check on "%"
    // below relies on.
    auto head = [&](const std::string& name) {
        // None of the person's yt-dlp.conf or cache; its lines in UTF-8.
        return Args{"--ignore-config", "--no-cache-dir", "--encoding", "utf-8", "--no-playlist", "--no-warnings",
                    "--newline", "--ffmpeg-location", "/t/ffmpeg.exe", "-f", "bv*+ba/b", "--merge-output-format", "mp4",
                    "-o", qx::joinPath(out, name) + ".%(ext)s"};
    };
    auto with = [](Args a, const Args& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    // With just a page address set, no optional flag appears, not even with an empty value.
    VideoDownloader::Request bare;
    bare.pageUrl = "https://www.site.test/watch";
    EXPECT_EQ(VideoDownloader::ytDlpArgs("/t/ffmpeg.exe", "https://www.site.test/watch", out, "Clip", bare, true),
              with(head("Clip"), {"--", "https://www.site.test/watch"}));

    VideoDownloader::Request full = bare;
    full.referer = "https://www.site.test/watch";
    full.userAgent = "UA/1";
    full.cookieHeader = "sid=1";
    full.cookieFile = cookieFile;
    // Both a cookie file and a cookie header are present, and the file wins: "--cookies" is passed
    // and no Cookie header is added, so the same cookie is not given twice.
    EXPECT_EQ(VideoDownloader::ytDlpArgs("/t/ffmpeg.exe", "https://m.site.test/v.mp4", out, "Clip", full, true),
              with(head("Clip"), {"--referer", full.referer, "--user-agent", "UA/1", "--cookies", cookieFile, "--",
                                  "https://m.site.test/v.mp4"}));
    // Without the file (or told not to use it): the header, only for the page's site.
    EXPECT_EQ(VideoDownloader::ytDlpArgs("/t/ffmpeg.exe", "https://m.site.test/v.mp4", out, "Clip", full, false),
              with(head("Clip"), {"--referer", full.referer, "--user-agent", "UA/1", "--add-header", "Cookie: sid=1",
                                  "--", "https://m.site.test/v.mp4"}));
    // The file is allowed but missing, so the header is the fallback. The video is on another site
    // than the page, so that is withheld too and no cookie argument is left.
    VideoDownloader::Request gone = full;
    gone.cookieFile = tmp.filePath("deleted.txt").toStdString();
    EXPECT_EQ(VideoDownloader::ytDlpArgs("/t/ffmpeg.exe", "https://cdn.other.test/v.mp4", out, "Clip", gone, true),
              with(head("Clip"), {"--referer", full.referer, "--user-agent", "UA/1", "--", "https://cdn.other.test/v.mp4"}));
    // Line breaks never reach a header; "%" in a title stays literal for the template.
    VideoDownloader::Request evil = bare;
    // A value with a line break is dropped whole, not cleaned: the expected list has neither
    // "--user-agent" nor "--referer".
    evil.userAgent = "UA\r\nX-Evil: 1";
    evil.referer = "https://www.site.test/\nx";
    Args literal = head("x");
    // Each "%" of the title is doubled, so "100% %(id)s" becomes "100%% %%(id)s" and yt-dlp prints
    // it as it stands. The ".%(ext)s" added afterwards keeps its single "%", because yt-dlp must
    // fill it in.
    literal.back() = qx::joinPath(out, "100%% %%(id)s") + ".%(ext)s";
    EXPECT_EQ(VideoDownloader::ytDlpArgs("/t/ffmpeg.exe", "https://www.site.test/watch", out, "100% %(id)s", evil, true),
              with(literal, {"--", "https://www.site.test/watch"}));
    // Only web URLs are tools' input; the URL always follows "--".
    EXPECT_FALSE(qx::isWebUrl("file:///etc/passwd"));
    // Without a web scheme this would be read as an option by a tool, and the next one names an
    // ffmpeg protocol rather than a page.
    EXPECT_FALSE(qx::isWebUrl("-o/tmp/x"));
    EXPECT_FALSE(qx::isWebUrl("concat:a|b"));
    EXPECT_TRUE(qx::isWebUrl("HTTPS://Site.test/a"));
}

// What the drivers read from a tool's output, whatever it prints: progress stays
// within 0..1, a destination is one trimmed line, and no line grows past the cap.
TEST(ToolOutput, LinesAndWhatTheySay) {
    using qx::tools::readYtDlpLine;
    EXPECT_DOUBLE_EQ(*readYtDlpLine("[download]  45.3% of 10.00MiB").progress, 0.453);
    // Values above 100 are held at 1.0, and the 23-digit number on the next line must end there
    // too instead of overflowing.
    EXPECT_DOUBLE_EQ(*readYtDlpLine("[download] 250% of 1MiB").progress, 1.0);
    EXPECT_DOUBLE_EQ(*readYtDlpLine("[download] 99999999999999999999999% x").progress, 1.0);
    // A number that cannot be read still marks a progress line, and counts as 0.
    EXPECT_DOUBLE_EQ(*readYtDlpLine("[download] 1.2.3%").progress, 0.0);
    // The tag decides: a percentage on a line not marked [download] is no progress.
    EXPECT_FALSE(readYtDlpLine("[info] 45%").progress);
    EXPECT_EQ(readYtDlpLine("[download] Destination: /d/Clip.mp4\r").destination, std::optional<std::string>("/d/Clip.mp4"));
    // A destination of blanks alone gives none, and neither does the one below, whose byte FF is
    // not valid UTF-8.
    EXPECT_FALSE(readYtDlpLine("[download] Destination:    ").destination);
    EXPECT_FALSE(readYtDlpLine("[download] Destination: /d/bad\xff.mp4").destination);

    std::vector<std::string> lines;
    // With true, a lone carriage return ends a line as well, which is how ffmpeg rewrites its
    // status line in place.
    qx::tools::LineSplitter split(true);
    const std::string huge(3 * qx::tools::kMaxLine, 'm');
    // The CR after "frame=2" ends that line and the LF behind it ends an empty one, which is
    // lines[2]. The long run has no line end yet, so it is held over to the next call, and just
    // its first kMaxLine characters are kept.
    split.feed("frame=1\rframe=2\r\n" + huge, [&](const std::string& l) { lines.push_back(l); });
    split.feed("\nend", [&](const std::string& l) { lines.push_back(l); });
    // "end" has no line break after it, so it would be lost without this call. That makes five
    // lines in total.
    split.finish([&](const std::string& l) { lines.push_back(l); });
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "frame=1");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].size(), qx::tools::kMaxLine);
    EXPECT_EQ(lines[4], "end");
}

TEST(ToolArguments, FfmpegTable) {
    // Every run names its input's format and the protocols ffmpeg may open.
    const Args net = {"-y", "-rw_timeout", "20000000", "-protocol_whitelist", "http,https,tcp,tls,httpproxy", "-f", "mov"};
    auto with = [](Args a, const Args& more) {
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    VideoDownloader::Request bare;
    bare.pageUrl = "https://www.site.test/watch";
    // Streams are copied, not encoded again. The aac_adtstoasc filter puts AAC audio into the form
    // an MP4 file needs.
    EXPECT_EQ(VideoDownloader::ffmpegCopyArgs("https://m.site.test/v.mp4", "/d/v.mp4", bare),
              with(net, {"-i", "https://m.site.test/v.mp4", "-c", "copy", "-bsf:a", "aac_adtstoasc", "/d/v.mp4"}));
    VideoDownloader::Request full = bare;
    full.referer = "https://www.site.test/watch";
    full.userAgent = "UA/1";
    full.cookieHeader = "sid=1";
    // The headers form one argument in which each line ends with CRLF, and it stands before "-i"
    // because ffmpeg applies options to the input that follows. With the seven arguments of net at
    // 0 to 6, "-headers" is at 7 and its value at 8, the index the next check reads.
    EXPECT_EQ(VideoDownloader::ffmpegCopyArgs("https://m.site.test/v.mp4", "/d/v.mp4", full),
              with(net, {"-headers", "Referer: https://www.site.test/watch\r\nUser-Agent: UA/1\r\nCookie: sid=1\r\n",
                         "-i", "https://m.site.test/v.mp4", "-c", "copy", "-bsf:a", "aac_adtstoasc", "/d/v.mp4"}));
    // A foreign host gets no Cookie line.
    EXPECT_EQ(VideoDownloader::ffmpegCopyArgs("https://cdn.other.test/v.mp4", "/d/v.mp4", full)[8],
              "Referer: https://www.site.test/watch\r\nUser-Agent: UA/1\r\n");
    // This input is on disk, so the whitelist holds just "file" and a playlist cannot make ffmpeg
    // open the network. The extension setting lifts the limit ffmpeg's HLS reader puts on segment
    // names.
    EXPECT_EQ(VideoDownloader::remuxPlaylistArgs("/w/dl.m3u8", "/d/v.mp4"),
              (Args{"-y", "-protocol_whitelist", "file", "-f", "hls", "-allowed_extensions", "ALL", "-i", "/w/dl.m3u8",
                    "-c", "copy", "-bsf:a", "aac_adtstoasc", "/d/v.mp4"}));
    // The joined file's name says nothing about its format, so the caller passes it, here
    // "mpegts".
    EXPECT_EQ(VideoDownloader::remuxConcatArgs("/w/combined.bin", "mpegts", "/d/v.mp4"),
              (Args{"-y", "-protocol_whitelist", "file", "-f", "mpegts", "-i", "/w/combined.bin", "-c", "copy",
                    "-bsf:a", "aac_adtstoasc", "/d/v.mp4"}));
    EXPECT_EQ(qx::toString(qx::VdStatus::downloading), "VdStatus.downloading");
}

}  // namespace

// What requests in flight together may fetch never adds up past the budget.
TEST(FetchBudget, ReservationsShareTheRemainder) {
    // The 1600 is the total number of bytes that may be fetched; the sums below all start from it.
    qx::FetchBudget b({100, 1600, 1000}, 0);
    // Sixteen requests share 1600 bytes, so each gets 100, although one alone might take 1000.
    const std::int64_t each = b.share(1000, 16);
    EXPECT_EQ(each, 100);
    EXPECT_EQ(b.share(40, 16), 40);  // a request's own cap is less
    std::vector<std::int64_t> parts;
    // Sixteen reservations of 100 set the whole 1600 aside, which is why the next reserve gets 0
    // before a single byte has been fetched.
    for (int i = 0; i < 16; ++i) parts.push_back(b.reserve(each));
    EXPECT_EQ(parts, std::vector<std::int64_t>(16, 100));
    EXPECT_EQ(b.reserve(1000), 0);  // nothing left that is not set aside
    EXPECT_EQ(b.share(1000, 1), 0);
    // Each request set 100 aside and used 50. Settling counts the 50 as fetched and frees the
    // other 50, so 800 are used and 800 are open again.
    for (auto p : parts) b.settle(p, 50);
    EXPECT_EQ(b.bytes(), 800);
    EXPECT_EQ(b.reserve(50), 50);  // what was set aside and not used came back
    // A request for more than is left gets the remainder: 1600 less 800 fetched and 50 just set
    // aside is 750.
    EXPECT_EQ(b.reserve(10'000), 1600 - 800 - 50);
    // The budget is now fully set aside but only half fetched, and that does not count as spent.
    EXPECT_FALSE(b.spent(0));
}

// yt-dlp restarts its percentage for every stream it downloads: the task's bar
// goes on from each stream's share and never back.
TEST(ToolOutput, YtDlpProgressNeverFalls) {
    // In the first case "137+140" announces two streams, so each has half the bar: 50% of the
    // first is 0.25, and 0.5% of the second is 0.5 plus 0.0025. Without a count one stream fills
    // the bar, so the second stays at 1.0. In the last case 30% after 40% is held at 0.4 until 80%
    // passes it.
    struct Case {
        std::vector<std::string> lines;
        std::vector<double> want;  // the progress after each line that gives one
    } cases[] = {
        {{"[info] abc: Downloading 1 format(s): 137+140", "[download] Destination: /d/a.f137.mp4",
          "[download]  50.0% of 1.00MiB", "[download] 100% of 1.00MiB", "[download] Destination: /d/a.f140.m4a",
          "[download]   0.5% of 100KiB", "[download] 100.0% of 100KiB", "[Merger] Merging formats into \"/d/a.mp4\""},
         {0.25, 0.5, 0.5025, 1.0}},
        // No count announced: the second stream is held until it passes the first.
        {{"[download] Destination: /d/a.f1.mp4", "[download] 100% of 1MiB", "[download] Destination: /d/a.f2.m4a",
          "[download]   0.5% of 1MiB", "[download]  100% of 1MiB"},
         {1.0, 1.0, 1.0}},
        // Fragments whose estimate drops.
        {{"[download] Destination: /d/a.mp4", "[download]  40.0% of ~ 2.00MiB (frag 2/5)",
          "[download]  30.0% of ~ 3.00MiB (frag 3/5)", "[download]  80.0% of ~ 3.00MiB (frag 4/5)"},
         {0.4, 0.4, 0.8}},
    };
    for (const auto& c : cases) {
        // The object remembers the streams seen and the highest value given, so each case needs a
        // new one.
        qx::tools::YtDlpProgress p;
        std::vector<double> got;
        // take gives nothing for lines without a percentage, so the eight lines of the first case
        // leave four values.
        for (const auto& l : c.lines)
            if (auto v = p.take(qx::tools::readYtDlpLine(l))) got.push_back(*v);
        // The sizes must agree before the loop below indexes both lists.
        ASSERT_EQ(got.size(), c.want.size()) << c.lines.front();
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.lines.front() << " #" << i;
    }
}

// ffmpeg's words for an input that broke off, which it may follow with exit 0.
TEST(ToolOutput, FfmpegInputThatBrokeOff) {
    // The telling words may follow a tag or an address that differs from run to run, so they are
    // looked for inside the line.
    EXPECT_TRUE(qx::tools::ffmpegInputBroke("[tls @ 0x5] Stream ends prematurely at 1048576, should be 2097152"));
    EXPECT_TRUE(qx::tools::ffmpegInputBroke("http://x/a.mp4: Invalid data found when processing input"));
    // This is the summary of a normal run; it mentions streams but reports no broken input.
    EXPECT_FALSE(qx::tools::ffmpegInputBroke("video:120kB audio:40kB subtitle:0kB other streams:0kB"));
}

namespace {

// Builds an MP4 box: a four-byte size with the highest byte first, a four-letter type, then the
// body. The size includes the eight bytes of the header, so a body of 1000 gives 1008, written as
// 00 00 03 F0.
QByteArray box(const char* type, const QByteArray& body) {
    QByteArray b(4, '\0');
    const auto size = static_cast<std::uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
    return b + QByteArray(type, 4) + body;
}

// Writes a number as four bytes, highest first, the order MP4 uses: 512 becomes 00 00 02 00.
QByteArray be32(std::uint32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
    return b;
}

// ftyp, a movie box whose one track has one chunk at chunkAt, and the media data.
QByteArray movie(std::uint32_t chunkAt, bool withMoov = true) {
    const QByteArray ftyp = box("ftyp", QByteArray("isom") + be32(512) + QByteArray("isomiso2"));
    // The chunk offset table holds version and flags, the number of entries and then one offset,
    // counted from the start of the file.
    const QByteArray stco = box("stco", be32(0) + be32(1) + be32(chunkAt));
    // The table must sit at this depth, since a reader reaches it through each of these boxes in
    // turn.
    const QByteArray moov = box("moov", box("trak", box("mdia", box("minf", box("stbl", stco)))));
    const QByteArray mdat = box("mdat", QByteArray(1000, 'm'));
    return ftyp + (withMoov ? moov : QByteArray()) + mdat;
}

}  // namespace

// A tool's MP4 counts only when it can be read whole.
TEST(Mp4Check, WhatIsWholeAndWhatIsNot) {
    // The file is 24 bytes of ftyp, 60 of moov and 1008 of mdat, 1092 in all. The media bytes
    // begin at 92, so a chunk at 100 lies inside them, while one at 1000000 is far past the end.
    const QByteArray whole = movie(100);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* problem;  // "" for none
    } cases[] = {
        {"whole", whole, ""},
        {"cut inside the media data", whole.left(whole.size() - 10), "the file ends inside its mdat box"},
        {"cut inside a box header", whole + QByteArray("\0\0", 2), "the file ends inside a box header"},
        {"no movie box", movie(100, false), "it has no movie box"},
        {"a chunk past the end", movie(1'000'000), "a chunk lies past the end of the file"},
        {"not an ISO media file", QByteArray("vvvvvvvvvvvvvvvvvvvv"), ""},
    };
    // The text of the problem is compared, not just its presence, so a damaged file must be
    // refused for the right reason. Bytes that do not look like an MP4 give no problem, because
    // this check does not judge other formats.
    for (const auto& c : cases) EXPECT_EQ(qx::mp4::problemOf(c.bytes), c.problem) << c.name;
}
