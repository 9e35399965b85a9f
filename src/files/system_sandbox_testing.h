// A throwaway copy of the system for the tests that change it: real
// accounts, the group kiz, a setgid install, the Debian package.
//
// The process moves to a mount namespace of its own, where /var and /usr
// are overlays on a scratch tmpfs and /etc and /var/lib/dpkg copies on it:
// the accounts, groups, dpkg database and installed files it makes are
// written there and nowhere else, and go with the namespace when the
// process and its children end. Everything else
// (/tmp, the build tree) is the machine's, so the test's scratch files and
// the binary under test are where they always are. A test run by CTest is a
// process of its own; in a whole run of kiz_tests, the tests after the
// first that enters run inside too, which changes nothing for them.
#pragma once

#include <string>

namespace kiz {

// Enters the throwaway system for the rest of the process (again: nothing
// more). Empty when inside, else why it cannot be made (not root, no mount
// namespace or no overlay here), for the test to skip with.
std::string enter_system_sandbox();

// Whether this process is inside one.
bool in_system_sandbox();

}  // namespace kiz
