#include "run/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_file.h"
#include "bank/question_text.h"
#include "bank/test_options.h"
#include "core/exit.h"
#include "core/linear.h"
#include "core/screen.h"
#include "core/settings.h"
#include "files/decimal.h"
#include "files/files.h"
#include "files/fingerprint.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "guide/welcome.h"
#include "results/journal.h"
#include "results/results.h"
#include "results/scores.h"
#include "results/shared_mount.h"
#include "run/attempt.h"
#include "run/correction.h"
#include "run/question.h"
#include "run/question_order.h"
#include "run/recall.h"
#include "run/run_record.h"
#include "run/summary.h"
#include "run/teacher_file.h"
#include "run/test_view.h"
#include "terminal/cp437.h"

namespace kiz {

const char* const kEndPromptCtrlEnter =
    " \a>>>>>      Tapez CTRL + ENTREE pour afficher les résultats      <<<<<"_cp;
// Same length as the line above: the five characters the key's name loses
// go to the blanks before the arrows.
const char* const kEndPromptCtrlJ =
    " \a>>>>>      Tapez CTRL + J pour afficher les résultats           <<<<<"_cp;

namespace {

constexpr int16_t kMostQuestions = 70;
constexpr int16_t kFewestAnswers = 2;
constexpr int16_t kMostAnswers = 5;
constexpr int kNumbersTried = 64;
const char* const kDamagedQuestions = "Erreur : Fichier .QST détérioré ou modifié."_cp;
const char* const kDamagedIndex =
    "Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp;

int refuse_file(Program& p, const char* message) {
  clear_screen(p);
  print_banner(p);
  put(p, "\n%s \n\n", message);
  return leave_program(p, false, 1);
}
// The answer file is made exclusively: two runs that get the same process
// number in one directory (ids wrap at 16 bits, a network drive is shared by
// many machines) would otherwise write into one file. A taken name moves the
// run to the next free number; the shuffles keep the run's own seed, which
// no number tells. Past a few taken
// names the run is not moved on: anyone who can write into the directory
// can take every number's name, and a walk through all 65 536 would keep
// everyone from starting. The run then makes a file under a name of its
// own (its number, six letters or digits, ".ASW") and keeps its number.
//
// The file gets its whole size at once, the records given (a resumed
// attempt's) then one unanswered record per question: a disk that is full,
// or a network drive that fails, is then found before the first question
// rather than as a summary without answers. False when no answer file could
// be made or given its size.
bool create_answer_file(Program& p, const std::vector<std::string>& given_records = {}) {
  RunFiles& f = p.files;
  // The test's folder, or the current one when the test's cannot hold it.
  const std::string folder = f.answer_name.substr(0, f.answer_name.rfind('/') + 1);
  uint16_t number = p.process_number;
  for (int tries = 0; tries < kNumbersTried && !f.answer_stream; ++tries) {
    f.answer_stream = TextStream::open(f.answer_name, TextStream::Mode::kCreateNew);
    if (f.answer_stream) break;
    if (errno != EEXIST) return false;
    number = static_cast<uint16_t>(number + 1);
    f.answer_name = folder + answer_file_name(number);
  }
  if (!f.answer_stream) {
    number = p.process_number;
    std::string own = answer_file_name(number);
    own.resize(own.size() - 4);  // ".ASW"
    f.answer_stream = TextStream::create_unique(folder + own + "-", ".ASW");
    if (!f.answer_stream) return false;
    f.answer_name = f.answer_stream->path();
  }
  f.answer_created = true;
  lock_answer_file(f.answer_stream->fd());
  // Every way out removes it: what a resume needs is in the attempt's file.
  doom_file(DoomedFile::kAnswer, f.answer_name);
  std::string records;
  for (const std::string& record : given_records) records += record + "\r\n";
  for (std::size_t k = given_records.size(); k < static_cast<std::size_t>(p.run.question_count);
       ++k)
    records += "* \r\n";
  int fd = f.answer_stream->fd();
  if (!write_all(fd, f.answer_name, records) || !sync_file(fd, f.answer_name) ||
      !f.answer_stream->seek(0))
    return false;
  p.process_number = number;
  p.random.seed(p.shuffle_seed);
  return true;
}

// The name of the first file that cannot be opened (or made), or null when
// all three are open.
const std::string* open_files(Program& p) {
  RunFiles& f = p.files;
  f.question_stream = TextStream::open(f.question_name, TextStream::Mode::kRead);
  if (!f.question_stream) return &f.question_name;
  f.index_stream = TextStream::open(f.index_name, TextStream::Mode::kRead);
  if (!f.index_stream) return &f.index_name;
  return nullptr;
}

// The stream of the run whose last read failed, or null. A failed read ends
// what the readers get as the end of the file would: it is told as what it
// is, never taken for a shorter index or a damaged one.
TextStream* failed_read(Program& p) {
  if (p.files.index_stream->read_error() != 0) return p.files.index_stream.get();
  if (p.files.question_stream->read_error() != 0) return p.files.question_stream.get();
  return nullptr;
}

int refuse_failed_read(Program& p, TextStream& stream) {
  return refuse_to_read(p, stream.path(), stream.read_error());
}

// Checks every entry of the index against the question file before the
// candidate sees anything: 2 to 5 answers, an offset inside the question
// file at a question line, with all its answer lines under it.
bool entries_fit(TextStream& questions, const std::vector<IndexEntry>& entries,
                 int32_t question_length, bool utf8, std::size_t longest) {
  for (const IndexEntry& e : entries) {
    // The verifier writes 2 to 5 answers: a question of one would show the
    // good answer alone.
    if (e.answer_count < kFewestAnswers || e.answer_count > kMostAnswers) return false;
    if (e.offset < 0 || e.offset >= question_length) return false;
    if (!entry_fits(questions, e, utf8, longest)) return false;
  }
  return true;
}

// One question of the first pass: its line from the question file, the
// frame, the best score when asked, and the question screen.
QuestionEnd show_question_of(Program& p, const IndexEntry& e) {
  p.run.answer_count = e.answer_count;
  p.run.question_offset = e.offset;
  p.run.line_buffer = read_question_at(*p.files.question_stream, e.offset, p.files.question_utf8,
                                       longest_shown_line(p.settings))
                          .value_or("");
  test_view(p).question_frame(p, /*recalled=*/false);
  return show_question(p);
}

// The attempt's file brought up to the answer file and the blank marks: a
// resume believes the attempt's file alone.
void keep_attempt(Program& p, const std::vector<IndexEntry>& entries, AttemptState& attempt) {
  if (p.files.attempt_fd < 0) return;
  // The teacher's minutes, once given, are the attempt's.
  attempt.minutes = p.run.minutes;
  attempt.added = p.run.teacher.added;
  attempt.given = given_of(answer_records(p.files.answer_stream.get(), entries.size()),
                           p.tally.blank_marks, entries.size());
  write_attempt(p, attempt);
}

// The first pass over every question in index order from the first one not
// yet answered, then the review loop: the summary, a recalled question or
// the end prompt, until the candidate confirms the end or the time runs out.
// From the first question on, the journal line that a signal would leave is
// kept up with every answer, and the attempt file says where the run stands.
TestEnd take_test(Program& p, const std::vector<IndexEntry>& entries, JournalRecord& record,
                  AttemptState& attempt) {
  std::string number = answer_file_name(attempt.number);
  watch_teacher(p, attempt.who.user, number.substr(0, number.size() - 4) + ";" + attempt.started,
                attempt.added);
  note_progress(p, entries, record);
  int16_t count = static_cast<int16_t>(entries.size());
  int16_t first = attempt.question < 1 ? int16_t{1} : attempt.question;
  if (first > 1 && first <= count) {
    // Taken up in the first pass: the draws of the questions before are
    // replayed, and the question's record goes where it belongs.
    recall_question(p, entries, first);
    p.files.answer_stream->seek((first - 1) * 4);
  }
  for (int16_t q = first; q <= count; ++q) {
    attempt.question = q;
    keep_attempt(p, entries, attempt);
    if (show_question_of(p, entries[static_cast<std::size_t>(q - 1)]) == QuestionEnd::kTimeUp)
      return TestEnd::kTimeUp;
    note_progress(p, entries, record);
  }
  attempt.question = static_cast<int16_t>(count + 1);
  keep_attempt(p, entries, attempt);
  p.tally.question_number = count;
  for (;;) {
    SummaryChoice choice = show_summary(p);
    if (choice.kind == SummaryChoice::kTimeUp) return TestEnd::kTimeUp;
    if (choice.kind == SummaryChoice::kEnd) {
      if (show_end_prompt(p)) return TestEnd::kConfirmed;
      continue;
    }
    recall_question(p, entries, choice.question);
    test_view(p).question_frame(p, /*recalled=*/true);
    if (show_question(p) == QuestionEnd::kTimeUp) return TestEnd::kTimeUp;
    note_progress(p, entries, record);
    keep_attempt(p, entries, attempt);
  }
}

// Every test that started ends here, and only here, its outcome known. Up to
// show_results the answer file is still open and holds one record per
// question in index order; the results screen deletes it. Then the process
// is finished.
// The journal line goes in after the name entry, or after the verdict when no
// name is asked; a line that could not be added makes the status 1.
int end_test(Program& p, const std::vector<IndexEntry>& entries, JournalRecord& record,
             AttemptState& attempt, TestEnd end) {
  // From here the attempt is over whatever happens: its answer file goes
  // with the results, and its file, held until the journal has its line,
  // says so to a run that finds it after a crash.
  attempt.question = kAttemptOver;
  attempt.minutes = p.run.minutes;
  attempt.added = p.run.teacher.added;
  write_attempt(p, attempt);
  record.minutes = p.run.minutes;
  p.run.ended_by_candidate = end == TestEnd::kConfirmed;
  record.outcome = end == TestEnd::kConfirmed ? RunOutcome::kConfirmed : RunOutcome::kTimedOut;
  record.answers = answers_in_file_order(p, entries);
  record.good = p.tally.good_count;
  record.score_percent = p.tally.score_percent;
  // A hang-up at the name entry comes after the verdict: the test was over,
  // its line tells how it ended, with no name.
  prepare_signal_line(p.files.journal_name, record);
  // The correction is read while the question file is open: the results
  // close it.
  bool correcting = correction_open(p.settings, p.clock.local_time());
  // What kiz NOM --correction shows later on. A shared login's would show
  // one candidate's answers to the next.
  if (p.settings.correction != Settings::Correction::kNone && !p.settings.shared_account)
    keep_correction(p, record.who.user, record.answers);
  std::vector<CorrectedQuestion> corrected;
  if (correcting)
    corrected = corrected_questions(*p.files.question_stream, p.files.question_utf8, entries,
                                    p.run.question_order, record.answers);
  bool recorded = true;
  ResultsEnd results = show_results(p, end, [&]() -> off_t {
    record.name = p.run.candidate_name;
    record.ended = p.clock.local_time();
    off_t at = -1;
    recorded = append_journal_line(p.files.journal_name, journal_line(record), &at);
    return recorded ? at : -1;
  });
  if (correcting) {
    show_correction(p, corrected);
    show_farewell(p);
  }
  end_attempt(p);
  return finish_process(p, results == ResultsEnd::kDone && recorded ? 0 : 1);
}

using Lines = std::pair<std::string, std::string>;

const char* const kSecondWindow = "Erreur : Vous passez déjà ce test dans une autre fenêtre."_cp;
const char* const kNoRoom =
    "Erreur : Limite de taille des fichiers (ulimit -f) trop basse pour le journal."_cp;
// A journal line, its answers and every free field at their longest.
constexpr off_t kLongestJournalLine = 4096;
const char* const kNoKey =
    "Erreur : Test non préparé : l'enseignant doit refaire la vérification (/V)."_cp;

int refuse_lines(Program& p, const std::string& first, const std::string& second) {
  clear_screen(p);
  print_banner(p);
  put_text(p, "\n%s\n%s\n\n", first.c_str(), second.c_str());
  return leave_program(p, false, 1);
}

// Two lines in the frame, then any key.
void show_notice(Program& p, const Lines& lines) {
  if (p.settings.linear) {
    say(p, lines.first + " " + lines.second);
    ask(p, "Appuyez sur une touche pour continuer. ");
    read_whole_key(p.console);
    return;
  }
  const ScreenFrame& f = p.settings.frame;
  clear_screen(p);
  draw_frame(p, f);
  move_cursor(p, static_cast<int16_t>(f.top + 3), static_cast<int16_t>(f.left + 2));
  put_text(p, " %s", lines.first.c_str());
  move_cursor(p, static_cast<int16_t>(f.top + 4), static_cast<int16_t>(f.left + 2));
  put_text(p, " %s", lines.second.c_str());
  move_cursor(p, static_cast<int16_t>(f.bottom + 2), static_cast<int16_t>(f.left + 8));
  put(p, "%s", "... Appuyer une touche pour continuer ...");
  read_whole_key(p.console);
  clear_screen(p);
}

// The journal held while the opening looks at the attempts of the folder,
// when there is one: the directory's lock (results/journal.h).
struct JournalHold {
  SharedHold hold;
  explicit JournalHold(const std::string& path) {
    if (::access(path.c_str(), F_OK) == 0) hold = hold_journal(path, journal_lock_patience_ms);
  }
  ~JournalHold() {
    if (hold.fd >= 0) close_locked_file(hold.fd);
  }
  JournalHold(const JournalHold&) = delete;
  JournalHold& operator=(const JournalHold&) = delete;
};

bool add_line(const JournalHold& journal, const std::string& path, const std::string& line) {
  if (journal.hold.fd >= 0) return add_journal_line_held(journal.hold, path, line);
  return append_journal_line(path, line);
}

std::string times(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// What the opening of a new attempt came to: the lines of a refusal or of a
// notice to show first, and whether the answer file is made.
struct Opening {
  std::optional<Lines> refusal;
  std::optional<Lines> notice;
  bool answer_file = false;
};

// A login's attempt that will not be taken up is ended in the journal: the
// time ran out, the test changed since, or the teacher said "reprise non".
Lines end_found_attempt(Program& p, const std::vector<IndexEntry>& entries,
                        const AttemptState& found, const JournalHold& journal) {
  JournalRecord r = dead_attempt_record(p, entries, found, p.clock.local_time());
  add_line(journal, p.files.journal_name, journal_line(r));
  remove_dead_answer_file(p, found.answers);
  const char* why = r.outcome == RunOutcome::kTimedOut ? "et son temps est écoulé :"_cp
                    : found.version != p.run.version   ? "et le test a changé depuis :"_cp
                                                       : "et ne peut être repris :"_cp;
  return {std::string("Votre test précédent a été interrompu, "_cp) + why,
          "il est terminé et noté tel qu'il était."_cp};
}

// An attempt as the journal names it: its number and its start.
std::string attempt_key(const AttemptState& attempt) {
  std::string number = answer_file_name(attempt.number);
  number.resize(number.size() - 4);  // ".ASW"
  return number + ";" + attempt.started;
}

bool ended_in_journal(Program& p, const std::string& user, const AttemptState& attempt) {
  std::unique_ptr<TextStream> stream =
      TextStream::open(p.files.journal_name, TextStream::Mode::kRead);
  std::optional<std::string> bytes = stream ? read_whole_file(*stream) : std::nullopt;
  return bytes && attempt_ended(*bytes, user, attempt_key(attempt));
}

// The refusal when the login has made all the attempts the test allows,
// this one aside (the attempt taken up again, named by its number and
// start as the journal has them), or when they cannot be counted.
std::optional<Lines> attempts_refusal(Program& p, const std::string& user,
                                      std::string_view except = {}) {
  if (p.settings.attempts_allowed <= 0) return std::nullopt;
  std::unique_ptr<TextStream> stream =
      TextStream::open(p.files.journal_name, TextStream::Mode::kRead);
  std::optional<std::string> bytes;
  if (stream) {
    bytes = read_whole_file(*stream);
  } else if (errno == ENOENT) {
    bytes = std::string(kJournalHeader) + "\r\n";
  }
  std::optional<std::size_t> made = bytes ? attempts_of(*bytes, user, except) : std::nullopt;
  if (!made) {
    return Lines{"Erreur : Le journal " + p.files.journal_name + " ne peut être lu :"_cp,
                 "le nombre de vos tentatives ne peut être compté."_cp};
  }
  std::size_t allowed = static_cast<std::size_t>(p.settings.attempts_allowed);
  if (*made < allowed) return std::nullopt;
  return Lines{"Vous avez déjà fait "_cp + times(*made, "tentative", "tentatives") + " sur " +
                   times(allowed, "permise", "permises") + " de ce test :"_cp,
               "vous ne pouvez pas en commencer une autre."_cp};
}

// Under the journal's hold, so that no two runs of the folder clean it up or
// count the same attempts at once: the login's dead attempt ended (one whose
// file the key does not vouch for closed as interrupted, with nothing of
// it believed), the dead runs' files cleaned, the attempts counted, the
// answer file made.
Opening open_attempt(Program& p, const std::vector<IndexEntry>& entries, const FoundAttempt& found,
                     const RunIdentity& who) {
  Opening o;
  JournalHold journal(p.files.journal_name);
  if (found.kind == FoundAttempt::Kind::kRefused) {
    add_line(journal, p.files.journal_name,
             journal_line(refused_attempt_record(p, who, p.clock.local_time())));
    o.notice = Lines{"Votre test précédent a été modifié hors du programme :"_cp,
                     "il est clos comme interrompu, sans ses réponses."_cp};
  } else if (found.kind == FoundAttempt::Kind::kSound && in_progress(found.state)) {
    o.notice = end_found_attempt(p, entries, found.state, journal);
  } else if (found.kind == FoundAttempt::Kind::kSound) {
    remove_dead_answer_file(p, found.state.answers);
  }
  if (journal.hold.fd >= 0) clean_dead_attempts(p, entries, journal.hold);
  o.refusal = attempts_refusal(p, who.user);
  if (o.refusal) return o;
  o.answer_file = create_answer_file(p);
  return o;
}

// A new attempt: its file says where it stands from the welcome screen on;
// once the test starts, a run cut short keeps its answer file and its
// attempt file to be taken up again, unless the teacher said "reprise non".
int start_test(Program& p, const std::vector<IndexEntry>& file_entries, const RunIdentity& who) {
  p.run.question_order = draw_question_order(p.settings, p.shuffle_seed, p.run.question_count);
  std::vector<IndexEntry> entries = entries_in_order(file_entries, p.run.question_order);
  // A draw makes a shorter test: the welcome screen, the counts and the
  // score go by the questions drawn.
  p.run.question_count = static_cast<int16_t>(entries.size());
  AttemptState attempt = new_attempt(p, who);
  bool kept = p.files.attempt_fd >= 0;
  if (kept) {
    write_attempt(p, attempt);
    doom_file(DoomedFile::kAttempt, p.files.attempt_name);
  }
  if (show_welcome(p) == WelcomeChoice::kAbandon) {
    // Abandoned before the first question: the files closed, the answer file
    // deleted, the farewell, the end.
    end_attempt(p);
    return leave_program(p, /*with_farewell=*/true);
  }
  JournalRecord record = start_record(p);
  attempt.started = iso_local_time(record.started);
  attempt.question = 1;
  if (kept && p.settings.resume_allowed) spare_file(DoomedFile::kAttempt);
  TestEnd end = take_test(p, entries, record, attempt);
  return end_test(p, entries, record, attempt, end);
}

// "12:34": minutes and seconds.
std::string clock_text(int64_t seconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60),
                static_cast<int>(seconds % 60));
  return text;
}

bool offer_resume(Program& p, int64_t left) {
  if (p.settings.linear) {
    say(p, "Votre test précédent a été interrompu. Il reste "_cp + time_in_words(left) +
               ". Vos réponses sont gardées ; le temps compte depuis le premier départ."_cp);
    for (;;) {
      ask(p, "Entrée pour reprendre, Échap pour l'arrêter : "_cp);
      int key = read_whole_key(p.console);
      if (key == kKeyEnter) return true;
      if (key == kKeyEscape) return false;
    }
  }
  const ScreenFrame& f = p.settings.frame;
  for (;;) {
    clear_screen(p);
    draw_frame(p, f);
    move_cursor(p, static_cast<int16_t>(f.top + 3), static_cast<int16_t>(f.left + 2));
    put(p, " %s%s.", "Reprendre votre test ? Il reste ", clock_text(left).c_str());
    move_cursor(p, static_cast<int16_t>(f.top + 5), static_cast<int16_t>(f.left + 2));
    put(p, "%s", " Vos réponses sont gardées ; le temps compte depuis le premier départ."_cp);
    move_cursor(p, static_cast<int16_t>(f.bottom + 2), static_cast<int16_t>(f.left + 8));
    put(p, "%s", "... Appuyer sur Entrée pour reprendre ...    ou ESC pour l'arrêter."_cp);
    // The cursor waits where the welcome screen leaves it, on the frame's
    // last line: ESC then ends both alike, the farewell under the picture
    // rather than past the screen's end, which would scroll it up.
    move_cursor(p, f.bottom, static_cast<int16_t>(f.right - 2));
    int key = read_whole_key(p.console);
    if (key == kKeyEnter) return true;
    if (key == kKeyEscape) return false;
  }
}

// The login's attempt cut short, taken up where it stood, from its own file
// alone: its answers and doubt marks (in a new answer file of this run's;
// the dead run's is removed), its number in the journal, the seed of its
// shuffles, its pass mark and its deadline by the wall clock, whatever time
// went by since.
int resume_test(Program& p, const std::vector<IndexEntry>& file_entries, AttemptState& attempt) {
  RunFiles& f = p.files;
  p.shuffle_seed = attempt.seed;
  p.run.question_order = attempt.order;
  std::vector<IndexEntry> entries = entries_in_order(file_entries, attempt.order);
  p.run.question_count = static_cast<int16_t>(entries.size());
  remove_dead_answer_file(p, attempt.answers);
  if (!create_answer_file(p, records_of(attempt.given))) return refuse_to_open(p, f.answer_name);
  attempt.answers = f.answer_name.substr(f.directory.size());
  p.tally.blank_marks = blank_marks_of(attempt.given);
  p.process_number = attempt.number;
  p.settings.pass_percent = attempt.pass_percent;
  p.run.minutes = attempt.minutes;

  bool resumed = offer_resume(p, seconds_left(attempt, p.clock.local_time()));
  std::tm now = p.clock.local_time();
  int64_t left = seconds_left(attempt, now);
  if (!resumed || left == 0) {
    JournalRecord r = dead_attempt_record(p, file_entries, attempt, now);
    append_journal_line(f.journal_name, journal_line(r));
    end_attempt(p);
    if (left == 0) {
      show_notice(p, {"Votre temps est écoulé pendant la question."_cp,
                      "Votre test est terminé et noté tel qu'il était."_cp});
    }
    return leave_program(p, /*with_farewell=*/true);
  }
  // Lines are never cleared: the screen reader's text stays.
  if (!p.settings.linear) clear_screen(p);
  ++attempt.resumes;
  p.run.resumes = attempt.resumes;
  p.run.minutes_left = static_cast<int16_t>((left - 1) / 60);
  p.countdown.seconds_left = static_cast<int16_t>((left - 1) % 60);
  for (const JournalAnswer& a : answers_in_file_order(p, entries))
    if (a.choice == 1) ++p.tally.good_count;
  p.tally.score_percent =
      static_cast<float>(p.tally.good_count * 10) / p.run.question_count * 10.0f;

  JournalRecord record = start_record(p);
  record.started = *parse_local_time(attempt.started);
  TestEnd end = take_test(p, entries, record, attempt);
  return end_test(p, entries, record, attempt, end);
}

// A test in another folder that this account cannot write in (a read-only
// mount, a teacher's folder open to reading only) still runs: its answer
// file goes to the current directory, where it always went, and nothing
// is kept to take the attempt up. What the folder then cannot give is told
// in one sentence that names it; nullopt when the folder takes files, or
// when nothing the run needs is lost. A protected directory always takes
// them.
std::optional<Lines> answer_file_outside(Program& p, bool keeps_attempt) {
  RunFiles& f = p.files;
  if (f.directory.empty() || in_protected_directory()) return std::nullopt;
  std::string folder = test_directory_of(f.question_name);
  if (::access(folder.c_str(), W_OK) == 0) return std::nullopt;
  f.answer_name = answer_file_name(p.process_number);
  std::vector<const char*> lost;
  if (keeps_attempt) lost.push_back("pas de reprise");
  if (p.settings.use_score_table) lost.push_back("pas de tableau des scores");
  if (::access(f.journal_name.c_str(), W_OK) != 0) lost.push_back("pas de journal");
  if (lost.empty()) return std::nullopt;
  std::string what;
  for (std::size_t k = 0; k < lost.size(); ++k) what += (k == 0 ? "" : ", ") + std::string(lost[k]);
  return Lines{"Le dossier " + folder + " ne peut être écrit :"_cp, what + "."};
}

}  // namespace

int parse_index_line(std::string_view line) { return second_separator(line); }

bool show_end_prompt(Program& p) { return test_view(p).end_prompt(p); }

void FullScreenView::question_frame(Program& p, bool recalled) {
  if (recalled) clear_screen(p);
  draw_frame(p, p.settings.frame);
  if (!recalled && p.settings.show_best_score) show_best_score_line(p);
}

bool FullScreenView::end_prompt(Program& p) {
  move_cursor(p, 23, 3);
  put(p, "%s", p.console.reports_ctrl_enter() ? kEndPromptCtrlEnter : kEndPromptCtrlJ);
  move_cursor(p, 24, 3);
  put(p, "%s", " >>>>>      et quitter le programme, ou une autre touche :       <<<<< ");
  // A key without a character is taken whole: its scan code left waiting
  // would be typed into the summary's field (the up arrow as "H").
  return read_whole_key(p.console) == kKeyCtrlEnter;
}

int run_test(Program& p) {
  // Before any file is made: on a mount whose locks do not hold, this run's
  // line and score could be lost to another machine's.
  if (std::optional<std::vector<std::string>> refusal =
          mount_refusal(test_directory_of(p.files.question_name))) {
    clear_screen(p);
    print_banner(p);
    put_text(p, "\n%s\n%s\n%s\n\n", (*refusal)[0].c_str(), (*refusal)[1].c_str(),
             (*refusal)[2].c_str());
    return leave_program(p, false, 1);
  }
  if (const std::string* name = open_files(p)) return refuse_to_open(p, *name);
  std::optional<std::string> question_bytes = read_whole_file(*p.files.question_stream);
  if (!question_bytes) return refuse_to_read(p, p.files.question_name, errno);
  p.files.question_utf8 = detect_encoding(*question_bytes) == TextEncoding::kUtf8;
  p.run.version = test_version(*question_bytes);
  question_bytes.reset();
  // The login is the real user's, as the journal has it: the environment
  // may name anyone.
  RunIdentity who = current_identity();
  for (const std::string& login : p.settings.linear_logins)
    if (login == who.user) p.settings.linear = true;
  for (const std::string& login : p.settings.braille_logins)
    if (login == who.user && !p.settings.linear) p.settings.braille = true;
  // Lines wrap to any window: only the full screen needs 80 by 24.
  if (!p.settings.linear) p.console.ensure_screen_size();

  int32_t question_length = p.files.question_stream->length();
  IndexHeader header = read_run_header(*p.files.index_stream);
  if (TextStream* failed = failed_read(p)) return refuse_failed_read(p, *failed);
  p.run.question_count = header.question_count;
  p.run.file_question_count = header.question_count;
  if (header.question_length != question_length) return refuse_file(p, kDamagedQuestions);

  // The verifier only writes limits of 2 to 59 minutes: any other was forged
  // or damaged, and one under a minute would start the countdown below zero,
  // where it never runs out.
  std::optional<std::vector<IndexEntry>> entries;
  if (header.question_count >= 1 && header.question_count <= kMostQuestions)
    entries = read_index_entries(*p.files.index_stream, header.question_count, kMostAnswers);
  bool fit = entries && entries_fit(*p.files.question_stream, *entries, question_length,
                                    p.files.question_utf8, longest_shown_line(p.settings));
  if (TextStream* failed = failed_read(p)) return refuse_failed_read(p, *failed);
  if (!fit || header.time_limit < kShortestTimeLimit || header.time_limit > kLongestTimeLimit)
    return refuse_file(p, kDamagedIndex);

  int16_t limit = p.settings.forced_minutes != 0
                      ? static_cast<int16_t>(p.settings.forced_minutes + 1)
                      : header.time_limit;
  p.run.minutes = minutes_for(p.settings, who.user, limit);
  p.run.minutes_left = static_cast<int16_t>(p.run.minutes - 1);

  // In a protected directory every record a run leaves is sealed with the
  // test's key, which /V makes: without it nothing could be told from forged.
  if (in_protected_directory()) {
    std::optional<std::string> key = read_test_key(p.files.key_name);
    if (!key) return refuse_file(p, kNoKey);
    p.run.seal_key = *key;
    // The journal is the record of every attempt, and what the table is made
    // again from: the teacher's file that /V made, never one a candidate's
    // run would make (and own, and could rewrite). A limit on file sizes
    // that leaves it no room for one more line would lose this one's.
    struct stat journal;
    TestDirectory folder = inspect_test_directory(test_directory_of(p.files.question_name));
    if (::stat(p.files.journal_name.c_str(), &journal) != 0 || journal.st_uid != folder.owner)
      return refuse_file(p, kNoKey);
    if (file_size_limit() >= 0 && journal.st_size + kLongestJournalLine > file_size_limit())
      return refuse_file(p, kNoRoom);
  }

  bool keeps_attempt = keeps_login_attempt(p.settings, in_protected_directory());
  std::optional<Lines> outside = answer_file_outside(p, keeps_attempt);
  if (outside) keeps_attempt = false;
  FoundAttempt found;
  if (keeps_attempt) {
    std::string attempt_path = attempt_file_name(p.files, who.user);
    switch (claim_attempt(p, attempt_path)) {
      case Claim::kBusy:
        return refuse_file(p, kSecondWindow);
      case Claim::kFailed:
        return refuse_to_open(p, attempt_path);
      case Claim::kClaimed:
        break;
    }
    found = read_claimed_attempt(p, who.user);
    if (found.kind == FoundAttempt::Kind::kSound && in_progress(found.state) &&
        ended_in_journal(p, who.user, found.state)) {
      // An earlier copy of a record put back in place of the last one: the
      // journal has the end of that attempt, there is nothing to take up.
      remove_dead_answer_file(p, found.state.answers);
      found = FoundAttempt{};
    }
    // A resumed attempt counts against the attempts allowed as any other:
    // one the count refuses is ended as one that cannot be taken up.
    if (found.kind == FoundAttempt::Kind::kSound &&
        can_resume(p, found.state, p.clock.local_time()) &&
        !attempts_refusal(p, who.user, attempt_key(found.state)))
      return resume_test(p, *entries, found.state);
  }

  Opening opening = open_attempt(p, *entries, found, who);
  if (opening.refusal) {
    if (opening.notice) show_notice(p, *opening.notice);
    end_attempt(p);
    return refuse_lines(p, opening.refusal->first, opening.refusal->second);
  }
  if (!opening.answer_file) {
    end_attempt(p);
    return refuse_to_open(p, p.files.answer_name);
  }
  if (opening.notice) show_notice(p, *opening.notice);
  if (outside) show_notice(p, *outside);
  return start_test(p, *entries, who);
}

}  // namespace kiz
