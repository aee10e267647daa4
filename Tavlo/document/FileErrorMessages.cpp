/*
 * Turns each file-layer error into the three optional texts the user sees, chosen by the error's
 * kind. The typed overloads build the texts. The std::exception overload finds the concrete type
 * with dynamic_cast and hands the error on to its typed overload. errorDescription and
 * updateRefusalReason reuse the XLSXWriteError texts, so a save panel and a refusal notice word a
 * failure the same way.
 */
#include "Tavlo/document/FileErrorMessages.h"

namespace tavlo {

namespace {

// Shared by every XLSXError kind meaning the package itself can't be read; the technical detail
// goes into the failure reason.
const char* const damaged = "This file is damaged or isn't an .xlsx workbook.";
// Shared by the XLSX and CSV verification failures: the XLSX case passes error.text() as the
// failure reason, the CSV case as the recovery suggestion.
const char* const verificationFailed =
    "The saved copy didn't match what's in the window, so the original file was left unchanged.";

}  // namespace

ErrorTexts errorTexts(const XLSXError& error) {
  switch (error.kind()) {
    case XLSXError::Kind::zip:
      // The failure reason is present only when the error carries a zip error; otherwise it stays
      // absent.
      return {damaged, error.zipError() ? std::optional(error.zipError()->textualForm()) : std::nullopt, {}};
    case XLSXError::Kind::missingPart:
      return {damaged, "Missing part: " + error.part(), {}};
    case XLSXError::Kind::malformedXML:
      return {damaged, error.part() + ", line " + std::to_string(error.line()) + ": " + error.reason(), {}};
    case XLSXError::Kind::passwordProtected:
      return {"This workbook is password-protected. Tavlo can't open protected files yet.", {}, {}};
    case XLSXError::Kind::legacyExcelFormat:
      return {"This is an old-style .xls file. Tavlo opens .xlsx and .csv files; save it as .xlsx first.",
              {},
              {}};
  }
  // Reached only for a kind value outside the enumerators; all three texts are then absent.
  return {};
}

// Every CSVError gets the same text; nothing from the error itself is shown.
ErrorTexts errorTexts(const CSVError&) {
  return {"Tavlo couldn't read the text in this file. It reads UTF-8, UTF-16 and GB18030 (GBK).", {}, {}};
}

ErrorTexts errorTexts(const XLSXWriteError& error) {
  switch (error.kind()) {
    case XLSXWriteError::Kind::unreadablePart:
      return {
          "Part of the original file couldn't be read (" + error.text() + "), so Tavlo didn't save over it.",
          {},
          {}};
    case XLSXWriteError::Kind::zip:
      return {"Tavlo couldn't put the file together. The file wasn't changed.",
              error.zipError() ? std::optional(error.zipError()->textualForm()) : std::nullopt,
              {}};
    case XLSXWriteError::Kind::verificationFailed:
      return {verificationFailed, error.text(), {}};
    case XLSXWriteError::Kind::strictFormat:
      return {
          "Tavlo can't save changes into a Strict Open XML workbook yet. The file wasn't changed.", {}, {}};
    case XLSXWriteError::Kind::existingStylesChanged:
      return {"Tavlo ran into an internal problem with cell styles and didn't save. The file wasn't changed.",
              {},
              {}};
    // The text names the part, so the user can tell which piece of the package stopped the save.
    case XLSXWriteError::Kind::partTooLarge:
      return {"Part of the original file (" + error.text() +
                  ") is too large for Tavlo to rewrite, so Tavlo didn't save over it.",
              {},
              {}};
    case XLSXWriteError::Kind::wouldNotOpen:
      return {
          "Tavlo couldn't save this workbook in a form it would open again, so the original file was left "
          "unchanged.",
          error.text(),
          {}};
  }
  return {};
}

ErrorTexts errorTexts(const CSVWriteError& error) {
  switch (error.kind()) {
    case CSVWriteError::Kind::unencodableCharacter:
      // The error's text is the offending character, set between curly quotes.
      return {"\u201C" + error.text() +
                  "\u201D can't be written in this file's text encoding. The file wasn't changed.",
              {},
              "Save it as .xlsx instead, or remove that character."};
    case CSVWriteError::Kind::verificationFailed:
      return {verificationFailed, {}, error.text()};
    case CSVWriteError::Kind::tooLarge:
      return {"This sheet is too large to save as a text file. The file wasn't changed.", error.text(),
              "Save it as .xlsx instead."};
  }
  return {};
}

ErrorTexts errorTexts(const SaveSafetyError& error) {
  return {"Tavlo couldn't back up \u201C" + error.name() + "\u201D, so it didn't save over it.",
          error.reason(),
          {}};
}

// Tried in this order and the first match wins; a type none of the five casts accept falls back to
// what() as the description alone.
ErrorTexts errorTexts(const std::exception& error) {
  if (auto* e = dynamic_cast<const XLSXError*>(&error)) return errorTexts(*e);
  if (auto* e = dynamic_cast<const CSVError*>(&error)) return errorTexts(*e);
  if (auto* e = dynamic_cast<const XLSXWriteError*>(&error)) return errorTexts(*e);
  if (auto* e = dynamic_cast<const CSVWriteError*>(&error)) return errorTexts(*e);
  if (auto* e = dynamic_cast<const SaveSafetyError*>(&error)) return errorTexts(*e);
  return {error.what(), {}, {}};
}

std::string errorDescription(const XLSXWriteError& error) {
  return *errorTexts(error).errorDescription;
}

// Unreadable, too-large and Strict packages get a sentence about the file itself; every other kind
// falls back to the failed save's description.
std::string updateRefusalReason(const XLSXWriteError& refusal) {
  switch (refusal.kind()) {
    case XLSXWriteError::Kind::unreadablePart:
      return "Part of it (" + refusal.text() + ") can't be read.";
    case XLSXWriteError::Kind::partTooLarge:
      return "Part of it (" + refusal.text() + ") is too large for Tavlo to rewrite.";
    case XLSXWriteError::Kind::strictFormat:
      return "It's a Strict Open XML workbook, which Tavlo reads but can't write into.";
    default:
      return errorDescription(refusal);
  }
}

}  // namespace tavlo
