// Watermark definitions from INI values and from the scriptable test
// plug-in: parsing, clamps, defaults, signs, colours and which file is read.
#include "jobproc/watermark/watermark_definition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/plugin_printer.h"

namespace fs = std::filesystem;

namespace {

// Keeps the low byte of each 16-bit unit, which is exact for the ASCII these tests use. It stops
// at the first zero unit, so the text it is given must be terminated.
std::string Narrow(const WCHAR* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// Hands the parser the length separately, as its signature wants, and returns its verdict
// unchanged: 1 for an entry taken, 0 for one refused. The widened copy lives until the call has
// returned.
int Parse(const std::string& value, WatermarkDefinition* out) {
  const std::u16string wide = WideText(value);
  return ParseWatermarkEntry(wide.c_str(), wide.size(), out);
}

TEST(WatermarkDefinitionTest, EntriesParseTheirTwelveFields) {
  WatermarkDefinition d;
  // The order in an entry is X, Y, third value, hue, saturation, lightness, angle, weight, italic,
  // size, face, text. Each number here is different, so two swapped fields would show; the blank
  // inside the text belongs to it.
  ASSERT_EQ(Parse("100,-200,3,30,10,-20,450,700,1,48,Arial,DRAFT COPY", &d), 1);
  EXPECT_EQ(d.X, 100);
  EXPECT_EQ(d.Y, -200);
  EXPECT_EQ(d.ThirdValue, 3);
  EXPECT_EQ(d.Hue, 30);
  EXPECT_EQ(d.Saturation, 10);
  EXPECT_EQ(d.Lightness, -20);
  EXPECT_EQ(d.Angle, 450);
  EXPECT_EQ(d.Weight, 700);
  // Italic is stored as 255 for any nonzero number, not as the number itself: 1 here and 7 in the
  // clamp cases both give 255.
  EXPECT_EQ(d.Italic, 255);
  EXPECT_EQ(d.Size, 48);
  EXPECT_EQ(Narrow(d.Face), "Arial");
  EXPECT_EQ(Narrow(d.Text), "DRAFT COPY");
  EXPECT_EQ(d.Unused, 0);
  EXPECT_EQ(d.Red, 0);  // the colour is computed when a definition is taken
}

TEST(WatermarkDefinitionTest, NumbersAndClamps) {
  // The members do not follow the order of an entry: italic stands last here but comes before the
  // size in the value. Third value, hue and weight are not compared.
  struct Case {
    const char* value;
    LONG x, y, saturation, lightness, angle, size;
    BYTE italic;
  };
  // The ranges these rows pin down are -50..50 for saturation and lightness, 0..3599 for the angle
  // and 6..999 for the size. X and Y have no limit but that of 32 bits.
  const Case cases[] = {
      // Signs and leading blanks; trailing text ends a number.
      {"  +12, -7,0,0,5,-5,  900,400,0,12pt,F,T", 12, -7, 5, -5, 900, 12, 0},
      // A run of commas is one separator.
      {"1,,,2,0,0,0,0,10,400,0,,12,F,T", 1, 2, 0, 0, 10, 12, 0},
      // No digits read 0; the size then rises to 6.
      {"abc,-,0,0,0,0,0,400,x,none,F,T", 0, 0, 0, 0, 0, 6, 0},
      // Clamped as the plug-in's values are.
      {"0,0,0,0,-80,99,3600,400,7,2,F,T", 0, 0, -50, 50, 3599, 6, 255},
      {"0,0,0,0,51,-51,-450,400,0,5000,F,T", 0, 0, 50, -50, 0, 999, 0},
      // Numbers beyond 32 bits are held at the limit before the clamp.
      {"99999999999,-99999999999,0,0,0,0,99999999999,400,0,-99999999999,F,T", INT32_MAX, INT32_MIN,
       0, 0, 3599, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    WatermarkDefinition d;
    // A refused entry ends the whole test here, since its fields would mean nothing; the trace
    // names the row.
    ASSERT_EQ(Parse(c.value, &d), 1);
    EXPECT_EQ(d.X, c.x);
    EXPECT_EQ(d.Y, c.y);
    EXPECT_EQ(d.Saturation, c.saturation);
    EXPECT_EQ(d.Lightness, c.lightness);
    EXPECT_EQ(d.Angle, c.angle);
    EXPECT_EQ(d.Size, c.size);
    EXPECT_EQ(d.Italic, c.italic);
  }
}

TEST(WatermarkDefinitionTest, EntriesThatAreSkipped) {
  // These are the longest face and text that are accepted. The last two rows below add one
  // character to each in turn and are refused.
  const std::string face32(32, 'F'), text50(50, 'T');
  struct Case {
    std::string value;
    int accepted;
  };
  // Because a run of commas counts as one separator, an empty field does not read as empty but
  // vanishes: "10,,Text" makes Text the eleventh field, and the entry is one short.
  const Case cases[] = {
      {"1,2,3,4,5,6,7,8,9,10,Face,Text", 1},
      {"1,2,3,4,5,6,7,8,9,10,Face,", 0},  // empty text: eleven fields
      {"1,2,3,4,5,6,7,8,9,10,,Text", 0},  // empty face: eleven fields
      {"1,2,3,4,5,6,7,8,9,Face,Text", 0},
      {"", 0},
      {",,,,,,,,,,,,", 0},
      {"1,2,3,4,5,6,7,8,9,10," + face32 + "," + text50, 1},
      {"1,2,3,4,5,6,7,8,9,10," + face32 + "F," + text50, 0},
      {"1,2,3,4,5,6,7,8,9,10," + face32 + "," + text50 + "T", 0},
  };
  for (const Case& c : cases) {
    WatermarkDefinition d;
    EXPECT_EQ(Parse(c.value, &d), c.accepted) << c.value;
  }
  // Only the given length is read.
  const std::u16string wide = u"1,2,3,4,5,6,7,8,9,10,Face,Text";
  WatermarkDefinition d;
  // Leaving off the last five characters drops ",Text" and leaves eleven fields. The buffer still
  // holds the rest, so a parser that ran on to the terminator would return 1.
  EXPECT_EQ(ParseWatermarkEntry(wide.c_str(), wide.size() - 5, &d), 0);
  EXPECT_EQ(ParseWatermarkEntry(nullptr, 0, &d), 0);
}

TEST(WatermarkDefinitionTest, HlsColours) {
  // Hue is in degrees, saturation and lightness are fractions, and the results are levels of
  // 0..255.
  struct Case {
    double hue, saturation, lightness;
    LONG red, green, blue;
  };
  // Levels are cut, not rounded. With saturation and lightness 0.5 the strongest component is 0.75
  // and the weakest 0.25: 191.25 becomes 191 and 63.75 becomes 63. The capped lightness gives 0.87
  // * 255 = 221.85, so 221.
  const Case cases[] = {
      {0, 0.5, 0.5, 191, 63, 63},     {120, 0.5, 0.5, 63, 191, 63},
      {-240, 0.5, 0.5, 63, 191, 63},  // brought into 0..360
      {720, 0.5, 0.5, 191, 63, 63},   {240, 1.0, 0.25, 0, 0, 127},
      {30, 0.0, 0.5, 127, 127, 127},  // no saturation: gray of the lightness
      {30, 0.0, 1.0, 221, 221, 221},  // lightness capped at 0.87
      {60, 1.0, 0.75, 255, 255, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hue << " " << c.saturation << " " << c.lightness);
    // No expected level is negative, so a component the function failed to write would be noticed.
    LONG r = -1, g = -1, b = -1;
    HlsToRgb(c.hue, c.saturation, c.lightness, &r, &g, &b);
    EXPECT_EQ(r, c.red);
    EXPECT_EQ(g, c.green);
    EXPECT_EQ(b, c.blue);
  }
}

// Puts INI files into the "windows" folder under the test's state directory, where the lookup
// finds them. The model name given to Install decides the file: MODEL reads MODEL.INI.
class WatermarkIniTest : public PluginPrinterTest {
 protected:
  fs::path WindowsDir() const { return state_.Path() / "windows"; }

  // The folder has to exist first, as a file stream does not create it. The stream is a temporary,
  // so the text is flushed and the file closed before the caller goes on.
  void WriteIni(const std::string& name, const std::string& text) {
    fs::create_directories(WindowsDir());
    std::ofstream(WindowsDir() / name, std::ios::trunc) << text;
  }

  // The middle entry has an empty text, hence eleven fields, and is refused. Saturation and
  // lightness become fractions as (v + 50) / 100: 0 gives 0.5, 50 gives 1 and -50 gives 0.
  static constexpr const char* kTwoValid =
      "[Watermarks]\n"
      "First=10,20,30,0,0,0,450,700,0,24,Arial,FIRST\n"
      "Broken=1,2,3,4,5,6,7,8,9,10,Arial,\n"
      "Second=-5,+6,0,120,50,-50,0,400,1,36,Courier,SECOND\n";
};

TEST_F(WatermarkIniTest, TheModelIniGivesNumberedDefinitions) {
  Install("P", "MODEL", false);
  WriteIni("MODEL.INI", kTwoValid);
  auto settings = Record("P");

  // The index counts from 1; 0 means that no watermark is selected.
  settings->WatermarkIndex = 1;
  WatermarkDefinition d;
  // Starts at a value the call must replace: a definition from an INI reports style 0.
  LONG style = -1;
  ASSERT_EQ(GetWatermarkParams(settings.get(), &d, &style), 1);
  EXPECT_EQ(style, 0);
  EXPECT_EQ(Narrow(d.Text), "FIRST");
  EXPECT_EQ(d.X, 10);
  EXPECT_EQ(d.ThirdValue, 30);
  EXPECT_EQ(d.Angle, 450);
  // Hue 0, saturation and lightness 0.5.
  EXPECT_EQ(d.Red, 191);
  EXPECT_EQ(d.Green, 63);
  EXPECT_EQ(d.Blue, 63);

  // The broken entry takes no number: 2 is the next valid key.
  settings->WatermarkIndex = 2;
  ASSERT_EQ(LoadWatermarkDefinition(settings.get(), &d), 1);
  EXPECT_EQ(Narrow(d.Text), "SECOND");
  EXPECT_EQ(Narrow(d.Face), "Courier");
  EXPECT_EQ(d.X, -5);
  EXPECT_EQ(d.Y, 6);
  EXPECT_EQ(d.Italic, 255);
  // Saturation 1, lightness 0: black.
  EXPECT_EQ(d.Red, 0);
  EXPECT_EQ(d.Green, 0);
  EXPECT_EQ(d.Blue, 0);

  // One past the last valid entry. Counting the broken key would make this SECOND.
  settings->WatermarkIndex = 3;
  EXPECT_EQ(LoadWatermarkDefinition(settings.get(), &d), 0);
  EXPECT_EQ(GetWatermarkParams(settings.get(), &d, &style), 0);

  // The caller owns the list and gives it back with FreeWatermarkList. Count leaves out refused
  // entries, so the three keys give 2.
  WatermarkList* list = LoadWatermarkList(settings.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count, 2);
  FreeWatermarkList(list);
}

// The INI holds valid entries and the plug-in is installed, so each 0 below comes from the checks
// on the index and the pointers, not from a lack of definitions.
TEST_F(WatermarkIniTest, NoSelectionOrNoOutputsGiveNone) {
  Install("P");
  WriteIni("MODEL.INI", kTwoValid);
  auto settings = Record("P");
  WatermarkDefinition d;
  LONG style = 0;
  EXPECT_EQ(GetWatermarkParams(settings.get(), &d, &style), 0);
  EXPECT_EQ(LoadWatermarkDefinition(settings.get(), &d), 0);
  // With a valid index set, each null pointer is now the one reason left for a refusal.
  settings->WatermarkIndex = 1;
  EXPECT_EQ(GetWatermarkParams(nullptr, &d, &style), 0);
  EXPECT_EQ(GetWatermarkParams(settings.get(), nullptr, &style), 0);
  EXPECT_EQ(GetWatermarkParams(settings.get(), &d, nullptr), 0);
  // The plug-in was never asked.
  EXPECT_EQ(plugin_.Log(), "");
}

TEST_F(WatermarkIniTest, TheCommonIniServesWhenTheModelHasNone) {
  Install("P", "MODEL", false);
  WriteIni("KVWMARK.INI", "[Watermarks]\nOnly=0,0,0,0,-50,0,0,400,0,10,Arial,COMMON\n");
  auto settings = Record("P");
  settings->WatermarkIndex = 1;
  WatermarkDefinition d;
  ASSERT_EQ(LoadWatermarkDefinition(settings.get(), &d), 1);
  EXPECT_EQ(Narrow(d.Text), "COMMON");
  // No saturation: the gray of lightness 0.5.
  EXPECT_EQ(d.Red, 127);
  EXPECT_EQ(d.Green, 127);
  EXPECT_EQ(d.Blue, 127);

  // With a model INI of its own the common one is not read.
  WriteIni("MODEL.INI", "[Watermarks]\nOwn=0,0,0,0,0,0,0,400,0,10,Arial,OWN\n");
  // The same settings record is used again, so the choice of file is made at each load and not
  // remembered from the first.
  ASSERT_EQ(LoadWatermarkDefinition(settings.get(), &d), 1);
  EXPECT_EQ(Narrow(d.Text), "OWN");
}

TEST_F(WatermarkIniTest, NoIniGivesNoDefinitions) {
  Install("P", "MODEL", false);
  auto settings = Record("P");
  settings->WatermarkIndex = 1;
  WatermarkDefinition d;
  // With no file the result is a null pointer, not a list whose Count is 0, so callers must test
  // for it before reading Count.
  EXPECT_EQ(LoadWatermarkList(settings.get()), nullptr);
  EXPECT_EQ(LoadWatermarkDefinition(settings.get(), &d), 0);
}

TEST_F(WatermarkIniTest, AReadOnlyIniIsRead) {
  Install("P", "MODEL", false);
  WriteIni("MODEL.INI", kTwoValid);
  // This replaces the whole mode, leaving no write permission, so it has to follow WriteIni. For
  // an ordinary user, opening the file for writing as well would now fail.
  fs::permissions(WindowsDir() / "MODEL.INI", fs::perms::owner_read | fs::perms::group_read);
  auto settings = Record("P");
  settings->WatermarkIndex = 2;
  WatermarkDefinition d;
  ASSERT_EQ(LoadWatermarkDefinition(settings.get(), &d), 1);
  EXPECT_EQ(Narrow(d.Text), "SECOND");
}

TEST_F(WatermarkIniTest, ThePrintersFullNameFindsItsModel) {
  // A name longer than the settings record's device name field.
  const std::string longName = "A printer whose name is longer than thirty-two characters";
  Install(longName.c_str(), "LONGMODEL", false);
  // This name is exactly the first 32 characters of the long one. A lookup by the cut name would
  // therefore find a real printer and give SHORT instead of failing.
  Install("A printer whose name is longer t", "OTHER", false);
  WriteIni("LONGMODEL.INI", "[Watermarks]\nW=0,0,0,0,0,0,0,400,0,10,Arial,LONG\n");
  WriteIni("OTHER.INI", "[Watermarks]\nW=0,0,0,0,0,0,0,400,0,10,Arial,SHORT\n");
  auto settings = Record("x");
  std::u16string full = WideText(longName);
  // Fills all 32 units of the field and leaves no terminator in it.
  std::memcpy(settings->Public.dmDeviceName, full.c_str(), CCHDEVICENAME * sizeof(WCHAR));
  // The record borrows this buffer, so the string must stay alive and unchanged during the load.
  settings->LongPrinterName = full.data();
  settings->WatermarkIndex = 1;
  WatermarkDefinition d;
  ASSERT_EQ(LoadWatermarkDefinition(settings.get(), &d), 1);
  EXPECT_EQ(Narrow(d.Text), "LONG");
  // The string was declared after the record and is destroyed before it, so the borrowed pointer
  // is cleared first.
  settings->LongPrinterName = nullptr;
}

TEST_F(WatermarkIniTest, AValueLongerThanItsLimitIsSkipped) {
  Install("P", "MODEL", false);
  // 12 fields whose text is within its 50 characters only once cut.
  const std::string head = "0,0,0,0,0,0,0,400,0,10,Arial,";
  // The head is 29 characters, so 771 letters bring the value to exactly 800, with a text far
  // above its 50.
  const std::string cutToFit = head + std::string(800 - head.size(), 'T');
  // 29 + 2 + 771 makes 802 characters, two above the limit.
  const std::string tooLong = head + "T," + std::string(800 - head.size(), 'x');
  // Both long entries stand before the good one. If either were accepted it would be number 1, and
  // the text checked below would not be GOOD.
  WriteIni("MODEL.INI", "[Watermarks]\nLong=" + tooLong + "\nAtLimit=" + cutToFit +
                            "\nGood=0,0,0,0,0,0,0,400,0,10,Arial,GOOD\n");
  auto settings = Record("P");
  settings->WatermarkIndex = 1;
  WatermarkDefinition d;
  // The over-long value is not cut into a valid one; the 800-character
  // value is read whole and refused for its long text.
  ASSERT_EQ(LoadWatermarkDefinition(settings.get(), &d), 1);
  EXPECT_EQ(Narrow(d.Text), "GOOD");
}

// The 600 key names alone come to 11,890 characters, so a reader with a small fixed buffer for
// them would lose the later ones.
TEST_F(WatermarkIniTest, ManyKeysAreAllRead) {
  Install("P", "MODEL", false);
  std::string text = "[Watermarks]\n";
  for (int i = 0; i < 600; ++i)
    text += "Watermark_number_" + std::to_string(i) + "=0,0,0,0,0,0,0,400,0,10,Arial,N" +
            std::to_string(i) + "\n";
  WriteIni("MODEL.INI", text);
  auto settings = Record("P");
  WatermarkList* list = LoadWatermarkList(settings.get());
  ASSERT_NE(list, nullptr);
  // Must hold before record 599 is read. Records counts from 0 and keeps the order of the file, so
  // the last one carries N599.
  ASSERT_EQ(list->Count, 600);
  EXPECT_EQ(Narrow(list->Records[599].Text), "N599");
  FreeWatermarkList(list);
}

TEST_F(WatermarkIniTest, WindowsDirPathJoinsAndRefusesWhatDoesNotFit) {
  WCHAR path[512];
  // The capacity is counted in characters, not bytes.
  ASSERT_EQ(WindowsDirPath(u"A.INI", path, std::size(path)), 1);
  std::string joined = Narrow(path);
  // Without this, a shorter result would make the subtraction below wrap round and substr throw.
  ASSERT_GE(joined.size(), 6u);
  EXPECT_EQ(joined.substr(joined.size() - 6), "\\A.INI");
  ASSERT_EQ(WindowsDirPath(u"/B.INI", path, std::size(path)), 1);
  joined = Narrow(path);
  // The "s" ends the folder's name: a file name that brings its own slash gets no backslash in
  // front.
  EXPECT_EQ(joined.substr(joined.size() - 7), "s/B.INI");
  // Four characters cannot hold even the file name. The refusal also empties the buffer, which
  // still held the previous path.
  EXPECT_EQ(WindowsDirPath(u"A.INI", path, 4), 0);
  EXPECT_EQ(path[0], 0);
  EXPECT_EQ(FileExists(u""), 0);
  EXPECT_EQ(FileExists(nullptr), 0);
}

// Adds nothing to the INI fixture but a suite name of its own; its tests install the printer with
// the plug-in.
class WatermarkPluginTest : public WatermarkIniTest {};

TEST_F(WatermarkPluginTest, ThePluginsValuesAreClampedAndItsTextsTerminated) {
  struct Case {
    const char* name;
    const char* answer;
    LONG expected;
  };
  // Angle, size and the colours are held to 0..3599, 6..999 and 0..255. X, style and the weight
  // come through as answered, negative values included.
  const Case cases[] = {
      {"wmark.angle", "3600", 3599}, {"wmark.angle", "-1", 0},  {"wmark.size", "2", 6},
      {"wmark.size", "1000", 999},   {"wmark.red", "300", 255}, {"wmark.green", "-4", 0},
      {"wmark.blue", "256", 255},    {"wmark.x", "-720", -720}, {"wmark.style", "-1", -1},
      {"wmark.weight", "550", 550},
  };
  Install("P");
  auto settings = Record("P");
  settings->WatermarkIndex = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "=" << c.answer);
    // The log is compared with a single line below, so calls from the case before must be gone.
    plugin_.reset();
    plugin_.Answers(c.name, c.answer);
    WatermarkDefinition d;
    LONG style = 0;
    ASSERT_EQ(GetWatermarkParams(settings.get(), &d, &style), 1);
    const std::string name = c.name;
    // A name not listed here falls through to the weight, so a row with a new name needs a branch
    // too.
    const LONG got = name == "wmark.angle"   ? d.Angle
                     : name == "wmark.size"  ? d.Size
                     : name == "wmark.red"   ? d.Red
                     : name == "wmark.green" ? d.Green
                     : name == "wmark.blue"  ? d.Blue
                     : name == "wmark.x"     ? d.X
                     : name == "wmark.style" ? style
                                             : d.Weight;
    EXPECT_EQ(got, c.expected);
    // The plug-in's unscripted text and face fill their fields. Equality shows that the terminator
    // comes right after the 50th and the 32nd character.
    EXPECT_EQ(Narrow(d.Text), std::string(50, 'T'));
    EXPECT_EQ(Narrow(d.Face), std::string(32, 'F'));
    EXPECT_EQ(plugin_.Log(), "OEM_GetWmarkParamsEx number=4 session=0 saved=0\n");
  }
}

TEST_F(WatermarkPluginTest, FlagsGiveItalicAndTheDefaultWeight) {
  struct Case {
    const char* flags;
    const char* weight;
    BYTE italic;
    LONG expected;
  };
  // Flag 1 gives italic and flag 2 bold. A weight of -1 leaves the choice to the flags, 700 for
  // bold and 400 otherwise; a given weight of 300 wins over the bold flag.
  const Case cases[] = {
      {"0", "-1", 0, 400},   {"2", "-1", 0, 700},  {"3", "-1", 255, 700},
      {"1", "-1", 255, 400}, {"2", "300", 0, 300},
  };
  Install("P");
  auto settings = Record("P");
  settings->WatermarkIndex = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << " weight " << c.weight);
    plugin_.reset();
    plugin_.Answers("wmark.flags", c.flags);
    plugin_.Answers("wmark.weight", c.weight);
    WatermarkDefinition d;
    LONG style = 0;
    ASSERT_EQ(GetWatermarkParams(settings.get(), &d, &style), 1);
    EXPECT_EQ(d.Italic, c.italic);
    EXPECT_EQ(d.Weight, c.expected);
    // Size, angle and style are what the plug-in answers when they are not scripted.
    EXPECT_EQ(d.Size, 24);
    EXPECT_EQ(d.Angle, 450);
    EXPECT_EQ(style, 1);
  }
}

TEST_F(WatermarkPluginTest, TheOlderEntryWithoutAWeightTakesItFromTheFlags) {
  // The older entry answers flags 2 (bold), size 12, angle 900, "W" in "A".
  Install("P", "MODEL", true, "OLD");
  auto settings = Record("P");
  settings->WatermarkIndex = 3;
  WatermarkDefinition d;
  LONG style = -1;
  ASSERT_EQ(GetWatermarkParams(settings.get(), &d, &style), 1);
  EXPECT_EQ(d.Weight, 700);
  EXPECT_EQ(d.Italic, 0);
  EXPECT_EQ(d.Size, 12);
  EXPECT_EQ(d.Angle, 900);
  EXPECT_EQ(d.Red, 1);
  EXPECT_EQ(d.X, 7);
  EXPECT_EQ(d.Y, 8);
  EXPECT_EQ(style, 0);
  EXPECT_EQ(Narrow(d.Text), "W");
  EXPECT_EQ(Narrow(d.Face), "A");
  // One line in the log means that just the older entry was called, once, with the selected index
  // as its number.
  EXPECT_EQ(plugin_.Log(), "OEM_GetWmarkParams number=3 session=0 saved=0\n");
}

TEST_F(WatermarkPluginTest, APluginThatGivesNothingLeavesTheIni) {
  Install("P");
  WriteIni("MODEL.INI", kTwoValid);
  // Makes the call itself answer 0, which sends the lookup on to the INI.
  plugin_.Answers("OEM_GetWmarkParamsEx", "0");
  auto settings = Record("P");
  settings->WatermarkIndex = 2;
  WatermarkDefinition d;
  LONG style = -1;
  ASSERT_EQ(GetWatermarkParams(settings.get(), &d, &style), 1);
  // The plug-in's usual style is 1, so 0 shows that nothing of its answer was kept.
  EXPECT_EQ(style, 0);
  EXPECT_EQ(Narrow(d.Text), "SECOND");
  EXPECT_EQ(Narrow(d.Face), "Courier");
  EXPECT_EQ(d.Size, 36);
}

TEST_F(WatermarkPluginTest, EachJobKeepsItsOwnDefinition) {
  Install("P");
  WriteIni("MODEL.INI", kTwoValid);
  auto first = Record("P");
  auto second = Record("P");
  first->WatermarkIndex = 1;
  second->WatermarkIndex = 2;
  plugin_.Answers("OEM_GetWmarkParamsEx", "0");
  WatermarkDefinition a, b;
  LONG styleA = 0, styleB = 0;
  ASSERT_EQ(GetWatermarkParams(first.get(), &a, &styleA), 1);
  ASSERT_EQ(GetWatermarkParams(second.get(), &b, &styleB), 1);
  // Checked after both loads, so a second load that overwrote what the first had returned would
  // show here.
  EXPECT_EQ(Narrow(a.Text), "FIRST");
  EXPECT_EQ(Narrow(b.Text), "SECOND");
}

}  // namespace
