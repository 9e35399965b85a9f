/*
 * Builds the teacher's report on a test as one self-contained HTML page in French. html_report is
 * the entry point: it takes an Analysis already filled from the journal and appends the page to
 * the sink's text in reading order, from head and styles through summary, histogram and question
 * table to one row per attempt. The helpers before it prepare text for the place it lands in, HTML
 * or a CSS string, and draw the histogram. The attempt rows come out of the sheet one at a time
 * and the sink is poured as they are made, so the page is not held whole.
 */
#include "results/report_html.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "results/journal.h"

namespace kiz {

namespace {

// Text for HTML: the five characters that mean something there escaped.
std::string html_text(std::string_view utf8) {
  std::string out;
  // Cleaning comes first, so the escapes are added to valid UTF-8. Going byte by byte is enough:
  // the bytes of a multi-byte character are all above 127 and cannot match one of the five cases.
  for (char c : clean_utf8(utf8)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A question's tab is a blank, as on the screens.
std::string html_cp(std::string_view cp437) {
  // Works on a copy, since the caller's text is only viewed. The tab has to go before the
  // conversion and cleaning, which let no control character through and so would not leave a
  // blank.
  std::string text(cp437);
  std::replace(text.begin(), text.end(), '\t', ' ');
  return html_text(cp437_to_utf8(text));
}

// The page prints on A4 and needs nothing beyond itself: no script, no
// font, no picture to fetch; the policy says so to the browser too.
constexpr const char* kHtmlHead =
    "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'\">\n";
// Appended with += and never passed to add(), which would read "100%;" as a printf directive. The
// class names must match those html_report writes. The head's policy admits inline styles only, so
// a script, font or picture added to the page would be blocked by the browser. The header-group
// rule repeats the column titles on each printed page, and the paired break properties serve older
// and newer browsers.
constexpr const char* kHtmlStyle =
    "<style>\n"
    "@page { size: A4; margin: 15mm; }\n"
    "body { font-family: sans-serif; font-size: 10pt; color: #000; margin: 0 auto; "
    "max-width: 180mm; }\n"
    "h1 { font-size: 16pt; } h2 { font-size: 13pt; margin-top: 1.5em; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "th, td { border: 1px solid #999; padding: 2px 4px; text-align: left; vertical-align: top; "
    "}\n"
    "td.n, td.d { white-space: nowrap; } td.n { text-align: right; }\n"
    ".bonne { font-weight: bold; }\n"
    "table.feuille { font-size: 9pt; }\n"
    "tr { break-inside: avoid; page-break-inside: avoid; }\n"
    "thead { display: table-header-group; }\n"
    ".revoir { background: #fff3c4; }\n"
    ".raison { font-weight: bold; color: #a00000; }\n"
    ".note { color: #a00000; }\n"
    "section.candidats { break-before: page; page-break-before: always; }\n"
    "svg { width: 100%; max-width: 170mm; height: auto; }\n"
    "</style>\n";

void html_histogram(const Summary& s, std::string& out) {
  // The fullest bin sets the scale. At least 1, so that a histogram with every bin empty does not
  // divide by zero.
  std::size_t most = std::max<std::size_t>(1, *std::max_element(s.bins.begin(), s.bins.end()));
  constexpr int kWidth = 600, kHeight = 220, kBase = 190, kTop = 20, kBar = 50, kStep = 58;
  add(out,
      "<svg viewBox=\"0 0 %d %d\" role=\"img\" "
      "aria-label=\"%s\">\n",
      kWidth, kHeight, "Répartition des scores");
  add(out, "<line x1=\"10\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000\"/>\n", kBase, kWidth - 10,
      kBase);
  for (int b = 0; b < kBins; ++b) {
    // Multiplied before dividing, to keep the precision in whole numbers. With 8 attempts in the
    // fullest bin, a bin of 3 gets 3 * 170 / 8 = 63 units.
    int height = static_cast<int>(s.bins[b] * (kBase - kTop) / most);
    // The last bar starts at 15 + 9 * 58 = 537 and ends at 587, just inside the axis, which stops
    // at 590. Another bin would need a smaller step or a wider drawing.
    int x = 15 + b * kStep;
    // A bin that holds something must show: 1 attempt against a fullest bin of 200 gives 170 / 200
    // = 0, drawn as 1.
    if (s.bins[b] > 0 && height == 0) height = 1;
    add(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#4a6fa5\"/>\n", x,
        kBase - height, kBar, height);
    // The count sits just above its bar and the range under the axis. Bin 3 reads "30-39"; the
    // last one reads "90-100", as it also takes the full score.
    add(out,
        "<text x=\"%d\" y=\"%d\" font-size=\"12\" text-anchor=\"middle\">%zu</text>\n"
        "<text x=\"%d\" y=\"%d\" font-size=\"11\" text-anchor=\"middle\">%d-%d</text>\n",
        x + kBar / 2, kBase - height - 4, s.bins[b], x + kBar / 2, kBase + 15, b * 10,
        b == kBins - 1 ? 100 : b * 10 + 9);
  }
  out += "</svg>\n";
}

// "le 03/01/2027 à 04:30": when the page was made, for the footer of every
// printed page.
std::string made_at() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[64] = "";
  // When the local time cannot be had, text stays empty and the page is still made, without its
  // date.
  if (::localtime_r(&now, &local) != nullptr)
    std::strftime(text, sizeof text, "le %d/%m/%Y à %H:%M", &local);
  return text;
}

// Text for a CSS string: what could end it or the rule is escaped.
std::string css_string(std::string_view utf8) {
  std::string out;
  for (char c : clean_utf8(utf8)) {
    // A quote would end the string, a backslash would start an escape, and an angle bracket could
    // close the style element, which the HTML parser looks for without regard to CSS quoting.
    if (c == '"' || c == '\\' || c == '<' || c == '>') {
      char hex[8];
      // The blank after the digits ends the escape: a quote before "a" becomes "\22 a", where
      // "\22a" would be read as one longer code.
      std::snprintf(hex, sizeof hex, "\\%x ", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The Analysis must come from the same test, as its questions are indexed alongside. Its sheet can
// be gone through once only, so a second report needs a fresh Analysis. sink.write must be set
// beforehand, since a long sheet calls it on the way.
void html_report(const std::string& base_name, const std::vector<TestQuestion>& test, Analysis& a,
                 const SheetOptions& options, ReportSink& sink) {
  std::string& out = sink.text;
  // The raw heading is kept beside its HTML form because entities are not decoded inside a style
  // element: the page footer needs css_string instead.
  std::string heading = test_heading(base_name, options);
  std::string base = html_text(heading);
  // Taken once, so that the footer and the first paragraph give the same minute.
  std::string made = made_at();
  out += kHtmlHead;
  std::string title = html_text(cp437_to_utf8(a.title));
  add(out, "<title>Rapport du test %s%s%s</title>\n", base.c_str(), title.empty() ? "" : " : ",
      title.c_str());
  out += kHtmlStyle;
  // Every printed page says which report it is part of, which page it is,
  // and when the report was made.
  out += "<style>\n@page { @bottom-left { content: \"Rapport du test " + css_string(heading) +
         ", " + css_string(made) +
         "\"; font-size: 8pt; } @bottom-right { content: \"page \" counter(page) \" / \" "
         "counter(pages); font-size: 8pt; } }\n</style>\n";
  out += "</head>\n<body>\n";
  add(out, "<h1>Rapport du test %s</h1>\n", base.c_str());
  if (!a.title.empty()) out += "<p class=\"titre\"><b>" + html_cp(a.title) + "</b></p>\n";
  add(out, "<p>%s, version %s. Journal %s : %s. Rapport établi %s.</p>\n",
      plural(test.size(), "question", "questions").c_str(), html_text(a.version).c_str(),
      html_text(journal_name(base_name)).c_str(), plural(a.lines, "ligne", "lignes").c_str(),
      html_text(made).c_str());

  out += "<h2>Résumé</h2>\n<ul>\n";
  add(out, "<li>Tentatives analysées : %zu (%s par le candidat, %s par le temps)</li>\n",
      a.attempts, plural(a.confirmed, "confirmée", "confirmées").c_str(),
      plural(a.timed_out, "arrêtée", "arrêtées").c_str());
  if (a.cut_by_time > 0) {
    bool one = a.cut_by_time <= 1;
    add(out, "<li>%s par le temps avant la fin (dernières questions sans réponse)%s</li>\n",
        plural(a.cut_by_time, "tentative arrêtée", "tentatives arrêtées").c_str(),
        !a.without_cut ? ""
        : one          ? ", laissée hors des figures"
                       : ", laissées hors des figures");
  }
  if (a.unversioned > 0)
    add(out, "<li>Tentatives sans version, prises pour la version actuelle : %zu</li>\n",
        a.unversioned);
  if (a.interrupted > 0) add(out, "<li>Tentatives interrompues : %zu</li>\n", a.interrupted);
  if (a.other_version > 0) {
    add(out, "<li>Lignes d'une autre version du test : %zu<ul>\n", a.other_version);
    for (const auto& [version, count] : a.other_versions)
      out += "<li>" + html_text(other_version_name(version)) + " : " + std::to_string(count) +
             "</li>\n";
    out += "</ul></li>\n";
  }
  if (!a.incoherent.empty()) {
    add(out,
        "<li class=\"note\">Lignes incohérentes ignorées (score ou verdict contraire aux "
        "réponses) : %zu<ul>\n",
        a.incoherent.size());
    for (const auto& [user, number] : a.incoherent)
      out += "<li>" + html_text(user) + ", numéro " + html_text(number) + "</li>\n";
    out += "</ul></li>\n";
  }
  if (a.damaged > 0) add(out, "<li>Lignes illisibles ignorées : %zu</li>\n", a.damaged);
  if (a.outside > 0) add(out, "<li>Lignes de comptes hors du groupe : %zu</li>\n", a.outside);
  add(out, "<li>Utilisateurs distincts : %zu</li>\n", a.users.size());
  // Printed only when there are attempts: a Summary starts with low at 100 and high at 0, which
  // mean nothing until a score is counted.
  Summary s = summarise(a);
  if (a.attempts > 0) {
    add(out, "<li>Réussite : %zu sur %zu, soit %d %%", a.passed, a.attempts,
        percent(a.passed, a.attempts));
    // With a single pass mark the line would repeat the overall one. The map is in ascending
    // order, so going backwards lists the highest mark first.
    if (a.pass_marks.size() > 1) {
      out += "<ul>\n";
      for (auto it = a.pass_marks.rbegin(); it != a.pass_marks.rend(); ++it)
        add(out, "<li>au seuil de %d %% : %zu sur %zu, soit %d %%</li>\n", it->first,
            it->second.passed, it->second.attempts,
            percent(it->second.passed, it->second.attempts));
      out += "</ul>";
    }
    out += "</li>\n";
    add(out, "<li>Scores : moyenne %s ; médiane %s ; minimum %zu ; maximum %zu</li>\n",
        french(s.mean, 1, false).c_str(), french(s.median, 1, false).c_str(), s.low, s.high);
  }
  out += "</ul>\n";

  if (a.attempts > 0) {
    out += "<h2>Répartition des scores</h2>\n";
    html_histogram(s, out);

    out += "<h2>Questions</h2>\n";
    // The strings built inside the conditional live until the whole call ends, so their c_str() is
    // still good when add() formats them. A draw is tested first, because it has neither D nor r
    // however many attempts there are.
    add(out,
        "<p>Facilité : part des bonnes réponses ; D : discrimination entre les 27 %% de "
        "tentatives aux meilleurs scores et les 27 %% aux plus bas ; r : corrélation avec le "
        "score des autres questions ; %s. Choix : le nombre de candidats qui ont pris chaque "
        "réponse, dans l'ordre du fichier de questions ; la bonne réponse, en gras, porte "
        "✓.</p>\n",
        a.drawn > 0   ? "questions tirées : chacune sur les tentatives qui l'ont eue, sans D ni r"
        : a.group > 0 ? ("D et r sur " + std::to_string(a.attempts) + " tentatives").c_str()
                      : ("D et r dès 10 tentatives, ici " + std::to_string(a.attempts)).c_str());
    out +=
        "<table>\n<thead><tr><th>N°</th><th>Question</th><th>Facilité</th><th>D</th>"
        "<th>r</th><th>Douteuse</th><th>Sans rép.</th><th>Choix</th><th>À revoir</th></tr>"
        "</thead>\n<tbody>\n";
    for (std::size_t q = 0; q < test.size(); ++q) {
      const QuestionFigures& f = a.questions[q];
      std::vector<std::string> reasons = review_reasons(a, f, test[q].answer_count);
      // An answer's number and its count are one piece that a line never
      // splits: "5)" at the end of one line and "3" on the next reads as
      // another answer's count on paper.
      std::string choices;
      // Appended piece by piece: GCC 12 takes "..." + std::string for an overlap.
      for (int k = 1; k <= test[q].answer_count; ++k) {
        // Answer 1 is the good one, hence the bold and the tick. The count is tied to its number
        // by a no-break space, and only the plain blank between answers lets the line break.
        // answer_count must stay within kMostAnswers, the last index of chosen.
        if (k > 1) choices += ' ';
        if (k == 1) choices += "<span class=\"bonne\">";
        choices += std::to_string(k);
        choices += ")&nbsp;";
        choices += std::to_string(f.chosen[k]);
        if (k == 1) choices += "&nbsp;✓</span>";
      }
      add(out, "<tr%s><td class=\"n\">%zu</td><td>%s</td>",
          reasons.empty() ? "" : " class=\"revoir\"", q + 1, html_cp(test[q].text).c_str());
      // Shares are over the attempts that had this question, not over all of them: in a draw, 12
      // good answers among 16 attempts that had it give 75 %, whatever the total.
      add(out,
          "<td class=\"n\">%d %%</td><td class=\"n\">%s</td><td class=\"n\">%s</td>"
          "<td class=\"n\">%d %%</td><td class=\"n\">%d %%</td><td>%s</td><td>",
          percent(f.chosen[1], f.attempts), two_decimals(f.d, "-").c_str(),
          two_decimals(f.r, "-").c_str(), percent(f.doubtful, f.attempts),
          percent(f.chosen[0], f.attempts), choices.c_str());
      // The reasons come in code page 437 like the question text, hence html_cp.
      for (std::size_t r = 0; r < reasons.size(); ++r)
        out += (r > 0 ? "<br>" : "") + std::string("<span class=\"raison\">") +
               html_cp(reasons[r]) + "</span>";
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }

  // The offset is shown only when the kept attempts began under more than one, such as +01:00 in
  // winter and +02:00 in summer; otherwise it would be the same on each row.
  bool offsets = a.local_offsets.size() > 1;
  out += "<section class=\"candidats\">\n";
  add(out, "<h2>Candidats : %s</h2>\n", plural(a.sheet.size(), "tentative", "tentatives").c_str());
  add(out,
      "<table class=\"feuille\">\n<thead><tr><th>Utilisateur</th><th>Nom complet</th>"
      "<th>Nom tapé</th><th>Début</th><th>Durée</th><th>Minutes</th><th>Bonnes</th>"
      "<th>Note /%d</th><th>Score</th><th>Verdict</th><th>Issue</th><th>Reprises</th></tr>"
      "</thead>\n<tbody>\n",
      options.scale);
  std::string login, full;
  bool asked = false;
  a.sheet.each([&](const Attempt& t) {
    // The sheet is ordered by login, so remembering the last one is enough to look each account up
    // once. asked forces the lookup on the first row, before login holds anything.
    if (!asked || t.user != login) {
      login = t.user;
      full = account_name(t.user);
      asked = true;
    }
    out += "<tr><td>" + html_text(t.user) + "</td><td>" + html_text(full) + "</td><td>" +
           html_text(t.name) + "</td>";
    add(out, "<td class=\"d\">%s</td><td class=\"n\">%s</td>", start_text(t, true, offsets).c_str(),
        duration_text(t.duration, false).c_str());
    add(out,
        "<td class=\"n\">%s</td><td class=\"n\">%d/%d</td><td class=\"n\">%s</td>"
        "<td class=\"n\">%d %%</td><td>%s</td><td>%s</td><td class=\"n\">%s</td></tr>\n",
        number_or_dash(t.minutes).c_str(), t.good, t.questions,
        mark_text(t.good, t.questions, options.scale).c_str(), t.score, verdict_word(t),
        html_text(outcome_text(t)).c_str(), number_or_dash(t.resumed).c_str());
    std::string note = remark(t);
    // One empty cell and a span of 11 cover the table's 12 columns; adding or removing a column
    // means changing the span too.
    if (!note.empty())
      out += "<tr><td></td><td colspan=\"11\" class=\"note\">" + html_text(note) + "</td></tr>\n";
    // Called between rows, once a row and its note are complete. It writes only from 65536 bytes
    // on, then empties the text that out refers to, so out remains usable.
    sink.pour();
  });
  // The end of the page stays in sink.text, as nothing here flushes it: the caller must call
  // flush() after the return or the page is cut short.
  out += "</tbody>\n</table>\n</section>\n</body>\n</html>\n";
}

}  // namespace kiz
