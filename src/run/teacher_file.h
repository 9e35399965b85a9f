// What the teacher does from kiz --suivi to a candidate's attempt, and how
// that candidate's run learns of it: NOM.PROF beside the test, one line an
// action, appended by the teacher's live view alone.
//
//   2027-01-03T09:40:12+01:00;alice;01234;2027-01-03T09:15:02+01:00;+5
//
// when it was done, the login, the attempt as the journal names it (its
// numero and debut), and the action: "+5" for five more minutes, "fin" to
// end the attempt as if its time had run out. A candidate owns the files
// of their own run; this one is the teacher's, and a run believes it only
// when it belongs to the owner of the test's directory, and only the lines
// that name its own login and attempt.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "core/program.h"

namespace kiz {

enum class TeacherAction { kMoreTime, kEnd };
inline constexpr int kMinutesGiven = 5;

// The line of one action, or nullopt when the login or the attempt could
// not be named on one line whose fields stay apart.
std::optional<std::string> teacher_line(const std::string& user, const std::string& attempt,
                                        TeacherAction action, const std::tm& now);
// Appends the line to the teacher's file, made with its mode when absent.
bool record_teacher_action(const std::string& path, const std::string& line);

// What the file's text says of one login's attempt.
struct TeacherActions {
  int more_time = 0;  // "+5" lines
  bool ended = false;
};
TeacherActions teacher_actions_for(std::string_view text, std::string_view user,
                                   std::string_view attempt);

// From the first question on, the run looks at the teacher's file for this
// login's attempt; added is what its record says it was given already.
void watch_teacher(Program& p, const std::string& user, const std::string& attempt, int16_t added);
// Once a second, from the countdown: a stat, and a read only when the file
// changed. Five more minutes are given at once, in the countdown and in the
// attempt's record; an end sets p.run.teacher.ended. True when the time
// left changed.
bool look_for_teacher(Program& p);

}  // namespace kiz
