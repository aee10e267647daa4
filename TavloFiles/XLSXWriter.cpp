#include "TavloFiles/XLSXWriter.h"

#include <algorithm>
#include <map>
#include <optional>

#include "TavloFiles/AISheetMarks.h"
#include "TavloFiles/CellTextLimit.h"
#include "TavloFiles/CustomPropertiesPart.h"
#include "TavloFiles/HeldPart.h"
#include "TavloFiles/OOXML.h"
#include "TavloFiles/PackageIndex.h"
#include "TavloFiles/SharedStringTable.h"
#include "TavloFiles/SheetReferences.h"
#include "TavloFiles/StylesPartWriter.h"
#include "TavloFiles/WorkbookPart.h"
#include "TavloFiles/WorksheetWriter.h"
#include "TavloFiles/XMLFragments.h"
#include "TavloFiles/XMLScanner.h"
#include "platform/ParallelWork.h"
#include "platform/Text.h"
#include "zip/RawDeflate.h"
#include "zip/ZipWriter.h"

namespace tavlo::XLSXWriter {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Prepared = ZipWriter::PreparedFile;

namespace RelationshipName = OOXML::RelationshipName;
namespace ContentType = OOXML::ContentType;

std::string relationshipType(std::string_view name) {
  return std::string(OOXML::relationshipTypeBase) + std::string(name);
}

Bytes bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// One worksheet part to render: the sheet, where it goes, the existing part it
// is spliced into (none for a sheet new to the package) and the sheet as last
// read or saved (none without one).
struct SheetJob {
  const Sheet* sheet;
  std::string path;
  std::optional<std::string> from;
  const Sheet* twin;
};

// The most empty items a save pads the shared strings with: a million of
// them cost an open a few dozen megabytes of markup.
constexpr std::int64_t mostPadding = std::int64_t(1) << 20;

// How a part the update writes is packed: deflated, but for one the file
// stored uncompressed whose markup deflating would pack too densely. The
// open bounds a file's markup by its size: a part of millions of empty
// items packs a thousandfold, and deflated it would leave a file whose
// markup comes to more times its size than an open takes, so it stays
// stored. Any other is deflated, as a part the file deflated is: stored, a
// large sheet would make the saved file, and each copy of it a save holds,
// several times larger.
ZipWriter::Packing packingFor(const OPCPackage& package, const std::string& part) {
  const auto name = package.actualName(part);
  const ZipEntry* entry = name ? package.zip().entry(*name) : nullptr;
  return entry && entry->method.isStored() ? ZipWriter::Packing::store : ZipWriter::Packing::deflate;
}

// The densest a part stored in its file is deflated to: its markup, as the
// open counts it, at most this many times its deflated bytes, a fraction of
// what the open takes for a whole file.
constexpr double densestDeflated = double(XLSXReader::MarkupLimit{}.timesPackage) / 4;

// Whether a part of `size` bytes holding `marks` pieces of markup ('<')
// deflated to `deflated` bytes is packed too densely to be deflated.
bool tooDense(std::size_t size, std::size_t marks, std::size_t deflated) {
  const double markup = double(size) + double(MarkupBudget::perMarkup) * double(marks);
  return markup > densestDeflated * double(deflated);
}

std::size_t marksIn(std::span<const std::uint8_t> bytes) {
  return std::size_t(std::count(bytes.begin(), bytes.end(), std::uint8_t('<')));
}

// A part prepared stored, deflated unless that packs it too densely. Its
// uncompressed bytes are at hand until that is known: such a part is never
// deflated and inflated back.
Prepared deflatedUnlessDense(Prepared file) {
  if (file.deflated) return file;
  auto deflated = RawDeflate::deflate(file.data);
  if (!deflated || tooDense(file.data.size(), marksIn(file.data), deflated->size())) return file;
  file.data = std::move(*deflated);
  file.deflated = true;
  return file;
}

// The part's bytes prepared as packingFor says.
Prepared preparedFor(const OPCPackage* package, const std::string& part, Bytes data) {
  if (!package || packingFor(*package, part) == ZipWriter::Packing::deflate)
    return ZipWriter::prepare(std::move(data), ZipWriter::Packing::deflate);
  return deflatedUnlessDense(ZipWriter::prepare(std::move(data), ZipWriter::Packing::store));
}

// What a part split whole may hold: its children cost more than their bytes.
constexpr HeldPart::Limits splitLimits{.perChild = HeldPart::splitChild};

// A part the update rewrites or reads, held without the whitespace a crafted
// part can bloat it with, and refused past what one part may hold.
Bytes readPart(const OPCPackage& package, const std::string& part, HeldPart::Limits limits = splitLimits) {
  return HeldPart::read(package, part, limits);
}

XMLFragments split(Bytes data, const std::string& part) {
  auto fragments = XMLFragments::fromData(std::move(data));
  if (!fragments) throw XLSXWriteError::unreadablePart(part);
  return std::move(*fragments);
}

// A sheet's existing part, split: its cells are written from the workbook,
// so they are passed over, never held.
XMLFragments existingSheet(const OPCPackage& package, const std::string& part) {
  bool passedOn = false;
  return split(HeldPart::readWorksheet(
                   package, part, [](std::string_view) {}, passedOn, splitLimits),
               part);
}

// The workbook part, split; a Strict one is refused before anything is done.
// Writing it splits its sheet list and views whole again, so their children
// are charged as the part's own are: a crafted list of millions of empty
// elements is refused as too large before it is split.
XMLFragments workbookFragments(const XLSXSource& source) {
  XMLFragments fragments = split(readPart(*source.package, source.workbookPart), source.workbookPart);
  if (fragments.rootStart.find(OOXML::strictSpreadsheetNamespace) != std::string::npos) {
    throw XLSXWriteError::strictFormat();
  }
  std::size_t charged = 0;
  for (const XMLFragments::Child& child : fragments.children) {
    charged += HeldPart::splitChild;
    if (child.name == "sheets" || child.name == "bookViews") {
      charged += XMLFragments::childCount(child.raw.view()) * HeldPart::splitChild;
    }
  }
  if (charged > splitLimits.held) throw XLSXWriteError::partTooLarge(source.workbookPart);
  return fragments;
}

// Each job's part rendered and deflated, side by side; the first failure in
// workbook order is the one thrown. What an existing part keeps beside its
// cells follows the renamed and deleted sheets.
std::vector<Prepared> renderSheets(const std::vector<SheetJob>& jobs, const XLSXSource* source,
                                   SharedStringTable& strings, double defaultRowHeight,
                                   std::span<const SheetReferences::SheetRename> renames = {}) {
  for (const SheetJob& job : jobs) WorksheetWriter::numberTexts(*job.sheet, strings);
  const SharedStringTable& numbered = strings;
  auto rendered = ParallelWork::map<Prepared>(jobs.size(), [&](std::size_t i) {
    const SheetJob& job = jobs[i];
    std::optional<XMLFragments> existing;
    if (job.from) {
      existing = existingSheet(*source->package, *job.from);
      SheetReferences::renameInChildren(*existing, renames);
    }
    // What cells, rows and columns kept of their file names its other parts
    // (cell metadata, rich values): written only into that package.
    Bytes part = WorksheetWriter::worksheetPart(*job.sheet, existing ? &*existing : nullptr, job.twin,
                                                numbered, defaultRowHeight, source != nullptr);
    return preparedFor(source ? source->package.get() : nullptr, job.path, std::move(part));
  });
  return rendered;
}

Prepared prepared(Bytes data) {
  return ZipWriter::prepare(std::move(data), ZipWriter::Packing::deflate);
}

// --- The update of an existing package -------------------------------------------

struct NewPart {
  std::string path;
  Prepared file;
};

class PackageUpdate {
 public:
  PackageUpdate(const Workbook& workbook, const XLSXSource& source, const Workbook* baseline)
      : w_(workbook), s_(source), b_(baseline), package_(*source.package) {}

  XLSXWriteResult run();

 private:
  Bytes read(const std::string& part) const { return readPart(package_, part); }
  std::string uniquePartName(std::string_view prefix, std::string_view suffix) {
    for (std::int64_t n = 1;; ++n) {
      std::string name = std::string(prefix) + std::to_string(n) + std::string(suffix);
      if (taken_.insert(Text::lowercased(name)).second) return name;
    }
  }
  static std::string newRelationshipID(std::set<std::string>& inUse) {
    for (std::int64_t n = 1;; ++n) {
      std::string id = "rIdTav" + std::to_string(n);
      if (inUse.insert(id).second) return id;
    }
  }
  // A new part inside the workbook's folder, with its relationship and
  // override. Relationships of the type already there lead to no part the
  // reader found, and the first one would hide the new part: they go.
  void addRelatedPart(std::string path, Prepared file, std::string_view typeName,
                      std::string_view contentType) {
    droppedTypes_.emplace_back(typeName);
    const std::string id = newRelationshipID(idsInUse_);
    newRelationships_.push_back({id, relationshipType(typeName), path.substr(folder_.size())});
    overrides_.emplace_back(path, std::string(contentType));
    newParts_.push_back({std::move(path), std::move(file)});
  }
  void regenerate(const std::string& part, Bytes data) {
    regenerated_.insert_or_assign(Text::lowercased(part), preparedFor(&package_, part, std::move(data)));
  }

  void sheets();
  void followRenames();
  void sharedStrings();
  std::optional<Prepared> streamedSharedStrings(const std::string& path, HeldPart::Limits limits,
                                                std::optional<std::size_t>& items) const;
  void styles();
  void aiMarks();
  void workbookRelationships();
  XLSXWriteResult assemble();

  const Workbook& w_;
  const XLSXSource& s_;
  const Workbook* b_;
  const OPCPackage& package_;

  std::string folder_;
  std::map<std::string, Prepared> regenerated_;
  std::vector<NewPart> newParts_;
  std::set<std::string> removed_;
  std::vector<PackageIndex::NewRelationship> newRelationships_;
  std::vector<PackageIndex::Override> overrides_;
  std::set<std::string> taken_;
  std::set<std::string> idsInUse_;
  std::set<std::string> removedRelationshipIDs_;
  std::vector<std::string> droppedTypes_;
  std::set<std::int64_t> regeneratedSheets_;
  std::vector<WorkbookWriter::Entry> entries_;
  std::vector<SheetReferences::SheetRename> renames_;
  std::vector<std::string> renamedParts_;
  SharedStringTable strings_;
  bool structureChanged_ = false;
};

XLSXWriteResult PackageUpdate::run() {
  const std::string& workbookPath = s_.workbookPart;
  const XMLFragments fragments = workbookFragments(s_);
  const std::size_t slash = workbookPath.rfind('/');
  folder_ = slash == std::string::npos ? std::string() : workbookPath.substr(0, slash + 1);
  for (const ZipEntry& entry : package_.zip().entries()) taken_.insert(Text::lowercased(entry.name));
  idsInUse_ = s_.relationshipIDs;
  strings_ = sharedStringLookup(s_.sharedStrings, *s_.richStrings);
  renames_ = SheetReferences::renamesSince(s_, w_);

  sheets();
  followRenames();
  if (structureChanged_ && s_.calcChainPart) {
    removed_.insert(Text::lowercased(*s_.calcChainPart));
    droppedTypes_.emplace_back(RelationshipName::calcChain);
  }
  sharedStrings();
  styles();
  aiMarks();

  WorkbookWriter::SourceSheets sourceSheets;
  for (const auto& [id, part] : s_.sheets)
    sourceSheets.emplace(part.element, WorkbookWriter::SourceSheet{id, part.relationshipID});
  std::vector<DefinedName> unreadSheetNames = s_.unreadSheetNames;
  for (DefinedName& name : unreadSheetNames)
    name.formula = FormulaRewriter::renameSheets(name.formula, renames_);
  if (auto rewritten = WorkbookWriter::rewrite(fragments, workbookPath, entries_, w_, b_, sourceSheets,
                                               structureChanged_, unreadSheetNames)) {
    regenerate(workbookPath, std::move(*rewritten));
  }
  workbookRelationships();
  if (auto types = PackageIndex::updatingContentTypes(read("[Content_Types].xml"), overrides_, removed_)) {
    regenerate("[Content_Types].xml", std::move(*types));
  }
  return assemble();
}

void PackageUpdate::sheets() {
  std::map<std::int64_t, const Sheet*> baselineSheets;
  if (b_) {
    for (const Sheet& sheet : *b_->sheets) baselineSheets.try_emplace(sheet.id, &sheet);
  }
  // A part that two sheets read (a malformed file) stays with the first of
  // them; each other one gets a part of its own, so that typing into one
  // sheet never changes another.
  std::map<std::string, std::size_t> firstReader;
  for (const auto& [id, part] : s_.sheets) {
    const auto [at, added] = firstReader.try_emplace(Text::lowercased(part.path), part.element);
    if (!added) at->second = std::min(at->second, part.element);
  }
  const auto sharesPart = [&](const XLSXSource::SheetPart& part) {
    return firstReader.at(Text::lowercased(part.path)) != part.element;
  };

  // A part whose cells name shared strings past the file's last shows them
  // empty; kept as it is, it would show what this save appends there. The
  // save pads the shared strings with empty items up to the last item a
  // kept part names, and appends after them, so the part is kept byte for
  // byte. Padding is bounded, as what an open reads of a file is bounded by
  // its size: a part naming items past that is written anew, without the
  // names.
  const std::int64_t items = std::int64_t(s_.sharedStrings->size());
  const std::int64_t paddable =
      items + std::min<std::int64_t>(mostPadding, 2 * std::int64_t(package_.zip().bytes().size()));
  std::int64_t keptNames = items;
  std::vector<SheetJob> jobs;
  std::vector<std::optional<std::size_t>> newPartOfJob;
  for (const Sheet& sheet : *w_.sheets) {
    const auto found = s_.sheets.find(sheet.id);
    const auto twin = baselineSheets.find(sheet.id);
    const Sheet* twinSheet = twin == baselineSheets.end() ? nullptr : twin->second;
    if (found != s_.sheets.end() && !sharesPart(found->second)) {
      entries_.push_back({sheet, found->second.relationshipID});
      const std::int64_t names = found->second.sharedStringsReferred;
      if (twinSheet && sheet.hasSameContent(*twinSheet) && names <= paddable) {
        keptNames = std::max(keptNames, names);
        continue;
      }
      jobs.push_back({&sheet, found->second.path, found->second.path, twinSheet});
      newPartOfJob.push_back(std::nullopt);
    } else {
      const bool sharing = found != s_.sheets.end();
      std::string path = uniquePartName(folder_ + "worksheets/sheet", ".xml");
      // The copy of a shared part takes the part's relationships along, so
      // their name must be free too.
      while (sharing && !taken_.insert(Text::lowercased(OPCPackage::relationshipsPath(path))).second) {
        path = uniquePartName(folder_ + "worksheets/sheet", ".xml");
      }
      const std::string id = newRelationshipID(idsInUse_);
      newRelationships_.push_back(
          {id, relationshipType(RelationshipName::worksheet), path.substr(folder_.size())});
      overrides_.emplace_back(path, std::string(ContentType::worksheet));
      entries_.push_back({sheet, id});
      std::optional<std::string> from;
      if (sharing) {
        from = found->second.path;
        const std::string relationships = OPCPackage::relationshipsPath(*from);
        if (package_.actualName(relationships)) {
          newParts_.push_back({OPCPackage::relationshipsPath(path), prepared(read(relationships))});
        }
      }
      newPartOfJob.push_back(newParts_.size());
      newParts_.push_back({path, {}});
      jobs.push_back({&sheet, std::move(path), std::move(from), sharing ? twinSheet : nullptr});
      structureChanged_ = true;
    }
    regeneratedSheets_.insert(sheet.id);
  }
  strings_.padding = std::size_t(keptNames - items);
  std::vector<Prepared> rendered = renderSheets(jobs, &s_, strings_, w_.styles->defaultRowHeight(), renames_);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (newPartOfJob[i]) {
      newParts_[*newPartOfJob[i]].file = std::move(rendered[i]);
    } else {
      regenerated_.insert_or_assign(Text::lowercased(jobs[i].path), std::move(rendered[i]));
    }
  }

  std::set<std::string> named;
  for (const WorkbookWriter::Entry& entry : entries_) named.insert(entry.relationshipID);
  for (const auto& [id, part] : s_.sheets) {
    if (!named.contains(part.relationshipID)) removedRelationshipIDs_.insert(part.relationshipID);
    if (w_.sheetIndexWithID(id)) continue;  // the sheet is still in the workbook
    // A part another sheet read stays with the first of them.
    if (!sharesPart(part)) {
      removed_.insert(Text::lowercased(part.path));
      removed_.insert(Text::lowercased(OPCPackage::relationshipsPath(part.path)));
    }
    structureChanged_ = true;
  }
  if (!regeneratedSheets_.empty()) structureChanged_ = true;
}

// The kept parts that name renamed or deleted sheets in formulas are written
// with the new names: charts, and what other sheets' parts keep beside their
// cells (validations, conditional formats, hyperlinks).
void PackageUpdate::followRenames() {
  SheetReferences::renameInKeptParts(
      s_, renames_,
      [&](const std::string& lowered) {
        return removed_.contains(lowered) || regenerated_.contains(lowered);
      },
      [&](const std::string& part, Bytes data) {
        renamedParts_.push_back(part);
        regenerate(part, std::move(data));
      });
}

// The existing part with the added texts appended as it inflates, and
// deflated as it is written: neither it nor the result is held, however much
// markup its rich items carry. None when the part must be held whole, or
// when its top-level items are not `items` (the reader's count unless given),
// which then tells how many they are.
std::optional<Prepared> PackageUpdate::streamedSharedStrings(const std::string& path, HeldPart::Limits limits,
                                                             std::optional<std::size_t>& items) const {
  struct WholePart {};
  // Deflated as it streams, so that it is never held whole; one the file
  // stored that this packs too densely (a crafted part, deflating a
  // thousandfold, small when inflated) is inflated back and stored.
  ZipWriter::Preparing out;
  const bool stored = packingFor(package_, path) == ZipWriter::Packing::store;
  std::size_t marks = 0;
  SharedStringsAppend append(
      strings_, path,
      [&](std::string_view bytes) {
        const auto piece = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (stored) marks += marksIn(piece);
        out.append(piece);
      },
      items);
  items.reset();
  const auto feed = [&](std::string_view bytes) {
    if (!append.feed(bytes)) throw WholePart{};
  };
  try {
    HeldPart::pass(package_, path, feed, limits);
  } catch (const WholePart&) {
    return std::nullopt;
  }
  if (!append.finish()) {
    items = append.differingItems();
    return std::nullopt;
  }
  Prepared file = std::move(out).finished();
  if (stored && file.deflated && tooDense(std::size_t(file.uncompressedSize), marks, file.data.size()))
    return ZipWriter::prepare(RawDeflate::inflate(file.data, file.uncompressedSize),
                              ZipWriter::Packing::store);
  return file;
}

void PackageUpdate::sharedStrings() {
  if (strings_.added.empty()) {
    strings_.padding = 0;  // nothing is appended that a kept sheet could name
    return;
  }
  if (s_.sharedStringsPart) {
    const std::string& path = *s_.sharedStringsPart;
    HeldPart::Limits limits;
    // A text longer than a cell holds was read cut, and is written cut past
    // what the reader kept of it, so that the item reads back as it was
    // shown: the reader keeps so many bytes with references resolved, and
    // eight times as many raw bytes cover a text written in references
    // ("&#95;" and the like).
    limits.keptText = 8 * CellTextLimit::rawBytes;
    std::optional<std::size_t> items;
    auto streamed = streamedSharedStrings(path, limits, items);
    // Where items stand inside other items or elements, the top-level ones
    // are not as many as the reader's, and the whole split would write the
    // part with a count of its own: a second pass told their number writes
    // the same bytes without holding the part, which a crafted one makes
    // millions of children.
    if (!streamed && items) streamed = streamedSharedStrings(path, limits, items);
    if (streamed) {
      regenerated_.insert_or_assign(Text::lowercased(path), std::move(*streamed));
      return;
    }
    // Held whole, the part holds the strings the reader read, with their
    // markup, and splits into as many children; past that, beside the usual
    // bound, it holds something else.
    limits.perChild = HeldPart::splitChild;
    for (const std::string_view text : *s_.sharedStrings)
      limits.held += 4 * text.size() + 64 + HeldPart::splitChild;
    regenerate(path, appendingSharedStrings(strings_, readPart(package_, path, limits), path));
    return;
  }
  std::string path = uniquePartName(folder_ + "sharedStrings", ".xml");
  addRelatedPart(std::move(path), prepared(sharedStringsPart(strings_)), RelationshipName::sharedStrings,
                 ContentType::sharedStrings);
}

void PackageUpdate::styles() {
  if (s_.stylesPart) {
    std::optional<Bytes> updated;
    try {
      updated = updatingStylesPart(read(*s_.stylesPart), s_.fileStyles, *w_.styles);
    } catch (const XLSXWriteError& error) {
      if (error.kind() == XLSXWriteError::Kind::unreadablePart)
        throw XLSXWriteError::unreadablePart(*s_.stylesPart);
      if (error.kind() == XLSXWriteError::Kind::partTooLarge)
        throw XLSXWriteError::partTooLarge(*s_.stylesPart);
      throw;
    }
    if (updated) regenerate(*s_.stylesPart, std::move(*updated));
    return;
  }
  if (!structureChanged_ && b_ && *w_.styles == *b_->styles) return;
  std::string path = uniquePartName(folder_ + "styles", ".xml");
  addRelatedPart(std::move(path), prepared(stylesPart(*w_.styles)), RelationshipName::styles,
                 ContentType::styles);
}

void PackageUpdate::aiMarks() {
  const CustomProperties::Properties marks = CustomProperties::aiProperties(w_);
  if (marks == s_.aiProperties) return;
  if (s_.customPropertiesPart) {
    const std::string& path = *s_.customPropertiesPart;
    auto merged = CustomProperties::mergingAIProperties(marks, read(path));
    if (!merged) throw XLSXWriteError::unreadablePart(path);
    regenerate(path, std::move(*merged));
    return;
  }
  if (marks.empty()) return;
  std::string path = "docProps/custom.xml";
  if (!taken_.insert(Text::lowercased(path)).second) path = uniquePartName("docProps/custom", ".xml");
  overrides_.emplace_back(path, std::string(ContentType::customProperties));

  const std::string rootRelationships = "_rels/.rels";
  XMLFragments root = split(read(rootRelationships), rootRelationships);
  std::set<std::string> rootIDs;
  for (const XMLFragments::Child& child : root.children) {
    if (auto id = XMLFragments::attribute("Id", child.raw.view())) rootIDs.insert(std::move(*id));
  }
  const std::string id = newRelationshipID(rootIDs);
  root.children.push_back(
      {"Relationship",
       XMLFragments::Raw(PackageIndex::relationshipElement(
           {id, relationshipType(RelationshipName::customProperties), path}, root.rootPrefix()))});
  regenerate(rootRelationships, root.data());
  newParts_.push_back({std::move(path), prepared(CustomProperties::customPropertiesPart(marks))});
}

void PackageUpdate::workbookRelationships() {
  const std::string path = OPCPackage::relationshipsPath(s_.workbookPart);
  XMLFragments fragments = split(read(path), path);
  const auto drops = [&](const XMLFragments::Child& child) {
    if (child.name != "Relationship") return false;
    const std::string_view raw = child.raw.view();
    if (const auto id = XMLFragments::attribute("Id", raw); id && removedRelationshipIDs_.contains(*id)) {
      return true;
    }
    const auto type = XMLFragments::attribute("Type", raw);
    if (!type || std::none_of(droppedTypes_.begin(), droppedTypes_.end(),
                              [&](const std::string& name) { return type->ends_with("/" + name); }))
      return false;
    // A part it named that the package lacks loses its content type too:
    // other programs find a part by its content type and fail on the name.
    const auto target = XMLFragments::attribute("Target", raw);
    if (target && XMLFragments::attribute("TargetMode", raw) != "External") {
      const std::string part = OPCPackage::resolveTarget(*target, s_.workbookPart);
      if (!package_.actualName(part)) removed_.insert(Text::lowercased(part));
    }
    return true;
  };
  const std::size_t before = fragments.children.size();
  std::erase_if(fragments.children, drops);
  if (fragments.children.size() == before && newRelationships_.empty()) return;
  const std::string prefix = fragments.rootPrefix();
  for (const auto& relationship : newRelationships_) {
    fragments.children.push_back(
        {"Relationship", XMLFragments::Raw(PackageIndex::relationshipElement(relationship, prefix))});
  }
  regenerate(path, fragments.data());
}

XLSXWriteResult PackageUpdate::assemble() {
  const ZipArchive& zip = package_.zip();
  // The entries the reader used: a later entry of a name already taken would
  // make the written archive hold that name twice.
  const std::vector<ZipEntry>& entries = package_.entries();
  std::vector<const ZipEntry*> order;
  order.reserve(entries.size());
  for (const ZipEntry& entry : entries) {
    if (Text::lowercased(entry.name) == "[content_types].xml") order.push_back(&entry);
  }
  for (const ZipEntry& entry : entries) {
    if (Text::lowercased(entry.name) != "[content_types].xml") order.push_back(&entry);
  }

  std::size_t size = zip.bytes().size();
  for (const auto& [name, file] : regenerated_) size += file.data.size();
  for (const NewPart& part : newParts_) size += part.file.data.size() + part.path.size() + 30;

  XLSXWriteResult result;
  try {
    ZipWriter writer;
    writer.reserve(size);
    for (const ZipEntry* entry : order) {
      const std::string lowered = Text::lowercased(entry->name);
      if (removed_.contains(lowered)) continue;
      if (const auto found = regenerated_.find(lowered); found != regenerated_.end()) {
        writer.addPrepared(entry->name, found->second, entry->modified);
        continue;
      }
      writer.addCopy(*entry, zip.compressedData(*entry));
      if (!entry->isDirectory()) result.copiedEntries.push_back(entry->name);
    }
    for (const NewPart& part : newParts_) writer.addPrepared(part.path, part.file, DOSDateTime::earliest());
    result.data = std::move(writer).finished();
  } catch (const ZipError& error) {
    throw XLSXWriteError::zip(error);
  }
  result.regeneratedSheets = std::move(regeneratedSheets_);
  result.renamedParts = std::move(renamedParts_);
  result.sharedStringItems = strings_.items();
  return result;
}

// --- A new package -----------------------------------------------------------------

std::string appProperties() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Properties xmlns=\"" +
         std::string(OOXML::extendedPropertiesNamespace) + "\"><Application>Tavlo</Application></Properties>";
}

}  // namespace

std::vector<std::uint8_t> corePropertiesPart(Date now) {
  const std::string date = CustomProperties::isoDate(now);
  return bytes(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<cp:coreProperties xmlns:cp=\"" +
      std::string(OOXML::corePropertiesNamespace) +
      "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
      "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
      date + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + date +
      "</dcterms:modified></cp:coreProperties>");
}

XLSXWriteResult newPackage(const Workbook& workbook, Date now) {
  SharedStringTable strings = sharedStringLookup({}, {});
  std::vector<SheetJob> jobs;
  std::vector<WorkbookWriter::Entry> entries;
  std::vector<PackageIndex::NewRelationship> workbookRelationships;
  std::vector<PackageIndex::Override> overrides = {{"xl/workbook.xml", std::string(ContentType::workbook)}};
  for (std::size_t n = 1; n <= workbook.sheetCount(); ++n) {
    const Sheet& sheet = workbook.sheet(n - 1);
    const std::string id = "rId" + std::to_string(n);
    jobs.push_back({&sheet, "xl/worksheets/sheet" + std::to_string(n) + ".xml", std::nullopt, nullptr});
    entries.push_back({sheet, id});
    workbookRelationships.push_back(
        {id, relationshipType(RelationshipName::worksheet), "worksheets/sheet" + std::to_string(n) + ".xml"});
    overrides.emplace_back(jobs.back().path, std::string(ContentType::worksheet));
  }
  std::vector<Prepared> sheets = renderSheets(jobs, nullptr, strings, workbook.styles->defaultRowHeight());

  const std::size_t count = workbook.sheetCount();
  workbookRelationships.push_back(
      {"rId" + std::to_string(count + 1), relationshipType(RelationshipName::styles), "styles.xml"});
  overrides.emplace_back("xl/styles.xml", std::string(ContentType::styles));
  const bool hasTexts = !strings.added.empty();
  if (hasTexts) {
    workbookRelationships.push_back({"rId" + std::to_string(count + 2),
                                     relationshipType(RelationshipName::sharedStrings), "sharedStrings.xml"});
    overrides.emplace_back("xl/sharedStrings.xml", std::string(ContentType::sharedStrings));
  }
  overrides.emplace_back("docProps/core.xml", ContentType::coreProperties);
  overrides.emplace_back("docProps/app.xml", ContentType::extendedProperties);
  const CustomProperties::Properties marks = CustomProperties::aiProperties(workbook);
  std::vector<PackageIndex::NewRelationship> rootRelationships = {
      {"rId1", relationshipType(RelationshipName::officeDocument), "xl/workbook.xml"},
      {"rId2", std::string(OOXML::corePropertiesRelationshipType), "docProps/core.xml"},
      {"rId3", relationshipType(RelationshipName::extendedProperties), "docProps/app.xml"}};
  if (!marks.empty()) {
    overrides.emplace_back("docProps/custom.xml", std::string(ContentType::customProperties));
    rootRelationships.push_back(
        {"rId4", relationshipType(RelationshipName::customProperties), "docProps/custom.xml"});
  }

  XLSXWriteResult result;
  try {
    ZipWriter writer;
    const auto add = [&](std::string_view name, Bytes data) {
      writer.addPrepared(name, prepared(std::move(data)), DOSDateTime::earliest());
    };
    add("[Content_Types].xml", PackageIndex::contentTypesPart(overrides));
    add("_rels/.rels", PackageIndex::relationshipsPart(rootRelationships));
    add("docProps/app.xml", bytes(appProperties()));
    add("docProps/core.xml", corePropertiesPart(now));
    add("xl/workbook.xml", WorkbookWriter::newPart(entries, workbook));
    add("xl/_rels/workbook.xml.rels", PackageIndex::relationshipsPart(workbookRelationships));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      writer.addPrepared(jobs[i].path, sheets[i], DOSDateTime::earliest());
    }
    add("xl/styles.xml", stylesPart(*workbook.styles));
    if (hasTexts) add("xl/sharedStrings.xml", sharedStringsPart(strings));
    if (!marks.empty()) add("docProps/custom.xml", CustomProperties::customPropertiesPart(marks));
    result.data = std::move(writer).finished();
  } catch (const ZipError& error) {
    throw XLSXWriteError::zip(error);
  }
  for (const Sheet& sheet : *workbook.sheets) result.regeneratedSheets.insert(sheet.id);
  result.sharedStringItems = strings.items();
  return result;
}

std::optional<XLSXWriteError> updateRefusal(const XLSXSource& source, std::int64_t inflateBudget) {
  const OPCPackage& package = *source.package;
  std::set<std::string> scanned;
  for (const auto& [id, part] : source.sheets) scanned.insert(Text::lowercased(part.path));
  if (source.sharedStringsPart) scanned.insert(Text::lowercased(*source.sharedStringsPart));
  std::vector<const ZipEntry*> unproven;
  for (const ZipEntry& entry : package.entries()) {
    if (scanned.contains(Text::lowercased(entry.name)) || package.zip().isKnownSound(entry)) continue;
    // Declared sizes bound the work: an entry never inflates past its own.
    if (entry.uncompressedSize > inflateBudget) continue;
    inflateBudget -= entry.uncompressedSize;
    unproven.push_back(&entry);
  }
  try {
    workbookFragments(source);
    const std::string relationships = OPCPackage::relationshipsPath(source.workbookPart);
    split(readPart(package, relationships), relationships);
    readPart(package, "[Content_Types].xml");
    // Inflated in pieces and dropped: only the CRC is wanted. The first
    // failure in archive order is the one named.
    ParallelWork::forEach(unproven.size(), [&](std::size_t i) {
      try {
        package.zip().contentsInChunks(*unproven[i], [](std::span<const std::uint8_t>) {});
      } catch (const ZipError&) {
        throw XLSXWriteError::unreadablePart(unproven[i]->name);
      }
    });
  } catch (const XLSXWriteError& error) {
    return error;
  }
  return std::nullopt;
}

XLSXWriteResult write(const Workbook& workbook, const XLSXSource* source, const Workbook* baseline,
                      Date now) {
  if (!source) return newPackage(workbook, now);
  return PackageUpdate(workbook, *source, baseline).run();
}

}  // namespace tavlo::XLSXWriter
