// Answer stream of the interactive menu.
#include "config/menu_reader.h"

#include <cmath>
#include <cstdlib>

#include "config/options.h"
#include "foundation/buffers.h"
#include "foundation/lines.h"

namespace {
// Prints the menu's questions and turns one line of input per answer into a stored value. The
// questions read through menu_gets, which takes its stream from menu_stream, so setting `answers`
// redirects them all at once. menu_input_ended looks at that same stream, which lets the loop in
// menu_get_number stop when nothing more will come.
FILE *answers = nullptr;  // null: standard input
}

FILE *menu_stream() { return answers != nullptr ? answers : stdin; }

void set_menu_stream(FILE *in) { answers = in; }

void menu_gets(char *buffer) {
  std::fflush(stdout);
  // Emptied first, so that a read which stores nothing at the end of input leaves an empty answer
  // and not old bytes.
  buffer[0] = '\0';
  myfgets(buffer, MENU_LINE, menu_stream());
}

bool menu_input_ended() { return std::feof(menu_stream()) != 0; }

void menu_get_filename(const char *question, const char *default_name, std::string &target) {
  char answer[MENU_LINE];
  std::printf("%s\n[Default: %s]\n===> ", question, default_name);
  menu_gets(answer);
  if (answer[0] == '\0')
    target = default_name;
  else
    target = answer;
}

bool menu_get_optional_file(const char *question, char *answer, int *flag, const char *file_question,
                            const char *default_name, std::string &target) {
  std::printf("%s", question);
  menu_gets(answer);
  if (answer[0] != 'Y' && answer[0] != 'y') {
    *flag = 0;
    return false;
  }
  *flag = 1;
  menu_get_filename(file_question, default_name, target);
  return true;
}

bool menu_get_number(const char *question, double *value, double lowest, bool above_lowest, double highest) {
  char answer[MENU_LINE];
  for (;;) {
    std::printf("%s", question);
    menu_gets(answer);
    if (answer[0] == '\0')
      return false;  // Enter keeps the value
    char *end = nullptr;
    const double v = std::strtod(answer, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
      ++end;
    // `end == answer` means no number was found. A character left after the blanks refuses "3x",
    // while "3 " passes. strtod also reads "inf" and "nan", which isfinite refuses.
    if (end == answer || (end != nullptr && *end != '\0') || !std::isfinite(v))
      std::printf("  Not accepted: \"%s\" is not a number (the value stays %g)\n", answer, *value);
    else if (above_lowest ? !(v > lowest) : !(v >= lowest))
      std::printf("  Not accepted: %g must be %s %g (the value stays %g)\n", v, above_lowest ? "above" : "at least",
                  lowest, *value);
    else if (v > highest)
      std::printf("  Not accepted: %g must be at most %g (the value stays %g)\n", v, highest, *value);
    else {
      *value = v;
      return true;
    }
    // Tested after the answer is judged, so a last line without a line end still counts.
    if (menu_input_ended())
      return false;
  }
}

void set_x(char *answer) {
  answer[0] = 'X';
  answer[1] = '\0';
}

void menu_clear(const options *o) {
  if (o->menu)
    clearscreen();
}
