// The system log's copy on standard error, which some hosts show to the caller: file
// names without the machine's directories.
#include "drivers/system_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quandrix {
namespace {

struct Cut {
    const char* name;  // the case's name in the test's
    const char* message;
    const char* shown;
};

class WithoutDirectoriesTest : public ::testing::TestWithParam<Cut> {};

TEST_P(WithoutDirectoriesTest, CutsEveryPathToItsName) {
    EXPECT_EQ(WithoutDirectories(GetParam().message), GetParam().shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Messages, WithoutDirectoriesTest, ::testing::Values(
    Cut{"AnAbsolutePathInAnError",
        "File not found (error 53): cannot read /sbbs/node1/PCBOARD.SYS: No such file or directory",
        "File not found (error 53): cannot read PCBOARD.SYS: No such file or directory"},
    Cut{"ARelativePath", "cannot read node1/door.sys", "cannot read door.sys"},
    Cut{"APathInParentheses", "(the kit configuration names /srv/bbs/NODE1/DOOR.SYS)",
        "(the kit configuration names DOOR.SYS)"},
    Cut{"APathInQuotes", "the command line \"/srv/doors/q/quandrix.cfg STDIO\" names no file",
        "the command line \"quandrix.cfg STDIO\" names no file"},
    Cut{"ADirectoryWithItsSlash", "cannot list /srv/bbs/node1/ either",
        "cannot list node1/ either"},
    Cut{"APathAfterAColon", "Path/File access error (error 75): /a/b",
        "Path/File access error (error 75): b"},
    Cut{"DevicesAreKept", "a device (such as /dev/null), /dev/ttyS0:",
        "a device (such as /dev/null), /dev/ttyS0:"},
    Cut{"NoPath", "no paths here, just words", "no paths here, just words"},
    Cut{"AnFtnAddressInARefusal",
        "a round file from 21:1/100@fsxnet (qx01.qxl in the inbound /var/spool/ftn/inb)",
        "a round file from 21:1/100@fsxnet (qx01.qxl in the inbound inb)"},
    Cut{"FtnAddressesInQuotesAndWords", "\"2:5020/999.1\" and 1:2/3, kept",
        "\"2:5020/999.1\" and 1:2/3, kept"},
    Cut{"BlanksKept", "  two  blanks kept /x/y  ", "  two  blanks kept y  "}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Standard error taken over by a pipe (as a host collects it) or a file while the test
// runs.
class CapturedStandardError {
public:
    explicit CapturedStandardError(bool pipe = true) {
        int fds[2];
        if (pipe) {
            if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        } else {
            char name[] = "/tmp/quandrix-stderr-XXXXXX";
            fds[1] = ::mkstemp(name);
            fds[0] = ::open(name, O_RDONLY | O_CLOEXEC);
            ::unlink(name);
            if (fds[0] < 0 || fds[1] < 0) throw std::runtime_error("no file");
        }
        read_ = fds[0];
        saved_ = ::dup(2);
        ::dup2(fds[1], 2);
        ::close(fds[1]);
    }
    ~CapturedStandardError() {
        Restore();
        ::close(read_);
    }
    std::string Text() {
        Restore();
        std::string text;
        char bytes[512];
        for (ssize_t n; (n = ::read(read_, bytes, sizeof bytes)) > 0;) text.append(bytes, n);
        return text;
    }

private:
    // saved_ doubles as the flag that standard error is still redirected. Setting it to -1 makes a
    // second call do nothing, which matters because both Text and the destructor call this.
    void Restore() {
        if (saved_ < 0) return;
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    int read_ = -1;
    int saved_ = -1;
};

// Through a pipe the host collecting it names the program itself (Synchronet's log would
// say "quandrix: quandrix: ..."); a file or a terminal gets the name. Notes stay off
// standard error: hosts show it to the caller.
TEST(ProcessSystemLog, StandardErrorNamesFilesWithoutTheirDirectoriesAndHasNoNotes) {
    for (const bool pipe : {true, false}) {
        CapturedStandardError err(pipe);
        {
            ProcessSystemLog log(true);
            log.Note("the drop file /sbbs/node1/PCBOARD.SYS was last written 81 seconds before");
            log.Write("cannot read /sbbs/node1/PCBOARD.SYS: Permission denied");
        }
        EXPECT_EQ(err.Text(), std::string(pipe ? "" : "quandrix: ") +
                                  "cannot read PCBOARD.SYS: Permission denied\n")
            << (pipe ? "pipe" : "file");
    }
}

TEST(ProcessSystemLog, WritesNothingOnStandardErrorWhenToldNot) {
    CapturedStandardError err;
    {
        ProcessSystemLog log(false);
        log.Write("cannot read /sbbs/node1/PCBOARD.SYS: Permission denied");
    }
    EXPECT_EQ(err.Text(), "");
}

}  // namespace
}  // namespace quandrix
