#pragma once

#include <atomic>
#include <string>
#include <string_view>

// Where a stored file came from, written on the file as the desktop's origin
// attributes: its address (user.xdg.origin.url) and the page that linked it
// (user.xdg.referrer.url). Neither keeps a user name or password.
struct OriginAttributes {
    static constexpr const char* kUrlName = "user.xdg.origin.url";
    static constexpr const char* kReferrerName = "user.xdg.referrer.url";

    std::string Url;      // empty: nothing is written
    std::string Referrer; // empty: no referrer attribute

    // Both addresses, without credentials.
    static OriginAttributes Of(std::string_view url, std::string_view referrer);
    // "scheme://user:password@host/..." as "scheme://host/...".
    static std::string WithoutCredentials(std::string_view url);

    // Writes the attributes on an open file. A file system that keeps no user
    // attributes is no error: the refusal is noted for RefusalToReport.
    void WriteTo(int fd) const;

    // The attribute of a stored file; empty when it has none.
    static std::string Read(const std::string& path, const char* name);

    // True once, the first time it is asked after a file system refused the
    // attributes: the refusal is said once in a run, not once a file.
    static bool RefusalToReport();

private:
    static std::atomic<int> Refusals_; // 0: none, 1: refused, 2: refused and reported
};
