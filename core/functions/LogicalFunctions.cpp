/*
 * Implements the truth-valued built-ins and registers them in one spec table with their argument
 * counts. IF, NOT and IFS read a single argument through truthValue. AND and OR share one
 * left-to-right fold that turns numbers, truth values and TRUE/FALSE text into booleans and stops
 * at the first error. They are marked everyArgumentWhole, and the fold walks any area argument
 * cell by cell.
 */
#include <optional>

#include "core/functions/FunctionFamilies.h"
#include "core/functions/FunctionResults.h"
#include "platform/Text.h"

namespace tavlo {

namespace {

using functions::failure;

// "TRUE" or "FALSE" in any letter case; none for any other text.
std::optional<bool> truthText(const std::string& text) {
  if (Text::equalsCaseInsensitive(text, "TRUE")) return true;
  if (Text::equalsCaseInsensitive(text, "FALSE")) return false;
  return std::nullopt;
}

CellValue ifFunction(const FunctionArguments& arguments) {
  auto condition = truthValue(arguments.value(0));
  if (!condition) return failure(condition.error());
  // Argument 1 is the TRUE branch and argument 2 the FALSE branch.
  std::size_t chosen = *condition ? 1 : 2;
  // IF(FALSE, 1) has no branch to take and answers with the condition itself.
  if (chosen >= arguments.count()) return CellValue::boolean(*condition);
  // A branch that is written but empty, as in IF(TRUE,,5), gives the number 0 rather than an empty
  // value.
  if (arguments.isMissing(chosen)) return CellValue::number(Decimal());
  return arguments.value(chosen);
}

// The fold shared by AND and OR: the truth values of all arguments, left to
// right. Text inside an area is skipped, while a text written as an argument
// must read as TRUE or FALSE; the first error met decides.
struct TruthFold {
  // Running OR of every truth added.
  bool any = false;
  // Running AND; it starts true so the first add decides.
  bool all = true;
  // Stays false when nothing was added, such as an area holding only text and blanks.
  bool collected = false;

  void add(bool truth) {
    any = any || truth;
    all = all && truth;
    collected = true;
  }
};

std::optional<CellError> foldTruths(const FunctionArguments& arguments, TruthFold& fold) {
  for (std::size_t i = 0; i < arguments.count(); ++i) {
    const EvalValue& argument = arguments.at(i);
    // An empty argument counts as FALSE, so AND(TRUE,) is FALSE.
    if (argument.isMissing()) {
      fold.add(false);
    } else if (argument.isArea()) {
      std::optional<CellError> error;
      // Returning false stops the walk at the first error; blanks and texts fall through to true
      // and are skipped.
      arguments.context().forEachCell(argument.area(), [&](CellAddress, const CellValue& value) {
        if (const Decimal* number = value.asNumber()) {
          fold.add(!number->isZero());
        } else if (const bool* truth = value.asBoolean()) {
          fold.add(*truth);
        } else if (const CellError* cellError = value.asError()) {
          error = *cellError;
          return false;
        }
        return true;
      });
      if (error) return error;
    } else {
      const CellValue& value = argument.value();
      if (const Decimal* number = value.asNumber()) {
        fold.add(!number->isZero());
      } else if (const bool* truth = value.asBoolean()) {
        fold.add(*truth);
      } else if (const std::string* text = value.asText()) {
        auto truth = truthText(*text);
        // Text other than TRUE or FALSE, such as "yes", gives #VALUE! at once, whatever later
        // arguments hold.
        if (!truth) return CellError::value();
        fold.add(*truth);
      } else if (const CellError* cellError = value.asError()) {
        return *cellError;
      }
    }
  }
  // With no truth at all, for example AND over three text cells, the result is #VALUE! rather than
  // TRUE.
  if (!fold.collected) return CellError::value();
  return std::nullopt;
}

CellValue andFunction(const FunctionArguments& arguments) {
  TruthFold fold;
  if (auto error = foldTruths(arguments, fold)) return failure(*error);
  return CellValue::boolean(fold.all);
}

CellValue orFunction(const FunctionArguments& arguments) {
  TruthFold fold;
  if (auto error = foldTruths(arguments, fold)) return failure(*error);
  return CellValue::boolean(fold.any);
}

CellValue notFunction(const FunctionArguments& arguments) {
  auto truth = truthValue(arguments.value(0));
  if (!truth) return failure(truth.error());
  return CellValue::boolean(!*truth);
}

CellValue ifError(const FunctionArguments& arguments) {
  // An empty first argument gives an empty value; the fallback is not used.
  if (arguments.isMissing(0)) return CellValue();
  CellValue value = arguments.value(0);
  return value.isError() ? arguments.value(1) : value;
}

CellValue ifs(const FunctionArguments& arguments) {
  // Arguments come as condition/value pairs, so an odd count such as IFS(TRUE,1,FALSE) is #VALUE!.
  if (arguments.count() % 2 != 0) return failure(CellError::value());
  for (std::size_t i = 0; i < arguments.count(); i += 2) {
    // A pair with an empty condition is passed over.
    if (arguments.isMissing(i)) continue;
    auto selected = truthValue(arguments.value(i));
    if (!selected) return failure(selected.error());
    // The first true condition wins, and later pairs are never examined.
    if (*selected) return arguments.value(i + 1);
  }
  // No condition held, so the result is #N/A.
  return failure(CellError::na());
}

CellValue isNumber(const FunctionArguments& arguments) {
  return CellValue::boolean(arguments.value(0).isNumber());
}

// TRUE() and FALSE(): the literals as calls, the form LibreOffice saves
// every truth value in.
CellValue trueFunction(const FunctionArguments&) {
  return CellValue::boolean(true);
}

CellValue falseFunction(const FunctionArguments&) {
  return CellValue::boolean(false);
}

}  // namespace

std::span<const FunctionSpec> logicalFunctions() {
  // Each entry gives the name, the minimum and maximum argument counts and the handler; anyCount
  // leaves the maximum open.
  static constexpr FunctionSpec specs[] = {
      {"IF", 1, 3, ifFunction},
      {"AND", 1, FunctionSpec::anyCount, andFunction, {}, everyArgumentWhole},
      {"OR", 1, FunctionSpec::anyCount, orFunction, {}, everyArgumentWhole},
      {"NOT", 1, 1, notFunction},
      {"IFERROR", 2, 2, ifError},
      {"IFS", 2, FunctionSpec::anyCount, ifs},
      {"ISNUMBER", 1, 1, isNumber},
      {"TRUE", 0, 0, trueFunction},
      {"FALSE", 0, 0, falseFunction},
  };
  return specs;
}

}  // namespace tavlo
