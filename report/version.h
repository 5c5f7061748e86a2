// The program's version text: the banner, the report's title and its
// instructions all show it.
#pragma once

inline constexpr char MARVEK_VERSION[] = "Beta 0.9";
