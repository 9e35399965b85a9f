// The protected classroom: kiz installed setgid to a group of its own, kiz,
// that no account belongs to. The files of a protected test directory belong
// to that group and are out of every student's reach but through the program.
// The group is held only while the program opens, creates, renames or
// removes one of the test's own files; everything else (the terminal,
// terminfo, the locale, any path the environment names) runs with the real
// ids, so that the group lends nothing to what a student points kiz at.
//
// Everything here that the signal handlers reach (GroupHold, the modes) is
// async-signal-safe: setegid, no allocation.
#pragma once

#include <sys/types.h>

#include <string>

namespace kiz {

// At start, before anything else: remembers the group the program was
// started with and gives it up, so that the effective group is the real one.
// Also reopens a closed descriptor 0, 1 or 2 on /dev/null, so that no file
// the program opens later lands on one and gets the terminal's bytes.
void drop_group_privilege();

// The binary runs setgid: the group it was started with is not the real one.
bool runs_setgid();
// The group the program was started with (kiz in a protected install).
gid_t program_group();

// The directory that holds the test's files, as the name of the test gives
// it ("../autre/EXAM" is in "../autre", "EXAM" in ".").
std::string test_directory_of(const std::string& path);

// What the program knows of a test's directory. A directory is protected
// when the binary runs setgid and the directory belongs to the program's
// group without being open to others for writing: students can then neither
// plant nor remove anything there, and only its owner (the teacher) changes
// the test.
struct TestDirectory {
  bool found = false;  // the directory could be looked at
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // permission bits, set-group-id included
  bool is_protected = false;
};
TestDirectory inspect_test_directory(const std::string& directory);

// The real user owns the directory: the teacher of a protected test.
bool owns_test_directory(const TestDirectory& d);

// Other accounts may enter the directory or write in it: it is meant to be
// shared, and /V may make it protected without opening it any wider. A
// directory they cannot enter (0700, 0750) is left as its owner made it.
bool is_shared_directory(const TestDirectory& d);

// Makes the group held around the test's files (only a protected directory
// asks for it), and the modes below those of a protected directory. Set once
// the test's directory is known; off at start.
void enter_test_directory(const TestDirectory& d);
bool in_protected_directory();

// Holds the program's group while it lives, when the test's directory asks
// for it (or always, when forced: /V preparing a directory), then gives it
// back. Holds nest.
class GroupHold {
 public:
  explicit GroupHold(bool forced = false);
  ~GroupHold();
  GroupHold(const GroupHold&) = delete;
  GroupHold& operator=(const GroupHold&) = delete;

 private:
  bool held_;
};

// The mode a file that kiz makes at path gets, whatever the umask, told by
// its name: never that of a file found there. In a plain directory each lets
// the next candidate on another account do the same: the index as readable
// as its question file, the scores table readable by all (it is replaced,
// never rewritten), the journal appendable by all and read by its owner. In
// a protected directory the group's: 0640 for the question file, the index
// and the teacher's settings (.OPT, 0644 in a plain directory), 0660 for the
// table, the journal and the answer files. Any other
// file: 0666 less the umask (0660 of that in a protected directory).
mode_t test_file_mode(const std::string& path);

// Gives a file kiz just made its mode, and in a protected directory the
// program's group. False with errno set when either fails.
bool give_test_file_mode(int fd, const std::string& path);

// unlink(2) of a file of the test, with the group held in a protected
// directory.
int remove_test_file(const char* path);

// The name of the program's group ("kiz"), or its number.
std::string program_group_name();

// What /V does in a protected install, with the group held: the directory
// goes to the program's group with mode 2771 (students enter it and run kiz,
// but neither list, read, create, rename nor remove anything), a file of the
// test that the teacher owns to the group with the mode test_file_mode gives
// it. False with errno set when the system refuses.
bool protect_test_directory(const std::string& directory);
bool protect_test_file(const std::string& path);

// A file at path that kiz would not have left there for the teacher: not a
// regular file, linked under another name too, or owned by another account;
// a scores table is also taken from the candidate whose run replaced it last
// when it is of the program's group with the group's mode. A missing file is
// not planted.
bool is_planted(const std::string& path, bool replaced_by_candidates);

}  // namespace kiz
