// Input and output menu: data file, seed, title, old-run file and outputs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "config/menu_reader.h"
#include "config/menu_screens.h"
#include "config/options.h"
#include "foundation/files.h"
#include "foundation/lines.h"

namespace {

// ".gz" at the last '.' of the name: the file is written compressed.
int gz_name(const std::string &name) {
  // The npos test has to come first, because compare throws when its start position lies past the
  // end of the string. "data.gz" gives 1; "data.gz.txt" gives 0, since its last dot begins ".tx".
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot, 3, ".gz") == 0;
}

// Works in place on the caller's string. A name made of blanks alone ends up empty, and the empty
// test guards each call of back().
void strip_trailing_blanks(std::string &name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\n' || name.back() == '\r'))
    name.pop_back();
}

// Builds the text for entry 2 and also repairs the options: a method outside 0 to 2 is set back to
// 0 in the record itself, so the pointer cannot be const. Method 2 with seed 41 gives "NO, seed=41
// ".
std::string seed_text(options *o) {
  char text[64];
  if (o->seed_method < 0 || o->seed_method > 2)
    o->seed_method = 0;
  if (o->seed_method == 2)
    std::snprintf(text, sizeof text, "NO, seed=%li ", o->seed);
  else if (o->seed_method == 1)
    std::snprintf(text, sizeof text, "NO, use seedfile");
  else
    std::snprintf(text, sizeof text, "YES");
  return text;
}

// Shared by the event and the skyline part of the screen, as both use the one event_bin_size.
// Changing the width in either dialog therefore changes both lines.
void bin_width_line(const options *o) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(o->event_bin_size));
  std::printf("       Histogram bin width            %32.32s\n", text);
}

// Draws the screen from the current options on each pass of menuInput. Equal width and precision,
// as in %46.46s, pad short values on the left and cut long ones, so the right edge stays in line.
// The options are not const because seed_text and the skyline part can change them.
void show_input_screen(options *o) {
  char text[MENU_LINE + 64];
  std::printf("  ====================================================================\n");
  std::printf("  INPUT/OUTPUT FORMATS (for %s)\n", "Bayesian inference");
  std::printf("  ====================================================================\n\n");
  std::printf("  Input:\n");
  std::printf("  %2i   Datafile name is %46.46s\n", 1, o->infile_name.c_str());
  std::printf("  %2i   Use automatic seed for randomisation?  %24.24s\n", 2, seed_text(o).c_str());
  // The entry is listed just when recorded data are to be read, but menuInput takes a 4 in either
  // case.
  if (o->read_summary)
    std::printf("  %2i    Bayesian output data are read from %s\n", 4, o->bayesallfile_name.c_str());
  std::printf("\n  OUTPUT:\n");
  // The verbose flag matters here just while progress is on; with progress off the answer is NO
  // whatever verbose holds.
  std::printf("  %2i   Print indications of progress of run? %25.25s\n", 5,
              !o->progress ? "NO" : (o->verbose ? "Verbose" : "YES"));
  std::printf("  %2i   Print the data?%48.48s\n", 6, o->print_data_flag ? "YES" : "NO");
  std::printf("  %2i   Outputfile name is  %43.43s\n", 7, o->outfile_name.c_str());
  std::printf("       PDF outfile name is %43.43s\n", o->pdf_outfile_name.c_str());
  std::printf("  %2i   PDF outputfile is terse  %38.38s\n", 8, o->pdf_terse ? "YES" : "NO");
  // Mode 3 has its own layout with the increment. tree_dialog stores 0, 1 or 2, so choosing entry
  // 12 always leaves this mode.
  if (o->print_tree_mode == 3) {
    std::snprintf(text, sizeof text, "[every %li]", o->print_tree_increment);
    std::printf("  %2i   Print genealogies?  %19.19s %20.20s\n", 12, text, "Last chain");
  } else {
    const char *mode = o->print_tree_mode == 2 ? "Best" : (o->print_tree_mode == 1 ? "All" : "None");
    std::printf("  %2i   Print genealogies?     %40.40s\n", 12, mode);
  }
  if (o->log_to_file)
    std::printf("  %2i   Save logging information into %33.33s\n", 15, o->logfile_name.c_str());
  else
    std::printf("  %2i   Save logging information?  %36.36s\n", 15, "NO");
  if (o->mig_histogram) {
    std::string events = o->mighistfile_name + " " + (o->mig_histogram_all ? "(all events)" : "(migration events)");
    std::printf("  %2i   Show event statistics%42.42s\n", 19, events.c_str());
    // Increments of 0 and 1 both read "every sample step"; skyline_dialog stores a 0 when it
    // switches the event recording on. An increment of 5 reads "every 5 sample steps".
    if (o->mighist_increment < 2)
      std::snprintf(text, sizeof text, "every %s", "sample step");
    else
      std::snprintf(text, sizeof text, "every %li %s", o->mighist_increment, "sample steps");
    std::printf("       Events are recorded every     %32.32s\n", text);
    bin_width_line(o);
  } else {
    std::printf("  %2i   Show event statistics          %32.32s\n", 19, "NO");
  }
  if (o->skyline) {
    // This trims the stored name and not a copy, so drawing the screen is enough to change the
    // option.
    strip_trailing_blanks(o->skylinefile_name);
    std::printf("  %2i   Record parameter change through time?%26.26s\n", 20, o->skylinefile_name.c_str());
    bin_width_line(o);
  } else {
    std::printf("  %2i   Record parameter change through time?%26.26s\n", 20, "NO");
  }
  std::printf("\n\n  Are the settings correct?\n");
  std::printf("  (type Y to go back to the main menu or the letter for the entry to change)\n===> ");
}

// Sets seed_method together with the seed. An answer other than S, O or A leaves both as they
// were.
void seed_dialog(options *o, char *answer) {
  std::printf("  (A)utomatic or (S)eedfile or (O)wn\n");
  std::printf("  Start value for Random-generator seed\n===> ");
  menu_gets(answer);
  switch (uppercase(answer[0])) {
  case 'S':
    menu_get_filename(" What is the filename that contains the random number seed?", "seedfile", o->seedfile_name);
    openfile(&o->seedfile_handle, o->seedfile_name, "r");
    o->seed_method = 1;
    // The format takes the number and throws away the rest of its line. The discarded part is not
    // counted in the result, so 1 means that a number was stored.
    if (std::fscanf(o->seedfile_handle, "%ld%*[^\n]", &o->seed) != 1) {
      // no number in the file: the seed stays
    }
    std::fclose(o->seedfile_handle);
    // The handle lives in the options, so it is cleared to keep a closed stream from being found
    // there later.
    o->seedfile_handle = nullptr;
    break;
  case 'O':
    o->seed_method = 2;
    std::printf("  Random number seed (best values are x/4 +1)?\n");
    std::fflush(stdout);
    // A formatted read: the line end stays, so the screen reads an empty
    // answer next and is shown once more.
    if (std::fscanf(menu_stream(), "%ld%*[^\n]", &o->seed) != 1) {
      // not a number: the seed stays
    }
    break;
  case 'A':
    o->seed_method = 0;
    // Follows the x/4 + 1 form that the prompt for an own seed recommends: a clock value of 1000
    // gives 250 + 1 = 251. Dividing as unsigned keeps the seed at 1 or above.
    o->seed = static_cast<long>(static_cast<unsigned long>(std::time(nullptr)) / 4) + 1;
    break;
  default: break;
  }
}

// Asks until the reply starts with N, A or B or is empty. An empty reply falls to the default case
// and so means the same as None.
void tree_dialog(options *o, char *answer) {
  char c;
  do {
    std::printf("  Print genealogies:\n");
    std::printf("  (N)one, (A)all [!], (B)est\n===> ");
    menu_gets(answer);
    c = uppercase(answer[0]);
  } while (c != 'N' && c != 'A' && c != 'B' && c != '\0');
  switch (c) {
  case 'A':
    o->print_tree_mode = 1;
    menu_get_filename(" What is the filename for storing recorded genealogies?", "treefile", o->treefile_name);
    std::printf("Give the increment to record genealogies\n===>");
    menu_gets(answer);
    // With no number in the reply sscanf stores nothing, and the earlier increment stays in force.
    std::sscanf(answer, "%li", &o->print_tree_increment);
    break;
  case 'B':
    o->print_tree_mode = 2;
    menu_get_filename(" What is the filename for storing recorded genealogies?", "treefile", o->treefile_name);
    break;
  default: o->print_tree_mode = 0; break;
  }
}

// Asks until there is a positive width. An empty reply keeps the stored width, provided that one
// is positive already; the text in lead is printed anew for each try.
void ask_bin_width(options *o, char *answer, const char *lead) {
  for (;;) {
    std::printf("%s\n", lead);
    std::printf("[Current value: %f, try values that are about 10x smaller than the largest Theta]\n===> ",
                static_cast<double>(o->event_bin_size));
    menu_gets(answer);
    if (answer[0] == '\0' && o->event_bin_size > 0.0f)
      return;
    // atof gives 0 for text that is not a number, so "abc" and "0" are both asked again while
    // "0.001" is stored.
    const float width = static_cast<float>(std::atof(answer));
    if (width > 0.0f) {
      o->event_bin_size = width;
      return;
    }
    // Without this test the loop would never end once the input is used up and the stored width is
    // not positive.
    if (menu_input_ended())
      return;  // no width given: the stored one stays
  }
}

// A reply starting with N switches the recording off and leaves the file name and width alone. Any
// other reply, an empty one included, switches it on.
void event_dialog(options *o, char *answer) {
  std::printf(" Display event statistic and save events into file?\n"
              " [options are: NO, ALL events, MIGration events]\n===> ");
  menu_gets(answer);
  const char c = uppercase(answer[0]);
  if (c == 'N') {
    o->mig_histogram = 0;
    return;
  }
  o->mig_histogram = 1;
  // Just a reply starting with A records all events; MIG, YES or an empty reply records migration
  // events alone.
  o->mig_histogram_all = c == 'A';
  menu_get_filename(" Specify a filename for the raw event data!", "mighistfile", o->mighistfile_name);
  ask_bin_width(o, answer, "Events are recorded per time intervals.\nWhat is the time interval size?");
}

// As in event_dialog, anything but N means yes. Switching the skyline off does not switch off the
// event recording it may have turned on.
void skyline_dialog(options *o, char *answer) {
  std::printf(" Display time dependent parameters and save them into file? [Choices are NO or  YES]\n===> ");
  menu_gets(answer);
  if (uppercase(answer[0]) == 'N') {
    o->skyline = 0;
    return;
  }
  o->skyline = 1;
  ask_bin_width(o, answer, "What is the time interval size?");
  menu_get_filename(" Specify a filename for the raw skyline output!", "skylinefile", o->skylinefile_name);
  // The skyline is built on recorded events, so the recording is turned on here for all event
  // types. If it is on already, its file, event choice and increment stay as the user set them.
  if (!o->mig_histogram) {
    std::printf("The skyline option needs the coalescence and migration event recording\n");
    menu_get_filename(" Specify a filename for the raw event data!", "mighistfile", o->mighistfile_name);
    o->mig_histogram = 1;
    o->mig_histogram_all = 1;
    o->mighist_increment = 0;
  }
}

}  // namespace

void menuInput(options *o) {
  char answer[MENU_LINE];
  do {
    show_input_screen(o);
    menu_gets(answer);
    // atoi turns Y, an empty reply and other text into 0, which has no case, so such replies go
    // straight to the loop test. It also allows entries of two digits such as 12.
    switch (std::atoi(answer)) {
    case 1:
      std::printf("  What is the datafile name?\n[Default: %s]\n===> ", o->infile_name.c_str());
      menu_gets(answer);
      if (answer[0] != '\0')
        o->infile_name = answer;
      break;
    case 2: seed_dialog(o, answer); break;
    case 3:
      std::printf("  Enter a title? [max 80 Characters are used]\n===> ");
      menu_gets(answer);
      // The format cuts a title at 80 characters and pads a shorter one with blanks on the left; a
      // title of 5 characters gets 75 blanks before it. The buffer size caps the result at
      // TITLE_MAX. An empty reply clears the title.
      if (answer[0] != '\0') {
        char title[TITLE_MAX + 1];
        std::snprintf(title, sizeof title, "%80.80s", answer);
        o->title = title;
      } else {
        o->title.clear();
      }
      break;
    case 4:
      std::printf(" What is the filename of the recorded Bayes data\n[Default: %s]\n===> ", "bayesallfile.gz");
      menu_gets(answer);
      o->bayesallfile_name = answer[0] == '\0' ? "bayesallfile.gz" : answer;
      strip_trailing_blanks(o->bayesallfile_name);
      // The flag is derived from the name, so the two have to be changed together.
      o->bayesallfile_gz = gz_name(o->bayesallfile_name);
      break;
    case 5:
      std::printf("  Progress report during the run? <YES | NO>\n===> ");
      menu_gets(answer);
      // V is taken although the prompt does not offer it. Replies other than V and N, an empty one
      // too, mean plain progress, so verbose is set in each branch and no old value lingers.
      switch (lowercase(answer[0])) {
      case 'v':
        o->progress = 1;
        o->verbose = 1;
        break;
      case 'n':
        o->progress = 0;
        o->verbose = 0;
        break;
      default:
        o->progress = 1;
        o->verbose = 0;
        break;
      }
      // The loop test at the bottom reads this same buffer, so set_x gets it before the reply to
      // this question is looked at there.
      set_x(answer);
      break;
    case 6: o->print_data_flag = !o->print_data_flag; break;
    case 7:
      menu_get_filename("  What is the output filename?", "outfile", o->outfile_name);
      // The PDF name is made anew from each output name: "outfile" gives "outfile.pdf". A PDF name
      // set earlier is replaced.
      o->pdf_outfile_name = o->outfile_name + ".pdf";
      break;
    case 8: o->pdf_terse = !o->pdf_terse; break;
    case 12: tree_dialog(o, answer); break;
    case 14:
      menu_get_optional_file(" Save genealogy summaries? [NO]\n===> ", answer, &o->write_summary,
                             " What is the filename for the summary of genealogies?", "sumfile",
                             o->sumfile_name);
      set_x(answer);
      break;
    case 15:
      menu_get_optional_file(" Save logging information? [NO]\n===> ", answer, &o->log_to_file,
                             " What is the filename for logging?", "logfile", o->logfile_name);
      set_x(answer);
      break;
    case 19:
      event_dialog(o, answer);
      set_x(answer);
      break;
    case 20:
      skyline_dialog(o, answer);
      set_x(answer);
      break;
    default: break;
    }
  } while (uppercase(answer[0]) != 'Y' && !menu_input_ended());
}
