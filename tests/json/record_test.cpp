/*
 * Checks that a table of fields, a `json::Record`, turns JSON into a struct and back. Most tests
 * go through `read_all`, which reads one input three ways: straight from the text, from the parsed
 * tree with `read_value`, and from a copy of that tree with `read_content`. The three share most
 * error messages but differ on duplicates, surplus elements and enumeration shapes, and
 * `run_cases` holds the expected text for each. Later tests cover numeric limits, error positions,
 * nesting depth, writing a struct as a tree, and the debug text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/parse.h"
#include "json/print.h"
#include "json/record.h"

namespace {

enum class Shade : uint8_t { Light, Dark, Dim };
// The names must stand in enumerator order, because a name's index becomes the value: `Dim` is at
// index 2, which is `Shade::Dim`.
constexpr std::array<std::string_view, 3> kShadeNames{"Light", "Dark", "Dim"};
constexpr json::Enum<Shade> kShade{kShadeNames};

// Enumerations of three, two and one names bring out the three wordings of the unknown-variant
// message: `expected one of ...`, `expected A or B`, and `expected A`.
enum class Side : uint8_t { Front, Back };
constexpr std::array<std::string_view, 2> kSideNames{"Front", "Back"};
constexpr json::Enum<Side> kSide{kSideNames};

enum class Only : uint8_t { One };
constexpr std::array<std::string_view, 1> kOnlyNames{"One"};
constexpr json::Enum<Only> kOnly{kOnlyNames};

struct Item {
  std::string name;
  int64_t at = 0;
  bool operator==(const Item&) const = default;
};

const json::Record<Item>& item_record() {
  // The table is built on the first call and lives until the program ends, so the returned
  // reference stays valid for readers that hold on to it.
  static const json::Record<Item> r{"Item", {
      json::field("name", &Item::name),
      json::field("at", &Item::at).or_default(),
  }};
  return r;
}

}  // namespace

// Lets a field whose type contains `Item` be declared without naming a reader, as `Toy::items` is.
// The specialization has to stand outside the unnamed namespace, which does not enclose `json`,
// and before the first table that needs it.
template <>
struct json::DefaultReader<Item> {
  static auto get() { return json::as::record(item_record()); }
};

namespace {

// Every kind of field: required, optional, defaulted, numbers of each width, a list of
// records, an enumeration, a pair, a map.
struct Toy {
  std::string id;
  // An optional field needs no `or_default()`: in an object both a missing key and null give an
  // empty optional. In the array form its place must still be filled, if only with null.
  std::optional<std::string> parent;
  bool visible = true;
  float x = 0;
  uint16_t weight = 0;
  int64_t at = 0;
  uint64_t rev = 0;
  std::vector<Item> items;
  // This initializer differs from the default in the table, `Shade::Dim`, so a test can tell which
  // of the two a missing key received. `ratio` is set up the same way, with 0 here and 0.5 in the
  // table.
  Shade shade = Shade::Light;
  std::optional<std::pair<float, float>> cursor;
  std::map<std::string, std::string> tags;
  double ratio = 0;
  bool operator==(const Toy&) const = default;
};

const json::Record<Toy>& toy_record() {
  // The order of entries matters beyond looks. It gives each field its position in the array form,
  // decides which of several missing fields is reported, and sets the order of the debug text.
  // `id` is position 0 and `ratio` position 11, so adding or moving an entry changes expected
  // messages below.
  static const json::Record<Toy> r{"Toy", {
      json::field("id", &Toy::id),
      json::field("parent", &Toy::parent),
      json::field("visible", &Toy::visible).or_default(true),
      json::field("x", &Toy::x),
      json::field("weight", &Toy::weight),
      json::field("at", &Toy::at),
      json::field("rev", &Toy::rev).or_default(),
      json::field("items", &Toy::items).or_default(),
      json::field("shade", &Toy::shade, kShade).or_default(Shade::Dim),
      json::field("cursor", &Toy::cursor),
      json::field("tags", &Toy::tags).or_default(),
      json::field("ratio", &Toy::ratio).or_default(0.5),
  }};
  return r;
}

// Defaulted fields before a required one.
struct Mark {
  std::string agent;
  int64_t at = 0;
  std::string user_id;
  bool operator==(const Mark&) const = default;
};

const json::Record<Mark>& mark_record() {
  // With the required `user_id` last, an array that is too short is noticed only at position 2,
  // after the two defaulted fields have been filled.
  static const json::Record<Mark> r{"Mark", {
      json::field("agent", &Mark::agent).or_default(),
      json::field("at", &Mark::at).or_default(),
      json::field("user_id", &Mark::user_id),
  }};
  return r;
}

struct Single {
  Side side = Side::Front;
  bool operator==(const Single&) const = default;
};

const json::Record<Single>& single_record() {
  static const json::Record<Single> r{"Single", {json::field("side", &Single::side, kSide)}};
  return r;
}

// All fields defaulted: no array is too short.
struct Store {
  std::map<std::string, std::string> passwords;
  std::vector<Mark> marks;
  bool operator==(const Store&) const = default;
};

const json::Record<Store>& store_record() {
  // `Mark` has no default reader of its own, so the list of marks has to name the table for its
  // elements.
  static const json::Record<Store> r{"Store", {
      json::field("passwords", &Store::passwords).or_default(),
      json::field("marks", &Store::marks, json::as::list(mark_record())).or_default(),
  }};
  return r;
}

// The message of a text-source error without its position, which must be there.
std::string strip_position(const std::string& e) {
  auto at = e.rfind(" at line ");
  if (at == std::string::npos) return "NO POSITION: " + e;
  return e.substr(0, at);
}

struct Outcome {
  std::string text, value, content;  // "" = read without error
};

template <class Rd>
Outcome read_all(const Rd& reader, std::string_view input, typename Rd::type* text_result = nullptr,
                 typename Rd::type* tree_result = nullptr) {
  // The result pointers are optional and are written only when their reading succeeds. After a
  // failure the caller's struct keeps what it held, so callers check the outcome's strings before
  // trusting the structs.
  Outcome o;
  auto t = json::read_document(reader, input);
  if (!t)
    o.text = strip_position(t.error());
  else if (text_result)
    *text_result = *t;
  auto tree = json::parse(input);
  // Input that is not valid JSON never becomes a tree, so both tree readings report the parse
  // error. It keeps its position, unlike the text error above.
  if (!tree) {
    o.value = o.content = "NOT PARSED: " + tree.error();
    return o;
  }
  // `read_value` is given the tree by move, so the copy for `read_content` has to be taken first.
  json::Value copy = *tree;
  auto v = json::read_value(reader, std::move(*tree));
  if (!v)
    o.value = v.error();
  else if (tree_result)
    *tree_result = *v;
  auto c = json::read_content(reader, std::move(copy));
  if (!c) o.content = c.error();
  // Tree errors never carry a position.
  EXPECT_EQ(o.value.find(" at line "), std::string::npos) << o.value;
  EXPECT_EQ(o.content.find(" at line "), std::string::npos) << o.content;
  return o;
}

struct Case {
  std::string input;
  const char* text;
  const char* value = nullptr;    // nullptr: as the text source
  const char* content = nullptr;  // nullptr: as the value tree
};

template <class Rd>
void run_cases(const Rd& reader, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Outcome o = read_all(reader, c.input);
    // Expectations fall back from content to value to text, so a case with one message demands it
    // from all three sources. An empty string is not a null pointer: `"duplicate field `id`", ""`
    // means that the text fails while both tree readings succeed.
    const char* value = c.value ? c.value : c.text;
    const char* content = c.content ? c.content : value;
    EXPECT_EQ(o.text, c.text) << "text: " << c.input;
    EXPECT_EQ(o.value, value) << "value: " << c.input;
    EXPECT_EQ(o.content, content) << "content: " << c.input;
  }
}

// The required fields of a toy, to build objects around one faulty member.
std::string toy_with(const std::string& members) {
  // The fixed part is 33 characters long and the comma is the 34th, so added members begin at
  // column 35. The columns expected in several tests depend on this. For `"shade":{5:null}` the
  // brace is at column 43 and the 5 at column 44, where the error is reported.
  return R"({"id":"a","x":1,"weight":2,"at":3)" + (members.empty() ? "" : "," + members) + "}";
}

}  // namespace

TEST(Record, ObjectShapeErrorsFromEverySource) {
  // A wrong kind of value is an `invalid type`, while an integer outside the field's range is an
  // `invalid value`: 65536 for u16 is the latter, 1.0 the former. One past the largest u64 is
  // parsed as floating point, so it too is an `invalid type`. Duplicates fail only from text,
  // before the second value is read. In a tree the last one has replaced the earlier, so `"id":1`
  // after `"id":"a"` complains about the integer instead.
  run_cases(toy_record(), {
      {"5", "invalid type: integer `5`, expected struct Toy"},
      {"-1.5", "invalid type: floating point `-1.5`, expected struct Toy"},
      {R"("x\"y")", R"(invalid type: string "x\"y", expected struct Toy)"},
      {"null", "invalid type: null, expected struct Toy"},
      {"true", "invalid type: boolean `true`, expected struct Toy"},
      {"{}", "missing field `id`"},
      {R"({"id":"a"})", "missing field `x`"},
      {R"({"at":1,"weight":1,"x":1})", "missing field `id`"},
      {R"({"ID":"a","x":1,"weight":2,"at":3})", "missing field `id`"},
      {toy_with(R"("id":"b")"), "duplicate field `id`", ""},
      {toy_with(R"("rev":1,"rev":2)"), "duplicate field `rev`", ""},
      {toy_with(R"("id":1)"), "duplicate field `id`", "invalid type: integer `1`, expected a string"},
      {R"({"id":1,"x":1,"weight":2,"at":3})", "invalid type: integer `1`, expected a string"},
      {R"({"id":null,"x":1,"weight":2,"at":3})", "invalid type: null, expected a string"},
      {R"({"id":"a","x":null,"weight":2,"at":3})", "invalid type: null, expected f32"},
      {R"({"id":"a","x":"1","weight":2,"at":3})", R"(invalid type: string "1", expected f32)"},
      {R"({"id":"a","x":[1],"weight":2,"at":3})", "invalid type: sequence, expected f32"},
      {R"({"id":"a","x":{},"weight":2,"at":3})", "invalid type: map, expected f32"},
      {R"({"id":"a","x":1,"weight":65536,"at":3})", "invalid value: integer `65536`, expected u16"},
      {R"({"id":"a","x":1,"weight":-1,"at":3})", "invalid value: integer `-1`, expected u16"},
      {R"({"id":"a","x":1,"weight":1.0,"at":3})", "invalid type: floating point `1.0`, expected u16"},
      {R"({"id":"a","x":1,"weight":true,"at":3})", "invalid type: boolean `true`, expected u16"},
      {R"({"id":"a","x":1,"weight":2,"at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":"a","x":1,"weight":2,"at":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"id":"a","x":1,"weight":2,"at":12.0})", "invalid type: floating point `12.0`, expected i64"},
      {R"({"id":"a","x":1,"weight":2,"at":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {toy_with(R"("rev":-1)"), "invalid value: integer `-1`, expected u64"},
      {toy_with(R"("rev":18446744073709551616)"),
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {toy_with(R"("visible":null)"), "invalid type: null, expected a boolean"},
      {toy_with(R"("visible":"yes")"), R"(invalid type: string "yes", expected a boolean)"},
      {toy_with(R"("parent":5)"), "invalid type: integer `5`, expected a string"},
      {toy_with(R"("items":null)"), "invalid type: null, expected a sequence"},
      {toy_with(R"("items":{})"), "invalid type: map, expected a sequence"},
      {toy_with(R"("items":[{"at":1}])"), "missing field `name`"},
      {toy_with(R"("items":[{"name":"n"},{"name":"m","at":"x"}])"), R"(invalid type: string "x", expected i64)"},
      {toy_with(R"("items":[5])"), "invalid type: integer `5`, expected struct Item"},
      {toy_with(R"("tags":[])"), "invalid type: sequence, expected a map"},
      {toy_with(R"("tags":{"a":"b","c":1})"), "invalid type: integer `1`, expected a string"},
      {toy_with(R"("ratio":"half")"), R"(invalid type: string "half", expected f64)"},
      {toy_with(R"("cursor":"x")"), R"(invalid type: string "x", expected a tuple of size 2)"},
      {toy_with(R"("cursor":[])"), "invalid length 0, expected a tuple of size 2"},
      {toy_with(R"("cursor":[1.5])"), "invalid length 1, expected a tuple of size 2"},
      {toy_with(R"("cursor":[1.5,null])"), "invalid type: null, expected f32"},
      {toy_with(R"("cursor":[1,2,3])"), "trailing characters", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {toy_with(R"("cursor":[1,2,])"), "trailing comma", "NOT PARSED: trailing comma at line 1 column 49"},
  });
}

TEST(Record, ArrayShapeErrorsFromEverySource) {
  // For a short array, the length in the message is the position of the first element that could
  // not be filled, not the count of those present. Six elements fill `id` to `at`; `rev`, `items`
  // and `shade` take their defaults; `cursor` at position 9 has none, hence `invalid length 9`.
  // Surplus elements differ by source: the text reader stops at the first one, while the tree
  // readers know the full count, 13 here.
  run_cases(toy_record(), {
      {"[]", "invalid length 0, expected struct Toy with 12 elements"},
      {R"(["a"])", "invalid length 1, expected struct Toy with 12 elements"},
      {R"(["a",null,true,1,2])", "invalid length 5, expected struct Toy with 12 elements"},
      // Defaulted elements may be left off, an optional one (cursor, position 9) may not.
      {R"(["a",null,true,1,2,3])", "invalid length 9, expected struct Toy with 12 elements"},
      {R"(["a",null,true,1,2,3,0,[],"Dim",null])", ""},
      {R"(["a",null,true,1,2,3,0,[],"Dim",null,{},0.5])", ""},
      {R"(["a",null,true,1,2,3,0,[],"Dim",null,{},0.5,"extra"])", "trailing characters",
       "invalid length 13, expected fewer elements in array", "invalid length 13, expected 12 elements in sequence"},
      {R"(["a",null,true,1,2,3,0,[],"Dim",null,{},0.5,])", "trailing comma",
       "NOT PARSED: trailing comma at line 1 column 45"},
      {R"(["a",null,null,1,2,3])", "invalid type: null, expected a boolean"},
      {R"([1,null,true,1,2,3])", "invalid type: integer `1`, expected a string"},
      {R"(["a",null,true,1,2,3,0,[["n",1,2]]])", "trailing characters",
       "invalid length 3, expected fewer elements in array", "invalid length 3, expected 2 elements in sequence"},
      {R"(["a",null,true,1,2,3,0,[[]]])", "invalid length 0, expected struct Item with 2 elements"},
  });
  // Both `["u"]` and `[]` report length 2. In the first, `u` goes to `agent`, not to the required
  // `user_id`, which is the field found missing at position 2.
  run_cases(mark_record(), {
      {R"(["u"])", "invalid length 2, expected struct Mark with 3 elements"},
      {R"([])", "invalid length 2, expected struct Mark with 3 elements"},
      {R"(["",5,"u"])", ""},
      {R"(["",5,"u",1])", "trailing characters", "invalid length 4, expected fewer elements in array",
       "invalid length 4, expected 3 elements in sequence"},
  });
  // The two messages treat the number one differently: the record's own length text always says
  // `elements`, as in `1 elements`, while the surplus message from content says `1 element`.
  run_cases(single_record(), {
      {R"(["Back"])", ""},
      {R"(["Back","Front"])", "trailing characters", "invalid length 2, expected fewer elements in array",
       "invalid length 2, expected 1 element in sequence"},
      {"[]", "invalid length 0, expected struct Single with 1 elements"},
  });
  run_cases(store_record(), {
      {"[]", ""},
      {"{}", ""},
      {R"([{"u":"phc"}])", ""},
      {R"([{},[],1])", "trailing characters", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {R"({"marks":[{"user_id":"u"},["x"]]})", "invalid length 2, expected struct Mark with 3 elements"},
  });
}

TEST(Record, EnumerationShapesFromEverySource) {
  // The cases below keep only a pointer into this string, so it has to be a named variable that
  // outlives the `run_cases` call.
  const std::string dark_list = "unknown variant `dark`, expected one of `Light`, `Dark`, `Dim`";
  // A variant is written either as its name or as an object with the name as the single key and
  // null as the value. Content alone also takes an empty map in place of null, but not a map with
  // members or an empty sequence. Where text says only `expected value`, the tree readers can
  // describe the whole shape, such as an object with no key or two.
  run_cases(toy_record(), {
      {toy_with(R"("shade":"Dark")"), ""},
      {toy_with(R"("shade":{"Dark":null})"), ""},
      {toy_with(R"("shade": { "Dark" : null } )"), ""},
      {toy_with(R"("shade":"dark")"), dark_list.c_str()},
      {toy_with(R"("shade":{"dark":null})"), dark_list.c_str()},
      {toy_with(R"("shade":{"Dark":{}})"), "invalid type: map, expected unit", nullptr, ""},
      {toy_with(R"("shade":{"Dark":{"a":1}})"), "invalid type: map, expected unit"},
      {toy_with(R"("shade":{"Dark":1})"), "invalid type: integer `1`, expected unit"},
      {toy_with(R"("shade":{"Dark":[]})"), "invalid type: sequence, expected unit"},
      {toy_with(R"("shade":{})"), "expected value", "invalid value: map, expected map with a single key"},
      {toy_with(R"("shade":{"Dark":null,"Dim":null})"), "expected value",
       "invalid value: map, expected map with a single key"},
      {toy_with(R"("shade":5)"), "expected value", "invalid type: integer `5`, expected string or map"},
      {toy_with(R"("shade":null)"), "expected value", "invalid type: null, expected string or map"},
      {toy_with(R"("shade":["Dark"])"), "expected value", "invalid type: sequence, expected string or map"},
      {toy_with(R"("shade":{5:null})"), "key must be a string", "NOT PARSED: key must be a string at line 1 column 44"},
      {toy_with(R"("shade":{"Dark" null})"), "expected `:`", "NOT PARSED: expected `:` at line 1 column 51"},
  });
  run_cases(single_record(), {
      {R"({"side":"Side"})", "unknown variant `Side`, expected `Front` or `Back`"},
  });
  // `read_text` works on a reader the caller owns and adds the position to the message. Column 5
  // is the closing quote of the five-character input.
  json::TextReader r(R"("Two")");
  EXPECT_EQ(json::read_text(kOnly, r).error(), "unknown variant `Two`, expected `One` at line 1 column 5");
  EXPECT_EQ(json::read_value(kOnly, json::Value("One")).ok(), true);
}

TEST(Record, EnumerationTextSyntaxAtTheEnd) {
  // Each input breaks off at a different token, and the message names what the reader was inside
  // at that point. The column equals the number of characters taken, so empty input gives column
  // 0. A comma after the null is no end of input but a wrong character, since only the closing
  // brace may follow.
  const std::pair<const char*, const char*> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"Dark\"", "EOF while parsing an object at line 1 column 7"},
      {"{\"Dark\":", "EOF while parsing a value at line 1 column 8"},
      {"{\"Dark\":null", "EOF while parsing an object at line 1 column 12"},
      {"{\"Dark\":null,", "expected value at line 1 column 13"},
      {"{\"Dark\":nul", "EOF while parsing a value at line 1 column 11"},
      {"\"Da", "EOF while parsing a string at line 1 column 3"},
  };
  for (const auto& [text, message] : cases) {
    auto e = json::read_document(kShade, text);
    ASSERT_FALSE(e.ok()) << text;
    EXPECT_EQ(e.error(), message) << text;
  }
  // Whitespace around the document is accepted.
  EXPECT_EQ(*json::read_document(kShade, " {\"Dim\":null} "), Shade::Dim);
}

TEST(Record, NameMatcherAndKeyMatcher) {
  static constexpr std::array<std::string_view, 4> roles{"Owner", "Editor", "Commenter", "Viewer"};
  constexpr json::Enum<int> role{roles};
  // With `int` as the type, the result is the plain index of the name in the array. Matching is
  // exact, so `owner` does not find `Owner`.
  EXPECT_EQ(*role.name("Commenter"), 2);
  EXPECT_EQ(role.name("owner").error(),
            "unknown variant `owner`, expected one of `Owner`, `Editor`, `Commenter`, `Viewer`");
  static constexpr std::array<std::string_view, 3> kinds{"web", "app", "mcp"};
  constexpr json::Enum<int> kind{kinds};
  EXPECT_EQ(*kind.name("app"), 1);
  EXPECT_EQ(kind.name("App").error(), "unknown variant `App`, expected one of `web`, `app`, `mcp`");

  const auto& t = toy_record();
  // `key` returns the field's position in the table. Unlike `name`, an unknown key is no error but
  // an empty optional, since unknown members of an object are skipped.
  EXPECT_EQ(t.key("id"), 0u);
  EXPECT_EQ(t.key("ratio"), 11u);
  EXPECT_EQ(t.key("Id"), std::nullopt);
  EXPECT_EQ(t.key("id "), std::nullopt);
  EXPECT_EQ(t.key(""), std::nullopt);
  EXPECT_EQ(t.expecting(), "struct Toy");
  EXPECT_EQ(t.length_text(), "struct Toy with 12 elements");
}

TEST(Record, DefaultsOptionalsAndSkippedKeys) {
  const std::string text = toy_with(
      R"("zz":{"deep":[1,{"x":[null,true]}]},"\u0070arent":null,"Visible":false,"extra":"x")");
  Toy from_text, from_tree;
  Outcome o = read_all(toy_record(), text, &from_text, &from_tree);
  // Stop here on an error, because the structs would then still hold their initial values and the
  // checks below would mislead.
  ASSERT_EQ(o.text, "");
  ASSERT_EQ(o.value, "");
  EXPECT_EQ(from_text, from_tree);
  EXPECT_EQ(from_text.id, "a");
  EXPECT_EQ(from_text.parent, std::nullopt);
  EXPECT_TRUE(from_text.visible);
  EXPECT_EQ(from_text.shade, Shade::Dim);
  EXPECT_EQ(from_text.ratio, 0.5);
  EXPECT_EQ(from_text.cursor, std::nullopt);

  // A skipped value must still be well-formed JSON text.
  auto bad = json::read_document(toy_record(), toy_with(R"("zz":[1,})"));
  EXPECT_EQ(strip_position(bad.error()), "expected value");
}

TEST(Record, FirstFaultBySourceOrder) {
  // The text reports the first faulty member of the document, a tree the first key in byte order.
  Outcome o = read_all(toy_record(), R"({"x":null,"at":"s","id":"a","weight":1})");
  EXPECT_EQ(o.text, "invalid type: null, expected f32");
  // In byte order the keys are `at`, `id`, `weight`, `x`, so the string in `at` is met before the
  // null in `x`.
  EXPECT_EQ(o.value, R"(invalid type: string "s", expected i64)");
  // Two missing fields: the first in declaration order, whatever the keys present.
  o = read_all(toy_record(), R"({"weight":1,"id":"a"})");
  // `x` and `at` are both missing. Byte order would name `at`, but the table lists `x` earlier.
  EXPECT_EQ(o.text, "missing field `x`");
  EXPECT_EQ(o.value, "missing field `x`");
}

TEST(Record, Numbers) {
  // Reads one number as a float from text and from the tree and requires the same result. The sign
  // bits are compared separately because -0.0 and 0.0 are equal under `==`.
  auto read_x = [](const std::string& x) {
    Toy t, v;
    Outcome o = read_all(toy_record(), R"({"id":"a","weight":2,"at":3,"x":)" + x + "}", &t, &v);
    EXPECT_EQ(o.text, "") << x;
    EXPECT_EQ(o.value, "") << x;
    EXPECT_EQ(std::signbit(t.x), std::signbit(v.x));
    EXPECT_EQ(t.x, v.x) << x;
    return t.x;
  };
  // 16777217 is 2^24 + 1, halfway between two neighbouring floats, and the tie goes to the even
  // one, 16777216.
  EXPECT_EQ(read_x("16777217"), 16777216.0f);
  EXPECT_EQ(read_x("-16777217"), -16777216.0f);
  // A number too large for a float becomes infinity, not an error; integers outside their range
  // are refused instead.
  EXPECT_EQ(read_x("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_x("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_x("3.4028235e38"), std::numeric_limits<float>::max());
  // The limit is the midpoint between the largest float and 2^128. This value lies just below it
  // and rounds down to the maximum; the next one reaches it and becomes infinity.
  EXPECT_EQ(read_x("3.40282356779733e38"), std::numeric_limits<float>::max());
  EXPECT_EQ(read_x("3.4028235677973366e38"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_x("0.1"), 0.1f);
  EXPECT_EQ(read_x("18446744073709551615"), 18446744073709551615.0f);
  EXPECT_EQ(read_x("1e-50"), 0.0f);
  EXPECT_TRUE(std::signbit(read_x("-0.0")));
  // The sign must survive even when the text has no decimal point, where an integer zero could not
  // carry it.
  EXPECT_TRUE(std::signbit(read_x("-0")));

  Toy t;
  Outcome o = read_all(toy_record(), R"({"id":"a","x":1,"weight":65535,"at":-9223372036854775808,)"
                                     R"("rev":18446744073709551615,"ratio":-2})", &t);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(o.value, "");
  EXPECT_EQ(t.weight, 65535);
  EXPECT_EQ(t.at, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(t.rev, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(t.ratio, -2.0);

  // A tree built in code may hold a signed value that is not negative.
  json::Value v = *json::parse(toy_with(""));
  // The parser makes non-negative integers unsigned, so this replaces an unsigned member with a
  // signed one of equal range fitness.
  v["weight"] = json::Value::i64(7);
  EXPECT_EQ(json::read_value(toy_record(), std::move(v))->weight, 7);
}

TEST(Record, TextPositions) {
  auto err = [](const std::string& text) { return json::read_document(toy_record(), text).error(); };
  EXPECT_EQ(err("{}"), "missing field `id` at line 1 column 2");
  EXPECT_EQ(err("{\n  \"id\": \"a\",\n  \"id\": 1\n}"), "duplicate field `id` at line 3 column 6");
  EXPECT_EQ(err(R"({"id":7})"), "invalid type: integer `7`, expected a string at line 1 column 7");
  EXPECT_EQ(err(R"({"id":[]})"), "invalid type: sequence, expected a string at line 1 column 7");
  EXPECT_EQ(err(toy_with(R"("shade":"row")")),
            "unknown variant `row`, expected one of `Light`, `Dark`, `Dim` at line 1 column 47");
  EXPECT_EQ(err("[\"a\"]"), "invalid length 1, expected struct Toy with 12 elements at line 1 column 5");
  EXPECT_EQ(err(toy_with("") + " x"), "trailing characters at line 1 column 36");
  EXPECT_EQ(err(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(err("x"), "expected value at line 1 column 1");
  EXPECT_EQ(err("{\"id\":\"a\""), "EOF while parsing an object at line 1 column 9");
}

TEST(Record, TextReaderStopsAfterTheValue) {
  // Drives the reader by hand, as a caller that streams a long list would. `next_element` is
  // called before each element and yields false at the end of the array; `read_text` then takes
  // exactly one value. The first item is in object form, the second in array form.
  json::TextReader r(R"([{"name":"a"}, ["b", 2]] tail)");
  ASSERT_EQ(r.peek(), '[');
  ASSERT_TRUE(r.begin_array().ok());
  std::vector<Item> items;
  for (;;) {
    auto more = r.next_element();
    ASSERT_TRUE(more.ok());
    if (!*more) break;
    auto item = json::read_text(item_record(), r);
    ASSERT_TRUE(item.ok()) << item.error();
    items.push_back(*item);
  }
  EXPECT_EQ(items, (std::vector<Item>{{"a", 0}, {"b", 2}}));
  // `finish` demands that nothing but whitespace is left. The array ends at column 24, so the `t`
  // of `tail` is at column 26.
  EXPECT_EQ(r.finish().error(), "trailing characters at line 1 column 26");
}

TEST(Record, NestingBudgetInRecords) {
  // The record's object takes one level: 126 more fit inside a skipped member, 127 do not.
  auto with_depth = [](size_t levels) {
    return toy_with("\"zz\":" + std::string(levels, '[') + std::string(levels, ']'));
  };
  // Counting the outer object, 127 open levels are accepted and 128 are refused.
  EXPECT_TRUE(json::read_document(toy_record(), with_depth(126)).ok());
  EXPECT_EQ(strip_position(json::read_document(toy_record(), with_depth(127)).error()),
            "recursion limit exceeded");
  // The same from a tree: the parse already refuses it; one level less reads.
  EXPECT_FALSE(json::parse(with_depth(127)).ok());
  EXPECT_TRUE(json::read_value(toy_record(), json::parse(with_depth(126)).value()).ok());
  // An enumeration object takes a level of its own.
  auto shade_at = [](size_t levels) {
    return toy_with("\"zz\":" + std::string(levels, '[') + std::string(levels, ']') +
                    R"(,"shade":{"Dark":null})");
  };
  // The 126 brackets are closed before `shade` begins, so this reads only if closing a bracket
  // gives its level back.
  EXPECT_TRUE(json::read_document(toy_record(), shade_at(126)).ok());
}

namespace {

// A toy with every field away from its default.
Toy sample_toy() {
  Toy toy;
  toy.id = "id\n\"é";
  toy.parent = "p";
  toy.visible = false;
  toy.x = 0.1f;
  toy.weight = 400;
  toy.at = -5;
  toy.rev = 7;
  toy.items = {{"one", 1}, {"two", -2}};
  toy.shade = Shade::Dark;
  // `==` does not see the sign of the negative zero; the debug text does, showing `-0.0`.
  toy.cursor = std::pair<float, float>{1.5f, -0.0f};
  toy.tags = {{"b", "2"}, {"a", "1"}};
  toy.ratio = 1e-7;
  return toy;
}

// The toy's tree, member by member.
json::Value toy_tree(const Toy& toy) {
  // Written out by hand so that the table's writer has something independent to match. It only
  // suits a toy like the sample: `parent` and `cursor` must be set, the shade is fixed as `Dark`,
  // and with no items or tags those keys would be absent here, while the table writes `[]` and
  // `{}`.
  json::Value v;
  v["id"] = toy.id;
  v["parent"] = *toy.parent;
  v["visible"] = toy.visible;
  v["x"] = toy.x;
  v["weight"] = toy.weight;
  v["at"] = toy.at;
  v["rev"] = toy.rev;
  for (const Item& i : toy.items) {
    json::Value item;
    item["name"] = i.name;
    item["at"] = i.at;
    v["items"].push_back(item);
  }
  v["shade"] = "Dark";
  v["cursor"] = json::Value(json::Array{json::Value(toy.cursor->first), json::Value(toy.cursor->second)});
  for (const auto& [k, s] : toy.tags) v["tags"][k] = s;
  v["ratio"] = toy.ratio;
  return v;
}

// Fields that the writer leaves out when empty.
struct Badge {
  std::string label;
  std::string note;
  std::vector<Item> items;
  bool operator==(const Badge&) const = default;
};

const json::Record<Badge>& badge_record() {
  // `omit_empty()` is paired with `or_default()`, since a key left out on writing must be allowed
  // to be missing on reading. `label` has neither, so it is written even when empty.
  static const json::Record<Badge> r{"Badge", {
      json::field("label", &Badge::label),
      json::field("note", &Badge::note).or_default().omit_empty(),
      json::field("items", &Badge::items).or_default().omit_empty(),
  }};
  return r;
}

}  // namespace

TEST(Record, WrittenRecordReadsBackFromEverySource) {
  const Toy toy = sample_toy();
  const json::Value v = toy_tree(toy);
  // The float 0.1f is printed with the digits of its double and must narrow back to the very same
  // float for the structs to be equal.
  for (const std::string& text : {json::print(v), json::print_pretty(v)}) {
    Toy a, b;
    Outcome o = read_all(toy_record(), text, &a, &b);
    ASSERT_EQ(o.text, "") << text;
    ASSERT_EQ(o.value, "");
    ASSERT_EQ(o.content, "");
    EXPECT_EQ(a, toy);
    EXPECT_EQ(b, toy);
  }
}

TEST(Record, TableWritesTheTreeItReads) {
  const Toy toy = sample_toy();
  EXPECT_EQ(toy_record().write(toy), toy_tree(toy));
  // What a table writes, it reads back.
  EXPECT_EQ(json::read_document(toy_record(), json::print(toy_record().write(toy))).value(), toy);
  // The writer puts out what the struct holds: `Light` and 0.0 from the member initializers. The
  // table's defaults, `Dim` and 0.5, matter only when a key is missing on reading.
  EXPECT_EQ(json::print(toy_record().write(Toy{})),
            R"({"at":0,"cursor":null,"id":"","items":[],"parent":null,"ratio":0.0,"rev":0,"shade":"Light",)"
            R"("tags":{},"visible":true,"weight":0,"x":0.0})");

  // Floats that JSON cannot hold are written as null; so is an absent optional.
  Toy odd = toy;
  odd.x = std::numeric_limits<float>::quiet_NaN();
  odd.ratio = -std::numeric_limits<double>::infinity();
  odd.cursor = std::pair<float, float>{std::numeric_limits<float>::infinity(), 2.0f};
  odd.parent.reset();
  const json::Value w = toy_record().write(odd);
  EXPECT_TRUE(w.find("x")->is_null());
  EXPECT_TRUE(w.find("ratio")->is_null());
  EXPECT_TRUE(w.find("parent")->is_null());
  EXPECT_EQ(json::print(*w.find("cursor")), "[null,2.0]");
  // Non-negative integers are unsigned in the tree, as the reader makes them.
  EXPECT_EQ(*w.find("at")->as_i64(), -5);
  EXPECT_EQ(*w.find("weight")->as_u64(), 400u);

  const struct {
    Badge badge;
    const char* want;
  } cases[] = {
      {{"a", "", {}}, R"({"label":"a"})"},
      {{"", "n", {}}, R"({"label":"","note":"n"})"},
      {{"a", "", {{"x", 1}}}, R"({"items":[{"at":1,"name":"x"}],"label":"a"})"},
  };
  // Expected keys are in byte order, `items` before `label`, though the table declares them the
  // other way round.
  for (const auto& c : cases) {
    EXPECT_EQ(json::print(badge_record().write(c.badge)), c.want);
    EXPECT_EQ(json::read_document(badge_record(), c.want).value(), c.badge) << c.want;
  }
}

// One more member printed in its place among the keys, as the tree gets it with `emplace`:
// before, between and after the fields, and on a field of its own key, written or left out.
TEST(Record, AnExtraMemberPrintsWhereTheTreePutsIt) {
  const Badge badges[] = {{"a", "", {}}, {"", "n", {}}, {"a", "n", {{"x", 1}}}};
  for (const Badge& badge : badges) {
    // For the keys `items`, `label` and `note`, these fall before all, between each pair, on an
    // existing key, and after all. `note` is a clash for the badges that have a note, and a fresh
    // key for the first badge, where the field is left out.
    for (const char* key : {"a", "j", "label", "m", "note", "z"}) {
      json::Value tree = badge_record().write(badge);
      tree.as_object()->emplace(key, json::Value(7));
      std::string direct;
      // The value is passed as finished JSON text. The expected output comes from the tree, so on
      // a clash `print_to` must settle on the same member that `emplace` leaves there.
      badge_record().print_to(direct, badge, key, "7");
      EXPECT_EQ(direct, json::print(tree)) << key << " in " << json::print(badge_record().write(badge));
    }
  }
}

TEST(Record, DebugTextInTableOrder) {
  // Here fields follow the table, not byte order, though map entries are sorted. The float prints
  // as 0.1, its shortest form as a float, where the JSON printer gives 0.10000000149011612.
  EXPECT_EQ(toy_record().debug_text(sample_toy()),
            R"(Toy { id: "id\n\"é", parent: Some("p"), visible: false, x: 0.1, weight: 400, at: -5, rev: 7, )"
            R"(items: [Item { name: "one", at: 1 }, Item { name: "two", at: -2 }], shade: Dark, )"
            R"(cursor: Some((1.5, -0.0)), tags: {"a": "1", "b": "2"}, ratio: 1e-7 })");
  EXPECT_EQ(toy_record().debug_text(Toy{}),
            R"(Toy { id: "", parent: None, visible: true, x: 0.0, weight: 0, at: 0, rev: 0, items: [], )"
            R"(shade: Light, cursor: None, tags: {}, ratio: 0.0 })");
  // The fields alone, for values that name themselves otherwise; omitted fields still show.
  std::string out = "Kind { ";
  // `debug_fields` appends to the string and adds no braces, so the caller opens the text
  // beforehand and has to close it afterwards.
  badge_record().debug_fields(Badge{"a", "", {}}, out);
  EXPECT_EQ(out, R"(Kind { label: "a", note: "", items: [])");
}
