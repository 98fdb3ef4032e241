#pragma once

#include <gtk/gtk.h>

#include <string>

namespace lumiscribe::testing {

// The accelerator a menu item's label shows ("Shift+Ctrl+G"); empty when
// none. Read the way tray menu exporters read it: the label's accel closure in its group.
std::string menu_item_hint(GtkWidget* item);

}  // namespace lumiscribe::testing
