/*
 * Maps a font family name from a workbook to an ordered list of families to try, by exact lookup
 * in a fixed table. A name that is not in the table comes back alone as its only candidate.
 */
#include "display/FontMapping.h"

#include <vector>

namespace tavlo::FontMapping {
namespace {

struct Row {
  std::string_view family;
  std::vector<std::string_view> candidates;
};

// Linux families with the metrics or the script coverage of the originals.
#define SANS_CJK "Noto Sans CJK SC", "WenQuanYi Zen Hei", "WenQuanYi Micro Hei"
#define SERIF_CJK "Noto Serif CJK SC", "AR PL UMing CN"

// Each row pairs a family, as a file may spell it in Chinese or Latin script, with candidates in
// order of preference. The macros add the shared CJK fallbacks to the end of a row.
const Row rows[] = {
    {"等线", {"DengXian", "PingFang SC", SANS_CJK}},
    {"等线 Light", {"DengXian Light", "PingFang SC", SANS_CJK}},
    {"DengXian", {"DengXian", "PingFang SC", SANS_CJK}},
    {"微软雅黑", {"Microsoft YaHei", "PingFang SC", SANS_CJK}},
    {"Microsoft YaHei", {"Microsoft YaHei", "PingFang SC", SANS_CJK}},
    {"宋体", {"SimSun", "Songti SC", SERIF_CJK}},
    {"SimSun", {"SimSun", "Songti SC", SERIF_CJK}},
    {"新宋体", {"NSimSun", "Songti SC", SERIF_CJK}},
    {"黑体", {"SimHei", "Heiti SC", SANS_CJK}},
    {"SimHei", {"SimHei", "Heiti SC", SANS_CJK}},
    {"楷体", {"KaiTi", "Kaiti SC", "AR PL UKai CN", "Noto Serif CJK SC"}},
    {"仿宋", {"FangSong", "STFangsong", SERIF_CJK}},
    {"Calibri", {"Calibri", "Helvetica Neue", "Carlito"}},
    {"Cambria", {"Cambria", "Georgia", "Caladea"}},
    {"Arial", {"Arial", "Helvetica", "Liberation Sans"}},
    {"Tahoma", {"Tahoma", "Verdana"}},
};

#undef SANS_CJK
#undef SERIF_CJK

}  // namespace

std::vector<std::string> candidates(std::string_view family) {
  for (const Row& row : rows) {
    // Matching is exact and case-sensitive, so "calibri" falls through to the last line. The
    // string views are copied into owned strings.
    if (row.family == family) return {row.candidates.begin(), row.candidates.end()};
  }
  return {std::string(family)};
}

}  // namespace tavlo::FontMapping
