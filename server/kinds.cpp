/*
 * Maps each request kind to its wire name and trailer flag through one table indexed by the enum's
 * value.
 */
#include "server/kinds.h"

#include <array>

namespace tarnserver {
namespace {

struct KindRow {
  Kind kind;
  std::string_view name;
  bool trailer;
};

// Rows must stay in the enum's order, because RowOf indexes the table by the enum value.
constexpr std::array<KindRow, 11> kKinds{{
    {Kind::Cscons, "CSCONS", true},
    {Kind::Csconr, "CSCONR", true},
    {Kind::Cssend, "CSSEND", false},
    {Kind::Csrecv, "CSRECV", false},
    {Kind::Csrlse, "CSRLSE", false},
    {Kind::Csqrsp, "CSQRSP", true},
    {Kind::Dscons, "DSCONS", true},
    {Kind::Dscrcv, "DSCRCV", true},
    {Kind::Dssrls, "DSSRLS", false},
    {Kind::Dsrecv, "DSRECV", false},
    {Kind::Dsrcns, "DSRCNS", true},
}};

const KindRow& RowOf(Kind kind) { return kKinds[static_cast<size_t>(kind)]; }

}  // namespace

std::string_view KindName(Kind kind) { return RowOf(kind).name; }

// A linear scan for an exact six-letter match. "START" and "ERROR" give no kind, which Spoil
// relies on.
std::optional<Kind> KindFromName(std::string_view name) {
  for (const KindRow& row : kKinds) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

bool HasTrailer(Kind kind) { return RowOf(kind).trailer; }

}  // namespace tarnserver
