// Message markup: user mentions "<@id>" / "<@!id>" and custom emojis "<:name:id>" /
// "<a:name:id>" split out of a message's content and rendered as plain text.
//
// Matching is linear in the content's length whatever it holds (no backtracking blow-up and no
// recursion that could exhaust the stack). Node offsets are 16-bit: content longer than 65535
// bytes is not parsed and renders unchanged, as one text node.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace discord::markup {

struct Context {
  std::string text;
  uint16_t start = 0;
  uint16_t end = 0;  // just after the span

  std::string Debug() const;
};

class Node {
 public:
  enum Kind : int32_t { kText = 1, kCustomEmoji = 3, kMention = 4 };

  Node(int32_t kind, Context context) : kind(kind), context(std::move(context)) {}
  virtual ~Node() = default;
  virtual std::string Plaintext() const = 0;
  virtual std::string Debug() const = 0;

  int32_t kind;
  Context context;
};

class TextNode final : public Node {
 public:
  explicit TextNode(Context context) : Node(kText, std::move(context)) {}
  std::string Plaintext() const override;
  std::string Debug() const override;
};

class CustomEmojiNode final : public Node {
 public:
  CustomEmojiNode(Context context, bool animated, std::string name, uint64_t id)
      : Node(kCustomEmoji, std::move(context)), animated(animated), name(std::move(name)), id(id) {}
  std::string Plaintext() const override;  // ":" name ":"
  std::string Debug() const override;

  bool animated;
  std::string name;
  uint64_t id;
};

class MentionNode final : public Node {
 public:
  MentionNode(Context context, uint64_t id, std::optional<std::string> name)
      : Node(kMention, std::move(context)), id(id), name(std::move(name)) {}
  std::string Plaintext() const override;  // "@" name, or "@Unknown User"
  std::string Debug() const override;

  uint64_t id;
  std::optional<std::string> name;
};

// Turns a mentioned user's id into the name to show; nothing when it knows none.
using MentionResolver = std::function<std::optional<std::string>(uint64_t)>;

class Markup {
 public:
  Markup(std::string content, MentionResolver resolver);

  // Fills the nodes in content order; called once. Emojis win over mentions they overlap.
  void Parse();
  // Every node's plain text in order.
  std::string ToString() const;

  // The two match passes of Parse: append every match, left to right, as a candidate node. Ids
  // that do not fit 64 bits are not matches. The resolver is asked once per mention match.
  void FindEmojis(std::vector<std::shared_ptr<Node>>& candidates) const;
  void FindMentions(std::vector<std::shared_ptr<Node>>& candidates) const;

  const std::vector<std::shared_ptr<Node>>& Nodes() const { return nodes_; }

 private:
  std::vector<std::shared_ptr<Node>> nodes_;
  std::string text_;
  MentionResolver resolver_;
};

// The content rendered: Markup(content, resolver) parsed and turned into text.
std::string RenderPlaintext(std::string content, MentionResolver resolver);

}  // namespace discord::markup
