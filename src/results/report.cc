/*
 * Turns a test's journal into a report for the teacher: figures on the questions or a sheet of the
 * attempts, as text, CSV or HTML. report_command reads the arguments, checks the directory's
 * owner, enters the directory and warns when the table and the journal disagree. print_report then
 * reads the test, has analyse_journal fill an Analysis and passes that to the writer of the chosen
 * form. Text forms are built in code page 437 and recoded on their way out, while the others are
 * written as UTF-8 bytes. A refusal puts a message on the error stream and returns 1.
 */
#include "results/report.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bank/test_options.h"
#include "core/screen.h"
#include "files/files.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "results/journal.h"
#include "results/report_analysis.h"
#include "results/report_html.h"
#include "results/score_update.h"
#include "terminal/charset.h"

namespace kiz {

namespace {

// Width of the bar of the fullest bin; the other bars are in proportion to it.
constexpr int kBarColumns = 50;
// The same 35 stands in the %-35s of the heading and of the rows in text_report, so the three
// change together.
constexpr std::size_t kTextColumns = 35;
constexpr unsigned char kBlock = 0xDB;  // █

// The attempts the time stopped before their last questions, which the
// candidate never reached: told apart, and out of the figures when asked.
std::string cut_text(const Analysis& a) {
  // French keeps the singular for 0 as well as 1, and this agreement has to match the form plural
  // picks for the same count.
  bool one = a.cut_by_time <= 1;
  std::string text = plural(a.cut_by_time, "tentative arrêtée", "tentatives arrêtées") +
                     " par le temps avant la fin (dernières questions sans réponse)";
  if (a.without_cut) text += one ? ", laissée hors des figures" : ", laissées hors des figures";
  // The words above are UTF-8 literals without _cp, so the whole is converted once, here. Text
  // that cannot be converted is kept as it is rather than dropped.
  return utf8_to_cp437(text).value_or(text);
}

// Appends the whole report to out, in code page 437. What was set aside or assumed (versions,
// incoherent, damaged or outside lines) is told before the figures, and a count of zero leaves its
// line out.
void text_report(const std::string& base_name, const std::vector<TestQuestion>& test,
                 const Analysis& a, const SheetOptions& options, std::string& out) {
  add(out, "Rapport du test %s : %s, version %s\n",
      shown_cp437(test_heading(base_name, options)).c_str(),
      plural(test.size(), "question", "questions").c_str(), a.version.c_str());
  if (!a.title.empty()) out += a.title + "\n";
  add(out, "Journal %s : %s\n\n", journal_name(base_name).c_str(),
      plural(a.lines, "ligne", "lignes").c_str());

  add(out, "%s", "Tentatives analysées : "_cp);
  add(out, "%zu (%zu %s par le candidat, %zu %s par le temps)\n", a.attempts, a.confirmed,
      a.confirmed <= 1 ? "confirmée"_cp : "confirmées"_cp, a.timed_out,
      a.timed_out <= 1 ? "arrêtée"_cp : "arrêtées"_cp);
  if (a.cut_by_time > 0) out += cut_text(a) + "\n";
  if (a.unversioned > 0)
    add(out, "%s\n",
        plural(a.unversioned, "tentative sans version, prise pour la version actuelle",
               "tentatives sans version, prises pour la version actuelle")
            .c_str());
  if (a.interrupted > 0)
    add(out, "%s\n",
        plural(a.interrupted, "tentative interrompue", "tentatives interrompues").c_str());
  if (a.other_version > 0) {
    add(out, "%s\n",
        plural(a.other_version, "ligne d'une autre version du test",
               "lignes d'une autre version du test")
            .c_str());
    for (const auto& [version, count] : a.other_versions)
      out += "  " + shown_cp437(other_version_name(version)) + " : " +
             plural(count, "ligne", "lignes") + "\n";
  }
  if (!a.incoherent.empty()) {
    add(out, "%s\n",
        plural(a.incoherent.size(),
               "ligne incohérente ignorée (score ou verdict contraire aux réponses) :"_cp,
               "lignes incohérentes ignorées (score ou verdict contraire aux réponses) :"_cp)
            .c_str());
    for (const auto& [user, number] : a.incoherent)
      out += "  " + shown_cp437(user) + ", " + "numéro "_cp + shown_cp437(number) + "\n";
  }
  if (a.damaged > 0)
    add(out, "%s\n",
        plural(a.damaged, "ligne illisible ignorée"_cp, "lignes illisibles ignorées"_cp).c_str());
  if (a.outside > 0)
    add(out, "%s\n",
        plural(a.outside, "ligne d'un compte hors du groupe", "lignes de comptes hors du groupe")
            .c_str());
  add(out, "Utilisateurs distincts : %zu\n", a.users.size());
  // Nothing below makes sense without attempts: the bins would all be empty, and the fullest one
  // is a divisor in the bar chart.
  if (a.attempts == 0) {
    add(out, "\n%s\n", "Aucune tentative à analyser."_cp);
    return;
  }

  Summary s = summarise(a);
  add(out, "%s%zu sur %zu, soit %d %%\n", "Réussite : "_cp, a.passed, a.attempts,
      percent(a.passed, a.attempts));
  // Attempts taken with different pass marks do not pass alike.
  if (a.pass_marks.size() > 1)
    for (auto it = a.pass_marks.rbegin(); it != a.pass_marks.rend(); ++it)
      add(out, "  au seuil de %d %% : %zu sur %zu, soit %d %%\n", it->first, it->second.passed,
          it->second.attempts, percent(it->second.passed, it->second.attempts));
  add(out, "%s%s ; %s%s ; minimum %zu ; maximum %zu\n", "Scores : moyenne ",
      french(s.mean, 1, false).c_str(), "médiane "_cp, french(s.median, 1, false).c_str(), s.low,
      s.high);

  // The fullest bin sets the scale of the chart, so its own bar takes all 50 columns.
  std::size_t most = *std::max_element(s.bins.begin(), s.bins.end());
  add(out, "\n%s\n", "Répartition des scores"_cp);
  for (int b = 0; b < kBins; ++b) {
    // Scaled to the fullest bin, halves up; a bin that holds anyone shows.
    std::size_t width = (s.bins[b] * kBarColumns * 2 + most) / (2 * most);
    // With 200 attempts in the fullest bin, a bin of 1 gives (1 * 50 * 2 + 200) / 400 = 0 and is
    // raised to one block. With 8 in the fullest, a bin of 3 gives (300 + 8) / 16 = 19, for 18.75
    // exactly.
    if (s.bins[b] > 0 && width == 0) width = 1;
    // Bin 3 is labelled 30-39, but the last label ends at 100, so that a full score falls under it
    // and not under a label of its own.
    add(out, "  %3d-%-3d %s%s %zu\n", b * 10, b == kBins - 1 ? 100 : b * 10 + 9, "│"_cp,
        std::string(width, static_cast<char>(kBlock)).c_str(), s.bins[b]);
  }

  add(out, "\n%s\n",
      "Questions (facilité : part des bonnes réponses ; D : discrimination entre"_cp);
  // This text holds percent signs, so it is passed as an argument to %s. Used as the format
  // itself, the "% d" of "27 % de" would be read as a conversion.
  add(out, "%s\n", "les 27 % de tentatives aux meilleurs scores et les 27 % aux plus bas ;");
  // Drawn questions come first, whatever the size of the group. Otherwise the closing words depend
  // on whether the analysis formed a group to compare; the 10 in the last sentence is plain text
  // and has to follow the analysis if its threshold moves.
  if (a.drawn > 0) {
    // A question drawn by some attempts only is weighed on those: a score
    // over other questions says nothing of it.
    add(out, "%s\n%s\n", "r : corrélation avec le score des autres questions ;"_cp,
        "questions tirées : chacune sur les tentatives qui l'ont eue, sans D ni r)"_cp);
  } else if (a.group > 0) {
    add(out, "%s%zu%s\n", "r : corrélation avec le score des autres questions ; D et r sur "_cp,
        a.attempts, " tentatives)");
  } else {
    add(out, "%s\n%s%zu)\n", "r : corrélation avec le score des autres questions ;"_cp,
        "D et r à partir de 10 tentatives, il y en a "_cp, a.attempts);
  }
  // Widths count bytes, and code page 437 has one byte a character, so accented words still line
  // up. N° fills the same two places as the %2zu of the rows.
  add(out, "%s  %-35s %8s %5s %5s %8s %9s\n", "N°"_cp, "Question", "Facilité"_cp, "D", "r",
      "Douteuse", "Sans rép."_cp);
  for (std::size_t q = 0; q < test.size(); ++q) {
    // The figures are matched to the questions by position, so a.questions needs an entry for each
    // question of the test, in the same order.
    const QuestionFigures& f = a.questions[q];
    // Cutting at a byte count is right in code page 437 and cannot split a letter, as it could in
    // UTF-8.
    std::string text = test[q].text.substr(0, kTextColumns);
    // In chosen, index 1 counts the right answer and index 0 the questions left blank, which is
    // why the list of choices below starts at 1.
    std::string facility = std::to_string(percent(f.chosen[1], f.attempts)) + " %";
    std::string doubt = std::to_string(percent(f.doubtful, f.attempts)) + " %";
    std::string blank = std::to_string(percent(f.chosen[0], f.attempts)) + " %";
    add(out, "%2zu  %-35s %8s %5s %5s %8s %9s\n", q + 1, text.c_str(), facility.c_str(),
        two_decimals(f.d, "-").c_str(), two_decimals(f.r, "-").c_str(), doubt.c_str(),
        blank.c_str());
    std::string choices;
    for (int k = 1; k <= test[q].answer_count; ++k)
      choices += "  " + std::to_string(k) + ") " + std::to_string(f.chosen[k]);
    add(out, "    choix :%s\n", choices.c_str());
    std::vector<std::string> reasons = review_reasons(a, f, test[q].answer_count);
    // The label stands before the first reason alone. The blanks that replace it on the next lines
    // are as wide, 11 columns, so the reasons stay aligned.
    for (std::size_t r = 0; r < reasons.size(); ++r)
      add(out, "    %s%s\n", r == 0 ? "à revoir : "_cp : "           ", reasons[r].c_str());
  }
}

// A field a spreadsheet takes as text: one that starts like a formula gets
// an apostrophe before it. The spreadsheet shows the apostrophe, but never
// works the cell out; it belongs to the CSV forms alone, and the text and
// HTML forms show what was typed.
std::string text_cell(std::string_view text) { return text_field(clean_utf8(text)); }

// The mark that tells a spreadsheet the file is UTF-8.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Joins the fields as they come, without quoting. A field that may hold a semicolon, a quote or a
// line end has to go through text_cell or csv_field first, or it would shift the columns.
void csv_line(const std::vector<std::string>& fields, std::string& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(';');
    out += fields[i];
  }
  out += "\r\n";
}

void csv_report(const std::vector<TestQuestion>& test, const Analysis& a, std::string& out) {
  out += kByteOrderMark;
  out +=
      "question;texte;facilite;discrimination;correlation;douteuses;sans_reponse;choix1;choix2;"
      "choix3;choix4;choix5\r\n";
  // Without attempts the percentages are left empty: a 0 would read as a question that everyone
  // missed.
  bool any = a.attempts > 0;
  for (std::size_t q = 0; q < test.size(); ++q) {
    const QuestionFigures& f = a.questions[q];
    std::vector<std::string> fields;
    fields.push_back(std::to_string(q + 1));
    fields.push_back(text_cell(cp437_to_utf8(test[q].text)));
    fields.push_back(any ? std::to_string(percent(f.chosen[1], f.attempts)) : std::string());
    fields.push_back(two_decimals(f.d, ""));
    fields.push_back(two_decimals(f.r, ""));
    fields.push_back(any ? std::to_string(percent(f.doubtful, f.attempts)) : std::string());
    fields.push_back(any ? std::to_string(percent(f.chosen[0], f.attempts)) : std::string());
    // A question with fewer answers gets empty cells up to kMostAnswers, which keeps the rows the
    // same length. The header spells out five choices, so it has to change along with that
    // constant.
    for (int k = 1; k <= kMostAnswers; ++k)
      fields.push_back(k <= test[q].answer_count ? std::to_string(f.chosen[k]) : std::string());
    csv_line(fields, out);
  }
}

// The sheet is in login order: the name of the last login asked is the one
// the next row wants, and the accounts database is asked once a login.
struct AccountNames {
  std::string login, name;
  // Tells the state before the first lookup from a lookup of an empty login, which would compare
  // equal to the initial one.
  bool asked = false;
  // The reference is to the name field, which the next call with another login overwrites, so it
  // has to be used or copied before then.
  const std::string& of(const std::string& l) {
    if (!asked || l != login) {
      login = l;
      name = account_name(l);
      asked = true;
    }
    return name;
  }
};

std::string score_text(int score) { return std::to_string(score) + " %"; }

// 80 columns whatever the names: each login heads its attempts with its full
// name on a line of its own, and the typed name, when there is one, goes
// under its attempt; the date is the short one.
void candidates_text(const std::string& base_name, Analysis& a, const SheetOptions& options,
                     ReportSink& out) {
  add(out.text, "Candidats du test %s : %s\n\n",
      shown_cp437(test_heading(base_name, options)).c_str(),
      plural(a.sheet.size(), "tentative", "tentatives").c_str());
  // When the journal holds times with different UTC offsets, the local time alone is ambiguous.
  // The start column then grows from 14 to 20, the six more being the room an offset such as
  // +01:00 takes.
  bool offsets = a.local_offsets.size() > 1;
  int date_width = offsets ? 20 : 14;
  std::string note = "Note/" + std::to_string(options.scale);
  // The column follows its heading: Note/20 takes 7 places and Note/1000 takes 9. The rows use the
  // same width.
  int note_width = static_cast<int>(std::max<std::size_t>(note.size(), 5));
  out.text += "Compte : nom complet\n";
  add(out.text, "  %-*s %6s %4s %6s %*s %5s %-7s %-10s%4s\n", date_width, "Début"_cp, "Durée"_cp,
      "Min.", "Bonnes", note_width, note.c_str(), "Score", "Verdict", "Issue", "Rep.");
  AccountNames names;
  bool first = true;
  std::string last_user;
  a.sheet.each([&](const Attempt& t) {
    // Attempts of one login have to follow one another for it to be headed once. The first flag
    // makes sure the first attempt is headed even if its login is empty, as last_user is at the
    // start.
    if (first || t.user != last_user) {
      const std::string& full = names.of(t.user);
      out.text += shown_cp437(t.user);
      if (!full.empty()) out.text += " : " + shown_cp437(full);
      out.text += "\n";
      last_user = t.user;
      first = false;
    }
    std::string good = std::to_string(t.good) + "/" + std::to_string(t.questions);
    add(out.text, "  %-*s %6s %4s %6s %*s %5s %-7s %-10s%4s\n", date_width,
        start_text(t, true, offsets).c_str(), duration_text(t.duration, false).c_str(),
        number_or_dash(t.minutes).c_str(), good.c_str(), note_width,
        mark_text(t.good, t.questions, options.scale).c_str(), score_text(t.score).c_str(),
        shown_cp437(verdict_word(t)).c_str(), shown_cp437(outcome_text(t)).c_str(),
        number_or_dash(t.resumed).c_str());
    if (!t.name.empty())
      out.text += std::string("    ") + "nom tapé : "_cp + shown_cp437(t.name) + "\n";
    std::string remark_text = remark(t);
    if (!remark_text.empty()) out.text += "    " + shown_cp437(remark_text) + "\n";
    // The sink may write after each attempt, so a long sheet need not be held whole. What is left
    // at the end goes out with the flush in print_report.
    out.pour();
  });
}

void candidates_csv(Analysis& a, const SheetOptions& options, ReportSink& out) {
  out.text += kByteOrderMark;
  // The scale is part of the column's name, so a sheet marked out of 20 has a note_sur_20 column.
  out.text += "utilisateur;nom_complet;nom;debut;duree;minutes;bonnes;note_sur_" +
              std::to_string(options.scale) + ";score;verdict;issue;reprises;numero;remarque\r\n";
  AccountNames names;
  a.sheet.each([&](const Attempt& t) {
    // Fourteen fields, in the order of the fourteen headings above. Logins, names and the number
    // are free text and go through text_cell. A negative count of minutes or resumes gives an
    // empty cell, where the text sheet calls number_or_dash.
    csv_line({text_cell(t.user), text_cell(names.of(t.user)), text_cell(t.name),
              start_text(t, false, false), duration_text(t.duration, true),
              t.minutes < 0 ? "" : std::to_string(t.minutes), std::to_string(t.good),
              mark_text(t.good, t.questions, options.scale), std::to_string(t.score),
              verdict_word(t), outcome_text(t), t.resumed < 0 ? "" : std::to_string(t.resumed),
              text_cell(t.number), csv_field(remark(t))},
             out.text);
    out.pour();
  });
}

// Who is in a Unix group, as the accounts database says: its listed members
// and the accounts whose primary group it is, each login asked once.
class GroupMembers {
 public:
  // Gives nothing when the lookup finds no such group, which print_report tells as an unknown
  // group.
  static std::optional<GroupMembers> find(const std::string& name) {
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles from 4096 bytes and the lookup is
    // made again, up to 16 MiB. A group with many members needs this.
    while (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1 << 24))
      buffer.resize(buffer.size() * 2);
    if (found == nullptr) return std::nullopt;
    GroupMembers g;
    g.gid_ = found->gr_gid;
    // The listed names lie in the buffer, which goes at the end of this function, so they are
    // copied into the map. Being there already, these logins are never looked up in the accounts
    // database.
    for (char** m = found->gr_mem; m != nullptr && *m != nullptr; ++m) g.known_[*m] = true;
    return g;
  }
  // Answers from the map when it can, otherwise asks whether the login's primary group is this
  // one. A login that is not found counts as outside.
  bool operator()(const std::string& login) {
    auto it = known_.find(login);
    if (it != known_.end()) return it->second;
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(login.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1 << 20))
      buffer.resize(buffer.size() * 2);
    bool in = found != nullptr && found->pw_gid == gid_;
    // A no is kept like a yes, so a login with many journal lines costs one lookup.
    known_[login] = in;
    return in;
  }

 private:
  gid_t gid_ = 0;
  std::unordered_map<std::string, bool> known_;
};

// Takes code page 437 and writes it in the output's charset. Flushing at once keeps messages and
// report in order when both streams end on the same terminal.
void send(std::FILE* file, std::string_view cp437, const Charset& charset) {
  std::string text = charset.text(cp437);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fflush(file);
}

int refuse(const ReportOutput& output, const std::string& message) {
  send(output.errors, message + "\n", output.charset);
  return 1;
}

}  // namespace

ReportOutput report_output(std::FILE* out, std::FILE* errors) {
  // The report's own stream decides the charset, and messages on the error stream use the same
  // one, wherever that stream goes.
  ReportOutput output{out, errors, Charset()};
  // No line drawing: the text may go on to a pager or a file.
  if (::isatty(::fileno(out)) == 1) output.charset = locale_charset(LineDrawing{});
  return output;
}

int print_report(const std::string& base_name, ReportForm form, const ReportOutput& output,
                 const SheetOptions& options) {
  return print_report(TestName{base_name}, form, output, options);
}

int print_report(const TestName& test_name, ReportForm form, const ReportOutput& output,
                 const SheetOptions& options) {
  const std::string& base_name = test_name.base;
  RunFiles names;
  name_files(names, test_name, 0);
  std::string message;
  Analysis analysis;
  // This also fills the version and the title. The version has to be known before the journal is
  // analysed, since lines of another version are counted apart.
  std::optional<std::vector<TestQuestion>> test =
      read_test(names, message, analysis.version, analysis.title);
  if (!test) return refuse(output, message);

  // Declared outside the block because analysis.member keeps a reference to it and is called
  // later, while the journal is analysed.
  std::optional<GroupMembers> members;
  if (!options.group.empty()) {
    members = GroupMembers::find(options.group);
    if (!members)
      return refuse(output, "Erreur : Groupe inconnu : "_cp + shown_cp437(options.group));
    analysis.member = [&members](const std::string& login) { return (*members)(login); };
  }

  std::string name = names.journal_name;
  // The same open as every file of the test directory: a FIFO planted at
  // the journal's name cannot hang the report, nor a link to a device feed
  // it without end.
  int fd = open_test_file(name, O_RDONLY);
  std::FILE* file = fd < 0 ? nullptr : open_stream(fd, name, "rb");
  if (file == nullptr) {
    if (fd >= 0) ::close(fd);
    if (errno == ENOENT)
      return refuse(output,
                    "Erreur : Pas de journal " + name + " : personne n'a encore passé ce test."_cp);
    // create_journal gives the file mode 0622: other accounts may add lines to it but not read it,
    // so they end up here.
    if (errno == EACCES)
      return refuse(output, "Erreur : Le journal " + name +
                                " ne se lit que sous le compte de l'auteur du test."_cp);
    return refuse(output, std::string(kCannotOpen) + " " + name);
  }
  // The teacher's title in NOM.OPT heads the report, else the question
  // file's own; a NOM.OPT the verifier would refuse gives none.
  TestOptionsFile test_options = read_test_options(names.options_name);
  if (!test_options.fault && !test_options.options.title.empty())
    analysis.title = test_options.options.title;
  // These settings steer the analysis, so they are made before the journal is read. Attempts are
  // kept for the forms that list candidates and for the HTML page; the two others need the figures
  // alone.
  analysis.keep_attempts = form == ReportForm::kCandidates || form == ReportForm::kCandidatesCsv ||
                           form == ReportForm::kHtml;
  analysis.without_cut = options.without_cut;
  analyse_journal(file, *test, analysis);
  std::fclose(file);

  // The two forms built in code page 437. The three others are UTF-8 from the start, and passing
  // them through send would recode them as if they were not.
  bool text = form == ReportForm::kText || form == ReportForm::kCandidates;
  ReportSink out;
  // A spreadsheet or a browser wants UTF-8, whatever the terminal shows.
  out.write = [&output, text](std::string_view bytes) {
    if (text) {
      send(output.out, bytes, output.charset);
    } else {
      std::fwrite(bytes.data(), 1, bytes.size(), output.out);
    }
  };
  switch (form) {
    case ReportForm::kText:
      text_report(base_name, *test, analysis, options, out.text);
      break;
    case ReportForm::kCandidates:
      candidates_text(base_name, analysis, options, out);
      break;
    case ReportForm::kCsv:
      csv_report(*test, analysis, out.text);
      break;
    case ReportForm::kCandidatesCsv:
      candidates_csv(analysis, options, out);
      break;
    case ReportForm::kHtml:
      html_report(base_name, *test, analysis, options, out);
      break;
  }
  // The text and CSV reports on the questions are never poured on the way, so their whole content
  // leaves here.
  out.flush();
  std::fflush(output.out);
  return 0;
}

namespace {

constexpr const char* kUsage =
    "Usage : kiz --rapport NOM [--candidats] [--csv] [--groupe GROUPE] [--sans-temps] "
    "[--sur N] | --rapport NOM --html [--groupe GROUPE] [--sans-temps] [--sur N]";

// A whole number of digits only, within its bounds.
std::optional<int> small_number(const char* text, int low, int high) {
  int value = 0;
  if (*text == '\0') return std::nullopt;
  for (const char* c = text; *c != '\0'; ++c) {
    // The bound is checked before each multiplication, so a long row of digits cannot overflow.
    // With high at 1000, 99999 is given up at its fifth digit, when value is 9999. Signs and
    // blanks are refused as well.
    if (*c < '0' || *c > '9' || value > high) return std::nullopt;
    value = value * 10 + (*c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

int report_command(int argc, const char* const* argv) {
  ReportOutput output = report_output(stdout, stderr);
  const char* base_name = nullptr;
  bool csv = false, candidates = false, html = false, scaled = false, grouped = false;
  SheetOptions options;
  bool sound = true;
  // Starts after the program's name and the option that chose this command. An option given twice,
  // a second test name or an unknown word falls to the last branch, and the usage is shown once,
  // after the loop.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--csv") == 0 && !csv) {
      csv = true;
    } else if (std::strcmp(argv[i], "--candidats") == 0 && !candidates) {
      candidates = true;
    } else if (std::strcmp(argv[i], "--html") == 0 && !html) {
      html = true;
    } else if (std::strcmp(argv[i], "--sans-temps") == 0 && !options.without_cut) {
      options.without_cut = true;
    } else if (std::strcmp(argv[i], "--sur") == 0 && !scaled && i + 1 < argc) {
      std::optional<int> scale = small_number(argv[++i], 1, 1000);
      if (!scale) sound = false;
      // After a bad number the 20 is a mere filler, since sound is already false and the command
      // will refuse.
      options.scale = scale.value_or(20);
      scaled = true;
    } else if (std::strcmp(argv[i], "--groupe") == 0 && !grouped && i + 1 < argc &&
               argv[i + 1][0] != '\0') {
      // An empty group name never gets here: print_report takes an empty group to mean that none
      // was asked, and would report on everyone.
      options.group = argv[++i];
      grouped = true;
    } else if (argv[i][0] != '-' && argv[i][0] != '\0' && base_name == nullptr) {
      base_name = argv[i];
    } else {
      sound = false;
    }
  }
  if (!sound || base_name == nullptr || (html && (csv || candidates)))
    return refuse(output, kUsage);
  // What the candidates did is the teacher's to read: in a protected
  // directory its owner's alone, whatever path names the test.
  TestDirectory directory = inspect_test_directory(test_directory_of(base_name));
  // This comes before the directory is entered and before its key, table or journal is read.
  if (directory.is_protected && !owns_test_directory(directory))
    return refuse(output, "Erreur : Le rapport est réservé au propriétaire du dossier du test."_cp);
  // The table is a view of the journal: one that no longer says what the
  // journal says is told, beside the report (which reads the journal alone).
  RunFiles names;
  name_files(names, test_name_of(base_name), 0);
  enter_test_directory(directory);
  std::string key;
  if (directory.is_protected) key = read_test_key(names.key_name).value_or("");
  // A disagreement does not stop the report. The warning goes to the error stream, so a CSV or
  // HTML report sent to a file holds nothing else, and the result is still that of print_report.
  if (!table_agrees_with_journal(names.score_name, key)) {
    std::string warning = "Attention : le tableau " + names.score_name +
                          " ne correspond plus au journal ; kiz " + base_name +
                          " /V le refait d'après lui."_cp;
    send(output.errors, warning + "\n", output.charset);
  }
  // HTML with either other option was refused above, so its place at the head hides no choice. The
  // two options together give the sheet of candidates as CSV.
  ReportForm form = html         ? ReportForm::kHtml
                    : candidates ? (csv ? ReportForm::kCandidatesCsv : ReportForm::kCandidates)
                    : csv        ? ReportForm::kCsv
                                 : ReportForm::kText;
  return print_report(test_name_of(base_name), form, output, options);
}

}  // namespace kiz
