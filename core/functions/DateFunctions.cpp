// Date functions. A date is a whole-day serial of the workbook's date system;
// results are plain day numbers (whether a cell shows one as a date is up to
// its number format). Arithmetic on serials, years and month indexes is
// checked: a result that would leave 64 bits is #NUM!, never a wrapped value.

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/formats/DateSerial.h"
#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "core/model/DecimalMath.h"
#include "platform/Text.h"

namespace tavlo {

CellResult<std::int64_t> FunctionArguments::dateSerial(std::size_t index) const {
  auto value = number(index);
  if (!value) return Unexpected{value.error()};
  // -0.5 is refused rather than floored to -1.
  if (value->isNegative() && !value->isZero()) return Unexpected{CellError::num()};
  auto whole = DecimalMath::toInt64(DecimalMath::floor(value->settled(0)));
  if (!whole) return Unexpected{CellError::num()};
  return *whole;
}

namespace {

using functions::failure;

using std::int64_t;

constexpr int64_t firstYear = 1900;
constexpr int64_t lastYear = 9999;

struct YearMonth {
  int64_t year;
  int64_t month;  // 1 to 12
};

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// (year, month) moved by `offset` months; #NUM! outside the years 1900 to
// 9999, which also covers every month index too large to compute.
CellResult<YearMonth> shiftedMonth(int64_t year, int64_t month, int64_t offset) {
  int64_t index = 0;
  if (__builtin_mul_overflow(year, int64_t{12}, &index) || __builtin_add_overflow(index, month - 1, &index) ||
      __builtin_add_overflow(index, offset, &index)) {
    return Unexpected{CellError::num()};
  }
  int64_t newYear = floorDiv(index, 12);
  if (newYear < firstYear || newYear > lastYear) return Unexpected{CellError::num()};
  return YearMonth{newYear, index - 12 * newYear + 1};
}

CellResult<CivilDate> civil(int64_t serial, DateSystem system) {
  auto date = DateSerial::civilDate(serial, system);
  if (!date) return Unexpected{CellError::num()};
  return *date;
}

CellValue dayCount(int64_t days) {
  return CellValue::number(Decimal(days));
}

// The serial `months` months after `start`; the day is the start's, cut to
// the target month's length, or the month's last day for `toMonthEnd`.
CellResult<int64_t> movedByMonths(int64_t start, int64_t months, DateSystem system, bool toMonthEnd) {
  auto date = civil(start, system);
  if (!date) return Unexpected{date.error()};
  auto target = shiftedMonth(date->year, date->month, months);
  if (!target) return Unexpected{target.error()};
  int64_t length = DateSerial::daysInMonth(target->year, target->month);
  int64_t day = toMonthEnd ? length : std::min<int64_t>(date->day, length);
  return DateSerial::serial(CivilDate{target->year, target->month, day}, system);
}

CellResult<int64_t> addingMonths(int64_t start, int64_t months, DateSystem system) {
  return movedByMonths(start, months, system, false);
}

CellResult<int64_t> endOfMonth(int64_t start, int64_t months, DateSystem system) {
  return movedByMonths(start, months, system, true);
}

CellResult<int64_t> dateDifference(int64_t start, int64_t end, std::string_view unitText, DateSystem system) {
  if (end < start) return Unexpected{CellError::num()};
  auto from = civil(start, system);
  if (!from) return Unexpected{from.error()};
  auto to = civil(end, system);
  if (!to) return Unexpected{to.error()};
  // Years of serials within 64 bits stay far below 2^59, so these cannot overflow.
  int64_t months = 12 * (to->year - from->year) + (to->month - from->month) - (to->day < from->day ? 1 : 0);
  std::string unit = Text::uppercased(unitText);
  if (unit == "Y") return months / 12;
  if (unit == "M") return months;
  if (unit == "D") return end - start;
  if (unit == "YM") return months % 12;
  if (unit == "MD") {
    if (to->day >= from->day) return to->day - from->day;
    int64_t previousMonth = to->month == 1 ? 12 : to->month - 1;
    int64_t previousYear = to->month == 1 ? to->year - 1 : to->year;
    return to->day - from->day + DateSerial::daysInMonth(previousYear, previousMonth);
  }
  if (unit == "YD") {
    bool beforeAnniversary = to->month < from->month || (to->month == from->month && to->day < from->day);
    int64_t year = beforeAnniversary ? to->year - 1 : to->year;
    // In the start's own year the anniversary is the start itself. Cutting
    // the day to the month's length would move the 1900 system's fictitious
    // 1900-02-29 (serial 60) back to serial 59, a day off from "D".
    if (year == from->year) return end - start;
    int64_t day = std::min<int64_t>(from->day, DateSerial::daysInMonth(year, from->month));
    return end - DateSerial::serial(CivilDate{year, from->month, day}, system);
  }
  return Unexpected{CellError::num()};
}

// --- The functions -------------------------------------------------------

CellValue today(const FunctionArguments& arguments) {
  return dayCount(arguments.context().todaySerial());
}

CellValue date(const FunctionArguments& arguments) {
  auto year = arguments.integer(0);
  if (!year) return failure(year.error());
  auto month = arguments.integer(1);
  if (!month) return failure(month.error());
  auto day = arguments.integer(2);
  if (!day) return failure(day.error());
  int64_t y = *year;
  if (y >= 0 && y < firstYear) y += firstYear;
  // Counted on from month 0 (December before) so that month - 1 is never formed.
  auto target = shiftedMonth(y, 0, *month);
  if (!target) return failure(target.error());
  DateSystem system = arguments.context().dateSystem();
  __int128 wide = __int128{DateSerial::serial(CivilDate{target->year, target->month, 1}, system)} + *day - 1;
  if (wide < 0 || wide > INT64_MAX) return failure(CellError::num());
  return dayCount(static_cast<int64_t>(wide));
}

template <int64_t CivilDate::*field>
CellValue datePart(const FunctionArguments& arguments) {
  auto serial = arguments.dateSerial(0);
  if (!serial) return failure(serial.error());
  auto date = civil(*serial, arguments.context().dateSystem());
  if (!date) return failure(date.error());
  return dayCount((*date).*field);
}

template <CellResult<int64_t> (*move)(int64_t, int64_t, DateSystem)>
CellValue monthShift(const FunctionArguments& arguments) {
  auto start = arguments.dateSerial(0);
  if (!start) return failure(start.error());
  auto months = arguments.integer(1);
  if (!months) return failure(months.error());
  auto result = move(*start, *months, arguments.context().dateSystem());
  if (!result) return failure(result.error());
  return dayCount(*result);
}

CellValue dateDif(const FunctionArguments& arguments) {
  auto start = arguments.dateSerial(0);
  if (!start) return failure(start.error());
  auto end = arguments.dateSerial(1);
  if (!end) return failure(end.error());
  auto unit = arguments.text(2);
  if (!unit) return failure(unit.error());
  auto result = dateDifference(*start, *end, *unit, arguments.context().dateSystem());
  if (!result) return failure(result.error());
  return dayCount(*result);
}

CellValue days(const FunctionArguments& arguments) {
  auto end = arguments.dateSerial(0);
  if (!end) return failure(end.error());
  auto start = arguments.dateSerial(1);
  if (!start) return failure(start.error());
  // Both are at least 0, so the difference fits.
  return dayCount(*end - *start);
}

}  // namespace

std::span<const FunctionSpec> dateFunctions() {
  static constexpr FunctionSpec specs[] = {
      {"TODAY", 0, 0, today},
      {"DATE", 3, 3, date},
      {"YEAR", 1, 1, datePart<&CivilDate::year>},
      {"MONTH", 1, 1, datePart<&CivilDate::month>},
      {"DAY", 1, 1, datePart<&CivilDate::day>},
      {"EDATE", 2, 2, monthShift<addingMonths>},
      {"EOMONTH", 2, 2, monthShift<endOfMonth>},
      {"DATEDIF", 3, 3, dateDif},
      {"DAYS", 2, 2, days},
  };
  return specs;
}

}  // namespace tavlo
