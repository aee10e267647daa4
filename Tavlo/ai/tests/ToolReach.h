#pragma once
// Which of the AI's tools can change a sheet: what a table over every road
// a change can take checks its rows against. The switch names every tool
// without a default, so the compiler asks about a tool the catalogue gains,
// and a table's check fails for a tool it does not know.

#include "mcpkit/MCPToolName.h"

namespace tavlo::testing {

// Whether a kind of command can change a sheet (a row of a table must take
// it) or leaves every sheet as it is.
enum class Reach { changesASheet, changesNoSheet, unknown };

inline Reach toolReach(MCPToolName tool) {
  switch (tool) {
    case MCPToolName::getStatus:
    case MCPToolName::openFile:
    case MCPToolName::describeSheet:
    case MCPToolName::readRange:
    case MCPToolName::query:
    case MCPToolName::evaluate:
    case MCPToolName::exportSheet:
    case MCPToolName::show:
      return Reach::changesNoSheet;
    case MCPToolName::addSheet:
    case MCPToolName::writeCells:
    case MCPToolName::formatCells:
    case MCPToolName::editRowsColumns:
    case MCPToolName::editSheet:
    case MCPToolName::undo:
    case MCPToolName::saveCopy:
      return Reach::changesASheet;
  }
  return Reach::unknown;
}

}  // namespace tavlo::testing
