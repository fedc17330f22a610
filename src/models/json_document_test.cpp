/*
 * Tests two layers that work together: parse_document, which turns text into a value plus a record
 * of its containers and repeated keys, and ObjectReader, which reads fields from that value and
 * uses the record to refuse duplicates. The reader tests compare whole error messages, so a change
 * of wording in the reader shows up here.
 */
#include "models/json_document.h"

#include <string>

#include <gtest/gtest.h>

#include "models/record_reader.h"

namespace models::json {
namespace {

TEST(JsonDocumentTest, RecordsRepeatedKeysPerObject) {
  // Containers are numbered as they open: the top object is 0, list 1, its elements 2 and 3, the
  // object under "k" 4 and the one under "o/~" 5.
  auto document = parse_document(
      R"({"a":1,"a":2,"list":[{},{"k":1,"k":{"x":0,"x":1}}],"o/~":{"b":0,"b":0},"c":3})");
  ASSERT_TRUE(document.has_value()) << document.error().message;
  const Structure& structure = document->structure;
  EXPECT_TRUE(structure.repeats(Structure::kRoot, "a"));
  EXPECT_FALSE(structure.repeats(Structure::kRoot, "c"));
  const auto list = structure.child(Structure::kRoot, "list");
  ASSERT_TRUE(list.has_value());
  const auto first = structure.child(*list, "0");
  const auto second = structure.child(*list, "1");
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(structure.repeats(*first, "k"));
  EXPECT_TRUE(structure.repeats(*second, "k"));
  // The repeated "k" holds the last value, and that object repeats "x".
  const auto k = structure.child(*second, "k");
  ASSERT_TRUE(k.has_value());
  EXPECT_TRUE(structure.repeats(*k, "x"));
  // A key holding "/" and "~" is looked up as it stands, without the escaping a JSON Pointer would
  // need.
  const auto odd = structure.child(Structure::kRoot, "o/~");
  ASSERT_TRUE(odd.has_value());
  EXPECT_TRUE(structure.repeats(*odd, "b"));
  EXPECT_EQ(document->value["c"], 3);
  EXPECT_EQ(document->value["a"], 2);
}

TEST(JsonDocumentTest, RefusesTrailingTextInvalidUtf8AndLoneSurrogates) {
  // The last text is a good object behind a byte order mark; parse_document refuses it before the
  // parser runs, since nlohmann would skip the mark.
  for (const std::string& text : {std::string("{} {}"), std::string("1 x"), std::string("\"\xff\""),
                                  std::string(R"("\ud800")"), std::string("{\"a\":1,}"),
                                  std::string("/* c */ 1"), std::string("\xEF\xBB\xBF{}")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_document(text).has_value());
  }
  EXPECT_TRUE(parse_document(" \t\r\n[1] \t\r\n").has_value());
}

TEST(JsonDocumentTest, DeepNestingNeitherCrashesNorRecurses) {
  // 200000 nested arrays; the document is also destroyed when the test ends, so destruction is
  // tried at this depth too.
  const std::string text = std::string(200000, '[') + std::string(200000, ']');
  auto document = parse_document(text);
  ASSERT_TRUE(document.has_value());
  EXPECT_TRUE(document->value.is_array());
}

TEST(ObjectReaderTest, NestedRecordsAndArraysReportRepeatedKeysAtTheirOwnLevel) {
  struct Inner {
    std::string name;
  };
  const auto read_inner = [](const Node& node) -> tl::expected<Inner, error::JsonError> {
    ObjectReader reader(node, "Inner");
    // text() gives an empty string on failure, so inner may be used only once finish() has
    // succeeded.
    Inner inner{.name = reader.text("name")};
    if (auto done = reader.finish(); !done) return tl::unexpected(done.error());
    return inner;
  };
  const auto read_outer = [&](const Node& node) {
    return read_array<Inner>(node, [&](const Node& element) {
      ObjectReader reader(element, "Outer");
      Inner inner = reader.record<Inner>("inner", read_inner);
      if (auto done = reader.finish(); !done) {
        return tl::expected<Inner, error::JsonError>(tl::unexpected(done.error()));
      }
      return tl::expected<Inner, error::JsonError>(inner);
    });
  };
  // The first inner object repeats "z" and still passes: the reader checks only keys it is asked
  // for, and nothing asks for "z".
  auto ok = read_text(R"([{"inner":{"name":"a","z":1,"z":2}},{"inner":{"name":"b"}}])", read_outer);
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ((*ok)[1].name, "b");

  // The first two cases repeat a key at different depths, and each message names the key of the
  // object that holds the repeat.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {R"([{"inner":{"name":"a"}},{"inner":{"name":"b","name":"c"}}])", "duplicate field `name`"},
      {R"([{"inner":{"name":"a"},"inner":{"name":"a"}}])", "duplicate field `inner`"},
      {R"([{"inner":{}}])", "missing field `name`"},
      {R"([{"inner":[]}])", "invalid type: sequence, expected struct Inner"},
      {R"({"inner":{}})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = read_text(c.text, read_outer);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.reason);
  }
}

TEST(ObjectReaderTest, EnumerationsAndOptionalTexts) {
  static constexpr std::string_view kWords[] = {"online", "idle"};
  const auto read = [](const char* text) {
    nlohmann::json value = nlohmann::json::parse(text);
    // A node made from the value alone has no structure, so repeated keys go unnoticed here.
    ObjectReader reader(Node{value}, "Thing");
    std::size_t index = reader.enumeration("state", kWords);
    std::optional<std::string> note = reader.optional_text("note");
    auto done = reader.finish();
    // An empty last element means that finish() succeeded.
    return std::make_tuple(index, note, done ? std::string() : done.error().message);
  };
  // An absent note and a null one both read as no text, without an error.
  EXPECT_EQ(read(R"({"state":"idle"})"), std::make_tuple(1u, std::nullopt, std::string()));
  EXPECT_EQ(read(R"({"state":"online","note":null})"),
            std::make_tuple(0u, std::nullopt, std::string()));
  EXPECT_EQ(std::get<1>(read(R"({"state":"online","note":"hi"})")), "hi");
  // Words are matched exactly, so a capital letter is enough to make an unknown variant.
  EXPECT_EQ(std::get<2>(read(R"({"state":"Online"})")),
            "unknown variant `Online`, expected one of `online`, `idle`");
  EXPECT_EQ(std::get<2>(read(R"({"state":1})")),
            "invalid type: integer `1`, expected variant identifier");
  EXPECT_EQ(std::get<2>(read(R"({"state":"idle","note":false})")),
            "invalid type: boolean `false`, expected a string");
}

}  // namespace
}  // namespace models::json
