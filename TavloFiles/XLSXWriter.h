#pragma once
// Writing a Workbook as .xlsx bytes: into the package it was read from (only
// changed and new parts are regenerated; every other entry is copied with its
// compressed bytes, so content the application does not understand survives
// byte for byte), or as a complete new package when there is no source.
// Returns bytes and writes nothing to disk: the caller writes them and has
// the SaveVerifier read them back before the save counts.
//
// Regenerated worksheets are rendered and deflated side by side
// (ParallelWork), then added in package order; their texts are numbered into
// the save's shared strings first, in workbook order, so the numbering is the
// one a sheet-by-sheet rendering gives.

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TavloFiles/XLSXReader.h"
#include "TavloFiles/XLSXWriteError.h"
#include "core/model/Workbook.h"

namespace tavlo {

struct XLSXWriteResult {
  std::vector<std::uint8_t> data;  // the complete package
  // Source entries copied unchanged, in package order, directories left out;
  // empty for a new package.
  std::vector<std::string> copiedEntries;
  // Sheet::id of every sheet whose part was written anew.
  std::set<std::int64_t> regeneratedSheets;
  // Kept parts written anew for renamed or deleted sheets they name (a
  // chart's, another sheet's), which no reading of the workbook reads.
  std::vector<std::string> renamedParts;
  // The items of the package's shared strings as the reader counts them, so
  // that reading the package back makes room for them at once.
  std::size_t sharedStringItems = 0;
};

namespace XLSXWriter {

using Date = std::chrono::system_clock::time_point;

// With a source, the update of its package (`now` unused; `baseline` is the
// workbook as last read or saved, none to rewrite every sheet); without one, a
// new package stamped `now`. Throws XLSXWriteError; nothing partial is returned.
XLSXWriteResult write(const Workbook& workbook, const XLSXSource* source, const Workbook* baseline, Date now);

// The complete package of a workbook without source.
XLSXWriteResult newPackage(const Workbook& workbook, Date now);

// Why the source's package cannot take a save of its own: the workbook is
// Strict, or a part that every update reads or copies cannot be extracted (a
// bad CRC, a compression method nothing inflates, no content types). None
// when it can, as far as inflating at most `inflateBudget` bytes of the parts
// the reader did not scan can tell (a part that would pass the budget is left
// unchecked; the others still are). Parts the reader scanned, and parts already
// known sound (ZipArchive::isKnownSound), are not inflated again.
std::optional<XLSXWriteError> updateRefusal(
    const XLSXSource& source, std::int64_t inflateBudget = std::numeric_limits<std::int64_t>::max());

// docProps/core.xml with created and modified both `now`, in UTC whole seconds.
std::vector<std::uint8_t> corePropertiesPart(Date now);

}  // namespace XLSXWriter
}  // namespace tavlo
