#pragma once
// The request kinds the server answers, their six-letter names on the wire, and which of them end
// with a trailer (requests and replies alike).
#include <optional>
#include <string_view>

namespace tarnserver {

enum class Kind { Cscons, Csconr, Cssend, Csrecv, Csrlse, Csqrsp, Dscons, Dscrcv, Dssrls, Dsrecv, Dsrcns };

// "CSCONS" ... "DSRCNS".
std::string_view KindName(Kind kind);
// The kind whose name is these six characters, if any.
std::optional<Kind> KindFromName(std::string_view name);
// CSCONS, CSCONR, CSQRSP, DSCONS, DSCRCV and DSRCNS carry a trailer after the body.
bool HasTrailer(Kind kind);

}  // namespace tarnserver
