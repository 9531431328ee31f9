// Entry of the interactive menu. The menu dialogue itself is not built yet:
// with the menu switched on the run goes on as if the user had accepted the
// settings.
#include "config/menu.h"

#include "config/options.h"

void get_menu(options *o, world *, data *) {
  if (!o->menu) {
    if (o->datatype == 'g')
      o->write_summary = 0;
    return;
  }
}
