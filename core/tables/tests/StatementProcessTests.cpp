#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "core/tables/SQLQuery.h"
#include "core/tables/tests/StandInWorkers.h"

namespace tavlo::StatementProcessTests {
namespace {

using StandInWorkers::Part;

// The caller's roads out of a statement: it is answered by itself, or a stop
// is asked for once the statement's process is in the state of its part.
// (Quitting, the third road, is the read tools going: their tests.)
enum class Road : std::uint8_t { answer, stop };

const std::string stopped = "the query was stopped";

// The answers `part` may give on `road`; "" is a result.
std::set<std::string> expected(Part part, Road road) {
  const std::string stoppedTaking = "the query process stopped taking the rows of the table \"t\"";
  std::string alone;
  switch (part) {
    case Part::silent:
    case Part::takesNoRequest:
      alone = "the query took longer than 1 seconds";
      break;
    case Part::stopsReading:
    case Part::neverSaysLoaded:
    case Part::tavloSQLStoppedWhileLoading:
      alone = stoppedTaking;
      break;
    case Part::asksTwice:
      alone = "the query process gave an answer that could not be read";
      break;
    case Part::stopsAfterAnswer:
    case Part::tavloSQL:
      alone = "";
      break;
    case Part::otherVersion:
      alone = "the query process " + std::string(TAVLO_SQL_STAND_IN) +
              " belongs to another version of Tavlo (its frames are version " +
              std::to_string(SQLQuery::protocolVersion + 1) + ", this program's " +
              std::to_string(SQLQuery::protocolVersion) + "); install Tavlo again";
      break;
  }
  if (road == Road::answer) return {alone};
  // These answer at once, maybe before the stop is asked for.
  if (part == Part::asksTwice || part == Part::stopsAfterAnswer || part == Part::otherVersion ||
      part == Part::tavloSQL)
    return {alone, stopped};
  return {stopped};
}

// Whatever the statement's process does or fails to do at any step, and
// whether the rows it loads or the request itself fill the socket's buffer,
// the caller is answered (here within a guard far above the time-out, half a
// second and the loading stall), and no process is left behind, running or
// waiting to be reaped.
TEST(StatementProcess, EveryRoadIsAnsweredWithinItsBoundAndLeavesNoProcess) {
  for (const StandInWorkers::Named& named : StandInWorkers::parts) {
    for (Road road : {Road::answer, Road::stop}) {
      SCOPED_TRACE(std::string(named.name) + (road == Road::answer ? ", answer" : ", stop"));
      const StandInWorkers::Gate gate;
      const std::string program = StandInWorkers::programFor(named.part);
      const std::vector<SQLQuery::TableSource> tables =
          StandInWorkers::largeTables(StandInWorkers::whileLoading(named.part, gate));
      SQLQuery::Stop stop;
      SQLQuery::Limits limits;
      // tavlo-sql is given time enough to answer however loaded the machine.
      const bool tavloSQL = named.part == Part::tavloSQL || named.part == Part::tavloSQLStoppedWhileLoading;
      limits.timeout = tavloSQL ? 60 : 1;
      // and to take its rows, unless it is stopped.
      if (named.part == Part::tavloSQL) limits.loadingStall = 60;
      auto answer = std::async(std::launch::async, [&] {
        try {
          const SQLQuery::Result result =
              SQLQuery::run("SELECT count(*) FROM t", tables, limits, &stop, program);
          if (named.part == Part::tavloSQL) {
            EXPECT_EQ(result.rows,
                      (std::vector<std::vector<SQLQuery::Value>>{{SQLQuery::Value::integer(40'000)}}));
          }
          return std::string();
        } catch (const SQLQuery::QueryError& error) {
          return error.message;
        }
      });
      if (road == Road::stop) {
        EXPECT_TRUE(gate.wait(std::chrono::seconds(60)));
        stop.request();
      }
      // A guard far above the bound: an answer that never comes fails here,
      // and the process is killed so that the test ends.
      const bool answered = answer.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
      if (!answered) StandInWorkers::killChildren();
      EXPECT_TRUE(answered);
      const std::string got = answer.get();
      EXPECT_TRUE(expected(named.part, road).contains(got)) << got;
      EXPECT_TRUE(StandInWorkers::noChildLeft());
    }
  }
}

}  // namespace
}  // namespace tavlo::StatementProcessTests
