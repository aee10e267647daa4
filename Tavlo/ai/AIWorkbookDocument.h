#pragma once
// What the AI tools need of the application's documents, as small interfaces:
// one open workbook document (its session, file, names, edited flag, the
// package it was read from, its window) and the document list (the open
// workbooks in the document controller's order, the one in front, opening a
// file). The document library implements them; tests use fakes.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tavlo/session/SheetSession.h"
#include "TavloFiles/XLSXReader.h"
#include "core/model/Workbook.h"

namespace tavlo {

class AIWorkbookDocument {
 public:
  virtual ~AIWorkbookDocument() = default;

  // Present once the document's window exists.
  virtual std::shared_ptr<SheetSession> session() const = 0;
  // The file's absolute path; none for a document without a file (a restored one).
  virtual std::optional<std::string> filePath() const = 0;
  // The name the window shows; "" when it has none.
  virtual std::string displayName() const = 0;
  // The document's type name (for example "public.comma-separated-values-text").
  virtual std::string fileType() const = 0;
  // Whether there are unsaved changes.
  virtual bool isEdited() const = 0;
  // The package a copy is written into, and the workbook as last read or
  // saved. No package for text files, nor for one that cannot take a save of
  // its own (a damaged or Strict one): the copy is then a new package.
  virtual const XLSXSource* source() const = 0;
  virtual const Workbook* baseline() const = 0;
  // Brings the window to the front without taking the keyboard focus from another program.
  virtual void bringWindowToFront() = 0;
};

class AIDocumentRegistry {
 public:
  // The opened document (none when the file did not open as a workbook), or the error.
  using Opened = std::function<void(std::shared_ptr<AIWorkbookDocument>, std::exception_ptr)>;

  virtual ~AIDocumentRegistry() = default;

  // Every open workbook document, in the document controller's order.
  virtual std::vector<std::shared_ptr<AIWorkbookDocument>> documents() const = 0;
  // The document in front, if it is a workbook document.
  virtual std::shared_ptr<AIWorkbookDocument> currentDocument() const = 0;
  // Opens the file with its window shown (a file already open yields its
  // document), without activating the application; `done` runs once, on the
  // main thread, perhaps on a later turn.
  virtual void open(const std::string& path, Opened done) = 0;
};

}  // namespace tavlo
