#pragma once
// Sheet commands outside the session object: handing a sheet to the AI or taking
// it back, and the user texts of sheet-name problems (the AI sheet tools use the
// same texts).

#include <cstddef>
#include <string>

#include "core/editing/SheetName.h"

namespace tavlo {

class SheetSession;

// Sets the role of the sheet at the index as one edit: with `ai`, an AI sheet
// created by the user now (whole seconds, no last change), named "Let AI Edit";
// otherwise an original sheet, named "Mark as Original Data". An index outside
// the sheet list does nothing.
void setSheetRole(std::size_t index, bool ai, SheetSession& session);

// The user text of a sheet-name problem.
std::string message(const SheetName::Problem& problem);

}  // namespace tavlo
