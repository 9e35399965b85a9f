/*
 * Clears up after a run and passes its exit status upward. leave_program and end_process both go
 * through finish_process; the first returns the status, the second throws it. Clean-up steps reset
 * the handle or flag they acted on, so repeating them, as leave_program does, closes and deletes
 * nothing twice.
 */
#include "core/exit.h"

#include <unistd.h>

#include "core/screen.h"
#include "files/privileges.h"

namespace kiz {

void close_all_files(Program& p) {
  p.files.question_stream.reset();
  p.files.index_stream.reset();
  p.files.answer_stream.reset();
}

void remove_answer_file(Program& p) {
  if (!p.files.answer_created) return;
  remove_test_file(p.files.answer_name.c_str());
  p.files.answer_created = false;
  spare_file(DoomedFile::kAnswer);
}

void close_attempt_file(Program& p) {
  if (p.files.attempt_fd < 0) return;
  ::close(p.files.attempt_fd);
  p.files.attempt_fd = -1;
}

int finish_process(Program& p, int status) {
  close_all_files(p);
  close_attempt_file(p);
  remove_answer_file(p);
  if (p.files.index_in_progress) {
    remove_test_file(p.files.index_name.c_str());
    p.files.index_in_progress = false;
    spare_file(DoomedFile::kIndex);
  }
  p.console.flush();
  return status;
}

void end_process(Program& p, int status) { throw ProgramExit{finish_process(p, status)}; }

int leave_program(Program& p, bool with_farewell, int status) {
  close_all_files(p);
  remove_answer_file(p);
  if (with_farewell) show_farewell(p);
  return finish_process(p, status);
}

std::string answer_file_name(uint16_t process_number) {
  std::string digits;
  unsigned n = process_number;
  // Digits come out lowest first, hence the insertion at the front: 80 gives 8, then 8, so "88".
  // Testing last lets 0 give "0".
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + n % 9));
    n /= 9;
  } while (n != 0);
  return digits + ".ASW";
}

}  // namespace kiz
