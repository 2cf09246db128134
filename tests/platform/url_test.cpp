#include "platform/url.h"

#include <gtest/gtest.h>

#include <string>

namespace vorla {
namespace {

TEST(Url, ResolveAgainstBase) {
    struct Case {
        const char* base;
        const char* relative;
        const char* resolved;
    };
    const Case cases[] = {
        {"http://h/a/b/c.vxm", "d.vxm", "http://h/a/b/d.vxm"},
        {"http://h/a/b/c.vxm", "../d.vxm", "http://h/a/d.vxm"},
        {"http://h/a/b/c.vxm", "../../../../d.vxm", "http://h/d.vxm"},
        {"http://h/a/b/c.vxm", "/d.vxm", "http://h/d.vxm"},
        {"http://h/a/b/c.vxm", "sub/d.vxm?x=1", "http://h/a/b/sub/d.vxm?x=1"},
        {"http://h/a/b/c.vxm", "", "http://h/a/b/"},
        {"http://h/a/b/c.vxm", "dir/x:y", "http://h/a/b/dir/x:y"},  // ":" after a "/"
        // A scheme (a ":" before any "/" or "?") makes it absolute.
        {"http://h/a/b/c.vxm", "https://o/x.vxm", "https://o/x.vxm"},
        {"http://h/a/b/c.vxm", "QXCommand:quit", "QXCommand:quit"},
        {"http://h/a/b/c.vxm", "mailto:a@b", "mailto:a@b"},
        // A base that ends right after the host gains a "/".
        {"http://h", "d.vxm", "http://h/d.vxm"},
        {"http://h:8080", "/d.vxm", "http://h:8080/d.vxm"},
        {"http://h/", "../d.vxm", "http://h/d.vxm"},
        // The query of the base goes, "/" in it included.
        {"http://h/a/c.vxm?x=1/2", "d.vxm", "http://h/a/d.vxm"},
        {"http://h?x=1/2", "d.vxm", "http://h/d.vxm"},
        {"http://h?x=1", "/d.vxm", "http://h/d.vxm"},
        // File URLs and bare local paths keep their root.
        {"file:///home/u/m.vxm", "d.vxm", "file:///home/u/d.vxm"},
        {"file:///home/u/m.vxm", "../../../d.vxm", "file:///d.vxm"},
        {"file:///home/u/m.vxm", "/d.vxm", "file:///d.vxm"},
        {"/home/u/m.vxm", "d.vxm", "/home/u/d.vxm"},
        {"/home/u/m.vxm", "/d.vxm", "/d.vxm"},
        {"/home/u/m.vxm", "../../../d.vxm", "/d.vxm"},
        {"movies/m.vxm", "d.vxm", "movies/d.vxm"},
        {"", "d.vxm", "d.vxm"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveUrl(c.relative, c.base), c.resolved)
            << '"' << c.relative << "\" against \"" << c.base << '"';
    }
}

TEST(Url, Split) {
    struct Case {
        const char* url;
        UrlKind kind;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        {"http://h/a/b.vxm?x=1", UrlKind::kHttp, "h", "/a/b.vxm?x=1"},
        {"HTTPS://h:8080", UrlKind::kHttp, "h:8080", ""},
        {"Ftp://f.example/pub/m.vxm", UrlKind::kFtp, "f.example", "/pub/m.vxm"},
        // Without a scheme the whole text is host and path.
        {"movie.vxm", UrlKind::kHttp, "movie.vxm", ""},
        {"example.com/m.vxm", UrlKind::kHttp, "example.com", "/m.vxm"},
        {"file:///home/a%20b/m.vxm", UrlKind::kFile, "", "/home/a b/m.vxm"},
        {"FILE:///x/%4a%4B", UrlKind::kFile, "", "/x/JK"},
        {"file:///c|/x|y", UrlKind::kFile, "", "/c:/x|y"},  // the first "|" only
        {"file://./m.vxm", UrlKind::kFile, "", "./m.vxm"},
        // A bad "%" or a zero byte ends the path.
        {"file:///a%zz/b", UrlKind::kFile, "", "/a"},
        {"file:///a%4", UrlKind::kFile, "", "/a"},
        {"file:///a%", UrlKind::kFile, "", "/a"},
        {"file:///etc/x%00.vxm", UrlKind::kFile, "", "/etc/x"},
        {"file://", UrlKind::kFile, "", ""},
    };
    for (const Case& c : cases) {
        const SplitUrlResult split = SplitUrl(c.url);
        EXPECT_EQ(split.kind, c.kind) << c.url;
        EXPECT_EQ(split.host, c.host) << c.url;
        EXPECT_EQ(split.path, c.path) << c.url;
    }
}

TEST(Url, FromPath) {
    struct Case {
        const char* text;
        const char* url;
    };
    const Case cases[] = {
        {"http://h/m.vxm", "http://h/m.vxm"},
        {"HTTPS://h/m.vxm", "HTTPS://h/m.vxm"},
        {"ftp://f/m.vxm", "ftp://f/m.vxm"},
        {"File:///m.vxm", "File:///m.vxm"},
        {"/home/a b/m-1_2.vxm", "file:///home/a%20b/m-1_2.vxm"},
        {"./m.vxm", "file://./m.vxm"},
        {"../x y.vxm", "file://../x%20y.vxm"},
        {"/a/%|:\xE9~", "file:///a/%25%7C%3A%E9%7E"},
        // Anything else is a web address.
        {"movie.vxm", "http://movie.vxm"},
        {"example.com/m.vxm", "http://example.com/m.vxm"},
        {"localhost:8080/m.vxm", "http://localhost:8080/m.vxm"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UrlFromPath(c.text), c.url) << c.text;
}

// A local path reaches the file system unchanged through its URL.
TEST(Url, LocalPathsRoundTrip) {
    for (const char* path :
         {"/home/a b/m.vxm", "/tmp/100%/x|y:z.vxm", "/\x82\xA0/\xFF.vxm", "./rel ative.vxm", "/"}) {
        const SplitUrlResult split = SplitUrl(UrlFromPath(path));
        EXPECT_EQ(split.kind, UrlKind::kFile) << path;
        EXPECT_EQ(split.path, path);
    }
    // A bare name is a host without a path.
    const SplitUrlResult bare = SplitUrl(UrlFromPath("movie.vxm"));
    EXPECT_EQ(bare.kind, UrlKind::kHttp);
    EXPECT_EQ(bare.host, "movie.vxm");
    EXPECT_EQ(bare.path, "");
}

}  // namespace
}  // namespace vorla
