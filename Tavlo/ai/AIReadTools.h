#pragma once
// The read tools: describe_sheet (a sheet's role, extent, table blocks with
// column summaries, layout, stray cells and formulas that could not be
// recalculated), read_range (values, display texts and formulas of at most
// 2000 cells), evaluate (a formula computed once, written nowhere), query (one
// read-only SQL SELECT over the workbook's tables) and export_sheet (a sheet or
// range as a CSV file in the application's cache folder). None of them changes
// a workbook. Handlers run on the main thread, called by the router; query's
// statement runs and is waited for on a thread of its own, so that the main
// thread is free while it runs, and its answer comes on a later turn.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Tavlo/ai/AIToolRouter.h"
#include "Tavlo/ai/AIWorkbooks.h"
#include "core/tables/SQLQuery.h"
#include "platform/JSONValue.h"
#include "platform/MainExecutor.h"

namespace tavlo {

class AIReadTools {
 public:
  // At most this many cells per read_range call.
  static constexpr std::int64_t maxReadCells = 2000;
  // query's row limit and time-out in seconds.
  static constexpr std::int64_t maxQueryRows = 500;
  static constexpr double queryTimeout = 3;
  // The most tables one query may name in "tables": each is created in the
  // query's database, so thousands of them keep the main thread for minutes.
  static constexpr std::size_t maxNamedTables = 100;

  // Both must outlive this.
  AIReadTools(AIWorkbooks& workbooks, MainExecutor& executor);
  // Stops the statements still running and waits for their threads; their
  // answers are dropped.
  ~AIReadTools();
  AIReadTools(const AIReadTools&) = delete;
  AIReadTools& operator=(const AIReadTools&) = delete;

  // Installs the five handlers.
  void registerWith(AIToolRouter& router);

  JSONValue describeSheet(const JSONValue& arguments);
  JSONValue readRange(const JSONValue& arguments);
  JSONValue evaluate(const JSONValue& arguments);
  // Takes the tables the statement may read from the workbook as it is now,
  // then runs it on a thread of its own; `done` runs on a later turn of the
  // main thread, unless this is gone by then.
  void query(const JSONValue& arguments, AIToolRouter::Done done);
  JSONValue exportSheet(const JSONValue& arguments);

  // The folder export_sheet writes to: the application's cache folder, "exports".
  static std::string exportFolder();
  // "<workbook>-<sheet>-<yyyyMMdd-HHmmss>.csv" in local time, "/" and ":" made "-";
  // the `number`th export of that second ends "-<number>.csv" from 2 on.
  static std::string exportFileName(const std::string& workbook, const std::string& sheet,
                                    std::chrono::system_clock::time_point time, int number = 1);

  // The time export file names are stamped with; tests replace it.
  std::function<std::chrono::system_clock::time_point()> clock = std::chrono::system_clock::now;
  // What runs query's statement, off the main thread; tests replace it.
  using StatementRunner =
      std::function<SQLQuery::Result(std::string_view sql, const std::vector<SQLQuery::TableSource>& tables,
                                     const SQLQuery::Limits& limits, const SQLQuery::Stop* stop)>;
  StatementRunner runStatement = [](std::string_view sql, const std::vector<SQLQuery::TableSource>& tables,
                                    const SQLQuery::Limits& limits, const SQLQuery::Stop* stop) {
    return SQLQuery::run(sql, tables, limits, stop);
  };

 private:
  static constexpr int maxExportsPerSecond = 1000;
  std::string writeExport(const std::string& folder, const std::string& workbook, const std::string& sheet,
                          std::string_view bytes) const;

  AIWorkbooks& workbooks_;
  MainExecutor& executor_;
  std::vector<std::future<void>> statements_;  // the threads of query's statements
  // Asked for when this goes, so that quitting does not wait out a statement.
  std::shared_ptr<SQLQuery::Stop> stop_ = std::make_shared<SQLQuery::Stop>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavlo
