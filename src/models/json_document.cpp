#include "models/json_document.h"

#include <vector>

namespace models::json {

std::optional<std::uint32_t> Structure::child(std::uint32_t parent, std::string_view token) const {
  const auto found = children_.find(std::make_pair(parent, std::string(token)));
  if (found == children_.end()) return std::nullopt;
  return found->second;
}

bool Structure::repeats(std::uint32_t object, std::string_view key) const {
  return repeats_.count(std::make_pair(object, std::string(key))) != 0;
}

void Structure::add_child(std::uint32_t parent, std::string token, std::uint32_t child) {
  children_.insert_or_assign(std::make_pair(parent, std::move(token)), child);
}

void Structure::add_repeat(std::uint32_t object, std::string key) {
  repeats_.emplace(object, std::move(key));
}

namespace {

// Builds the value from SAX events and notes where containers lie and which keys repeat.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(Document& document) : document_(document) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(std::int64_t value) { return place(value); }
  bool number_unsigned(std::uint64_t value) { return place(value); }
  bool number_float(double value, const std::string&) { return place(value); }
  bool string(std::string& value) { return place(std::move(value)); }
  bool binary(nlohmann::json::binary_t& value) { return place(std::move(value)); }

  bool start_object(std::size_t) { return open(nlohmann::json::object()); }
  bool start_array(std::size_t) { return open(nlohmann::json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& key) {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second) document_.structure.add_repeat(frame.id, key);
    // A map node: the address stays valid while later members are added.
    slot_ = &(*frame.container)[key];
    key_ = key;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& failure) {
    failure_ = failure.what();
    return false;
  }

  const std::string& failure() const { return failure_; }

 private:
  struct Frame {
    nlohmann::json* container;
    std::uint32_t id;
    std::set<std::string, std::less<>> keys;
  };

  // Stores a finished value where it belongs and returns its address.
  nlohmann::json* store(nlohmann::json value) {
    if (frames_.empty()) {
      document_.value = std::move(value);
      return &document_.value;
    }
    nlohmann::json* container = frames_.back().container;
    if (container->is_array()) {
      // The array only grows again after this element is closed, so the address holds while
      // the element is being filled.
      container->push_back(std::move(value));
      return &container->back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool place(nlohmann::json value) {
    store(std::move(value));
    return true;
  }

  bool open(nlohmann::json empty) {
    const std::uint32_t id = next_id_++;
    if (!frames_.empty()) {
      const Frame& parent = frames_.back();
      document_.structure.add_child(
          parent.id, parent.container->is_array() ? std::to_string(parent.container->size()) : key_,
          id);
    }
    nlohmann::json* container = store(std::move(empty));
    frames_.push_back(Frame{container, id, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  Document& document_;
  std::vector<Frame> frames_;
  std::uint32_t next_id_ = Structure::kRoot;
  nlohmann::json* slot_ = nullptr;
  std::string key_;
  std::string failure_;
};

}  // namespace

tl::expected<Document, error::JsonError> parse_document(std::string_view text) {
  // nlohmann's lexer silently skips a leading byte order mark, which is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return tl::unexpected(error::JsonError{"expected value at line 1 column 1"});
  }
  Document document;
  DocumentBuilder builder(document);
  // strict: anything but white space after the value is an error.
  if (!nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true)) {
    return tl::unexpected(error::JsonError{builder.failure()});
  }
  return document;
}

}  // namespace models::json
