#pragma once
// File-open dialog filters: the applet writes them as "Description (*.x)|*.x|...||"; Qt file dialogs
// take one name filter per entry, "Description (*.x *.y)".
#include <string>
#include <vector>

namespace tarnapplet {

// One Qt name filter per description and pattern pair. The description's own bracketed pattern list is
// replaced by the patterns, ";" becomes a space, and "*.*" becomes "*" so that files without a "."
// are listed too. A trailing description without patterns is dropped; the list ends at "||".
std::vector<std::string> QtNameFilters(const std::string& filter);

}  // namespace tarnapplet
