// The one-pass result listing against the plain reading of the same text, on many generated
// settings texts: awkward keys, counts and entries, all line ends, quotes, blanks, NULs, values
// past the read buffer and sections past the key buffer.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "ini/profile.h"
#include "platform/errors.h"
#include "store/write_files.h"
#include "tests/store/listing_model.h"

namespace velmora {
namespace {

class SettingsTexts {
 public:
  explicit SettingsTexts(unsigned seed) : rng_(seed) {}

  std::string Next() {
    std::string text;
    if (Chance(2)) text += "[formSize]" + Eol() + "width=976" + Eol();
    if (Chance(8)) text += ";" + Junk(10) + Eol();
    text += Pick({"[results]", "[results]", "[ Results ]", "[RESULTS]", "[results"}) + Eol();
    const bool big = Chance(20);
    const int lines = big ? Below(4000) : Below(40);
    oddOneIn_ = big ? 20000 : 40;  // so that a big listing does not nearly always fail
    for (int i = 0; i < lines; ++i) text += Line() + Eol();
    if (Chance(6)) text += "[other]" + Eol() + "1=1;o" + Eol();
    if (Chance(6)) text += "[results]" + Eol() + "1=1;later" + Eol();
    if (Chance(3)) text += Line();  // no line end after the last line
    return text;
  }

 private:
  bool Chance(int oneIn) { return Below(oneIn) == 0; }
  int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Below(static_cast<int>(choices.size())));
  }
  std::string Eol() { return Chance(10) ? Pick({"\n", "\r", "\r\r\n"}) : "\r\n"; }
  std::string Junk(int most) {
    static const char kBytes[] = "ab09^^;;;  \t\"'-=x\xE9";
    std::string s;
    for (int n = Below(most + 1); n > 0; --n) s.push_back(kBytes[Below(sizeof kBytes - 1)]);
    if (Chance(40)) s.insert(s.begin() + Below(static_cast<int>(s.size()) + 1), '\0');
    return s;
  }
  std::string Key() {
    if (Chance(oddOneIn_)) {
      if (Chance(10))
        return std::string(
            "1\0"
            "2",
            3);
      return Pick(
          {"03", "+3", "$1F", " 7 ", "x", "", "-5", "0", "-0", "2147483647", "99999999999"});
    }
    return std::to_string(1 + Below(Chance(3) ? 60000 : 30));
  }
  std::string Value() {
    if (Chance(oddOneIn_))
      return Pick({"", "0", "x", "-1;a", "$2;a;b", " 2 ;a;b", "2047", "3000;z"});
    // Counts and entries from none to hundreds, with entry numbers of one to four digits.
    std::string value = std::to_string(Chance(8) ? 50 + Below(30) : Below(14));
    const int entries = Chance(30) ? 600 + Below(600) : Chance(8) ? 50 + Below(30) : Below(14);
    for (int k = 0; k < entries; ++k) value += ";" + Junk(Chance(20) ? 70 : 8);
    if (Chance(20)) value = "\"" + value + "\"";
    if (Chance(20)) value = " " + value + "\t";
    return value;
  }
  std::string Line() {
    if (Chance(25)) return Pick({"", ";1=1;c", "garbage", "  ", "=1;x"});
    return Key() + (Chance(10) ? " = " : "=") + Value();
  }

  std::mt19937 rng_;
  int oddOneIn_ = 40;
};

// Exactly as long as the text, so that a read past its end is caught by the sanitizers.
class ExactText {
 public:
  explicit ExactText(const std::string& text) : bytes_(new char[text.size()]), size_(text.size()) {
    text.copy(bytes_.get(), size_);
  }
  std::string_view View() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// Makes the text readable in stretches of a given length, each cut back to just past its last
// LF, as the store's reader does.
class Stretches : public Profile::Source {
 public:
  Stretches(std::string_view text, std::size_t step) : text_(text), step_(step) {}
  std::size_t More() override {
    for (;;) {
      read_ = std::min(read_ + step_, text_.size());
      if (read_ == text_.size()) return read_;
      const std::size_t lf = text_.rfind('\n', read_ - 1);
      if (lf != std::string_view::npos && lf + 1 > ready_) return ready_ = lf + 1;
    }
  }

 private:
  std::string_view text_;
  std::size_t step_;
  std::size_t read_ = 0, ready_ = 0;
};

std::string Outcome(std::string (*list)(const Profile&), const Profile& ini) {
  try {
    return "reply " + list(ini);
  } catch (const EConvertError& e) {
    return std::string("error ") + e.what();
  }
}

TEST(ResultListing, GivesWhatThePlainReadingGives) {
  SettingsTexts texts(20261222);
  for (int i = 0; i < 1500; ++i) {
    const std::string text = texts.Next();
    const ExactText exact(text);
    const Profile ini(Profile::Borrowed{exact.View()});
    const std::string expected = Outcome(testing::ListResultsPlainly, ini);
    ASSERT_EQ(Outcome(ListResults, ini), expected) << "text " << i << ":\n" << text;
    Stretches stretches(exact.View(), 1 + i % 300);
    const Profile readAsItComes(Profile::Borrowed{exact.View()}, stretches);
    ASSERT_EQ(Outcome(ListResults, readAsItComes), expected) << "text " << i << ", in stretches";
  }
}

}  // namespace
}  // namespace velmora
