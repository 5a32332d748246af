#pragma once
// A classroom's results as one self-contained HTML page for the teacher: which pupil did which
// lesson, each pupil's answers, and for each question a chart of how many pupils gave each
// answer. Nothing in the page refers outside it and nothing in it needs a script; it prints on A4.
#include <string>
#include <vector>

#include "store/result_records.h"

namespace velmora {

enum class ReportLanguage { kEnglish, kRussian };

// One pupil: the course folder the results come from, and its entries.
struct PupilResults {
  std::string name;                  // UTF-8
  std::vector<ResultEntry> entries;  // texts in Windows-1251, as stored
};

std::string ClassReportHtml(const std::vector<PupilResults>& pupils, ReportLanguage language);

// Russian where the user's language is Russian (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, or the
// Windows user interface language), else English.
ReportLanguage UserReportLanguage();

}  // namespace velmora
