#pragma once
// The arithmetic of the menu bar: how wide a bar of titles is, and how many
// of the project's tool menus fit on it before the rest go into More.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ui/menu.h"

namespace app {

// The menu that holds, as submenus, the tool menus that do not fit the bar.
inline constexpr std::string_view moreMenuLabel = "~M~ore";
// The cells a bar of these menus, then these further titles, takes.
int barWidth(const std::vector<ui::Menu>& menus, const std::vector<std::string>& more);
// How many of the tool menus titled so fit a bar of width cells between the
// fixed menus (Help among them) when the rest go into the More menu; all of
// them when all fit without it.
std::size_t toolMenusOnBar(const std::vector<ui::Menu>& fixed, const std::vector<std::string>& titles, int width);

}  // namespace app
