// Main menu of the interactive dialogue and the name of the data type.
#include "config/menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/menu_reader.h"
#include "config/menu_screens.h"
#include "config/options.h"
#include "config/parmfile_writer.h"
#include "data/formatcheck.h"
#include "foundation/errors.h"
#include "foundation/lines.h"

namespace {

// The banner has cleared the terminal already before the first pass ever.
bool first_pass_done = false;

// Passes after which a menu that never gets a Y gives up and runs.
constexpr long MENU_PASS_LIMIT = 100;

bool is_sequence_type(char type) { return type != '\0' && std::strchr("snufh", type) != nullptr; }

void show_main_menu(const std::string &datatype_text) {
  std::printf("  =============================================================\n");
  std::printf("  MAIN MENU\n");
  std::printf("  =============================================================\n\n");
  std::printf("  D       Data type currently set to: %-30.30s\n", datatype_text.c_str());
  std::printf("  I       Input/Output formats and Event reporting\n");
  std::printf("  P       Parameters  [start, migration model]\n");
  std::printf("  S       Search strategy\n");
  std::printf("  W       Write a parmfile\n");
  std::printf("  Q       Quit the program\n");
  std::printf("\n\n");
  std::printf("  To change the settings type the letter for the menu to change\n");
  std::printf("  Start the program with typing Yes or Y\n===> ");
}

// W writes the parmfile; one that exists already is overwritten only when
// the user says so, or another name is given.
void write_parmfile_asking(options *o, data *d) {
  char answer[MENU_LINE];
  for (;;) {
    FILE *f = std::fopen(o->parmfile_name.c_str(), "r");
    if (f == nullptr)
      break;
    std::fclose(f);
    std::printf("  The parmfile \"%s\" exists already.\n"
                "  Overwrite it [Y], write to another file [type its name], or keep it [Enter]?\n===> ",
                o->parmfile_name.c_str());
    menu_gets(answer);
    if (answer[0] == '\0' || ((answer[0] == 'N' || answer[0] == 'n') && answer[1] == '\0')) {
      std::printf("  Nothing was written.\n");
      return;
    }
    if ((answer[0] == 'Y' || answer[0] == 'y') && (answer[1] == '\0' || std::strcmp(answer + 1, "es") == 0))
      break;
    o->parmfile_name = answer;
  }
  write_parmfile(o, d);
}

void run_strategy_screen(options *o) {
  do {
    std::printf("  ===================================================================\n");
    std::printf("  SEARCH STRATEGY\n");
    std::printf("  ===================================================================\n\n");
    display_bayes_mcmc(o);
    std::printf("\n\n  Are the settings correct?\n");
    std::printf("  (Type Y to go back to the main menu or the number for a menu to change)\n===>");
  } while (!menuStrategy_bayes(o));
}

}  // namespace

void setup_datatype(std::string &text, options *o) {
  switch (o->datatype) {
  case 'a': text = "Allele model"; break;
  case 'b':
  case 'm': text = "Microsatellite data"; break;
  case 'g':
    text = "Genealogy summary";
    o->read_summary = 1;
    break;
  case 'h': text = "SNP model (Hapmap data)"; break;
  case 'n': text = "SNP model"; break;
  case 's': text = "DNA sequence model"; break;
  // Unlinked SNPs and the ancestral-state method are sequence types of
  // their own that the parmfile sets; the menu keeps them.
  case 'u': text = "SNP model (unlinked)"; break;
  case 'f': text = "DNA sequence model (ancestral)"; break;
  default:
    if (o->read_summary) {
      text = "Genealogy summary";
      o->datatype = 'g';
    } else {
      text = "DNA sequence model";
      o->datatype = 's';
    }
    break;
  }
}

void get_menu(options *o, world *coldworld, data *d) {
  (void)coldworld;
  std::string datatype_text;
  if (o->menu) {
    // The menu runs before the data are read: the number of populations
    // comes from the data file's header.
    if (o->menu_numpop < 1)
      o->menu_numpop = data_file_population_count(o->infile_name);
    setup_datatype(datatype_text, o);
    char answer[MENU_LINE];
    long pass = 0;
    for (;;) {
      if (!first_pass_done)
        first_pass_done = true;
      else
        menu_clear(o);
      show_main_menu(datatype_text);
      menu_gets(answer);
      std::printf("\n");
      switch (uppercase(answer[0])) {
      case 'D':
        menu_clear(o);
        menuData(o, datatype_text);
        break;
      case 'I':
        menu_clear(o);
        menuInput(o);
        break;
      case 'P':
        menu_clear(o);
        menuParameters(o);
        break;
      case 'S':
        menu_clear(o);
        run_strategy_screen(o);
        break;
      case 'W': write_parmfile_asking(o, d); break;
      case 'Q': std::exit(0);
      default: break;
      }
      if (pass > MENU_PASS_LIMIT) {
        warning("Batch job uses menu ON option, and gets non-sensical input, set menu=NO in parmfile\n"
                "Program continues but check!!!!!");
        break;
      }
      ++pass;
      if (uppercase(answer[0]) == 'Y')
        break;
    }
    // A start genealogy from a tree or distance file needs sequence data.
    if (!is_sequence_type(o->datatype)) {
      o->useroldtree = 0;
      o->distfile = 0;
    }
  }
  if (o->datatype == 'g')
    o->write_summary = 0;
}
