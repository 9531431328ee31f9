// Where the interactive menu and its prompts read the user's answers: one
// line of standard input per answer. Tests point the reader at a stream of
// their own to drive whole sessions from a text.
#pragma once

#include <cstdio>
#include <string>

struct options;

// Bytes of an answer buffer: at most MENU_LINE - 1 characters are kept.
constexpr int MENU_LINE = 1024;

// The stream answers come from (standard input unless a test set another).
FILE *menu_stream();
// Sets the answer stream; null restores standard input.
void set_menu_stream(FILE *in);

// Flushes standard output, then reads one answer into `buffer` (MENU_LINE
// bytes) without its line end. At the end of input the answer is empty.
void menu_gets(char *buffer);
// True once the answer stream has reached its end. Questions that would be
// asked again stop asking then, so that a menu with no more input cannot
// loop for ever.
bool menu_input_ended();

// "%s\n[Default: %s]\n===> ": an empty answer stores the default, any other
// answer is stored as typed.
void menu_get_filename(const char *question, const char *default_name, std::string &target);
// Asks the yes/no `question` (printed as given) into `answer` (MENU_LINE
// bytes). Y or y sets *flag to 1 and asks for the file name as
// menu_get_filename does; any other answer sets *flag to 0 and asks
// nothing more. Returns whether the answer was yes.
bool menu_get_optional_file(const char *question, char *answer, int *flag, const char *file_question,
                            const char *default_name, std::string &target);

// Asks `question` (printed as given, each time it is asked) until the
// answer is a number in [lowest, highest] (lowest itself excluded when
// `above_lowest`): a wrong answer is refused with a one-line reason and
// the question asked again. An empty answer, or the end of input, keeps
// the old value and returns false; true when *value holds a new number.
bool menu_get_number(const char *question, double *value, double lowest, bool above_lowest, double highest);

// Replaces a handled answer by "X", which no screen takes as a command, so
// the screen that asked stays open.
void set_x(char *answer);

// Clears the terminal when the menu is on.
void menu_clear(const options *o);
