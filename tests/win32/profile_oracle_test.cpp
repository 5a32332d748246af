// The INI engine against the system's private-profile services as an oracle: the same
// operations on the same text give the same answers. Only behaviour in which Wine matches
// Windows is generated: no line breaks inside written values, no empty names in writes, and the
// file's text is compared only where the services wrote all of it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>

#include "ini/profile.h"
#include "tests/win32/temp_folder.h"

namespace velmora {
namespace {

using testing::TempFolder;

// The services on one file, by its full path (a bare name would mean the Windows folder).
class Oracle {
 public:
  explicit Oracle(std::string path) : path_(std::move(path)) {}

  std::string Read(const std::string& section, const std::string& key, const std::string& def,
                   std::size_t bufferChars) const {
    std::vector<char> buffer(bufferChars + 1, '\x7f');
    const DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(),
                                               buffer.data(), DWORD(bufferChars), path_.c_str());
    return std::string(buffer.data(), n);
  }

  std::vector<std::string> Keys(const std::string& section, std::size_t bufferBytes) const {
    std::vector<char> buffer(bufferBytes + 1, '\x7f');
    const DWORD n = ::GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer.data(),
                                               DWORD(bufferBytes), path_.c_str());
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n;) {
      const std::string name(buffer.data() + i);
      keys.push_back(name);
      i += name.size() + 1;
    }
    return keys;
  }

  bool Write(const std::string& section, const std::string& key, const std::string& value) {
    return ::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(),
                                        path_.c_str()) != FALSE;
  }

  void Flush() { ::WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_.c_str()); }

 private:
  std::string path_;
};

// Names and values the sequences draw from: letter case, blanks and quotes, 8-bit bytes, one
// value longer than the read buffer.
const std::vector<std::string> kSections = {"formSize", "FORMSIZE", " formsize ", "results",
                                            "Results",  "s",        "a b",        "new"};
const std::vector<std::string> kKeys = {"width", "WIDTH", " hieght ", "hieght", "1",
                                        "2",     "10",    "k",        "a b",    "\xe8\xec\xff"};
const std::vector<std::string> kValues = {"",
                                          "976",
                                          "  spaced  ",
                                          "\"quoted\"",
                                          "'single'",
                                          "\"\"",
                                          "\"",
                                          "a=b=c",
                                          "\xe0\xe1\xe2 \xa8",
                                          "x;y^z",
                                          "\"mixed'",
                                          "2;5^a;7^b",
                                          std::string(3000, 'L')};
const std::vector<std::string> kDefaults = {"nil", "", "def  ", "  lead", "\xe0"};

// A starting text with what a hand-edited or foreign file holds: blanks, quotes, comments,
// lines without "=", empty values, the three kinds of line end. Each section and each key of a
// section appears once: how duplicates are listed, and what "[]" opens, Wine decides its own way.
bool Quoted(const std::string& text) {
  return text.find_first_of("\"'") != std::string::npos;
}

std::string StartingText(std::mt19937& random, bool quotes) {
  std::vector<std::string> headers = {"[formSize]", "[ results ]", "[s]", "[a b]"};
  const std::vector<std::string> entries = {
      "width=756", "hieght = 600 ", "1=2;5^a",    "  k  =  'v'  ",     "2=\"q\"",
      "10=",       "a b=c d",       "WIDTH2=x=y", "\xe8\xec\xff=\xe0", "z=\"open"};
  const std::vector<std::string> others = {"; a comment", "no equals", "", "  ;k=not a key"};
  const std::vector<std::string> ends = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
  std::shuffle(headers.begin(), headers.end(), random);
  std::string text;
  const std::size_t sections = random() % (headers.size() + 1);
  for (std::size_t i = 0; i < sections; ++i) {
    text += headers[i] + ends[random() % ends.size()];
    std::vector<std::string> lines;
    for (const auto& entry : entries)
      if (random() % 3 == 0 && (quotes || !Quoted(entry))) lines.push_back(entry);
    for (const auto& other : others)
      if (random() % 4 == 0) lines.push_back(other);
    std::shuffle(lines.begin(), lines.end(), random);
    for (const auto& line : lines) text += line + ends[random() % ends.size()];
  }
  return text;
}

template <typename T>
const T& Pick(std::mt19937& random, const std::vector<T>& from) {
  return from[random() % from.size()];
}

std::size_t ValueBuffer(std::mt19937& random, bool shortBuffers) {
  return !shortBuffers || random() % 4 ? Profile::kValueBuffer : 1 + random() % 8;
}

std::size_t ListBuffer(std::mt19937& random) {
  return random() % 4 ? Profile::kKeyListBuffer : 3 + random() % 20;
}

class ProfileOracle : public ::testing::TestWithParam<unsigned> {
 protected:
  TempFolder dir_;
};

TEST_P(ProfileOracle, GeneratedSequencesGiveTheServicesAnswers) {
  std::mt19937 random(GetParam());
  // Half the sequences read through short buffers, the other half hold quoted values.
  const bool shortBuffers = GetParam() % 2 == 0;
  std::vector<std::string> values;
  for (const auto& value : kValues)
    if (!shortBuffers || !Quoted(value)) values.push_back(value);
  const std::string path = dir_.Path() + "\\res.ini";
  const std::string start = StartingText(random, !shortBuffers);
  TempFolder::Write(path, start);
  Oracle oracle(path);
  Profile engine(start);

  for (int step = 0; step < 150; ++step) {
    std::ostringstream what;
    what << "seed " << GetParam() << " from " << ::testing::PrintToString(start) << " step " << step
         << ": ";
    switch (random() % 3) {
      case 0: {
        const std::string section = Pick(random, kSections), key = Pick(random, kKeys);
        const std::string def = Pick(random, kDefaults);
        const std::size_t buffer = ValueBuffer(random, shortBuffers);
        EXPECT_EQ(engine.ReadString(section, key, def, buffer),
                  oracle.Read(section, key, def, buffer))
            << what.str() << "read [" << section << "] " << key << " through " << buffer;
        break;
      }
      case 1: {
        // Wine does not trim the section name of a key listing.
        std::string section = Pick(random, kSections);
        section = std::string(Profile::Name(section));
        const std::size_t buffer = ListBuffer(random);
        EXPECT_EQ(engine.ReadSection(section, buffer), oracle.Keys(section, buffer))
            << what.str() << "keys of [" << section << "] through " << buffer;
        break;
      }
      default: {
        const std::string section = Pick(random, kSections), key = Pick(random, kKeys);
        const std::string value = Pick(random, values);
        EXPECT_EQ(engine.WriteString(section, key, value), oracle.Write(section, key, value))
            << what.str() << "write [" << section << "] " << key;
        break;
      }
    }
  }
  oracle.Flush();
  for (const std::string& section : kSections)
    for (const std::string& key : kKeys)
      EXPECT_EQ(engine.ReadString(section, key, "nil"), oracle.Read(section, key, "nil", 2048))
          << "seed " << GetParam() << " at the end: [" << section << "] " << key;
}

INSTANTIATE_TEST_SUITE_P(Seeds, ProfileOracle, ::testing::Range(1u, 41u));

// A file that only the services wrote has the layout of the engine's text, byte for byte.
TEST(ProfileOracleLayout, AFreshFileWrittenEntryByEntryMatchesByteForByte) {
  TempFolder dir;
  const std::string path = dir.Path() + "\\fresh.ini";
  Oracle oracle(path);
  Profile engine;
  const std::vector<std::array<std::string, 3>> writes = {
      {"formSize", "width", "976"}, {"formSize", "hieght", "768"}, {"results", "3", "2;5^a;7^b"},
      {"FORMSIZE", "WIDTH", "0"},   {"results", "1", ""},          {"formSize", "extra", "x"},
  };
  for (const auto& [section, key, value] : writes) {
    ASSERT_TRUE(oracle.Write(section, key, value));
    ASSERT_TRUE(engine.WriteString(section, key, value));
  }
  oracle.Flush();
  EXPECT_EQ(std::string(engine.Text()), TempFolder::Read(path));
}

}  // namespace
}  // namespace velmora
