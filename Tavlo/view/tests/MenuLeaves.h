#pragma once
// Every item of a menu table that runs a command, with the titles that lead
// to it ("Format", "Column", "Hide"), in menu order.

#include <string>
#include <utility>
#include <vector>

#include "Tavlo/view/MainMenu.h"

namespace tavlo::testing {

using MenuLeaf = std::pair<std::vector<std::string>, const MenuItem*>;

inline void collectLeaves(const std::vector<MenuItem>& items, const std::vector<std::string>& path,
                          std::vector<MenuLeaf>& out) {
  for (const MenuItem& item : items) {
    if (item.separator) continue;
    std::vector<std::string> here = path;
    here.push_back(item.title);
    if (item.isSubmenu()) {
      collectLeaves(item.submenu, here, out);
    } else {
      out.emplace_back(std::move(here), &item);
    }
  }
}

// The table must outlive the answer.
inline std::vector<MenuLeaf> menuLeaves(const std::vector<MenuItem>& table) {
  std::vector<MenuLeaf> out;
  collectLeaves(table, {}, out);
  return out;
}
std::vector<MenuLeaf> menuLeaves(std::vector<MenuItem>&& table) = delete;

}  // namespace tavlo::testing
