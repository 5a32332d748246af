/*
 * Turns the pupils' entries into one HTML string, appended from head to foot. A first pass over
 * all entries gathers the sorted lessons and questions, and these two sets then drive the lesson
 * table and the charts. Stored answers stay in Windows-1251 until they are written out, when they
 * are converted to UTF-8 and escaped; names are UTF-8 already and are only escaped. The choice of
 * language is a separate step that reads the environment, and its result goes in as a parameter.
 */
#include "tools/class_report.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmora {
namespace {

// Both tables below fill this by position, and all fields have one type, so a field moved or added
// here must be moved or added in both: a swap still compiles. Except for emptyAnswer the words go
// into the page unescaped, so they must hold no markup characters.
struct Words {
  const char* lang;
  const char* title;
  const char* pupils;
  const char* pupil;
  const char* lessons;
  const char* lesson;
  const char* question;
  // Stands after a comma in a chart's heading, as in "Lesson 3, question 2", hence the small
  // letter.
  const char* questionInTitle;
  const char* answer;
  const char* more;
  const char* answersOf;
  const char* byQuestion;
  const char* notDone;
  const char* noResults;
  const char* emptyAnswer;
  const char* summary;  // pupils, lessons
};

constexpr Words kEnglish{"en",           "Class results",
                         "Pupils",       "Pupil",
                         "Lessons done", "Lesson",
                         "Question",     "question",
                         "Answer",       "More",
                         "Answers of ",  "How the class answered",
                         "not done",     "No results saved.",
                         "(empty)",      "%p pupils, %l lessons"};
constexpr Words kRussian{"ru",
                         "Результаты класса",
                         "Ученики",
                         "Ученик",
                         "Пройденные уроки",
                         "Урок",
                         "Вопрос",
                         "вопрос",
                         "Ответ",
                         "Дополнительно",
                         "Ответы: ",
                         "Как ответил класс",
                         "не пройден",
                         "Результатов нет.",
                         "(пусто)",
                         "учеников: %p, уроков: %l"};

// Works byte by byte, which suits UTF-8: the bytes of a longer character are all 0x80 or above and
// match none of these cases.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      // Without the cast a signed char of 0x80 or above would count as below 0x20, and Cyrillic
      // text would turn into spaces. Line breaks become spaces too.
      default:
        // Control characters have no place in the page; a stored text may hold them.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
          out += ' ';
        else
          out += c;
    }
  }
  return out;
}

// A stored text as it shows in the page.
std::string Shown(const std::string& ansi) {
  return Escape(AnsiToUtf8(ansi));
}

// The first characters of a UTF-8 text, counted as characters, with "…" when cut.
std::string Cut(const std::string& utf8, std::size_t most) {
  // Counted in UTF-16 units, since a Cyrillic letter takes two bytes in UTF-8 and a cut by bytes
  // could split it.
  const std::u16string wide = Utf8ToWide(utf8);
  if (wide.size() <= most) return utf8;
  // One place is kept for the "…": with a limit of 28, a text of 29 keeps 27 and the mark. The
  // limit must be at least 1, or the subtraction wraps round.
  return WideToUtf8(wide.substr(0, most - 1)) + "…";
}

// Changes the first match only, and gives the text back as it was when there is none.
std::string Replace(std::string text, std::string_view what, const std::string& with) {
  const auto at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

using Question = std::pair<std::int32_t, std::int32_t>;  // record, entry

// How many pupils gave each answer to one question, as horizontal bars; a bar the whole width
// long stands for the whole class, so that charts compare with each other.
std::string Chart(const std::map<std::string, int>& counts, int pupils, const Words& w) {
  // Most frequent first, then in the order of the texts.
  std::vector<std::pair<std::string, int>> bars(counts.begin(), counts.end());
  // The map hands over its texts in order, and a stable sort keeps that order among equal counts:
  // a 1, b 3, c 1 becomes b, a, c.
  std::stable_sort(bars.begin(), bars.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // The last 40 leave room for the number to the right of a full bar.
  constexpr int kLabel = 220, kBars = 380, kRow = 24, kWidth = kLabel + kBars + 40;
  // The 4 is a margin of 2 above the first row, where y starts, and 2 below the last: three bars
  // give 76.
  const int height = kRow * static_cast<int>(bars.size()) + 4;
  std::string svg = "<svg class=\"chart\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(kWidth) + " " +
                    std::to_string(height) + "\" role=\"img\">\n";
  int y = 2;
  for (const auto& [answer, count] : bars) {
    const std::string text = answer.empty() ? w.emptyAnswer : AnsiToUtf8(answer);
    // Multiplied before dividing, or any part of the class would round to 0: 7 of 25 pupils give
    // 380 * 7 / 25 = 106. The inner max prevents a division by zero, the outer one keeps a tiny
    // share visible.
    const int length = std::max(2, kBars * count / std::max(1, pupils));
    // The title keeps the whole answer, which the label beside the bar may show cut. The label is
    // cut before it is escaped, so that no entity such as &amp; is split.
    svg += "<g><title>" + Escape(text) + ": " + std::to_string(count) + "</title>";
    svg += "<text x=\"" + std::to_string(kLabel - 8) + "\" y=\"" + std::to_string(y + 16) +
           "\" text-anchor=\"end\">" + Escape(Cut(text, 28)) + "</text>";
    svg += "<rect x=\"" + std::to_string(kLabel) + "\" y=\"" + std::to_string(y + 3) +
           "\" width=\"" + std::to_string(length) + "\" height=\"" + std::to_string(kRow - 6) +
           "\" fill=\"#3a6fb0\"/>";
    svg += "<text x=\"" + std::to_string(kLabel + length + 6) + "\" y=\"" + std::to_string(y + 16) +
           "\">" + std::to_string(count) + "</text></g>\n";
    y += kRow;
  }
  return svg + "</svg>\n";
}

// The class names must match those that Chart and ClassReportHtml write. The break rules keep a
// heading with what follows it, and a pupil or a question on one printed page where it fits.
constexpr const char* kStyle = R"(<style>
@page { size: A4; margin: 15mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 11pt; color: #000; margin: 1em; }
h1 { font-size: 18pt; margin: 0 0 .2em; }
h2 { font-size: 14pt; margin: 1.2em 0 .4em; break-after: avoid; }
h3 { font-size: 12pt; margin: .9em 0 .3em; break-after: avoid; }
table { border-collapse: collapse; margin: .3em 0; }
th, td { border: 1px solid #888; padding: 2px 8px; text-align: left; vertical-align: top; }
th { background: #e8e8e8; }
td.done { text-align: center; }
td.missing { color: #777; text-align: center; }
.question, .pupil { break-inside: avoid; }
svg.chart { display: block; font-size: 12px; }
svg.chart text { fill: #000; }
@media print { body { margin: 0; } }
</style>
)";

}  // namespace

std::string ClassReportHtml(const std::vector<PupilResults>& pupils, ReportLanguage language) {
  const Words& w = language == ReportLanguage::kRussian ? kRussian : kEnglish;
  std::set<std::int32_t> lessons;
  // Ordered by record and then by entry, which is the order of the charts.
  std::set<Question> questions;
  for (const auto& p : pupils) {
    for (const auto& e : p.entries) {
      lessons.insert(e.record);
      questions.insert({e.record, e.number});
    }
  }
  std::string html = "<!DOCTYPE html>\n<html lang=\"" + std::string(w.lang) +
                     "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + w.title + "</title>\n" +
                     kStyle + "</head>\n<body>\n<h1>" + w.title + "</h1>\n";
  html += "<p>" +
          Replace(Replace(w.summary, "%p", std::to_string(pupils.size())), "%l",
                  std::to_string(lessons.size())) +
          "</p>\n";
  // Also taken when there are pupils but none has an entry. It has to close the page itself.
  if (questions.empty()) return html + "<p>" + w.noResults + "</p>\n</body>\n</html>\n";

  // Pupils by lessons: the number of answers each record holds.
  html += "<h2>" + std::string(w.lessons) + "</h2>\n<table class=\"lessons\">\n<tr><th>" + w.pupil +
          "</th>";
  for (const auto l : lessons)
    html += "<th>" + std::string(w.lesson) + " " + std::to_string(l) + "</th>";
  html += "</tr>\n";
  for (const auto& p : pupils) {
    html += "<tr><td>" + Escape(p.name) + "</td>";
    for (const auto l : lessons) {
      // Counts entries as they are stored, so a question saved twice in a record counts twice
      // here.
      const auto n = std::count_if(p.entries.begin(), p.entries.end(),
                                   [l](const auto& e) { return e.record == l; });
      html += n > 0 ? "<td class=\"done\">✓ " + std::to_string(n) + "</td>"
                    : "<td class=\"missing\">" + std::string(w.notDone) + "</td>";
    }
    html += "</tr>\n";
  }
  html += "</table>\n";

  html += "<h2>" + std::string(w.pupils) + "</h2>\n";
  for (const auto& p : pupils) {
    html +=
        "<section class=\"pupil\">\n<h3>" + std::string(w.answersOf) + Escape(p.name) + "</h3>\n";
    // Such a pupil keeps a heading and a row in the table above; the section must be closed before
    // going on.
    if (p.entries.empty()) {
      html += "<p>" + std::string(w.noResults) + "</p>\n</section>\n";
      continue;
    }
    html += "<table class=\"answers\">\n<tr><th>" + std::string(w.lesson) + "</th><th>" +
            w.question + "</th><th>" + w.answer + "</th><th>" + w.more + "</th></tr>\n";
    for (const auto& e : p.entries) {
      html += "<tr><td>" + std::to_string(e.record) + "</td><td>" + std::to_string(e.number) +
              "</td><td>" + Shown(e.head) + "</td><td>" + Shown(e.rest) + "</td></tr>\n";
    }
    html += "</table>\n</section>\n";
  }

  html += "<h2>" + std::string(w.byQuestion) + "</h2>\n";
  for (const auto& q : questions) {
    // Keyed by the stored bytes, so answers that differ in letter case or spaces get bars of their
    // own.
    std::map<std::string, int> counts;
    for (const auto& p : pupils) {
      // Takes a pupil's first entry for the question, so nobody counts twice and no bar outgrows
      // the full width.
      const auto e = std::find_if(p.entries.begin(), p.entries.end(), [&q](const auto& x) {
        return x.record == q.first && x.number == q.second;
      });
      if (e != p.entries.end()) ++counts[e->head];
    }
    // The whole class is passed, not only those who answered: if 3 of 10 did, the longest possible
    // bar is 114 of 380.
    html += "<section class=\"question\">\n<h3>" + std::string(w.lesson) + " " +
            std::to_string(q.first) + ", " + w.questionInTitle + " " + std::to_string(q.second) +
            "</h3>\n" + Chart(counts, static_cast<int>(pupils.size()), w) + "</section>\n";
  }
  return html + "</body>\n</html>\n";
}

// The first variable that is set and not empty decides; later ones are not looked at.
ReportLanguage UserReportLanguage() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    const std::string_view v(value);
    // These locales name no language, so the search ends and Windows is asked instead; elsewhere
    // the result is English.
    if (v == "C" || v.starts_with("C.") || v == "POSIX") break;
    // The start is enough for "ru_RU.UTF-8" and for a list such as "ru:en"; "en:ru" gives English.
    return v.starts_with("ru") ? ReportLanguage::kRussian : ReportLanguage::kEnglish;
  }
#ifdef _WIN32
  if (PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN) return ReportLanguage::kRussian;
#endif
  return ReportLanguage::kEnglish;
}

}  // namespace velmora
