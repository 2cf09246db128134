// The commands a movie sends its host: the truth of their arguments, the
// window commands in any letter case, and "exec", which starts only an
// executable in the commands folder beside a projector, without arguments.
#include "host/host_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "host_fixture.h"

namespace vorla::host {
namespace {

using namespace vorla::host::testing;

TEST(HostCommandsTest, ArgumentTruth) {
    const struct {
        const char* argument;
        bool truth;
    } cases[] = {
        {"TRUE", true},   {"true", true},   {"Yes", true},    {"yEs", true},   {"1", true},
        {"-0.5", true},   {"1e3", true},    {"2.", true},     {"+7", true},    {"0", false},
        {"-0", false},    {"0.000", false}, {"0e9", false},   {".", false},    {"false", false},
        {"no", false},    {"", false},      {nullptr, false}, {"on", false},   {"truex", false},
        {"true ", false}, {" yes", false},  {" 2 ", false},   {"0x10", false}, {"1,5", false},
        {"1e", false},    {"-", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument ? c.argument : "(null)");
        EXPECT_EQ(ArgumentIsTrue(c.argument), c.truth);
    }
}

class RecordingTarget : public HostCommandTarget {
  public:
    void Quit() override { calls.push_back("quit"); }
    void SetFullScreen(bool on) override { calls.push_back(std::string("fullscreen ") + Bit(on)); }
    void AllowScale(bool allow) override {
        calls.push_back(std::string("allowscale ") + Bit(allow));
    }
    void ShowMenu(bool show) override { calls.push_back(std::string("showmenu ") + Bit(show)); }
    std::vector<std::string> calls;

  private:
    static const char* Bit(bool b) { return b ? "1" : "0"; }
};

TEST(HostCommandsTest, WindowCommandsInAnyCaseWithTheirArguments) {
    const struct {
        const char* command;
        const char* argument;
        const char* call;  // "" for none
    } cases[] = {
        {"quit", nullptr, "quit"},
        {"QuIt", "0", "quit"},
        {"FullScreen", "TRUE", "fullscreen 1"},
        {"FULLSCREEN", "1", "fullscreen 1"},
        {"fullscreen", "Yes", "fullscreen 1"},
        {"fullscreen", "0", "fullscreen 0"},
        {"fullScreen", "false", "fullscreen 0"},
        {"fullscreen", "no", "fullscreen 0"},
        {"fullscreen", nullptr, "fullscreen 0"},
        {"AllowScale", "false", "allowscale 0"},
        {"allowscale", "yes", "allowscale 1"},
        {"SHOWMENU", "0", "showmenu 0"},
        {"showMenu", "True", "showmenu 1"},
        {"full screen", "1", ""},
        {"quit ", "", ""},
        {"quitnow", "", ""},
        {"", "1", ""},
        {nullptr, "1", ""},
        {"exec", "anything", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command ? c.command : "(null)") + " " +
                     (c.argument ? c.argument : "(null)"));
        RecordingTarget target;
        ::testing::internal::CaptureStderr();
        RunHostCommand(target, ExecPolicy{}, c.command, c.argument);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(target.calls,
                  *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
}

// A projector folder: the projector, its commands folder with scripts that
// write what they were given into marker files, and things that must not
// run.
class ExecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        projector = dir.Write("projector", {0x7F, 'E', 'L', 'F'});
        commands = dir.path() + "/commands";
        std::filesystem::create_directory(commands);
        Script(commands + "/good", "good");
        Script(commands + "/..good", "dotdot");
        Script(dir.path() + "/outside", "outside");
        std::filesystem::create_symlink("../outside", commands + "/link");
        Script(commands + "/plain", "plain");
        chmod((commands + "/plain").c_str(), 0644);
        std::filesystem::create_directory(commands + "/folder");
    }

    // A shell script that writes its argument count, one variable of its
    // environment and whether it holds file descriptor 47 to dir/NAME.marker.
    void Script(const std::string& path, const std::string& name) {
        const std::string marker = "'" + Marker(name) + "'";
        std::ofstream(path) << "#!/bin/sh\n{ echo \"$# $VORLA_EXEC_TEST\"; "
                            << "[ -e /proc/$$/fd/47 ] && echo 'fd 47 open'; } > " << marker
                            << ".tmp\nmv " << marker << ".tmp " << marker << "\n";
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }
    std::string Marker(const std::string& name) const {
        return dir.path() + "/" + name + ".marker";
    }

    // What `argument` printed on stderr.
    std::string Exec(const std::string& projectorPath, const char* argument) {
        RecordingTarget target;
        ::testing::internal::CaptureStderr();
        RunHostCommand(target, ExecPolicy{projectorPath}, "Exec", argument);
        EXPECT_TRUE(target.calls.empty());
        return ::testing::internal::GetCapturedStderr();
    }

    // The marker's text once it appears (bounded wait), or "".
    std::string AwaitMarker(const std::string& name) const {
        for (int i = 0; i < 1000; i++) {
            std::ifstream in(Marker(name));
            if (in) {
                std::stringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    TempDir dir;
    std::string projector, commands;
};

TEST_F(ExecTest, RefusedOutsideAProjectorAndForNamesOutsideTheCommandsFolder) {
    const struct {
        const char* what;
        bool projectorMode;
        const char* argument;
    } cases[] = {
        {"not a projector", false, "good"},
        {"no argument", true, nullptr},
        {"an empty name", true, ""},
        {"a name starting with a space", true, " good"},
        {"a path", true, "../commands/good"},
        {"an absolute path", true, "/bin/sh"},
        {"a backslash", true, "folder\\good"},
        {"dot", true, "."},
        {"dot dot", true, ".."},
        {"a name holding dot dot", true, "..good"},
        {"a missing program", true, "missing"},
        {"a shell line", true, "good;touch"},
        {"not executable", true, "plain"},
        {"a folder", true, "folder"},
        {"a link out of the folder", true, "link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string said = Exec(c.projectorMode ? projector : "", c.argument);
        EXPECT_EQ(said.rfind("vorla: exec ignored: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
    // A projector without a commands folder runs nothing either.
    TempDir bare;
    const std::string lone = bare.Write("projector", {1});
    EXPECT_EQ(Exec(lone, "good").rfind("vorla: exec ignored: ", 0), 0u);

    // Once a started script has finished, none of the refused ones ran.
    ASSERT_EQ(Exec(projector, "good"), "");
    ASSERT_NE(AwaitMarker("good"), "");
    for (const char* name : {"dotdot", "outside", "plain"})
        EXPECT_FALSE(std::filesystem::exists(Marker(name))) << name;
}

bool HasZombieChild() {
    const std::string parent = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (state == "Z" && ppid == parent) return true;
    }
    return false;
}

TEST_F(ExecTest, StartsTheProgramWithoutArgumentsAndReapsIt) {
    setenv("VORLA_EXEC_TEST", "inherited", 1);
    // An open file of vorla's that is not closed on exec stays vorla's.
    const int devNull = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(devNull, 47), 47);
    // The rest of the argument after the first space is not passed on; the
    // projector may be named through a link, its real folder counts.
    std::filesystem::create_directory(dir.path() + "/bin");
    std::filesystem::create_symlink(projector, dir.path() + "/bin/exe");
    EXPECT_EQ(Exec(dir.path() + "/bin/exe", "good --flag file.txt"), "");
    EXPECT_EQ(AwaitMarker("good"), "0 inherited\n");
    unsetenv("VORLA_EXEC_TEST");
    close(47);
    close(devNull);

    bool zombie = true;
    for (int i = 0; i < 500 && zombie; i++) {
        zombie = HasZombieChild();
        if (zombie) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(zombie);
}

TEST_F(ExecTest, ALinkInsideTheFolderToAProgramInsideItRuns) {
    std::filesystem::create_symlink("good", commands + "/alias");
    EXPECT_EQ(Exec(projector, "alias"), "");
    EXPECT_EQ(AwaitMarker("good"), "0 \n");
}

}  // namespace
}  // namespace vorla::host
