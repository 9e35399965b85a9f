#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/files_testing.h"
#include "files/system_sandbox_testing.h"

namespace kiz {
namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Inside, a group, an account and files under /etc, /var and /usr are made
// and seen by the commands started there; outside, the machine has neither
// the group nor the account, and none of the files. The sandbox is entered in a child process, so
// that this test's own process stays on the machine to look.
TEST(SystemSandboxTest, WhatIsMadeInsideNeverReachesTheMachine) {
  const std::string name = "kizsbx" + std::to_string(::getpid());
  const std::string files[] = {"/etc/" + name, "/var/lib/dpkg/" + name, "/usr/" + name};
  const std::string group_before = read_file_bytes("/etc/group");
  const std::string passwd_before = read_file_bytes("/etc/passwd");
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string why = enter_system_sandbox();
    if (!why.empty()) {
      if (::write(pipe_fds[1], why.data(), why.size()) < 0) ::_exit(3);
      ::_exit(77);
    }
    int failures = 0;
    auto run = [&](const std::string& command) {
      if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) ++failures;
    };
    run("groupadd --system " + name);
    run("useradd -M -g " + name + " " + name);
    run("getent group " + name);
    run("id " + name);
    for (const std::string& f : files) run("touch " + f + " && test -f " + f);
    if (!in_system_sandbox() || std::getenv("KIZ_SYSTEM_SANDBOX") == nullptr) ++failures;
    ::_exit(failures == 0 ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  char why[256] = {};
  ssize_t n = ::read(pipe_fds[0], why, sizeof why - 1);
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << std::string(why, n > 0 ? n : 0);
  EXPECT_EQ(0, WEXITSTATUS(status)) << "something made inside could not be made or seen";
  // Other runs on the machine may make and remove accounts meanwhile: what
  // is held to is that none of this test's own reached it.
  EXPECT_EQ(std::string::npos, read_file_bytes("/etc/group").find("\n" + name + ":"));
  EXPECT_EQ(std::string::npos, read_file_bytes("/etc/passwd").find("\n" + name + ":"));
  for (const std::string& f : files) EXPECT_FALSE(exists(f)) << f;
  EXPECT_FALSE(in_system_sandbox());
}

}  // namespace
}  // namespace kiz
