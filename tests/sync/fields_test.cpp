// Four writers change different fields of the same 20 layers through their own sync clients
// for a few seconds; no field ends other than as its owner last set it.
#include <gtest/gtest.h>

#include "support/field_writers.h"

TEST(FieldWriters, NoFieldIsPutBackByAnotherWritersChangeToAnotherField) {
  const field_writers::Tally t = field_writers::run(std::chrono::milliseconds(2000), true);
  EXPECT_GT(t.writes, 40u);
  EXPECT_GT(t.fields, 20u);
  EXPECT_EQ(t.put_back, 0u) << "of " << t.fields << " fields after " << t.writes << " changes";
}
