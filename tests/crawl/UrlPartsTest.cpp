// URL splitting, site keys, local file names, link resolution and the small
// path tools they rely on.
#include "crawl/UrlParts.h"
#include "TempDir.h"
#include "common/StringTools.h"
#include "crawl/PageProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

UrlParts Cracked(std::string_view url, std::string_view storage = "/s") {
    UrlParts c;
    c.Split(url, storage);
    return c;
}

std::string Resolve(std::string_view link, std::string_view pageUrl, std::string* type = nullptr) {
    UrlParts page;
    EXPECT_TRUE(page.Split(pageUrl, ""));
    std::string found, typeLink = "unknown";
    PageProcessor::ResolveLink(link, page, found, typeLink);
    if (type != nullptr) *type = typeLink;
    return found;
}

} // namespace

// --- Split: the parts -------------------------------------------------------

TEST(Crack, SplitsHostPortPathQueryAndCredentials) {
    const UrlParts c = Cracked("HTTP://jo:s%40cret@Pics.Example.com:8080/a/my%20b.php?x=1#top");
    ASSERT_TRUE(c.Valid());
    EXPECT_EQ(c.Scheme(), "http");
    EXPECT_EQ(c.HostName(), "Pics.Example.com");
    EXPECT_EQ(c.Port(), 8080);
    EXPECT_EQ(c.UrlUserName(), "jo");
    EXPECT_EQ(c.UrlPassword(), "s@cret");
    EXPECT_EQ(c.UrlPathWithFile(), "/a/my b.php");
    EXPECT_EQ(c.RawPathWithFile(), "/a/my%20b.php");
    EXPECT_EQ(c.ExtraInfos(), "?x=1#top");
    EXPECT_EQ(c.UrlPath(), "/a");
    EXPECT_EQ(c.LocalFileName(), "/s/pics.example.com+8080/a/my b%3Fx=1.php");
}

TEST(Crack, DefaultPortsAndBadPorts) {
    EXPECT_EQ(Cracked("http://h.com/").Port(), 80);
    EXPECT_EQ(Cracked("https://h.com/").Port(), 443);
    EXPECT_EQ(Cracked("ftp://h.com/").Port(), 21);
    EXPECT_EQ(Cracked("https://h.com:8443/").Port(), 8443);
    for (const char* bad : {"http://h.com:0/", "http://h.com:65536/", "http://h.com:8o/",
                            "http:///x.jpg", "http://:80/x", "mailto:a@b.com", "h.com/x.jpg", ""})
        EXPECT_FALSE(Cracked(bad).Valid()) << bad;
}

TEST(Crack, UrlPathTreatsADotlessLastSegmentAsDirectory) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h.com/a/b/c.htm", "/a/b"},
        {"http://h.com/a/b", "/a/b"},
        {"http://h.com/a/b/", "/a/b"},
        {"http://h.com/x.htm", "/"},
        {"http://h.com/", "/"},
        {"http://h.com", "/"},
        {"http://h.com/a.b", "/"},
        {"http://h.com?q=/x/y", "/"},
    };
    for (const auto& [url, path] : cases)
        EXPECT_EQ(Cracked(url).UrlPath(), path) << url;
}

TEST(Crack, IPv6LiteralWithPort) {
    const UrlParts c = Cracked("http://[::1]:8080/pics/a.jpg");
    ASSERT_TRUE(c.Valid());
    EXPECT_EQ(c.HostName(), "[::1]");
    EXPECT_EQ(c.Port(), 8080);
    EXPECT_EQ(c.Domain(), "[::1]");
    EXPECT_FALSE(Cracked("http://[::1/").Valid());
}

// --- Domain (site key) ------------------------------------------------------

TEST(Domain, LastTwoLabelsAndWholeAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://y.z/", "y.z"},
        {"http://x.y.z/", "y.z"},
        {"http://w.x.y.z/", "y.z"},
        {"http://WWW.Example.COM/", "example.com"},
        {"http://10.20.30.40/", "10.20.30.40"},
        {"http://[2001:db8::7]/", "[2001:db8::7]"},
        {"http://localhost:8080/", "localhost"},
    };
    for (const auto& [url, key] : cases)
        EXPECT_EQ(Cracked(url).Domain(), key) << url;
}

TEST(Domain, IsRederivedOnEveryCrack) {
    UrlParts c;
    c.Split("http://x.y.z/", "");
    c.Split("http://localhost/", "");
    EXPECT_EQ(c.Domain(), "localhost"); // never the key of the previous host
    c.Split("http://x.y.z/", "");
    EXPECT_FALSE(c.Split("not a url", ""));
    EXPECT_EQ(c.Domain(), "");
    EXPECT_EQ(c.LocalFileName(), "");
}

// --- URL length -------------------------------------------------------------

TEST(Crack, UrlsOver8192CharactersAreRefusedNotCut) {
    const std::string head = "http://h.com/";
    const std::string exact = head + std::string(8192 - head.size() - 4, 'a') + ".jpg";
    ASSERT_EQ(exact.size(), 8192u);
    EXPECT_TRUE(Cracked(exact).Valid());

    const std::string longer = head + std::string(8200, 'a') + ".jpg";
    const UrlParts c = Cracked(longer);
    EXPECT_FALSE(c.Valid());
    EXPECT_EQ(c.LocalFileName(), "");
    EXPECT_EQ(c.HostName(), "");
}

// --- LocalFileName ----------------------------------------------------------

TEST(LocalFileName, IndexRuleFragmentAndDecoding) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h.com", "/s/h.com/index.html"},
        {"http://h.com/pics/", "/s/h.com/pics/index.html"},
        {"http://h.com/pics", "/s/h.com/pics/index.html"},
        {"http://h.com/pics/a.jpg#x=1", "/s/h.com/pics/a.jpg"},
        {"http://h.com/a.b", "/s/h.com/a.b"},
        {"http://h.com/my%20pics/a%2Ejpg", "/s/h.com/my pics/a.jpg"},
        {"http://h.com/a%0Ab%7F.jpg", "/s/h.com/a%0Ab%7F.jpg"},
    };
    for (const auto& [url, file] : cases)
        EXPECT_EQ(Cracked(url).LocalFileName(), file) << url;
    EXPECT_EQ(Cracked("http://h.com/a.jpg", "").LocalFileName(), "");
    EXPECT_EQ(Cracked("http://h.com/a.jpg", "/s/").LocalFileName(), "/s/h.com/a.jpg");
}

TEST(LocalFileName, HostilePathsStayUnderTheStorageFolder) {
    // The dotless last segment still counts as a directory.
    EXPECT_EQ(Cracked("http://h/%2e%2e/%2e%2e/etc/passwd").LocalFileName(),
              "/s/h/%2E%2E/%2E%2E/etc/passwd/index.html");
    EXPECT_EQ(Cracked("http://h/%2e%2e/%2E%2e/etc/passwd.txt").LocalFileName(),
              "/s/h/%2E%2E/%2E%2E/etc/passwd.txt");
    // An encoded slash does not split its segment: no dot segment is left.
    EXPECT_EQ(Cracked("http://h/a/..%2f..%2f..%2fx").LocalFileName(), "/s/h/a/..%2F..%2F..%2Fx");
    EXPECT_EQ(Cracked("http://h/./a/%2E/b.jpg").LocalFileName(), "/s/h/%2E/a/%2E/b.jpg");
    EXPECT_EQ(Cracked("http://h/a%00.jpg").LocalFileName(), "/s/h/a%00.jpg");
}

TEST(LocalFileName, EncodedSeparatorsNulAndPercentStayWrittenInTheirSegment) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/%2Fetc%2Fx.jpg", "/s/h/%2Fetc%2Fx.jpg"},
        {"http://h/%2fetc%2fx.jpg", "/s/h/%2Fetc%2Fx.jpg"}, // the same address
        {"http://h/a%5Cb.jpg", "/s/h/a%5Cb.jpg"},
        {"http://h/a%5cb.jpg", "/s/h/a%5Cb.jpg"},
        {"http://h/a\\b.jpg", "/s/h/a\\b.jpg"},
        {"http://h/a%00.jpg", "/s/h/a%00.jpg"},
        {"http://h/x%252Fy.jpg", "/s/h/x%252Fy.jpg"},
        {"http://h/100%25.jpg", "/s/h/100%25.jpg"},
        {"http://h/100%.jpg", "/s/h/100%25.jpg"}, // a bare "%" is the same byte
        // Whether the last segment is a folder is judged on it as sent.
        {"http://h/pics%2Fbig", "/s/h/pics%2Fbig/index.html"},
        {"http://h/v1.0%2Fbig", "/s/h/v1.0%2Fbig"},
        // Every other escape is decoded as before.
        {"http://h/my%20pics/%41%2e%6A%70%67", "/s/h/my pics/A.jpg"},
    };
    for (const auto& [url, file] : cases)
        EXPECT_EQ(Cracked(url).LocalFileName(), file) << url;

    // Only the file name keeps them: the reported path is decoded whole.
    const UrlParts c = Cracked("http://h/a%2Fb%20c.jpg");
    EXPECT_EQ(c.UrlPathWithFile(), "/a/b c.jpg");
    EXPECT_EQ(c.RawPathWithFile(), "/a%2Fb%20c.jpg");
}

TEST(LocalFileName, DifferentPathsNeverShareAFile) {
    // Pairs that decode to the same bytes once escapes of "/", "\", NUL,
    // "%" or a control byte are read, and must still be told apart.
    const char* const paths[] = {
        "/etc/x.jpg",    "/%2Fetc%2Fx.jpg",   "/%252Fetc%252Fx.jpg", "/etc%2Fx.jpg",
        "/%2Fetc/x.jpg", "/a/b.jpg",          "/a%5Cb.jpg",          "/a\\b.jpg",
        "/a%255Cb.jpg",  "/a%00.jpg",         "/a%2500.jpg",         "/a%0A.jpg",
        "/a%250A.jpg",   "/a/..%2F..%2Fx",    "/a/%2E%2E/%2E%2E/x",  "/a/%252E%252E/x",
        "/%2E%2E/x.jpg", "/%252E%252E/x.jpg", "/a%2F.jpg",           "/a/.jpg",
    };
    std::set<std::string> files;
    for (const char* path : paths) {
        const std::string file = Cracked(std::string("http://h") + path).LocalFileName();
        ASSERT_TRUE(file.starts_with("/s/h/")) << path << " -> " << file;
        EXPECT_EQ(file.find("/../"), std::string::npos) << path << " -> " << file;
        EXPECT_TRUE(files.insert(file).second) << path << " shares " << file;
    }
}

TEST(LocalFileName, LongSegmentsAreShortenedKeepingStartAndExtension) {
    const std::string longA(300, 'a'), longB = std::string(299, 'a') + "b";
    const std::string a = Cracked("http://h/" + longA + ".jpg").LocalFileName();
    const std::string b = Cracked("http://h/" + longB + ".jpg").LocalFileName();
    ASSERT_EQ(a.rfind("/s/h/aaaa", 0), 0u) << a;
    const std::string segA = a.substr(5);
    EXPECT_LE(segA.size(), 255u);
    EXPECT_NE(segA.find('~'), std::string::npos);
    EXPECT_EQ(segA.substr(segA.size() - 4), ".jpg");
    EXPECT_NE(a, b); // distinct long names stay distinct
    EXPECT_EQ(a, Cracked("http://h/" + longA + ".jpg").LocalFileName());
    // Over-long folder segments are shortened too.
    const std::string dir = Cracked("http://h/" + longA + "/x.jpg").LocalFileName();
    EXPECT_LE(dir.size(), 5 + 255 + 6u);
    EXPECT_EQ(dir.substr(dir.size() - 6), "/x.jpg");
}

TEST(LocalFileName, AQueryGoesBeforeTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/q.jpg?size=small", "/s/h/q%3Fsize=small.jpg"},
        {"http://h/q.jpg?size=big", "/s/h/q%3Fsize=big.jpg"},
        {"http://h/q.jpg?size=big#top", "/s/h/q%3Fsize=big.jpg"},
        {"http://h/q.jpg#top?size=big", "/s/h/q.jpg"}, // a fragment is never sent
        {"http://h/q.jpg?", "/s/h/q%3F.jpg"},
        {"http://h/a.tar.gz?v=1.2", "/s/h/a.tar%3Fv=1%2E2.gz"},
        {"http://h/view?id=1", "/s/h/view/index%3Fid=1.html"},
        {"http://h?q=/x/y", "/s/h/index%3Fq=%2Fx%2Fy.html"},
        // The query as the request sends it: these two ask for one thing.
        {"http://h/q.jpg?n=a b", "/s/h/q%3Fn=a%20b.jpg"},
        {"http://h/q.jpg?n=a%20b", "/s/h/q%3Fn=a%20b.jpg"},
        // Hostile queries stay inside their file name.
        {"http://h/q.jpg?../../etc/passwd", "/s/h/q%3F%2E%2E%2F%2E%2E%2Fetc%2Fpasswd.jpg"},
        {"http://h/q.jpg?a%2F..%2Fb", "/s/h/q%3Fa%252F%2E%2E%252Fb.jpg"},
        {"http://h/q.jpg?%00\x01\x7F", "/s/h/q%3F%00%01%7F.jpg"},
        {"http://h/q.jpg?n=caf\xC3\xA9", "/s/h/q%3Fn=caf%C3%A9.jpg"},
        {"http://h/caf%C3%A9\x01.jpg?\xFF", "/s/h/caf\xC3\xA9%01%3F%FF.jpg"},
    };
    for (const auto& [url, file] : cases)
        EXPECT_EQ(Cracked(url).LocalFileName(), file) << url;
}

TEST(LocalFileName, EachServerOfAHostHasItsFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h.com:8601/p.jpg", "/s/h.com+8601/p.jpg"},
        {"http://h.com:8602/p.jpg", "/s/h.com+8602/p.jpg"},
        {"http://H.Com:80/p.jpg", "/s/h.com/p.jpg"},
        {"https://h.com:443/p.jpg", "/s/h.com/p.jpg"},
        {"https://h.com:80/p.jpg", "/s/h.com+80/p.jpg"},
        {"http://[::1]:8080/p.jpg", "/s/[::1]+8080/p.jpg"},
        // A "+" of a host name cannot pass for a port.
        {"http://h.com+8601/p.jpg", "/s/h.com%2B8601/p.jpg"},
        // Empty segments keep their place.
        {"http://h.com/a//b.jpg", "/s/h.com/a/%empty/b.jpg"},
        {"http://h.com//a///b.jpg", "/s/h.com/%empty/a/%empty/%empty/b.jpg"},
        {"http://h.com/a//", "/s/h.com/a/%empty/index.html"},
    };
    for (const auto& [url, file] : cases)
        EXPECT_EQ(Cracked(url).LocalFileName(), file) << url;
}

TEST(LocalFileName, DifferentAddressesNeverShareAFileOrLeaveTheFolder) {
    const std::string longQuery = "?" + std::string(300, 'a'), longStem = std::string(240, 's');
    const std::string tails[] = {
        "/q.jpg",
        "/q.jpg?",
        "/q.jpg?size=big",
        "/q.jpg?size=big.jpg",
        "/q%3Fsize=big.jpg",
        "/q%253Fsize=big.jpg",
        "/q.size=big.jpg",
        "/q?size=big.jpg",
        "/q.jpg?a/b",
        "/q.jpg?a%2Fb",
        "/q.jpg?a%252Fb",
        "/q.jpg?..",
        "/q.jpg?%2E%2E",
        "/q.jpg?%00",
        "/q.jpg?%2500",
        "/q.jpg?%",
        "/q.jpg?%25",
        "/q.jpg?a~b",
        "/q.jpg?a%7Eb",
        "/q.jpg?%FF",
        "/q.jpg?%ff",
        "/q.jpg?\xFF\xFE",
        "/\xFF.jpg?x",
        "/a/b.jpg",
        "/a//b.jpg",
        "//a/b.jpg",
        "/a/%empty/b.jpg",
        "/a/",
        "/a//",
        "/a/b.jpg/",
        "/q.jpg" + longQuery,
        "/q.jpg" + longQuery + "b",
        "/q.jpg" + longQuery + "/../../..",
        "/" + longStem + ".jpg?x",
        "/" + longStem + ".jpg" + longQuery,
        "/" + longStem + "%3Fx.jpg",
    };
    std::set<std::string> files;
    for (const std::string& tail : tails) {
        const std::string file = Cracked("http://h" + tail).LocalFileName();
        ASSERT_TRUE(file.starts_with("/s/h/")) << tail << " -> " << file;
        EXPECT_EQ(file.find("/../"), std::string::npos) << tail << " -> " << file;
        EXPECT_LE(file.size() - file.rfind('/') - 1, 255u) << tail;
        EXPECT_TRUE(files.insert(file).second) << tail << " shares " << file;
        if (tail.find('?') != std::string::npos) {
            // No folder of its own: the file lies where the path puts it.
            const std::string plain =
                Cracked("http://h" + tail.substr(0, tail.find('?'))).LocalFileName();
            EXPECT_EQ(file.substr(0, file.rfind('/')), plain.substr(0, plain.rfind('/'))) << tail;
        }
    }
    const std::string shortened = Cracked("http://h/q.jpg" + longQuery).LocalFileName();
    EXPECT_TRUE(shortened.starts_with("/s/h/q%3Faaaa")) << shortened;
    EXPECT_TRUE(shortened.ends_with(".jpg")) << shortened;
    EXPECT_EQ(shortened, Cracked("http://h/q.jpg" + longQuery).LocalFileName());
}

// --- UrlToLocalFileName and the small tools ---------------------------------

TEST(UrlToLocalFileName, FolderSeparatorAndUnsafeNames) {
    EXPECT_EQ(UrlToLocalFileName("/s", "h"), "/s/h/index.html");
    EXPECT_EQ(UrlToLocalFileName("/s/", "h/"), "/s/h/index.html");
    EXPECT_EQ(UrlToLocalFileName("/s", "h/a/b.jpg"), "/s/h/a/b.jpg");
    EXPECT_EQ(UrlToLocalFileName("/s", "h/../../etc/passwd"), "/s/h/%2E%2E/%2E%2E/etc/passwd");
    EXPECT_EQ(UrlToLocalFileName("/s", ".."), "/s/%2E%2E/index.html");
    // Without a host there is nothing to name the folder after.
    EXPECT_EQ(UrlToLocalFileName("/s", "/etc/passwd"), "");
    EXPECT_EQ(UrlToLocalFileName("/s", ""), "");
}

TEST(StringTools, LastCharPosAndReplaceChar) {
    EXPECT_EQ(LastCharPos('/', "a/b/c"), 4);
    EXPECT_EQ(LastCharPos('/', "/"), 1);
    EXPECT_EQ(LastCharPos('/', "abc"), 0);
    EXPECT_EQ(LastCharPos('/', ""), 0);
    std::string s = "a/b/c";
    ReplaceChar(s, '/', '\\');
    EXPECT_EQ(s, "a\\b\\c");
    ReplaceChar(s, 'x', 'y');
    EXPECT_EQ(s, "a\\b\\c");
}

TEST(StringTools, DatedResultsNameFromTheTimeValues) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 30;
    EXPECT_EQ(DatedResultsName(t), "2024-03-09_14.05.30.txt");
    t.tm_year = 1999 - 1900, t.tm_mon = 11, t.tm_mday = 31, t.tm_hour = 23, t.tm_min = 59,
    t.tm_sec = 0;
    EXPECT_EQ(DatedResultsName(t), "1999-12-31_23.59.00.txt");
}

TEST(ForceFolders, CreatesEveryMissingFolderOfTheDirectoryPart) {
    TempDir tmp;
    ForceFolders(tmp.Path() + "/a/b/c/file.jpg");
    EXPECT_TRUE(fs::is_directory(tmp.Path() + "/a/b/c"));
    EXPECT_FALSE(fs::exists(tmp.Path() + "/a/b/c/file.jpg"));
    ForceFolders(tmp.Path() + "/a/b/c/other.jpg"); // existing: nothing to do
    ForceFolders(tmp.Path() + "/d/e/");
    EXPECT_TRUE(fs::is_directory(tmp.Path() + "/d/e"));

    // A file in the way is passed over silently.
    std::ofstream(tmp.Path() + "/blocker") << "x";
    ForceFolders(tmp.Path() + "/blocker/sub/f.jpg");
    EXPECT_TRUE(fs::is_regular_file(tmp.Path() + "/blocker"));
    EXPECT_FALSE(fs::exists(tmp.Path() + "/blocker/sub"));
}

// --- CombineUrl and ResolveLink ---------------------------------------------

TEST(CombineUrl, ReferenceForms) {
    const std::string base = "http://h.com/x/y/z.htm?q=1";
    const std::pair<const char*, const char*> cases[] = {
        {"a.jpg", "http://h.com/x/y/a.jpg"},
        {"./a.jpg", "http://h.com/x/y/a.jpg"},
        {"../a/b.htm", "http://h.com/x/a/b.htm"},
        {"../../../../a.jpg", "http://h.com/a.jpg"},
        {"/img/a.jpg", "http://h.com/img/a.jpg"},
        {"//cdn.h.com/p/a.jpg", "http://cdn.h.com/p/a.jpg"},
        {"?p=2", "http://h.com/x/y/z.htm?p=2"},
        {"#top", "http://h.com/x/y/z.htm?q=1#top"},
        {"ftp://f.com/a.zip", "ftp://f.com/a.zip"},
        {"", "http://h.com/x/y/z.htm?q=1"},
    };
    for (const auto& [ref, want] : cases) {
        std::string out;
        ASSERT_TRUE(CombineUrl(base, ref, out)) << ref;
        EXPECT_EQ(out, want) << ref;
    }
    std::string out;
    EXPECT_TRUE(CombineUrl("http://h.com", "a.jpg", out));
    EXPECT_EQ(out, "http://h.com/a.jpg");
    EXPECT_FALSE(CombineUrl("/relative/base", "a.jpg", out));
}

// Paths without dot segments are taken as they stand; any "." or ".." segment,
// in the base's folder or in the reference, is still removed.
TEST(CombineUrl, DotSegmentsWhereverTheyStand) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://h.com/a/./b/c.htm|d.jpg", "http://h.com/a/b/d.jpg"},
        {"http://h.com/a/b/../c.htm|d.jpg", "http://h.com/a/d.jpg"},
        {"http://h.com/a/c.htm|..", "http://h.com/"},
        {"http://h.com/a/c.htm|.hidden/x.jpg", "http://h.com/a/.hidden/x.jpg"},
        {"http://h.com/a/c.htm|/x/.y/../z.jpg", "http://h.com/x/z.jpg"},
        {"http://h.com|b/./c.jpg", "http://h.com/b/c.jpg"},
        {"http://h.com/a/c.htm|//o.com/p/../q.jpg", "http://o.com/q.jpg"},
    };
    for (const auto& [pair, want] : cases) {
        const std::string_view both(pair);
        const auto bar = both.find('|');
        std::string out;
        ASSERT_TRUE(CombineUrl(both.substr(0, bar), both.substr(bar + 1), out)) << pair;
        EXPECT_EQ(out, want) << pair;
    }
}

TEST(ResolveLink, PortOfTheBaseOnlyWhenNotTheDefault) {
    EXPECT_EQ(Resolve("../a/b.htm", "http://H.com:8080/x/y/z.htm"), "http://H.com:8080/x/a/b.htm");
    EXPECT_EQ(Resolve("../a/b.htm", "http://H.com:80/x/y/z.htm"), "http://H.com/x/a/b.htm");
    EXPECT_EQ(Resolve("c.jpg", "https://h.com:443/a/b.htm"), "https://h.com/a/c.jpg");
    EXPECT_EQ(Resolve("c.jpg", "https://h.com:8443/a/b.htm"), "https://h.com:8443/a/c.jpg");
}

TEST(ResolveLink, FragmentsQueriesAndSchemeRelativeLinks) {
    const std::string page = "http://h.com/x/list.php?page=1";
    EXPECT_EQ(Resolve("page.htm#top", page), "http://h.com/x/page.htm");
    EXPECT_EQ(Resolve("#top", page), "http://h.com/x/list.php"); // the page, without its query
    EXPECT_EQ(Resolve("?page=2", page), "http://h.com/x/list.php?page=2");
    EXPECT_EQ(Resolve("//cdn.com/a.jpg", "https://h.com/"), "https://cdn.com/a.jpg");
    EXPECT_EQ(Resolve("//cdn.com/a.jpg", page), "http://cdn.com/a.jpg");
    EXPECT_EQ(Resolve("HTTP://Other.com/A.jpg#f", page), "HTTP://Other.com/A.jpg");
    EXPECT_EQ(Resolve("HTTPS://Other.com/A.jpg", page), "HTTPS://Other.com/A.jpg");
    EXPECT_EQ(Resolve("ftp://f.com/a.zip", page), "ftp://f.com/a.zip");
}

TEST(ResolveLink, MailAndScriptOnlyAsLeadingSchemes) {
    std::string type;
    EXPECT_EQ(Resolve("mailto:jo@h.com", "http://h.com/", &type), "jo@h.com");
    EXPECT_EQ(type, "mail");
    EXPECT_EQ(Resolve("  MailTo:ann@h.com", "http://h.com/", &type), "ann@h.com");
    EXPECT_EQ(type, "mail");

    EXPECT_EQ(Resolve("/share?to=mailto:a@b", "http://h.com/d/", &type),
              "http://h.com/share?to=mailto:a@b");
    EXPECT_EQ(type, "unknown");

    EXPECT_EQ(Resolve("javascript:void(0)", "http://h.com/"), "");
    EXPECT_EQ(Resolve(" JavaScript:go()", "http://h.com/"), "");
    EXPECT_EQ(Resolve("javascript-guide.html", "http://h.com/d/"),
              "http://h.com/d/javascript-guide.html");
    EXPECT_EQ(Resolve("/learn-javascript/pics/", "http://h.com/d/"),
              "http://h.com/learn-javascript/pics/");
}

TEST(ResolveLink, BaseIsThePathAsSent) {
    EXPECT_EQ(Resolve("c.jpg", "https://h/my%20pics/a%2Fb.html"), "https://h/my%20pics/c.jpg");
}
