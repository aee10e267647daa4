/*
 * The AI tools that report on and act on open workbooks: get_status, open_file, show and
 * save_copy, registered with the router by registerWith. Each tool reads its arguments through the
 * shared readers and picks its workbook and sheet through AIWorkbooks. It answers with a JSON
 * object, or throws AIToolError, which the router words as an error result. get_status and
 * open_file share workbookStatus, so an opened file is described the same way the status lists it.
 * save_copy writes under a temporary name beside the target, verifies what it wrote, and then
 * moves it into place without replacing anything.
 */
#include "Tavlo/ai/AIWorkbookTools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>

#include "Tavlo/ai/AIToolArguments.h"
#include "Tavlo/ai/AIToolError.h"
#include "TavloFiles/CSVFormat.h"
#include "TavloFiles/CSVWriter.h"
#include "TavloFiles/SaveVerifier.h"
#include "TavloFiles/XLSXWriter.h"
#include "mcpkit/MCPBridge.h"
#include "platform/FileIO.h"
#include "platform/Text.h"
#include "platform/UUID.h"

namespace tavlo {

namespace {

// The limit handed to readRegularFile when a text copy is read back for checking: 4 << 30 bytes,
// that is 4 GiB.
constexpr std::size_t maxCopyReadBack = std::size_t{4} << 30;

// A one-cell selection shows as its cursor's address (B2); a larger one shows as its range label
// (A1:C10).
std::string selectionText(const Selection& selection) {
  if (selection.range.cellCount() == 1) return selection.cursor.a1();
  return selection.range.label();
}

// The names in the workbook's own sheet order; the .xlsx copy reports these as the sheets it
// holds.
JSONValue sheetNames(const Workbook& workbook) {
  JSONValue::Array names;
  for (std::size_t i = 0; i < workbook.sheetCount(); ++i) names.emplace_back(workbook.sheet(i).name);
  return JSONValue(std::move(names));
}

// The system reads a path only up to a NUL byte, so such a path would name
// another file than the one the AI gave: no file has that name.
bool holdsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// Whether anything (a file, a folder, a link, even a dangling one) is at the path.
bool somethingAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The copy is first written under a new name beside the target; when even
// that cannot be made, the folder takes no files from Tavlo.
AIToolError cannotCreateIn(const std::string& folder) {
  return AIToolError("Tavlo cannot create files in " + folder +
                     ". Pick another folder, such as ~/Documents.");
}

}  // namespace

// "the user" for a user's mark; otherwise the client's brand, with the model in parentheses when
// one was given. For example, client "Helper" with model "m1" gives "Helper (m1)".
std::string authorText(const AIAuthorship::Mark::Author& author) {
  if (author.isUser()) return "the user";
  if (author.model()) return author.client() + " (" + *author.model() + ")";
  return author.client();
}

AIWorkbookTools::AIWorkbookTools(AIWorkbooks& workbooks, std::optional<JSONValue> appInfo)
    : workbooks_(workbooks), appInfo_(std::move(appInfo)) {}

// Only open_file is asynchronous, since it waits for the registry to open the file; the other
// handlers finish within the call. Every handler captures this, so this object must outlive the
// router's use of them.
void AIWorkbookTools::registerWith(AIToolRouter& router) {
  router.setHandler(MCPToolName::getStatus,
                    [this](const JSONValue& arguments) { return getStatus(arguments); });
  router.setAsyncHandler(MCPToolName::openFile, [this](const JSONValue& arguments, AIToolRouter::Done done) {
    openFile(arguments, std::move(done));
  });
  router.setHandler(MCPToolName::show, [this](const JSONValue& arguments) { return show(arguments); });
  router.setHandler(MCPToolName::saveCopy,
                    [this](const JSONValue& arguments) { return saveCopy(arguments); });
}

// "version" is always present; "built" appears only when the app information gives a build date.
JSONValue AIWorkbookTools::appStatus() const {
  std::vector<JSONValue::Member> members = {{"version", MCPBridge::appVersion(appInfo_)}};
  if (std::optional<std::string> built = MCPBridge::appBuildDate(appInfo_))
    members.emplace_back("built", *built);
  return JSONValue::object(std::move(members));
}

// used_range is null for an empty sheet. "by" appears only when the sheet's role carries
// authorship. "hidden" appears only for a sheet that is not visible, so its absence means the
// sheet is visible.
JSONValue AIWorkbookTools::sheetStatus(const Sheet& sheet) {
  std::optional<CellRange> used = sheet.contentRange();
  std::vector<JSONValue::Member> members = {
      {"name", sheet.name},
      {"role", sheet.role.isAI() ? "ai" : "original"},
      {"used_range", used ? JSONValue(used->a1()) : JSONValue(nullptr)},
  };
  if (const auto& authorship = sheet.role.authorship()) {
    members.emplace_back("by", authorText(authorship->created.author));
  }
  if (sheet.visibility != SheetVisibility::visible) members.emplace_back("hidden", true);
  return JSONValue::object(std::move(members));
}

// A document with no session yet (its window does not exist) gives an empty object, because the
// sheets, current sheet and selection all come from the session.
JSONValue AIWorkbookTools::workbookStatus(const AIWorkbookDocument& document, bool isCurrent) const {
  std::shared_ptr<SheetSession> session = document.session();
  if (!session) return JSONValue::object({});
  const Workbook& workbook = session->workbook();
  JSONValue::Array sheets;
  for (std::size_t i = 0; i < workbook.sheetCount(); ++i) sheets.push_back(sheetStatus(workbook.sheet(i)));
  std::optional<std::string> path = document.filePath();
  return JSONValue::object({
      {"workbook", AIWorkbooks::aiDisplayName(document)},
      {"path", path ? JSONValue(*path) : JSONValue(nullptr)},
      {"kind", documentKind(document)},
      {"unsaved_changes", document.isEdited()},
      {"current", isCurrent},
      {"sheets", JSONValue(std::move(sheets))},
      {"user_is_on", session->currentSheet().name},
      {"selection", selectionText(session->selection())},
  });
}

JSONValue AIWorkbookTools::getStatus(const JSONValue&) {
  std::vector<std::shared_ptr<AIWorkbookDocument>> open = workbooks_.openWorkbookDocuments();
  if (open.empty()) {
    return JSONValue::object(
        {{"tavlo", appStatus()},
         {"workbooks", JSONValue::array({})},
         {"next_step", "No workbook is open. Ask the user which file to use, then call open_file."}});
  }
  std::shared_ptr<AIWorkbookDocument> current;
  try {
    // Empty arguments ask for the workbook that a call naming none would use.
    current = workbooks_.targetWorkbook(JSONValue::object({})).document;
  } catch (const AIToolError&) {
    // Several workbooks and none chosen: none is marked current.
  }
  JSONValue::Array entries;
  // The current workbook is found by pointer identity, not by name, so two documents with the same
  // name are still told apart.
  for (const auto& document : open) entries.push_back(workbookStatus(*document, document == current));
  return JSONValue::object({{"tavlo", appStatus()}, {"workbooks", JSONValue(std::move(entries))}});
}

// The checks run in order: a required, absolute path; standardized; existing; a known extension; a
// regular file. Anything thrown here reaches `done` through the router's catch, before the
// registry is asked.
void AIWorkbookTools::openFile(const JSONValue& arguments, AIToolRouter::Done done) {
  const std::string given = requiredString("path", arguments);
  requireAbsolutePath("path", given, "~/Documents/Budget.xlsx");
  std::string path = AIWorkbooks::standardizedPath(given);
  struct stat info {};
  // stat follows symbolic links, so a link to a file passes, and S_ISREG below tests the file it
  // points to.
  if (holdsNul(path) || ::stat(path.c_str(), &info) != 0)
    throw AIToolError("There is no file at " + path + ".");
  std::string extension = lowercasedExtension(path);
  if (extension != "xlsx" && extension != "csv" && extension != "tsv" && extension != "txt") {
    throw AIToolError("Tavlo opens .xlsx, .csv and .tsv files; " +
                      std::filesystem::path(path).filename().string() + " is not one of them.");
  }
  // A named pipe or a device would block the reader or never end; only files are opened.
  if (!S_ISREG(info.st_mode))
    throw AIToolError("Tavlo could not open that file: " + path + " is not a regular file.");
  // `done` is given the error first, then a refusal when the file did not open as a workbook.
  // Otherwise the document becomes the AI's current workbook and its status is reported with
  // current set to true.
  workbooks_.registry().open(
      path, [this, done](std::shared_ptr<AIWorkbookDocument> document, std::exception_ptr error) {
        if (error) return done(error);
        if (!document) return done(std::make_exception_ptr(AIToolError("Tavlo could not open that file.")));
        workbooks_.setCurrentAIWorkbook(document);
        done(workbookStatus(*document, true));
      });
}

// Only the cells of `range` are used: a sheet part written in it is not checked against `sheet`.
JSONValue AIWorkbookTools::show(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  std::size_t index =
      workbooks_.sheetIndex(requiredString("sheet", arguments), *target.document, *target.session);
  // What the user is typing stays on the sheet it was typed on, and only they close it.
  if (index != target.session->sheetIndex()) AIWorkbooks::requireNoEntryTakenAway(*target.session);
  target.session->selectSheet(index);
  if (std::optional<std::string> range = optionalString("range", arguments)) {
    target.session->select(parseRangeReference(*range).range);
  }
  target.document->bringWindowToFront();
  // For example "Data!A1:B2": the sheet now shown and the label of its selection.
  return JSONValue::object(
      {{"shown", target.session->currentSheet().name + "!" + target.session->selection().range.label()}});
}

// Every refusal comes before anything is written: bad path, NUL, overlong name, folder, existing
// entry, missing folder, wrong extension.
JSONValue AIWorkbookTools::saveCopy(const JSONValue& arguments) {
  AIWorkbooks::Target target = workbooks_.targetWorkbook(arguments);
  const std::string given = requiredString("path", arguments);
  requireAbsolutePath("path", given, "~/Documents/copy.xlsx");
  const std::string path = AIWorkbooks::standardizedPath(given);
  if (holdsNul(path)) throw AIToolError("A file name can't contain a NUL character; pick a new name.");
  // The system's own words for it ("File name too long") would name a temporary file.
  if (const std::string name = std::filesystem::path(path).filename().string(); name.size() > NAME_MAX)
    throw AIToolError("The file name " + echoed(name) + " is too long: a file name can have at most " +
                      std::to_string(NAME_MAX) + " bytes. Pick a shorter name.");
  std::error_code notThere;
  // symlink_status does not follow links, so a link to a folder is not called a folder here;
  // somethingAt then refuses it as an existing file.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, notThere))) {
    // A path of "/" gives "/copy.xlsx" rather than "//copy.xlsx".
    throw AIToolError(path + " is a folder. Give the path of a new file in it, like " +
                      (path == "/" ? "" : path) + "/copy.xlsx.");
  }
  // lstat sees even a dangling link, so no file is ever written through a link at the target.
  if (somethingAt(path)) {
    throw AIToolError("There is already a file at " + path +
                      ". Tavlo never overwrites files for AI; pick a new name.");
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  std::error_code ignored;
  if (!std::filesystem::is_directory(folder, ignored))
    throw AIToolError("The folder " + folder + " does not exist.");

  // Taken by value, so the bytes written and the workbook they are verified against are the same
  // state.
  const Workbook workbook = target.session->workbook();
  const std::string extension = lowercasedExtension(path);
  if (extension != "xlsx" && extension != "csv" && extension != "tsv") {
    throw AIToolError("save_copy writes .xlsx, .csv or .tsv files.");
  }
  std::size_t sheetIndex = target.session->sheetIndex();
  // An .xlsx copy holds every sheet. A text copy holds one: the user's current sheet, unless
  // `sheet` names another.
  if (extension != "xlsx") {
    if (std::optional<std::string> sheet = optionalString("sheet", arguments)) {
      sheetIndex = workbooks_.sheetIndex(*sheet, *target.document, *target.session);
    }
  }

  // The temporary name sits in the target's folder, hidden by its leading dot; the random UUID
  // keeps it from meeting an existing file.
  const std::string temporary = folder + "/.tavlo-" + UUID::random().text() + "." + extension;
  JSONValue sheets;
  // Set only once this call has made the temporary file, so the cleanup below never removes
  // someone else's file.
  bool created = false;
  try {
    if (extension == "xlsx") {
      const XLSXSource* source = target.document->source();
      XLSXWriteResult written =
          XLSXWriter::write(workbook, source, target.document->baseline(), std::chrono::system_clock::now());
      std::string_view bytes(reinterpret_cast<const char*>(written.data.data()), written.data.size());
      // A false result means no file could be made at the temporary name; it is worded as the
      // folder refusing new files.
      created = FileIO::createExclusive(temporary, bytes, 0644);
      if (!created) throw cannotCreateIn(folder);
      // Checks the file on disk against what was written. A mismatch throws, and the catch below
      // removes the temporary file.
      SaveVerifier::verifyFile(temporary, written, workbook, source);
      sheets = sheetNames(workbook);
    } else {
      CSVFormat format = CSVFormat::standard();
      if (extension == "tsv") format.delimiter = U'\t';
      const Sheet& sheet = workbook.sheet(sheetIndex);
      CSVWriteResult written;
      try {
        // Only tooLarge is reworded, naming the span from A1 to the end of the sheet's content;
        // every other write error goes out as it is.
        written = CSVWriter::write(sheet, *workbook.styles, workbook.dateSystem, format);
      } catch (const CSVWriteError& error) {
        if (error.kind() != CSVWriteError::Kind::tooLarge) throw;
        throw textFileTooLarge(
            sheet.name, CellRange(CellAddress(0, 0), sheet.contentRange()->end()),
            "Save the copy as .xlsx, or write a part of the sheet with export_sheet and its "
            "range.");
      }
      created = FileIO::createExclusive(temporary, written.data, 0644);
      if (!created) throw cannotCreateIn(folder);
      // The text copy is read back from disk and compared with what was meant to be written.
      CSVWriter::verify(FileIO::readRegularFile(temporary, maxCopyReadBack), written);
      sheets = JSONValue::array({sheet.name});
    }
    // The rename refuses a file that appeared at the target meanwhile.
    if (!FileIO::moveWithoutReplacing(temporary, path)) {
      throw AIToolError("There is already a file at " + path +
                        ". Tavlo never overwrites files for AI; pick a new name.");
    }
  } catch (...) {
    // The temporary file is removed and the original error is rethrown, so a failed save leaves
    // nothing behind.
    if (created) ::unlink(temporary.c_str());
    throw;
  }
  return JSONValue::object(
      {{"saved_to", path},
       {"sheets", sheets},
       {"note", "The user's own file is unchanged; only Ctrl+S in Tavlo writes to it."}});
}

AIToolError textFileTooLarge(const std::string& sheet, const CellRange& range, std::string_view instead) {
  const std::int64_t rows = range.rowCount(), columns = range.columnCount();
  const std::string what = range.a1() + " of " + sheet + " is too large for a text file: ";
  // Dividing instead of multiplying keeps rows times columns from overflowing. For example, with a
  // limit of 1,000 cells and 10 columns, 101 rows gives 101 > 100 and blames the cell count. At
  // 100 rows the count fits, so a row's size is blamed instead.
  const std::string why = rows > CSVWriter::maxPositions / columns
                              ? std::to_string(rows) + " rows by " + std::to_string(columns) +
                                    " columns, and a text file holds at most " +
                                    std::to_string(CSVWriter::maxPositions) + " cells."
                              : "a row of it holds more text than a row of a text file may (" +
                                    std::to_string(CSVFields::maxRowSize) + " bytes).";
  return AIToolError(what + why + " " + std::string(instead));
}

}  // namespace tavlo
