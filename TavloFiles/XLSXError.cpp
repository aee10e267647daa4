/*
 * Turns the package read and write errors into text: description gives a short readable line,
 * while textualForm gives the case name with its values, quoting texts with Text::quotedLiteral.
 * The zip cases hand over to the zip error's own textual form.
 */
#include "TavloFiles/XLSXError.h"

#include "TavloFiles/XLSXWriteError.h"
#include "platform/Text.h"

namespace tavlo {

// Each kind reads only the fields its factory fills; a zip case without a zip error prints nothing
// after "zip: ".
std::string XLSXError::description() const {
  switch (kind_) {
    case Kind::zip:
      return "zip: " + (zipError_ ? zipError_->textualForm() : std::string());
    case Kind::missingPart:
      return "missing part " + part_;
    case Kind::malformedXML:
      return "malformed XML in " + part_ + " at line " + std::to_string(line_) + ": " + reason_;
    case Kind::passwordProtected:
      return "password-protected workbook";
    case Kind::legacyExcelFormat:
      return "legacy binary workbook";
  }
  // Reached only when kind_ holds a value outside the listed enumerators, since every case
  // returns.
  return "workbook reading error";
}

std::string XLSXError::textualForm() const {
  switch (kind_) {
    case Kind::zip:
      // The zip error's text is nested as it stands, not quoted again.
      return "zip(" + (zipError_ ? zipError_->textualForm() : std::string()) + ")";
    case Kind::missingPart:
      return "missingPart(" + Text::quotedLiteral(part_) + ")";
    case Kind::malformedXML:
      return "malformedXML(part: " + Text::quotedLiteral(part_) + ", line: " + std::to_string(line_) +
             ", reason: " + Text::quotedLiteral(reason_) + ")";
    case Kind::passwordProtected:
      return "passwordProtected";
    case Kind::legacyExcelFormat:
      return "legacyExcelFormat";
  }
  return "unknown";
}

std::string XLSXWriteError::description() const {
  switch (kind_) {
    case Kind::unreadablePart:
      // text_ is the part name here and the reason in the verification and open cases.
      return "unreadable part " + text_;
    case Kind::zip:
      return "zip: " + (zipError_ ? zipError_->textualForm() : std::string());
    case Kind::verificationFailed:
      return "verification failed: " + text_;
    case Kind::strictFormat:
      return "Strict Open XML workbook";
    case Kind::existingStylesChanged:
      return "existing styles changed";
    case Kind::partTooLarge:
      return "part too large " + text_;
    case Kind::wouldNotOpen:
      return "would not open: " + text_;
  }
  return "workbook writing error";
}

}  // namespace tavlo
