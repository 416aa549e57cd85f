// What each kind says of itself agrees with its fields, its JSON form and its debug text.
#include <gtest/gtest.h>

#include <set>

#include "ops/json.h"
#include "samples.h"

using namespace ops;

TEST(Kinds, DescriptionsAgreeWithTheFields) {
  std::set<std::string_view> names, variants;
  for (const Op& op : ops_test::sample_ops()) {
    const KindInfo& k = op.kind_info();
    names.insert(k.name);
    variants.insert(k.variant);
    const json::Value written = write_op_value(op);
    EXPECT_EQ(*written.find("op")->as_string(), k.name);
    EXPECT_EQ(read_op_tag(k.name).value(), op.tag());
    EXPECT_EQ(op.fmt().rfind(std::string(k.variant) + " { ", 0), 0u) << op.fmt();

    // The file the kind names is the field its description points at.
    const std::string* named = op.file_id();
    switch (k.file) {
      case FileRef::None:
        EXPECT_EQ(named, nullptr) << k.name;
        break;
      case FileRef::Id:
        ASSERT_NE(named, nullptr) << k.name;
        EXPECT_EQ(*named, *written.find("id")->as_string()) << k.name;
        break;
      case FileRef::FileId:
        ASSERT_NE(named, nullptr) << k.name;
        EXPECT_EQ(*named, *written.find("file_id")->as_string()) << k.name;
        break;
    }
    // Only kinds that name a file can change what it holds; presence never does.
    EXPECT_TRUE(!k.content || k.file != FileRef::None) << k.name;
    EXPECT_TRUE(!k.transient || !k.content) << k.name;
  }
  EXPECT_EQ(names.size(), kKindCount);
  EXPECT_EQ(variants.size(), kKindCount);
}
