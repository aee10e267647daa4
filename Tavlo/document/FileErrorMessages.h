#pragma once
// The user-facing texts of the file layer's errors and of SaveSafetyError: a
// description, a failure reason and a recovery suggestion, any of which may be
// absent (nothing is shown in its place). The file layer carries only short
// technical data; every text the user reads about a file error is built here.
// English texts only; they are the keys a translation would use.

#include <exception>
#include <optional>
#include <string>

#include "Tavlo/document/SaveSafetyError.h"
#include "TavloFiles/CSVError.h"
#include "TavloFiles/CSVWriteError.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XLSXWriteError.h"
#include "zip/ZipError.h"

namespace tavlo {

struct ErrorTexts {
  std::optional<std::string> errorDescription;
  std::optional<std::string> failureReason;
  std::optional<std::string> recoverySuggestion;

  friend bool operator==(const ErrorTexts&, const ErrorTexts&) = default;
};

ErrorTexts errorTexts(const XLSXError& error);
ErrorTexts errorTexts(const CSVError& error);
ErrorTexts errorTexts(const XLSXWriteError& error);
ErrorTexts errorTexts(const CSVWriteError& error);
ErrorTexts errorTexts(const SaveSafetyError& error);
// Any error: the texts of the five types above, else what() as the description.
ErrorTexts errorTexts(const std::exception& error);

// The description alone, as the AI tool that saves a copy quotes it.
std::string errorDescription(const XLSXWriteError& error);

// Why a package cannot take a save of its own, one sentence about the file
// (XLSXWriter::updateRefusal).
std::string updateRefusalReason(const XLSXWriteError& refusal);

}  // namespace tavlo
