// Which URLs reach the desktop's opener, and how: the argument vector the
// launcher gets (recorded here; nothing is spawned).
#include "platform/browser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorla {
namespace {

struct Recorder {
    std::vector<std::vector<std::string>> launches;
    BrowserLauncher launcher{this, [](void* c, const char* const* argv) {
                                 std::vector<std::string> args;
                                 for (; *argv; argv++)
                                     args.push_back(*argv);
                                 static_cast<Recorder*>(c)->launches.push_back(args);
                                 return true;
                             }};
};

TEST(BrowserTest, OnlyRemoteAndMessageSchemesAreHandedOver) {
    struct Case {
        const char* url;
        const char* postData;
        const char* handedOver;  // the URL argument, or null when refused
    } cases[] = {
        {"http://example.com/a.html", nullptr, "http://example.com/a.html"},
        {"HTTPS://example.com/", "q=1&r=2", "HTTPS://example.com/?q=1&r=2"},
        {"ftp://example.com/f", nullptr, "ftp://example.com/f"},
        // The scheme handlers get the URL without the data.
        {"mailto:someone@example.com", "subject=x", "mailto:someone@example.com"},
        {"news:comp.lang", nullptr, "news:comp.lang"},
        {"Telnet:host", nullptr, "Telnet:host"},
        // A URL with spaces or a leading dash is still one argument.
        {"http://example.com/a b; rm -rf ~", nullptr, "http://example.com/a b; rm -rf ~"},
        {"file:///usr/bin/xterm", nullptr, nullptr},
        {"javascript:alert(1)", nullptr, nullptr},
        {"smb://server/share", nullptr, nullptr},
        {"/usr/bin/xterm", nullptr, nullptr},
        {"-e", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"httpx://example.com", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Recorder r;
        testing::internal::CaptureStderr();
        const bool opened = OpenInBrowser(c.url, c.postData, r.launcher);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, c.handedOver != nullptr);
        if (c.handedOver) {
            ASSERT_EQ(r.launches.size(), 1u);
            EXPECT_EQ(r.launches[0], (std::vector<std::string>{"xdg-open", c.handedOver}));
            EXPECT_EQ(err, "");
        } else {
            EXPECT_TRUE(r.launches.empty());
            // One line saying what was refused.
            EXPECT_NE(err.find(std::string("'") + c.url + "'"), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        }
    }
}

TEST(BrowserTest, TheSchemeHandlerRefusesWhatTheBrowserWould) {
    Recorder r;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LaunchSchemeHandler("file:///etc/passwd", r.launcher));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(LaunchSchemeHandler("mailto:a@b", r.launcher));
    ASSERT_EQ(r.launches.size(), 1u);
    EXPECT_EQ(r.launches[0][1], "mailto:a@b");
}

}  // namespace
}  // namespace vorla
