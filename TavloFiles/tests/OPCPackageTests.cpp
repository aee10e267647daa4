#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "TavloFiles/OPCPackage.h"
#include "TavloFiles/PackageIndex.h"
#include "TavloFiles/XLSXError.h"
#include "TavloFiles/XLSXWriteError.h"
#include "TavloFiles/XMLScanner.h"
#include "TavloFiles/tests/PartBytes.h"
#include "zip/ZipWriter.h"

namespace tavlo::OPCPackageTests {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
std::string textOf(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

Bytes package(std::initializer_list<std::pair<std::string_view, std::string_view>> parts) {
  ZipWriter writer;
  for (const auto& [name, contents] : parts) {
    if (name.ends_with('/')) {
      writer.addDirectory(name, DOSDateTime::earliest());
    } else {
      writer.addFile(name, contents, ZipWriter::Packing::deflate, DOSDateTime::earliest());
    }
  }
  return writer.finished();
}

XLSXError openError(Bytes bytes) {
  try {
    OPCPackage opened(std::move(bytes));
  } catch (const XLSXError& error) {
    return error;
  }
  ADD_FAILURE() << "opened";
  return XLSXError::missingPart("");
}

TEST(OPCPackage, FindsPartsInAnyLetterCase) {
  const OPCPackage upper(package({{"XL/", ""}, {"XL/Workbook.xml", "<upper/>"}}));
  EXPECT_EQ(upper.actualName("xl/workbook.xml"), "XL/Workbook.xml");
  EXPECT_EQ(textOf(upper.data("xl/workbook.xml")), "<upper/>");
  EXPECT_FALSE(upper.lowercasedNames().contains("xl/"));

  const OPCPackage both(package({{"XL/Workbook.xml", "<upper/>"}, {"xl/workbook.xml", "<lower/>"}}));
  EXPECT_EQ(textOf(both.data("xl/workbook.xml")), "<lower/>");
  EXPECT_EQ(textOf(both.data("Xl/WORKBOOK.xml")), "<upper/>");

  try {
    both.data("xl/styles.xml");
    ADD_FAILURE();
  } catch (const XLSXError& error) {
    EXPECT_EQ(error, XLSXError::missingPart("xl/styles.xml"));
  }
}

// Two entries of one name (here two stored names that decode to the same
// text) open, and the package still writes back whole: only the entry that
// lookups reach is kept.
TEST(OPCPackage, EntriesAreTheOnesLookupsReach) {
  const OPCPackage opened(
      package({{"a\xFF.xml", "<one/>"}, {"d/", ""}, {"b.xml", "<b/>"}, {"a\xFE.xml", "<two/>"}}));
  ASSERT_EQ(opened.zip().entries().size(), 4u);
  std::vector<std::string> names;
  for (const ZipEntry& entry : opened.entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a\uFFFD.xml", "d/", "b.xml"}));
  EXPECT_EQ(textOf(opened.data("a\uFFFD.xml")), "<one/>");

  ZipWriter writer;
  for (const ZipEntry& entry : opened.entries()) writer.addCopy(entry, opened.zip().compressedData(entry));
  const OPCPackage copy(writer.finished());
  EXPECT_EQ(copy.zip().entries().size(), 3u);
  EXPECT_EQ(textOf(copy.data("a\uFFFD.xml")), "<one/>");
}

TEST(OPCPackage, RecognisesWhatIsNoPackage) {
  std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  compound += std::string(600, '\0');
  EXPECT_EQ(openError(bytesOf(compound)), XLSXError::legacyExcelFormat());
  for (const char c : std::string_view("EncryptedPackage")) compound += {c, '\0'};
  EXPECT_EQ(openError(bytesOf(compound)), XLSXError::passwordProtected());
  EXPECT_EQ(openError(bytesOf("name,amount\nrent,1200\n")), XLSXError::zip(ZipError::notAZip()));

  Bytes encrypted = package({{"a.xml", "<a/>"}});
  encrypted[encrypted.size() - 22 - 46 - 5 + 8] |= 1;  // the central record's flags
  EXPECT_EQ(openError(encrypted), XLSXError::zip(ZipError::unsupported("encrypted entry a.xml")));
}

TEST(OPCPackage, RelationshipsPaths) {
  EXPECT_EQ(OPCPackage::relationshipsPath("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(OPCPackage::relationshipsPath(""), "_rels/.rels");
  EXPECT_EQ(OPCPackage::relationshipsPath("book.xml"), "_rels/book.xml.rels");
}

TEST(OPCPackage, ResolvesTargets) {
  struct Case {
    std::string_view target, source, resolved;
  } cases[] = {
      {"../media/image1.png", "xl/worksheets/sheet1.xml", "xl/media/image1.png"},
      {"/xl/workbook.xml", "xl/worksheets/sheet1.xml", "xl/workbook.xml"},
      {"xl/workbook.xml", "", "xl/workbook.xml"},
      {"worksheets/my%20sheet.xml", "xl/workbook.xml", "xl/worksheets/my sheet.xml"},
      {"../../../../x.xml", "xl/worksheets/sheet1.xml", "x.xml"},
      {"./a//b/./c.xml", "xl/workbook.xml", "xl/a/b/c.xml"},
      {"100%.xml", "xl/workbook.xml", "xl/100%.xml"},
      {"%FF.xml", "xl/workbook.xml", "xl/%FF.xml"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OPCPackage::resolveTarget(c.target, c.source), c.resolved) << c.target;
}

TEST(OPCPackage, CollectsRelationships) {
  const OPCPackage opened(
      package({{"xl/_rels/workbook.xml.rels",
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                "relationships\">"
                "<Relationship Id=\"rId1\" Type=\"t/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"t/link\" Target=\"http://x.org/a%20b\" "
                "TargetMode=\"External\"/>"
                "<Relationship Id=\"rId3\" Target=\"/xl/styles.xml\"/>"
                "<Relationship Id=\"rId4\" Type=\"t/no-target\"/>"
                "<Relationship Type=\"t/no-id\" Target=\"x.xml\"/>"
                "</Relationships>"}}));
  RelationshipCollector collector("xl/workbook.xml");
  opened.scan(OPCPackage::relationshipsPath("xl/workbook.xml"), collector);
  EXPECT_EQ(collector.relationships,
            (std::vector<Relationship>{{"rId1", "t/worksheet", "xl/worksheets/sheet1.xml", false},
                                       {"rId2", "t/link", "http://x.org/a%20b", true},
                                       {"rId3", "", "xl/styles.xml", false}}));
}

TEST(OPCPackage, ReadsAnotherProgramsPackage) {
  std::ifstream in(std::string(TAVLO_SOURCE_DIR) + "/zip/tests/fixtures/openpyxl.xlsx", std::ios::binary);
  const OPCPackage opened(Bytes(std::istreambuf_iterator<char>(in), {}));
  RelationshipCollector root("");
  opened.scan(OPCPackage::relationshipsPath(""), root);
  ASSERT_FALSE(root.relationships.empty());
  const auto document =
      std::find_if(root.relationships.begin(), root.relationships.end(),
                   [](const Relationship& r) { return r.type.ends_with("/officeDocument"); });
  ASSERT_NE(document, root.relationships.end());
  EXPECT_EQ(document->target, "xl/workbook.xml");
  RelationshipCollector workbook(document->target);
  opened.scan(OPCPackage::relationshipsPath(document->target), workbook);
  EXPECT_GE(workbook.relationships.size(), 2u);
}

// Counts the elements a scan hears of.
struct StartCounter : XMLScanHandler {
  int count = 0;
  void start(std::string_view, const XMLAttributes&) override { ++count; }
  void end(std::string_view, std::string_view) override {}
};

// A part relayed from its first byte on, and one never relayed.
constexpr std::int64_t relayedFrom[] = {0, std::numeric_limits<std::int64_t>::max()};
const char* roadName(std::int64_t relayFrom) {
  return relayFrom == 0 ? "relayed" : "direct";
}

// So many empty elements.
std::string emptyElements(int count) {
  std::string markup;
  for (int i = 0; i < count; ++i) markup += "<x/>";
  return markup;
}

// A part whose markup will run the reading's budget out, as far as its
// markup so far tells, is passed over ahead without being parsed: a crafted
// one is refused before its handler hears of it, not after seconds of parsing
// up to the same point. One that fits after all is read whole and charged
// once, and whitespace the parser is spared is charged on neither road.
TEST(OPCPackage, MarkupPastTheBudgetIsRefusedBeforeItIsParsed) {
  const std::string dense = "<r>" + emptyElements(100'000) + "</r>";
  const std::string spaces(std::size_t(4) << 20, ' ');
  const std::string thinning = "<r>" + emptyElements(50'000) + spaces + "<x/></r>";
  const std::string little = "<r>" + emptyElements(20'000) + "</r>";
  // What the parser is handed of the thinning part: the spaces up to the
  // run it is spared.
  const auto cost = [](std::string_view markup) { return std::int64_t(MarkupBudget::cost(markup)); };
  const std::int64_t thinningCost = cost("<r>" + emptyElements(50'000) + spaces.substr(0, 4096) + "<x/></r>");
  const OPCPackage opened(
      package({{"dense.xml", dense}, {"thinning.xml", thinning}, {"little.xml", little}}));
  for (const std::int64_t relayFrom : relayedFrom) {
    SCOPED_TRACE(roadName(relayFrom));
    MarkupBudget short_(cost(dense) - 64, "too much markup");
    StartCounter refused;
    try {
      opened.scan("dense.xml", refused, relayFrom, &short_);
      ADD_FAILURE() << "not refused";
    } catch (const XLSXError& error) {
      EXPECT_EQ(error.kind(), XLSXError::Kind::malformedXML);
      EXPECT_EQ(error.part(), "dense.xml");
      EXPECT_EQ(error.reason(), "too much markup");
    }
    EXPECT_EQ(refused.count, 0);

    MarkupBudget exact(thinningCost + cost(little), "too much markup");
    StartCounter thinned, after;
    opened.scan("thinning.xml", thinned, relayFrom, &exact);
    opened.scan("little.xml", after, relayFrom, &exact);
    EXPECT_EQ(thinned.count, 50'002);
    EXPECT_EQ(after.count, 20'001);
  }
}

// A part in UTF-16 is read through the same bounds as its UTF-8 text: charged
// as that text, of which the parser is spared as much whitespace, and passed
// over ahead as that text is.
TEST(OPCPackage, UTF16PartsAreChargedAsTheirUTF8Text) {
  const std::string dense = "<r>" + emptyElements(100'000) + "</r>";
  const std::string spaces(std::size_t(4) << 20, ' ');
  const std::string thinning = "<r>" + emptyElements(50'000) + spaces + "<x/></r>";
  const auto cost = [](std::string_view markup) { return std::int64_t(MarkupBudget::cost(markup)); };
  const std::int64_t thinningCost = cost("<r>" + emptyElements(50'000) + spaces.substr(0, 4096) + "<x/></r>");
  const std::vector<WideForm> denseForms = wideForms(dense), thinningForms = wideForms(thinning);
  for (std::size_t form = 0; form < denseForms.size(); ++form) {
    const OPCPackage opened(
        package({{"dense.xml", denseForms[form].bytes}, {"thinning.xml", thinningForms[form].bytes}}));
    for (const std::int64_t relayFrom : relayedFrom) {
      SCOPED_TRACE(denseForms[form].name + " " + roadName(relayFrom));
      MarkupBudget short_(cost(dense) - 64, "too much markup");
      StartCounter refused;
      EXPECT_THROW(opened.scan("dense.xml", refused, relayFrom, &short_), XLSXError);
      EXPECT_EQ(refused.count, 0);

      MarkupBudget exact(thinningCost, "too much markup");
      StartCounter thinned;
      opened.scan("thinning.xml", thinned, relayFrom, &exact);
      EXPECT_EQ(thinned.count, 50'002);
    }
  }
}

// Damage read under a budget is named by its own line, not one past the line
// breaks the parser is spared later in the same piece of the part.
TEST(OPCPackage, DamageUnderABudgetNamesItsLine) {
  std::string lines;
  for (int i = 0; i < 5000; ++i) lines += "abc\n";
  const std::vector<std::string> spared = {std::string(5000, '\n'), "<!--" + lines + "-->"};
  for (const std::string& after : spared) {
    const OPCPackage opened(package({{"damaged.xml", "<r>\n<v/>\n</w>" + after + "</r>"}}));
    for (const std::int64_t relayFrom : relayedFrom) {
      MarkupBudget ample(std::int64_t(1) << 30, "too much markup");
      StartCounter ignoring;
      std::optional<int> line;
      try {
        opened.scan("damaged.xml", ignoring, relayFrom, &ample);
      } catch (const XLSXError& error) {
        line = error.line();
      }
      EXPECT_EQ(line, 3) << after.substr(0, 4) << " " << roadName(relayFrom);
    }
  }
}

// A construct longer than the parser reads is refused by the parser, as
// far into the part as that length, even in a part whose markup so far tells
// that its rest would run the budget out: passing over the rest ahead would
// cost a pass over all of it, to be refused for the budget at its end.
TEST(OPCPackage, MarkupLongerThanTheParserReadsIsRefusedByIt) {
  const std::string dense = emptyElements(1000);
  const std::string fill(XMLScanner::longestMarkup * 3, 'x'), zeros(XMLScanner::longestMarkup * 3, '0');
  const std::vector<std::string> parts = {
      "<r>" + dense + "<a b=\"" + fill + "\"/></r>",
      "<r>" + dense + "<t>&#" + zeros + "65;</t></r>",
  };
  for (const std::string& part : parts) {
    const OPCPackage opened(package({{"long.xml", part}}));
    for (const std::int64_t relayFrom : relayedFrom) {
      // Past the longest markup, short of the part.
      MarkupBudget budget(std::int64_t(XMLScanner::longestMarkup) * 2, "too much markup");
      StartCounter ignoring;
      std::string reason;
      try {
        opened.scan("long.xml", ignoring, relayFrom, &budget);
      } catch (const XLSXError& error) {
        reason = error.reason();
      }
      EXPECT_NE(reason.find("longer than"), std::string::npos)
          << part.substr(0, 16) << " " << roadName(relayFrom) << ": " << reason;
    }
  }

  // Whitespace as long, which the parser is spared, is read whole, and what
  // was charged ahead of it not charged again.
  const std::string spaces(XMLScanner::longestMarkup + (std::size_t(1) << 20), ' ');
  const OPCPackage spaced(package({{"spaced.xml", "<r>" + dense + spaces + "<x/></r>"}}));
  for (const std::int64_t relayFrom : relayedFrom) {
    MarkupBudget exact(std::int64_t(MarkupBudget::cost("<r>" + dense + spaces.substr(0, 4096) + "<x/></r>")),
                       "too much markup");
    StartCounter starts;
    spaced.scan("spaced.xml", starts, relayFrom, &exact);
    EXPECT_EQ(starts.count, 1002) << roadName(relayFrom);
  }
}

TEST(PackageIndex, WritesNewParts) {
  const std::vector<PackageIndex::NewRelationship> relationships = {{"rId1", "t/a", "x&y.xml"}};
  EXPECT_EQ(PackageIndex::relationshipElement(relationships[0], "r:"),
            "<r:Relationship Id=\"rId1\" Type=\"t/a\" Target=\"x&amp;y.xml\"/>");
  EXPECT_EQ(textOf(PackageIndex::relationshipsPart(relationships)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" Type=\"t/a\" Target=\"x&amp;y.xml\"/></Relationships>");
  const std::vector<PackageIndex::Override> overrides = {{"xl/workbook.xml", "application/wb"}};
  EXPECT_EQ(
      textOf(PackageIndex::contentTypesPart(overrides)),
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/wb\"/></Types>");
}

TEST(PackageIndex, UpdatesContentTypes) {
  const Bytes existing = bytesOf(
      "<?xml version=\"1.0\"?>\n<Types xmlns=\"urn:ct\"><Default Extension=\"xml\" ContentType=\"a\"/>"
      "<Override PartName=\"/XL/Worksheets/Sheet2.xml\" ContentType=\"s\"/>"
      "<Override PartName=\"/xl/my%20sheet.xml\" ContentType=\"s\"/>"
      "<Override ContentType=\"no-name\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"s\"/></Types>");
  EXPECT_EQ(PackageIndex::updatingContentTypes(existing, {}, {"xl/other.xml"}), std::nullopt);

  const auto updated =
      PackageIndex::updatingContentTypes(existing, {}, {"xl/worksheets/sheet2.xml", "xl/my sheet.xml"});
  ASSERT_TRUE(updated.has_value());
  EXPECT_EQ(textOf(*updated),
            "<?xml version=\"1.0\"?>\n<Types xmlns=\"urn:ct\"><Default Extension=\"xml\" ContentType=\"a\"/>"
            "<Override ContentType=\"no-name\"/>"
            "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"s\"/></Types>");

  const Bytes prefixed = bytesOf("<ct:Types xmlns:ct=\"urn:ct\"><ct:Default Extension=\"xml\"/></ct:Types>");
  const std::vector<PackageIndex::Override> added = {{"docProps/custom.xml", "c"}};
  EXPECT_EQ(textOf(*PackageIndex::updatingContentTypes(prefixed, added, {})),
            "<ct:Types xmlns:ct=\"urn:ct\"><ct:Default Extension=\"xml\"/>"
            "<ct:Override PartName=\"/docProps/custom.xml\" ContentType=\"c\"/></ct:Types>");

  try {
    PackageIndex::updatingContentTypes(bytesOf("no xml here"), added, {});
    ADD_FAILURE();
  } catch (const XLSXWriteError& error) {
    EXPECT_EQ(error, XLSXWriteError::unreadablePart("[Content_Types].xml"));
  }
}

}  // namespace
}  // namespace tavlo::OPCPackageTests
