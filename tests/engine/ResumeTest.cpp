// Scans that continue after a kill, a Ctrl-C or a crash, the journal that
// makes it possible, the temporaries a killed process leaves, and the origin
// attributes every stored file carries.
#include "ScanHarness.h"
#include "http/OriginAttributes.h"

#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kPages = 6;
constexpr int kPictures = 12;

std::string PictureBody(const std::string& path) {
    std::string body;
    for (int i = 0; body.size() < 24000; ++i)
        body += path + ":" + std::to_string(i * 7919) + ";";
    return body;
}

// A gallery whose server takes its time: pages after a short wait, each
// picture in two halves with a pause between, so that a kill lands while
// transfers are under way and leaves temporaries behind.
void SlowGallery(SiteServer& site) {
    std::string index;
    for (int p = 0; p < kPages; ++p) {
        const std::string page = "/p" + std::to_string(p) + ".html";
        index += "<a href=\"" + page + "\">page</a>\n";
        std::string html;
        for (int i = 0; i < kPictures; ++i) {
            const std::string pic = "/pics/" + std::to_string(p) + "-" + std::to_string(i) + ".jpg";
            html += "<a href=\"" + pic + "\">picture</a>\n";
            site.Custom(
                pic, [body = PictureBody(pic)](const httplib::Request&, httplib::Response& res) {
                    res.set_content_provider(
                        body.size(), "image/jpeg",
                        [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                            const std::size_t half = body.size() / 2;
                            if (offset == half)
                                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                            const std::size_t end = offset < half ? half : body.size();
                            sink.write(body.data() + offset, std::min(length, end - offset));
                            return true;
                        });
                });
        }
        site.Custom(page, [html](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            res.set_content(html, "text/html");
        });
    }
    site.Page("/index.html", index);
}

QStringList ScanArgs(const SiteServer& site, const std::string& out) {
    return {"scan",
            QString::fromStdString(site.Url("/index.html")),
            "--out",
            QString::fromStdString(out),
            "--depth",
            "2",
            "--file-concurrency",
            "4"};
}

// Runs the command line to its end; its exit status.
int RunCli(const QStringList& args, std::string* errors = nullptr) {
    QProcess cli;
    cli.start(TESSELLON_CLI, args);
    if (!cli.waitForStarted(10000)) return -1;
    if (!RunUntil([&] { return cli.state() == QProcess::NotRunning; }, 120000)) return -1;
    if (errors != nullptr) *errors = cli.readAllStandardError().toStdString();
    return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
}

// Pictures stored in folder, temporaries left out; read while a scan
// writes, so an entry may vanish under the walk.
std::vector<std::string> StoredPictures(const std::string& folder) {
    std::vector<std::string> stored;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".part-")) stored.push_back(name);
    }
    return stored;
}

// Every file of the tree with its bytes, the host folder's port left out.
std::map<std::string, std::string> Tree(const std::string& root, const std::string& hostFolder) {
    std::map<std::string, std::string> tree;
    for (const auto& f : FilesUnder(root + "/" + hostFolder))
        tree[f] = ReadFile(root + "/" + hostFolder + "/" + f);
    return tree;
}

std::map<std::string, int> CountsFrom(const std::vector<std::string>& requests, std::size_t from) {
    std::map<std::string, int> counts;
    for (std::size_t i = from; i < requests.size(); ++i)
        ++counts[requests[i]];
    return counts;
}

bool UserAttributesWork(const std::string& folder) {
    const std::string probe = folder + "/probe";
    WriteFile(probe, "x");
    const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    ::unlink(probe.c_str());
    return ok;
}

std::string Attribute(const std::string& path, const char* name) {
    return OriginAttributes::Read(path, name);
}

// How the scan is interrupted, and when.
struct Interruption {
    int Signal;
    int FilesStored; // the kill comes once this many pictures are on disk
};

class ResumeAfter : public ::testing::TestWithParam<Interruption> {};

} // namespace

// An interrupted scan continued with --resume stores exactly what an
// uninterrupted one stores, and fetches no picture twice that was stored
// before the interruption.
TEST_P(ResumeAfter, TheTreeEqualsAnUninterruptedScans) {
    const Interruption cut = GetParam();
    SiteServer site;
    SlowGallery(site);
    TempDir reference, dir;
    ASSERT_EQ(RunCli(ScanArgs(site, reference.Path())), 0);
    const std::size_t before = site.Requests().size();

    const std::string pics = dir.Sub(site.HostFolder() + "/pics");
    QProcess cli;
    cli.start(TESSELLON_CLI, ScanArgs(site, dir.Path()));
    ASSERT_TRUE(cli.waitForStarted(10000));
    ASSERT_TRUE(RunUntil(
        [&] {
            return cut.FilesStored == 0 ? site.Requests().size() > before + 1
                                        : int(StoredPictures(pics).size()) >= cut.FilesStored;
        },
        60000));
    ::kill(pid_t(cli.processId()), cut.Signal);
    ASSERT_TRUE(RunUntil([&] { return cli.state() == QProcess::NotRunning; }, 30000));
    if (cut.Signal == SIGKILL)
        EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);
    else
        EXPECT_EQ(cli.exitCode(), 130);
    const std::vector<std::string> storedAtKill = StoredPictures(pics);
    ASSERT_TRUE(FileExists(dir.Sub(".tessellon/scan-journal")));
    const std::size_t atKill = site.Requests().size();

    std::string errors;
    QStringList resume = ScanArgs(site, dir.Path());
    resume << "--resume";
    ASSERT_EQ(RunCli(resume, &errors), 0) << errors;

    EXPECT_EQ(Tree(dir.Path(), site.HostFolder()), Tree(reference.Path(), site.HostFolder()));
    EXPECT_FALSE(FileExists(dir.Sub(".tessellon/scan-journal")))
        << "a finished scan keeps its journal";
    for (const auto& entry : EntriesUnder(dir.Path()))
        EXPECT_EQ(entry.find(".part-"), std::string::npos) << entry;

    const auto resumed = CountsFrom(site.Requests(), atKill);
    // By then the journal's first batch, with the index done, was on disk.
    if (cut.FilesStored >= 20) {
        EXPECT_EQ(resumed.count("/index.html"), 0u);
    }
    for (const auto& stored : storedAtKill)
        EXPECT_EQ(resumed.count("/pics/" + stored), 0u) << "fetched again: " << stored;
    // Whatever was fetched before the kill and again after was in flight.
    const auto first = CountsFrom(site.Requests(), before);
    int twice = 0;
    for (const auto& [path, n] : resumed)
        if (path.starts_with("/pics/") && first.count(path) != 0 && first.at(path) > n) ++twice;
    EXPECT_LE(twice, 4);
}

INSTANTIATE_TEST_SUITE_P(Interruptions, ResumeAfter,
                         ::testing::Values(Interruption{SIGKILL, 0}, Interruption{SIGKILL, 10},
                                           Interruption{SIGKILL, 40}, Interruption{SIGINT, 20}),
                         [](const auto& info) {
                             return std::string(info.param.Signal == SIGKILL ? "Kill"
                                                                             : "Interrupt") +
                                    "After" + std::to_string(info.param.FilesStored) + "Files";
                         });

TEST(Resume, AJournalThatCannotBeTrustedIsRefusedAndTheScanStartsAfresh) {
    SiteServer site;
    site.Page("/index.html", "<a href=\"/a.jpg\">a</a>");
    site.File("/a.jpg", "image/jpeg", "picture a");
    const std::string address = site.Url("/index.html");
    const std::string heading = "tessellon scan journal 1\nA\t" + address + "\nS\tdepth\t2\nB\n";
    const struct {
        const char* Name;
        std::string Journal;
        const char* Says;
    } cases[] = {
        {"cut in its heading", heading.substr(0, heading.size() - 6), "damaged"},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\n\x01\x02",
                     14),
         "damaged"},
        {"a bad record", heading + "P\tnot a number\t0\t32\t" + address + "\t\n", "damaged"},
        {"another version", "tessellon scan journal 7\nA\t" + address + "\nB\n", "another version"},
        {"another address", "tessellon scan journal 1\nA\thttp://elsewhere.example/\nB\n",
         "another address"},
        {"none", "", "No unfinished scan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        WriteFile(dir.Sub("kept/old.jpg"), "stored before");
        if (!std::string(c.Journal).empty())
            WriteFile(dir.Sub(".tessellon/scan-journal"), c.Journal);
        ScanRun run(dir.Path());
        run.Grab.PageDownloader.QuietTicksBeforeIdle = 0;
        run.Grab.FileDownloader.QuietTicksBeforeIdle = 0;
        ASSERT_TRUE(run.Grab.ResumeScan(address));
        ASSERT_TRUE(RunUntil([&] { return !run.Grab.IsWorking(); }, 30000));
        ASSERT_EQ(run.Messages.Texts.size(), 1u);
        EXPECT_NE(run.Messages.Texts[0].find(c.Says), std::string::npos) << run.Messages.Texts[0];
        EXPECT_NE(run.Messages.Texts[0].find("starts afresh"), std::string::npos);
        EXPECT_EQ(ReadFile(dir.Sub("kept/old.jpg")), "stored before");
        EXPECT_EQ(ReadFile(dir.Sub(site.HostFolder() + "/a.jpg")), "picture a");
        EXPECT_FALSE(FileExists(dir.Sub(".tessellon/scan-journal")));
    }
}

TEST(Resume, ALineCutByTheKillIsDroppedAndTheJournalGoesOnAfterIt) {
    SiteServer site;
    site.Page("/index.html", "<a href=\"/p.html\">p</a>");
    site.Page("/p.html", "<a href=\"/b.jpg\">b</a>");
    site.File("/a.jpg", "image/jpeg", "picture a");
    site.File("/b.jpg", "image/jpeg", "picture b");
    const std::string address = site.Url("/index.html");
    TempDir dir;
    // The index was processed and its page queued; the kill cut a file line.
    WriteFile(dir.Sub(".tessellon/scan-journal"),
              "tessellon scan journal 1\nA\t" + address + "\nS\tdepth\t2\nB\nP\t1\t0\t32\t" +
                  address + "\t" + address + "\nP\t2\t1\t72\t" + site.Url("/p.html") + "\t" +
                  address + "\nF\t0\t72\t" + site.Url("/a.jpg") + "\t" + address + "\nD\t" +
                  address + "\nF\t1\t72\thttp://127.0.0.1:1/cut-sh");
    ScanRun run(dir.Path());
    // A stop before the end keeps the journal: it is read again below.
    run.Grab.FileDownloader.MayStart = [] { return false; };
    ASSERT_TRUE(run.Grab.ResumeScan(address));
    EXPECT_TRUE(run.Messages.Texts.empty());
    run.Grab.StopScan();
    ASSERT_TRUE(RunUntil([&] { return !run.Grab.IsWorking(); }, 30000));
    JournalState state;
    std::string why;
    ASSERT_TRUE(ScanJournal::Load(dir.Path(), address, state, why)) << why;
    EXPECT_EQ(site.Count("/index.html"), 0) << "a page processed before the kill was fetched again";

    run.Grab.FileDownloader.MayStart = nullptr;
    ASSERT_TRUE(run.Grab.ResumeScan(address));
    ASSERT_TRUE(RunUntil([&] { return !run.Grab.IsWorking(); }, 30000));
    EXPECT_EQ(ReadFile(dir.Sub(site.HostFolder() + "/a.jpg")), "picture a");
    EXPECT_EQ(ReadFile(dir.Sub(site.HostFolder() + "/b.jpg")), "picture b");
    EXPECT_EQ(site.Count("/index.html"), 0);
    EXPECT_FALSE(FileExists(dir.Sub(".tessellon/scan-journal")));
}

TEST(Resume, TemporariesOfADeadProcessGoThoseOfALiveOneStay) {
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    char deadName[48], liveName[48];
    std::snprintf(deadName, sizeof deadName, ".part-%lx-3", static_cast<unsigned long>(dead));
    std::snprintf(liveName, sizeof liveName, ".part-%lx-4",
                  static_cast<unsigned long>(::getppid()));

    SiteServer site;
    site.Page("/index.html", "no links");
    TempDir dir;
    const std::vector<std::string> kept = {std::string("a/") + liveName, "a/.part-zz-1",
                                           "a/notes.part-1-1", "a/.part-1", "b/.PART-1-1"};
    for (const auto& name : kept)
        WriteFile(dir.Sub(name), "keep");
    WriteFile(dir.Sub(std::string("a/") + deadName), "stale");
    WriteFile(dir.Sub(std::string("a/deep/") + deadName), "stale");
    ScanRun run(dir.Path());
    ASSERT_TRUE(run.Scan(site.Url("/index.html")));
    EXPECT_FALSE(FileExists(dir.Sub(std::string("a/") + deadName)));
    EXPECT_FALSE(FileExists(dir.Sub(std::string("a/deep/") + deadName)));
    for (const auto& name : kept)
        EXPECT_TRUE(FileExists(dir.Sub(name))) << name;
}

TEST(OriginAttributes, StoredFilesSayWhereTheyCameFromWithoutCredentials) {
    SiteServer site;
    const std::string withCredentials =
        "http://walter:secret@127.0.0.1:" + std::to_string(site.Port()) + "/pics/b.jpg";
    site.Page("/index.html",
              "<a href=\"/pics/a.jpg\">a</a><a href=\"" + withCredentials + "\">b</a>");
    site.File("/pics/a.jpg", "image/jpeg", "picture a");
    site.File("/pics/b.jpg", "image/jpeg", "picture b");
    TempDir dir;
    if (!UserAttributesWork(dir.Path()))
        GTEST_SKIP() << "this file system keeps no user attributes";

    ScanRun run(dir.Path());
    ASSERT_TRUE(run.Scan(site.Url("/index.html")));
    const std::string a = dir.Sub(site.HostFolder() + "/pics/a.jpg");
    const std::string b = dir.Sub(site.HostFolder() + "/pics/b.jpg");
    EXPECT_EQ(Attribute(a, OriginAttributes::kUrlName), site.Url("/pics/a.jpg"));
    EXPECT_EQ(Attribute(a, OriginAttributes::kReferrerName), site.Url("/index.html"));
    EXPECT_EQ(Attribute(b, OriginAttributes::kUrlName), site.Url("/pics/b.jpg"));
    EXPECT_EQ(Attribute(dir.Sub(site.HostFolder() + "/index.html"), OriginAttributes::kUrlName),
              site.Url("/index.html"));

    TempDir without;
    ASSERT_EQ(RunCli({"scan", QString::fromStdString(site.Url("/index.html")), "--out",
                      QString::fromStdString(without.Path()), "--no-xattr"}),
              0);
    const std::string stored = without.Sub(site.HostFolder() + "/pics/a.jpg");
    ASSERT_EQ(ReadFile(stored), "picture a");
    EXPECT_EQ(::listxattr(stored.c_str(), nullptr, 0), 0);
}

TEST(OriginAttributes, CredentialsAreLeftOutOfEveryAddressForm) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"http://u:p@host/a.jpg", "http://host/a.jpg"},
        {"https://u@host:8080/a?x=1#f", "https://host:8080/a?x=1#f"},
        {"http://host/a@b.jpg", "http://host/a@b.jpg"},
        {"http://u:p@host", "http://host"},
        {"http://u:p%40x@host/", "http://host/"},
        {"http://host/?mail=a@b", "http://host/?mail=a@b"},
        {"no scheme@host", "no scheme@host"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OriginAttributes::WithoutCredentials(c.In), c.Out) << c.In;
}
