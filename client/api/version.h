#pragma once
// The texts by which the library names itself (gettarnver, dmptarn). Inline variables: one object,
// one address, in the whole library.

namespace api {

inline constexpr char kVersionText[] = "3.1.0";
inline constexpr char kCompileDate[] = "Sep 17 2003";
inline constexpr char kProducer[] = "tarncl32.dll";

}  // namespace api
