/*
 * Runs the text, value and content readers of Presence over the same documents and compares the
 * results or the error messages. Documents are made from one bare object by adding or dropping
 * keys, so each row shows just what differs. Presence can also be written as an array, where
 * position replaces the key, and the last test fixes the position that belongs to each key.
 */
#include <gtest/gtest.h>

#include "model/read.h"
#include "model/write.h"
#include "support/read_cases.h"
#include "support/samples.h"

using namespace model;
using read_cases::Readers;
using read_cases::run;
using read_cases::with;
using read_cases::without;

namespace {

const Readers<Presence> kPresence{read_presence_text, read_presence_value, read_presence_content};

// Holds just the five keys that must be present. Adding a key here moves the column expected for
// the trailing comma in FieldRules.
const char* const kBare = R"({"user_id":"u1","name":"","color":"","file_id":"f1","seen":0})";

Presence bare() {
  Presence p;
  p.user_id = "u1";
  p.file_id = "f1";
  return p;
}

}  // namespace

TEST(PresenceRead, WrittenPresenceReadsBack) {
  for (const Presence& p : samples::rich_workspace().presence)
    read_cases::expect_round_trip(kPresence, write_presence_value, p);
}

TEST(PresenceRead, DefaultsAndCursorForms) {
  // The keys missing from kBare leave the cursor unset, the lists empty and the flag false, as in
  // a fresh Presence. A null cursor gives the same result, and the unknown key "extra" is skipped
  // together with its nested value.
  read_cases::expect_reads(kPresence, kBare, bare());
  read_cases::expect_reads(kPresence, with(read_cases::tree(kBare), {{"cursor", "null"}, {"extra", R"({"a":[1,2]})"}}),
                           bare());
  Presence pointed = bare();
  pointed.cursor = Cursor{12.0f, -3.5f};
  read_cases::expect_reads(kPresence, with(read_cases::tree(kBare), {{"cursor", "[12, -3.5]"}}), pointed);
  Presence seen = bare();
  seen.seen = -1;
  read_cases::expect_reads(kPresence, with(read_cases::tree(kBare), {{"seen", "-1"}}), seen);
  // Arrays: the cursor's place must be filled; client and page may be left off.
  read_cases::expect_reads(kPresence, R"(["u1", "", "", "f1", null, [], [], false, 0])", bare());
  Presence full = bare();
  full.cursor = Cursor{1.0f, 2.0f};
  full.selection = {"a"};
  full.is_agent = true;
  full.client = "c";
  full.page = "p";
  read_cases::expect_reads(kPresence, R"(["u1", "", "", "f1", [1, 2], ["a"], [], true, 0, "c", "p"])", full);
}

TEST(PresenceRead, FieldRules) {
  const json::Value p = read_cases::tree(kBare);
  // A row's messages belong to the text, value and content reader in that order; a single message
  // holds for all three, and an empty one means that the read succeeds. With several fields
  // absent, the first in declaration order is reported. The length in an array error is the index
  // of the first required element that is absent: after five elements the two lists and the flag
  // take defaults, so `seen` at index 8 is the one missed.
  run(kPresence, {
      {"null", "invalid type: null, expected struct Presence"},
      {without(p, {"file_id", "seen"}), "missing field `file_id`"},
      {without(p, {"seen"}), "missing field `seen`"},
      {"{}", "missing field `user_id`"},
      {with(p, {{"cursor", "[1]"}}), "invalid length 1, expected a tuple of size 2"},
      {with(p, {{"cursor", "[]"}}), "invalid length 0, expected a tuple of size 2"},
      {with(p, {{"cursor", "true"}}), "invalid type: boolean `true`, expected a tuple of size 2"},
      {with(p, {{"cursor", R"({"x": 1, "y": 2})"}}), "invalid type: map, expected a tuple of size 2"},
      {with(p, {{"cursor", "[1, null]"}}), "invalid type: null, expected f32"},
      {with(p, {{"cursor", R"(["1", 2])"}}), R"(invalid type: string "1", expected f32)"},
      {with(p, {{"cursor", "[1, 2, 3]"}}), "trailing characters", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      {with(p, {{"cursor", "[1, 2,]"}}), "trailing comma", "NOT PARSED: trailing comma at line 1 column 77"},
      {with(p, {{"seen", "1.5"}}), "invalid type: floating point `1.5`, expected i64"},
      {with(p, {{"seen", "9223372036854775808"}}), "invalid value: integer `9223372036854775808`, expected i64"},
      {with(p, {{"seen", "null"}}), "invalid type: null, expected i64"},
      {with(p, {{"selection", "null"}}), "invalid type: null, expected a sequence"},
      {with(p, {{"working_on", "[1]"}}), "invalid type: integer `1`, expected a string"},
      {with(p, {{"client", "null"}}), "invalid type: null, expected a string"},
      {with(p, {{"is_agent", "null"}}), "invalid type: null, expected a boolean"},
      {R"(["u1", "n", "c", "f1"])", "invalid length 4, expected struct Presence with 11 elements"},
      {R"(["u1", "n", "c", "f1", null])", "invalid length 8, expected struct Presence with 11 elements"},
      {R"(["u1", "n", "c", "f1", null, [], [], false])", "invalid length 8, expected struct Presence with 11 elements"},
      {R"(["u1", "n", "c", "f1", null, [], [], false, 0, "", "", 1])", "trailing characters",
       "invalid length 12, expected fewer elements in array", "invalid length 12, expected 11 elements in sequence"},
      {R"({"user_id":"u1","name":"","color":"","file_id":"f1","seen":0,"seen":1})", "duplicate field `seen`", ""},
  });
}

TEST(PresenceRead, KeyMatcher) {
  const char* const keys[] = {"user_id",   "name",     "color", "file_id", "cursor", "selection",
                              "working_on", "is_agent", "seen",  "client",  "page"};
  // The index is also the field's place in the array shape, so reordering the keys would change
  // which element fills which field. Case counts: "Seen" is unknown.
  for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(read_presence_key(keys[i]), i);
  EXPECT_EQ(read_presence_key("Seen"), std::nullopt);
  EXPECT_EQ(read_presence_key("x"), std::nullopt);
}
