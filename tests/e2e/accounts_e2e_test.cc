// A classroom of real accounts: a teacher (kiztat) who owns the test, two
// students (kizta1, kizta2), each on a pty of their own. The plain shared
// directory, and the protected one of kiz installed setgid kiz by
// scripts/install.sh into a scratch prefix. Root only: the test makes the
// accounts and, when missing, the group kiz, inside a throwaway copy of the
// system (enter_system_sandbox), and removes what it made all the same,
// under the lock that every test touching the group kiz holds.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "files/system_sandbox_testing.h"
#include "run/driver_testing.h"

namespace kiz::e2e {
namespace {

constexpr int kQuestions = 3;

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

struct Account {
  std::string name;
  int uid = -1;
  int gid = -1;
};

// What a file is, as root sees it: a student's action must leave all of it.
struct FileState {
  std::string bytes;
  mode_t mode;
  uid_t uid;
  gid_t gid;
  bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> snapshot(const std::string& dir) {
  std::map<std::string, FileState> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    struct stat st {};
    ::lstat(e.path().c_str(), &st);
    files[e.path().filename().string()] = {read_file_bytes(e.path().string()), st.st_mode & 07777,
                                           st.st_uid, st.st_gid};
  }
  return files;
}

struct stat status_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
  return st;
}

// The machine's group kiz, the three accounts and a scratch tree, all gone
// with the object but a group kiz that was there before.
class Classroom {
 public:
  Classroom() {
    lock_ = ::open("/tmp/kiz-system-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    made_group_ = ::getgrnam("kiz") == nullptr;
    char tree[] = "/tmp/kizta-XXXXXX";
    root_ = ::mkdtemp(tree);
    ::chmod(root_.c_str(), 0755);
    for (const char* name : {"kiztat", "kizta1", "kizta2"}) accounts_[name] = make_account(name);
  }
  ~Classroom() {
    std::filesystem::remove_all(root_);
    for (const auto& [name, account] : accounts_) run_command("userdel " + name + " 2>/dev/null");
    if (made_group_) run_command("groupdel kiz 2>/dev/null");
    if (lock_ >= 0) ::close(lock_);
  }

  const Account& operator[](const std::string& name) { return accounts_.at(name); }
  const std::string& root() const { return root_; }

  // A directory of the tree owned by the account, with that mode.
  std::string directory(const std::string& name, const Account& owner, mode_t mode) {
    std::string path = root_ + "/" + name;
    ::mkdir(path.c_str(), 0700);
    EXPECT_EQ(0, ::chown(path.c_str(), owner.uid, owner.gid));
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    return path;
  }

  // The test's question file, the teacher's.
  void write_test(const std::string& dir, const Account& teacher) {
    std::string path = dir + "/NOM.QST";
    write_file_bytes(path, question_file_bytes(30, numbered_questions(kQuestions)));
    EXPECT_EQ(0, ::chown(path.c_str(), teacher.uid, teacher.gid));
    EXPECT_EQ(0, ::chmod(path.c_str(), 0644));
  }

  // A shell command as the account, with no group but its own.
  std::pair<std::string, int> as(const Account& a, const std::string& command) {
    return run_command("setpriv --reuid=" + std::to_string(a.uid) +
                       " --regid=" + std::to_string(a.gid) + " --clear-groups sh -c " +
                       quoted(command) + " 2>&1");
  }

  std::unique_ptr<PtySession> kiz(const std::string& binary, const Account& a,
                                  const std::string& dir, std::vector<std::string> args,
                                  std::vector<std::string> env = {}) {
    PtyOptions o;
    o.args = std::move(args);
    o.cwd = dir;
    o.uid = a.uid;
    o.gid = a.gid;
    o.check_grid = false;  // the grid log is a file of the test's own account
    o.env.insert(o.env.end(), env.begin(), env.end());
    return std::make_unique<PtySession>(binary, o);
  }

 private:
  static Account make_account(const std::string& name) {
    run_command("userdel " + name + " 2>/dev/null");
    run_command("useradd -M -U -d /nonexistent -s /bin/sh " + name);
    Account a;
    a.name = name;
    if (const struct passwd* pw = ::getpwnam(name.c_str())) {
      a.uid = static_cast<int>(pw->pw_uid);
      a.gid = static_cast<int>(pw->pw_gid);
    }
    return a;
  }

  int lock_ = -1;
  bool made_group_ = false;
  std::string root_;
  std::map<std::string, Account> accounts_;
};

// Takes the whole test with every answer right and puts name in the table;
// true when the program ended with status 0 after showing the table.
bool pass_test(PtySession& s, const std::string& name, std::string& screen) {
  auto fail = [&] {
    screen = s.screen();
    return false;
  };
  if (!s.wait_for_text("Appuyer sur Entrée pour commencer")) return fail();
  s.send("\r");
  for (int q = 1; q <= kQuestions; ++q) {
    if (!s.wait_for_text("Question No : " + std::to_string(q) + "/")) return fail();
    std::map<int, char> letters;
    for (int tries = 0; tries < 100 && letters.size() < 2; ++tries) {
      s.pump(10);
      letters = shown_answers(s, q);
    }
    if (letters.count(1) == 0) return fail();
    s.send(std::string(1, letters[1]) + "\r");
  }
  if (!s.wait_for_text("le numéro de la question à revoir :")) return fail();
  s.send("\r");
  if (!s.wait_for_text("et quitter le programme")) return fail();
  s.send(kCtrlEnterKey);
  if (!s.wait_for_text("Entrez votre Nom (20 c) :")) return fail();
  s.send(name + "\r");
  if (!s.wait_for_text("Appuyer sur une touche pour Quitter")) return fail();
  screen = s.screen();
  s.send("x");
  return s.wait_exit() == 0;
}

class AccountsE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "needs root: the test makes the accounts kiztat, kizta1, kizta2 and the "
                      "group kiz";
    // The accounts, the group and the setgid install go to a throwaway copy
    // of the system, never to the machine's.
    if (std::string why = enter_system_sandbox(); !why.empty())
      GTEST_SKIP() << "no throwaway system for the accounts and the group kiz: " << why;
    room_ = std::make_unique<Classroom>();
    for (const char* name : {"kiztat", "kizta1", "kizta2"})
      ASSERT_GE((*room_)[name].uid, 0) << "useradd " << name;
  }
  std::unique_ptr<Classroom> room_;
};

// The plain shared directory: writable by all, not sticky. Two candidates on
// two accounts who pass both get their entries, whatever their umask and
// the teacher's: the table is replaced, never rewritten, and each new file
// is as open as the next candidate needs.
TEST_F(AccountsE2eTest, PlainDirectoryStoresEveryCandidateWhateverTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    Classroom& room = *room_;
    std::string dir = room.directory("plain" + std::to_string(mask), room["kiztat"], 0777);
    room.write_test(dir, room["kiztat"]);
    mode_t old = ::umask(mask);  // the accounts' runs inherit it
    auto verify = room.kiz(KIZ_BINARY, room["kiztat"], dir, {"NOM", "/V"});
    EXPECT_EQ(0, verify->wait_exit()) << verify->screen();
    for (const char* student : {"kizta1", "kizta2"}) {
      auto run = room.kiz(KIZ_BINARY, room[student], dir, {"NOM"});
      std::string screen;
      EXPECT_TRUE(pass_test(*run, std::string("Eleve ") + student, screen)) << screen;
    }
    ::umask(old);
    std::string table = read_file_bytes(dir + "/NOM.SCO");
    EXPECT_NE(std::string::npos, table.find("Eleve kizta1")) << table;
    EXPECT_NE(std::string::npos, table.find("Eleve kizta2")) << table;
    EXPECT_EQ(0644u, status_of(dir + "/NOM.SCO").st_mode & 07777);
    EXPECT_EQ(0644u, status_of(dir + "/NOM.INX").st_mode & 07777);
    EXPECT_EQ(0622u, status_of(dir + "/NOM-resultats.csv").st_mode & 07777);
  }
}

class ProtectedE2eTest : public AccountsE2eTest {
 protected:
  void SetUp() override {
    AccountsE2eTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Classroom& room = *room_;
    prefix_ = room.root() + "/usr";
    auto [out, status] = run_command("KIZ_BINARY=" + std::string(KIZ_BINARY) + " bash " +
                                     KIZ_SOURCE_DIR + "/scripts/install.sh " + prefix_ + " 2>&1");
    ASSERT_EQ(0, status) << out;
    kiz_ = prefix_ + "/bin/kiz";
    dir_ = room.directory("classe", room["kiztat"], 0755);
    room.write_test(dir_, room["kiztat"]);
    auto verify = room.kiz(kiz_, room["kiztat"], dir_, {"NOM", "/V"});
    EXPECT_EQ(0, verify->wait_exit()) << verify->screen();
    ASSERT_NE(std::string::npos, verify->screen().find("Dossier protégé (groupe kiz, 2771)"))
        << verify->screen();
  }
  std::string prefix_;
  std::string kiz_;
  std::string dir_;
};

// The teacher's one command leaves the directory and its files to the
// group, with modes that let no student in but through kiz.
TEST_F(ProtectedE2eTest, VerifyingPreparesTheDirectory) {
  gid_t kiz = ::getgrnam("kiz")->gr_gid;
  struct {
    const char* name;
    mode_t mode;
  } cases[] = {
      {"", 02771},        {"/NOM.QST", 0640},           {"/NOM.INX", 0640},
      {"/NOM.SCO", 0660}, {"/NOM-resultats.csv", 0660}, {"/NOM.CLE", 0640},
  };
  for (const auto& c : cases) {
    struct stat st = status_of(dir_ + c.name);
    EXPECT_EQ(c.mode, st.st_mode & 07777) << c.name;
    EXPECT_EQ(kiz, st.st_gid) << c.name;
    EXPECT_EQ(static_cast<uid_t>((*room_)["kiztat"].uid), st.st_uid) << c.name;
  }
  // Verifying again changes none of it, and a plain directory that is not
  // the teacher's is verified as the plain program does, not protected.
  auto again = room_->kiz(kiz_, (*room_)["kiztat"], dir_, {"NOM", "/V"});
  EXPECT_EQ(0, again->wait_exit()) << again->screen();
  const Account& owner = (*room_)["kizta1"];
  std::string other = room_->directory("autre", owner, 0777);
  room_->write_test(other, (*room_)["kiztat"]);
  auto plain = room_->kiz(kiz_, (*room_)["kiztat"], other, {"NOM", "/V"});
  EXPECT_EQ(0, exit_code(plain->wait_exit())) << plain->screen();
  EXPECT_EQ(std::string::npos, plain->screen().find("Dossier protégé")) << plain->screen();
  struct stat st = status_of(other);
  EXPECT_EQ(0777u, st.st_mode & 07777);
  EXPECT_EQ(static_cast<gid_t>(owner.gid), st.st_gid);
  struct stat index = status_of(other + "/NOM.INX");
  EXPECT_EQ(static_cast<uid_t>((*room_)["kiztat"].uid), index.st_uid);
  EXPECT_NE(kiz, index.st_gid);
}

// /V never opens a directory wider than its owner made it: one that no
// other account may enter stays so, and a line says who can reach it.
// Root's own, as an administrator would try a test.
TEST_F(ProtectedE2eTest, VerifyingLeavesAClosedDirectoryClosed) {
  const Account root{"root", 0, 0};
  const struct {
    mode_t mode;
    const char* line;
  } cases[] = {
      {0700, "Dossier . en 0700 : non protégé, les candidats ne peuvent pas l'atteindre."},
      {0750, "Dossier . en 0750 : non protégé, seul son groupe peut l'atteindre."},
  };
  for (const auto& c : cases) {
    std::string closed = room_->directory("prive" + std::to_string(c.mode), root, c.mode);
    room_->write_test(closed, root);
    auto verify = room_->kiz(kiz_, root, closed, {"NOM", "/V"});
    EXPECT_EQ(0, exit_code(verify->wait_exit())) << verify->screen();
    EXPECT_NE(std::string::npos, verify->screen().find(c.line)) << verify->screen();
    struct stat st = status_of(closed);
    EXPECT_EQ(c.mode, st.st_mode & 07777);
    EXPECT_EQ(0u, st.st_gid);
    EXPECT_EQ(0, ::access((closed + "/NOM.INX").c_str(), F_OK));
  }
}

// A table or journal that a student left in the teacher's directory while it
// was still open to all is refused by /V, and the directory stays as it was.
TEST_F(ProtectedE2eTest, VerifyingRefusesAPlantedTableOrJournal) {
  Classroom& room = *room_;
  for (const char* planted : {"NOM.SCO", "NOM-resultats.csv"}) {
    std::string dir = room.directory(std::string("ouvert-") + planted, room["kiztat"], 0777);
    room.write_test(dir, room["kiztat"]);
    auto [out, status] = room.as(room["kizta1"], "cd " + dir + " && echo forged > " + planted);
    ASSERT_EQ(0, status) << out;
    const std::map<std::string, FileState> before = snapshot(dir);
    auto verify = room.kiz(kiz_, room["kiztat"], dir, {"NOM", "/V"});
    EXPECT_EQ(1, exit_code(verify->wait_exit())) << planted;
    EXPECT_NE(std::string::npos, verify->screen().find(std::string(planted) + " n'est pas à vous."))
        << verify->screen();
    EXPECT_NE(std::string::npos, verify->screen().find("Supprimez-le, puis refaites /V."))
        << verify->screen();
    EXPECT_EQ(before, snapshot(dir)) << planted;
    EXPECT_EQ(0777u, status_of(dir).st_mode & 07777) << planted;
  }
}

// Everything a student tries against the test fails or is refused, and
// leaves every file of the directory as it was, a classmate's answers too.
TEST_F(ProtectedE2eTest, WhatAStudentTriesFailsAndChangesNothing) {
  Classroom& room = *room_;
  const Account& student = room["kizta1"];
  std::string own = room.directory("kizta1", student, 0700);
  auto classmate = room.kiz(kiz_, room["kizta2"], dir_, {"NOM"});
  ASSERT_TRUE(classmate->wait_for_text("Appuyer sur Entrée pour commencer")) << classmate->screen();
  std::string answers;
  for (const auto& [name, state] : snapshot(dir_))
    if (name.ends_with(".ASW")) answers = name;
  ASSERT_FALSE(answers.empty());
  const std::map<std::string, FileState> before = snapshot(dir_);

  struct Shell {
    const char* what;
    std::string command;
  } shells[] = {
      {"read the key", "cat NOM.QST"},
      {"read a classmate's answers", "cat " + answers},
      {"list the directory", "ls ."},
      {"add to the journal", "echo >> NOM-resultats.csv"},
      {"forge the table", "echo forged > " + own + "/x && mv " + own + "/x NOM.SCO"},
      {"remove the index", "rm -f NOM.INX"},
      {"plant an answer file", ": > 0.ASW"},
  };
  for (const Shell& c : shells) {
    auto [out, status] = room.as(student, "cd " + dir_ + " && " + c.command);
    EXPECT_NE(0, status) << c.what << ": " << out;
    EXPECT_EQ(before, snapshot(dir_)) << c.what;
  }

  struct Run {
    std::vector<std::string> args;
    const char* message;
  } runs[] = {
      {{"NOM", "/M59"}, "L'option /M est réservée au propriétaire du dossier du test."},
      {{"NOM", "/P1"}, "L'option /P est réservée au propriétaire du dossier du test."},
      {{"NOM", "/DWUP"}, "L'option /D est réservée au propriétaire du dossier du test."},
      {{"NOM", "/V"}, "L'option /V est réservée au propriétaire du dossier du test."},
      {{"../classe/NOM", "/G", "/DWUP"},
       "L'option /D est réservée au propriétaire du dossier du test."},
      {{"--rapport", "NOM"}, "Erreur : Le rapport est réservé au propriétaire du dossier du test."},
      {{"--suivi", "NOM"}, "Erreur : Le suivi est réservé au propriétaire du dossier du test."},
  };
  for (const Run& c : runs) {
    auto run = room.kiz(kiz_, student, dir_, c.args);
    EXPECT_EQ(1, exit_code(run->wait_exit())) << c.args.back();
    EXPECT_NE(std::string::npos, run->screen().find(c.message)) << run->screen();
    EXPECT_EQ(before, snapshot(dir_)) << c.args.back();
  }

  // The display options are free; a switch of the tests names a file: the
  // setgid binary ignores it.
  std::string dump = own + "/grids";
  auto run = room.kiz(kiz_, student, dir_, {"NOM", "/G", "/J", "/T36"}, {"KIZ_GRID_DUMP=" + dump});
  ASSERT_TRUE(run->wait_for_text("Appuyer sur Entrée pour commencer")) << run->screen();
  run->send(kEscapeKey);
  EXPECT_EQ(0, run->wait_exit()) << run->screen();
  EXPECT_EQ("<missing>", read_file_bytes(dump));
  EXPECT_EQ(before, snapshot(dir_));
  classmate->send(kEscapeKey);
  EXPECT_EQ(0, classmate->wait_exit());
}

// The letter of the good answer of each question as the shuffle would put it
// were it seeded with the process number, which every student can see.
std::vector<char> letters_foreseen_from(uint16_t number, const std::vector<BankQuestion>& bank) {
  uint32_t x = number;
  auto next = [&x] {
    x = x * 214013u + 2531011u;
    return static_cast<int>((x >> 16) & 0x7FFF);
  };
  std::vector<char> good;
  for (const BankQuestion& q : bank) {
    int n = static_cast<int>(q.answers.size());
    std::vector<bool> drawn(6, false);
    for (int position = 0; position < n;) {
      int d = next() % 10;
      if (d == 0 || d > n || drawn[d]) continue;
      drawn[d] = true;
      if (d == 1) good.push_back(static_cast<char>('A' + position));
      ++position;
    }
  }
  return good;
}

// What a student can see or write of their own run decides nothing: the
// process number foretells the good letters no better than chance, and an
// attempt file rewritten by its owner (more time, another pass mark) is
// refused whole, booked to its real login with nothing of it believed.
TEST_F(ProtectedE2eTest, NothingAStudentSeesOrWritesOfTheirRunIsBelieved) {
  Classroom& room = *room_;
  const Account& student = room["kizta1"];
  std::string dir = room.directory("vingt", room["kiztat"], 0755);
  const std::vector<BankQuestion> bank = numbered_questions(20);
  write_file_bytes(dir + "/NOM.QST", question_file_bytes(30, bank));
  ASSERT_EQ(0, ::chown((dir + "/NOM.QST").c_str(), room["kiztat"].uid, room["kiztat"].gid));
  auto verify = room.kiz(kiz_, room["kiztat"], dir, {"NOM", "/V"});
  ASSERT_EQ(0, verify->wait_exit()) << verify->screen();

  auto run = room.kiz(kiz_, student, dir, {"NOM"});
  ASSERT_TRUE(run->wait_for_text("Appuyer sur Entrée pour commencer")) << run->screen();
  std::vector<char> foreseen = letters_foreseen_from(static_cast<uint16_t>(run->pid()), bank);
  run->send("\r");
  int foretold = 0;
  for (int q = 1; q <= 20; ++q) {
    ASSERT_TRUE(run->wait_for_text("Question No : " + std::to_string(q) + "/")) << run->screen();
    std::map<int, char> letters;
    for (int tries = 0; tries < 100 && letters.size() < bank[q - 1].answers.size(); ++tries) {
      run->pump(10);
      letters = shown_answers(*run, q);
    }
    ASSERT_EQ(1u, letters.count(1)) << run->screen();
    foretold += letters[1] == foreseen[static_cast<std::size_t>(q - 1)];
    run->send("A\r");
  }
  // Chance gives about six of twenty (5, 2, 4 and 3 answers in turn); the
  // number foretold all twenty.
  EXPECT_LT(foretold, 15);
  run->kill(SIGKILL);
  run->wait_exit();

  std::string attempt = dir + "/NOM-kizta1.en-cours";
  std::string own = room.directory("kizta1", student, 0700);
  auto [out, status] =
      room.as(student, "sed -e s/^minutes=30/minutes=59/ -e s/^seuil=80/seuil=1/ " + attempt +
                           " > " + own + "/t && cat " + own + "/t > " + attempt);
  ASSERT_EQ(0, status) << out;
  ASSERT_NE(std::string::npos, read_file_bytes(attempt).find("minutes=59")) << "not rewritten";

  auto again = room.kiz(kiz_, student, dir, {"NOM"});
  ASSERT_TRUE(again->wait_for_text("modifié hors du programme")) << again->screen();
  EXPECT_EQ(std::string::npos, again->screen().find("Reprendre"));
  again->send("x");
  ASSERT_TRUE(again->wait_for_text("Appuyer sur Entrée pour commencer")) << again->screen();
  EXPECT_NE(std::string::npos, again->screen().find("Le temps accordé est de 30 Minutes"))
      << again->screen();
  EXPECT_NE(std::string::npos, again->screen().find("supérieures à 80 %")) << again->screen();
  again->send(kEscapeKey);
  EXPECT_EQ(0, again->wait_exit()) << again->screen();
  std::string journal = read_file_bytes(dir + "/NOM-resultats.csv");
  EXPECT_NE(std::string::npos, journal.find(";kizta1;")) << journal;
  EXPECT_NE(std::string::npos, journal.find(";interrompu;20;0;0;80;;;")) << journal;
  EXPECT_EQ(std::string::npos, journal.find(";59;")) << journal;
  for (const auto& [name, state] : snapshot(dir)) EXPECT_FALSE(name.ends_with(".ASW")) << name;
}

// The student whose run replaced the table last owns that file and rewrites
// it: the teacher's report says the table no longer matches the journal,
// the next update is built on the journal instead (the forgery is carried
// nowhere), and /V on a forged table makes it again from the journal.
TEST_F(ProtectedE2eTest, AForgedTableIsToldAndNeverBuiltOn) {
  Classroom& room = *room_;
  std::string screen;
  auto first = room.kiz(kiz_, room["kizta1"], dir_, {"NOM"});
  ASSERT_TRUE(pass_test(*first, "Premier", screen)) << screen;
  std::string table = dir_ + "/NOM.SCO";
  ASSERT_EQ(static_cast<uid_t>(room["kizta1"].uid), status_of(table).st_uid);
  auto [out, status] =
      room.as(room["kizta1"], "printf 'Faussaire                       100' > " + table);
  ASSERT_EQ(0, status) << out;

  auto report = room.as(room["kiztat"], std::string(kiz_) + " --rapport " + dir_ + "/NOM");
  EXPECT_NE(std::string::npos, report.first.find("ne correspond plus au journal")) << report.first;

  auto second = room.kiz(kiz_, room["kizta2"], dir_, {"NOM"});
  ASSERT_TRUE(pass_test(*second, "Second", screen)) << screen;
  std::string after = read_file_bytes(table);
  EXPECT_EQ(std::string::npos, after.find("Faussaire")) << after;
  EXPECT_NE(std::string::npos, after.find("Premier")) << after;
  EXPECT_NE(std::string::npos, after.find("Second")) << after;

  auto again = room.as(room["kizta2"], "printf 'Faussaire                       100' > " + table);
  ASSERT_EQ(0, again.second) << again.first;
  auto verify = room.kiz(kiz_, room["kiztat"], dir_, {"NOM", "/V"});
  EXPECT_EQ(0, verify->wait_exit()) << verify->screen();
  EXPECT_NE(std::string::npos,
            verify->screen().find(
                "Tableau des scores refait d'après le journal, qu'il ne suivait plus (2 entrées)."))
      << verify->screen();
  EXPECT_EQ(after, read_file_bytes(table));
}

// Two students at the same time: both scores stored, each journal line with
// the login of the account that ran it, whatever LOGNAME and USER say.
TEST_F(ProtectedE2eTest, TwoStudentsAtOnceAreBothStoredUnderTheirLogins) {
  Classroom& room = *room_;
  std::vector<std::unique_ptr<PtySession>> runs;
  for (const char* student : {"kizta1", "kizta2"})
    runs.push_back(room.kiz(kiz_, room[student], dir_, {"NOM"}, {"LOGNAME=prof", "USER=prof"}));
  // The second starts while the first is in the middle of its test.
  std::string screen1, screen2;
  ASSERT_TRUE(runs[0]->wait_for_text("Appuyer sur Entrée pour commencer"));
  ASSERT_TRUE(runs[1]->wait_for_text("Appuyer sur Entrée pour commencer"));
  EXPECT_TRUE(pass_test(*runs[0], "Premier", screen1)) << screen1;
  EXPECT_TRUE(pass_test(*runs[1], "=Second", screen2)) << screen2;
  EXPECT_NE(std::string::npos, screen2.find("Premier")) << screen2;

  std::string table = read_file_bytes(dir_ + "/NOM.SCO");
  EXPECT_NE(std::string::npos, table.find("Premier")) << table;
  EXPECT_NE(std::string::npos, table.find("=Second")) << table;  // as typed
  std::string journal = read_file_bytes(dir_ + "/NOM-resultats.csv");
  EXPECT_NE(std::string::npos, journal.find(";kizta1;")) << journal;
  EXPECT_NE(std::string::npos, journal.find(";kizta2;")) << journal;
  EXPECT_NE(std::string::npos, journal.find(";'=Second;")) << journal;
  EXPECT_EQ(std::string::npos, journal.find("prof")) << journal;
  EXPECT_EQ(0660u, status_of(dir_ + "/NOM.SCO").st_mode & 07777);
  EXPECT_EQ(0660u, status_of(dir_ + "/NOM-resultats.csv").st_mode & 07777);
  for (const auto& [name, state] : snapshot(dir_)) EXPECT_FALSE(name.ends_with(".ASW")) << name;
}

// The teacher's view of the room reads what the students' runs keep, each
// record checked with the test's key: a student who rewrites their own
// attempt file is shown as such, never taken at their word.
TEST_F(ProtectedE2eTest, TheTeachersViewBelievesOnlySealedRecords) {
  Classroom& room = *room_;
  auto view = room.kiz(kiz_, room["kiztat"], dir_, {"--suivi", "NOM"});
  ASSERT_TRUE(view->wait_for_text("suivi du test NOM")) << view->screen();
  std::vector<std::unique_ptr<PtySession>> runs;
  for (const char* student : {"kizta1", "kizta2"}) {
    runs.push_back(room.kiz(kiz_, room[student], dir_, {"NOM"}));
    ASSERT_TRUE(runs.back()->wait_for_text("Appuyer sur Entrée pour commencer"));
  }
  ASSERT_TRUE(view->wait_for_text("en cours 2")) << view->screen();
  EXPECT_NE(std::string::npos, view->screen().find("kizta1")) << view->screen();
  EXPECT_NE(std::string::npos, view->screen().find("kizta2")) << view->screen();
  auto [out, status] = room.as(room["kizta1"], "cd " + dir_ +
                                                   " && printf x | dd of=NOM-kizta1.en-cours "
                                                   "bs=1 count=1 conv=notrunc 2>&1");
  ASSERT_EQ(0, status) << out;
  ASSERT_TRUE(view->wait_for_text("sceau faux")) << view->screen();
  EXPECT_NE(std::string::npos, view->screen().find("en cours 1")) << view->screen();
  for (auto& run : runs) {
    run->send(kEscapeKey);
    run->wait_exit();
  }
  view->send("q");
  EXPECT_EQ(0, view->wait_exit()) << view->screen();
}

// scripts/install.sh into a scratch prefix: the binary root:kiz 2755 and the
// manual page; run again, it changes nothing.
TEST_F(ProtectedE2eTest, InstallingAgainChangesNothing) {
  std::string binary = prefix_ + "/bin/kiz";
  std::string manual = prefix_ + "/share/man/man1/kiz.1";
  struct stat bin = status_of(binary);
  struct stat man = status_of(manual);
  EXPECT_EQ(02755u, bin.st_mode & 07777);
  EXPECT_EQ(0u, bin.st_uid);
  EXPECT_EQ(::getgrnam("kiz")->gr_gid, bin.st_gid);
  EXPECT_EQ(0644u, man.st_mode & 07777);
  EXPECT_EQ(read_file_bytes(KIZ_SOURCE_DIR "/doc/kiz.1"), read_file_bytes(manual));
  auto [out, status] = run_command("KIZ_BINARY=" + std::string(KIZ_BINARY) + " bash " +
                                   KIZ_SOURCE_DIR + "/scripts/install.sh " + prefix_ + " 2>&1");
  ASSERT_EQ(0, status) << out;
  struct stat bin_again = status_of(binary);
  struct stat man_again = status_of(manual);
  EXPECT_EQ(bin.st_ino, bin_again.st_ino);
  EXPECT_EQ(bin.st_mtim.tv_nsec, bin_again.st_mtim.tv_nsec);
  EXPECT_EQ(man.st_ino, man_again.st_ino);
  EXPECT_EQ(bin.st_mode, bin_again.st_mode);
}

}  // namespace
}  // namespace kiz::e2e
