/*
 * Pins down the tool catalogue that agents are shown: which tools there are and in what order, the
 * argument schema of each, and the exact wording of chosen descriptions and of the fixed
 * instruction and guide texts. The schemas are walked as JSON values or printed and compared as
 * text, which works because object keys print in alphabetical order. Any change to a tool's name,
 * arguments or wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/print.h"
#include "mcp/catalogue.h"
#include "mcp/handler.h"

namespace {

// Gives the member names in the object's own order, which the tests expect to be alphabetical. The
// value must be an object, since the result of as_object is dereferenced directly.
std::vector<std::string> keys(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& [k, _] : *v.as_object()) out.push_back(k);
  return out;
}

// Printed as JSON, so the order counts too: write_html requires parent_id before html, as written
// in the catalogue and not sorted as property names are.
std::string required_of(const json::Value& tool) {
  return json::print(*tool.find("inputSchema")->find("required"));
}

TEST(Catalogue, NamesRequiredArgumentsAndPropertiesInOrder) {
  struct Row {
    const char* name;
    const char* required;
    const char* properties;  // the property names, comma-joined, in key order
  };
  // Row i is compared with tool i, so a new tool needs its row at the same position, and
  // kToolCount has to agree with the number of rows.
  const std::vector<Row> rows = {
      {"get_basic_info", "[]", ""},
      {"list_files", "[]", ""},
      {"open_file", R"(["file_id"])", "file_id"},
      {"get_tree", "[]", "file_id,node_id"},
      {"get_node_info", R"(["node_ids"])", "file_id,node_ids"},
      {"get_selection", "[]", ""},
      {"get_html", "[]", "file_id,node_id,with_ids"},
      {"create_artboard", R"(["name"])", "background,file_id,height,name,page_id,width"},
      {"create_page", "[]", "divider,file_id,icon,name"},
      {"write_html", R"(["parent_id","html"])", "file_id,html,mode,parent_id"},
      {"update_styles", R"(["node_ids","styles"])", "file_id,node_ids,styles"},
      {"set_text", R"(["node_id","text"])", "file_id,node_id,text"},
      {"rename_nodes", R"(["renames"])", "file_id,renames"},
      {"duplicate_nodes", R"(["node_ids"])", "file_id,node_ids"},
      {"move_to_page", R"(["node_ids","page_id"])", "file_id,node_ids,page_id"},
      {"delete_nodes", R"(["node_ids"])", "file_id,node_ids"},
      {"get_comments", "[]", "file_id,include_resolved"},
      {"add_comment", R"(["text"])", "file_id,node_id,text"},
      {"reply_to_comment", R"(["comment_id","text"])", "comment_id,file_id,text"},
      {"resolve_comment", R"(["comment_id"])", "comment_id,file_id,resolved"},
      {"start_working_on_nodes", R"(["node_ids"])", "file_id,node_ids"},
      {"finish_working_on_nodes", "[]", "file_id,summary"},
      {"create_share_link", "[]", "can_comment,file_id,label"},
      {"get_guide", "[]", ""},
  };
  const json::Array tools = mcp::tools();
  // These sizes are asserted, not just expected, because the loop below uses the index of a row to
  // reach into tools.
  ASSERT_EQ(tools.size(), rows.size());
  ASSERT_EQ(tools.size(), mcp::kToolCount);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const json::Value& t = tools[i];
    EXPECT_EQ(keys(t), (std::vector<std::string>{"description", "inputSchema", "name"}));
    EXPECT_EQ(*t.find("name")->as_string(), rows[i].name);
    const json::Value& schema = *t.find("inputSchema");
    EXPECT_EQ(keys(schema), (std::vector<std::string>{"properties", "required", "type"}));
    EXPECT_EQ(*schema.find("type")->as_string(), "object");
    EXPECT_EQ(required_of(t), rows[i].required);
    std::string props;
    // A comma goes before each name but the first, so a tool without arguments gives an empty
    // text.
    for (const std::string& k : keys(*schema.find("properties"))) props += (props.empty() ? "" : ",") + k;
    EXPECT_EQ(props, rows[i].properties);
    // Every file id but open_file's carries the one description; nothing else has one.
    for (const auto& [name, prop] : *schema.find("properties")->as_object()) {
      const json::Value* d = prop.find("description");
      // Comparing with a std::string compares the characters; two plain char pointers would be
      // compared by address. open_file requires its file id, so the words about defaulting to the
      // open file do not apply to it.
      if (name == "file_id" && rows[i].name != std::string("open_file"))
        EXPECT_EQ(json::print(prop), R"x({"description":"File id (defaults to the open file)","type":"string"})x");
      else
        EXPECT_EQ(d, nullptr) << name;
    }
  }
}

TEST(Catalogue, SchemasAndDescriptionsAsWritten) {
  const json::Array tools = mcp::tools();
  // The reference returned points into tools, which lives until the end of the test. A name that
  // is not in the catalogue throws, which ends the test as failed, so the callers can use the
  // result without a check.
  auto find = [&](std::string_view name) -> const json::Value& {
    for (const json::Value& t : tools)
      if (*t.find("name")->as_string() == name) return t;
    throw std::runtime_error("no tool");
  };
  // The whole tool is compared, so an extra member anywhere in it would show; the checks below
  // look at one part each.
  EXPECT_EQ(json::print(find("get_basic_info")),
            R"({"description":"Who you are acting for, your teams, projects and files you can see, the open file and its artboards.",)"
            R"("inputSchema":{"properties":{},"required":[],"type":"object"},"name":"get_basic_info"})");
  EXPECT_EQ(json::print(*find("open_file").find("inputSchema")),
            R"({"properties":{"file_id":{"type":"string"}},"required":["file_id"],"type":"object"})");
  EXPECT_EQ(json::print(*find("get_node_info").find("inputSchema")->find("properties")->find("node_ids")),
            R"({"items":{"type":"string"},"type":"array"})");
  EXPECT_EQ(json::print(*find("write_html").find("inputSchema")->find("properties")->find("mode")),
            R"({"enum":["append","replace"],"type":"string"})");
  EXPECT_EQ(json::print(*find("rename_nodes").find("inputSchema")->find("properties")->find("renames")),
            R"({"items":{"properties":{"name":{"type":"string"},"node_id":{"type":"string"}},"type":"object"},"type":"array"})");
  EXPECT_EQ(json::print(*find("update_styles").find("inputSchema")->find("properties")->find("styles")),
            R"({"type":"object"})");
  // The ranges given here for opacity, font-size and border-radius are the same ones the
  // update_styles answers name in the edit tool tests, so a changed limit has to be changed in
  // both places.
  EXPECT_EQ(*find("update_styles").find("description")->as_string(),
            "Set CSS-like styles on nodes, e.g. {\"background\":\"#fff\",\"padding\":24,\"left\":10,\"width\":320,"
            "\"display\":\"flex\",\"flex-direction\":\"column\"}. Numbers are held to what a layer can take, as "
            "the inspector holds them (opacity 0 to 1, font-size 6 to 400, width and height 1 to 20000, border-radius "
            "0 to 9999, border-width 0 to 40, padding and gap 0 to 400); the answer says which were held.");
  EXPECT_EQ(*find("finish_working_on_nodes").find("description")->as_string(),
            "Clear the 'working on' marks. Give a short summary of what you did (\"Created 3 card variants\") for the "
            "team's activity list.");
  // The text lists each icon by name, emoji and label. The CreatePage test shows the other side:
  // asked for phone, the page stores the emoji.
  EXPECT_EQ(*find("create_page").find("description")->as_string(),
            "Add a page to a file. divider=true adds a divider line instead. icon: one of the page icons, by name or "
            "emoji (shown as a single-colour line icon): page 📄 (Page), palette 🎨 (Styleguide), grid ▦ "
            "(Dashboards), components 🧩 (Components), phone 📱 (Mobile), desktop 💻 (Desktop), home 🏠 (Home), "
            "text 📝 (Copy), image 🖼 (Images), comment 💬 (Feedback), ai ✨ (AI), lock 🔒 (Private), star ⭐ "
            "(Favourite), archive 🗄 (Archive). Default page.");
  EXPECT_EQ(*find("get_html").find("description")->as_string(),
            "A node (usually an artboard) as HTML with inline styles. Without node_id: the whole file as a page.");
  // Built anew each time, and the same each time.
  EXPECT_EQ(json::Value(mcp::tools()), json::Value(tools));
}

TEST(Catalogue, FixedTextsHaveTheirSizes) {
  // Sizes are in bytes, not characters. Together with the checks of the start and the end they
  // catch an edit in the middle of the text that those two would miss.
  EXPECT_EQ(mcp::instructions().size(), 773u);
  EXPECT_EQ(mcp::instructions().find('\n'), std::string_view::npos);
  EXPECT_TRUE(mcp::instructions().starts_with("Tarvo Canvas is a design canvas made of HTML-like nodes."));
  EXPECT_TRUE(mcp::instructions().ends_with("to get_node_info, get_html or get_tree."));
  EXPECT_EQ(mcp::guide().size(), 1300u);
  // The last of the 28 line feeds is the one that ends the text.
  EXPECT_EQ(std::count(mcp::guide().begin(), mcp::guide().end(), '\n'), 28);
  EXPECT_TRUE(mcp::guide().starts_with("# Writing designs for Tarvo Canvas\n\n"));
  EXPECT_TRUE(mcp::guide().ends_with("</section>\n"));
}

}  // namespace
