// How the virtual device learns that hosts come and go, on a real
// pseudo-terminal opened by real processes.
#include "host_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/port_holders.h"
#include "pseudo_terminal.h"

extern char** environ;

namespace {

using Change = HostWatch::Change;

// A process that opens `path` and holds it until it is killed.
class Holder {
public:
    explicit Holder(const std::string& path) {
        const std::string script = "exec 3<>" + path + "; exec sleep 60";
        const char* argv[] = {"sh", "-c", script.c_str(), nullptr};
        if (::posix_spawnp(&pid_, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = -1;
        }
    }
    ~Holder() { Stop(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    bool Started() const { return pid_ > 0; }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

bool WaitForHolders(const std::string& path, std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (plat::FindPortHolders(path).size() < count) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::size_t Count(const std::vector<Change>& changes, Change change) {
    return static_cast<std::size_t>(std::count(changes.begin(), changes.end(), change));
}

class HostWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        pty_ = PseudoTerminal::Open(error);
        ASSERT_TRUE(pty_) << error;
        watch_ = HostWatch::Start(pty_->SlavePath(), error);
        ASSERT_TRUE(watch_) << error;
    }

    const std::string& Path() const { return pty_->SlavePath(); }

    std::optional<PseudoTerminal> pty_;
    std::optional<HostWatch> watch_;
};

TEST_F(HostWatchTest, OneHostArrivesAndLeaves) {
    Holder host(Path());
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitForHolders(Path(), 1));
    EXPECT_EQ(watch_->Read(), std::vector<Change>{Change::Arrived});
    host.Stop();
    EXPECT_EQ(watch_->Read(), (std::vector<Change>{Change::Closed, Change::Left}));
}

// Two hosts that open before the device reads its news are one merged open
// event: when the first leaves, the count says nobody is there, but the
// second still is, and its session must not be torn down under it.
TEST_F(HostWatchTest, MergedOpensDoNotMakeAHostThatStaysSeemGone) {
    Holder first(Path());
    Holder second(Path());
    ASSERT_TRUE(first.Started() && second.Started());
    ASSERT_TRUE(WaitForHolders(Path(), 2));
    EXPECT_EQ(Count(watch_->Read(), Change::Arrived), 1u);

    first.Stop();
    const std::vector<Change> firstGone = watch_->Read();
    EXPECT_EQ(Count(firstGone, Change::Closed), 1u);
    EXPECT_EQ(Count(firstGone, Change::Left), 0u);

    second.Stop();
    const std::vector<Change> secondGone = watch_->Read();
    EXPECT_EQ(Count(secondGone, Change::Closed), 1u);
    EXPECT_EQ(Count(secondGone, Change::Left), 1u);
}

// A host that leaves and the next that arrives before the device reads are
// a true Left followed by an Arrived, so the next host starts afresh.
TEST_F(HostWatchTest, AHostLeavingAndTheNextArrivingAreBothSeen) {
    auto first = std::make_unique<Holder>(Path());
    ASSERT_TRUE(WaitForHolders(Path(), 1));
    ASSERT_EQ(watch_->Read(), std::vector<Change>{Change::Arrived});
    first.reset();
    Holder next(Path());
    ASSERT_TRUE(WaitForHolders(Path(), 1));
    EXPECT_EQ(watch_->Read(), (std::vector<Change>{Change::Closed, Change::Left, Change::Arrived}));
}

}  // namespace
