// Binary forms of JSON values, decimals, ids, durations, versions, dimensions, units and
// expressions (see value_codec.h).
#include "serialization/value_codec.h"

#include <array>
#include <vector>

#include "policy/expression_walk.h"
#include "policy/operators.h"

namespace kiv::serialization {
namespace {

using util::Json;

// The ordinals of these tags are the encoded bytes, so reordering or inserting members changes the
// format. Any byte above Object reaches the reader's default case and fails.
enum class JsonTag : uint8_t { Null, False, True, Signed, Unsigned, Double, String, Array, Object };

// Writes one value's tag and, for a scalar, the value; a container's count follows its tag.
void write_json_head(ByteWriter& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      out.byte(static_cast<uint8_t>(value.get<bool>() ? JsonTag::True : JsonTag::False));
      return;
    // Signed and unsigned integers keep separate tags so that reading gives back the same number
    // kind: a signed value goes out as a zigzag varint, an unsigned one as a plain varint.
    case Json::value_t::number_integer:
      out.byte(static_cast<uint8_t>(JsonTag::Signed));
      out.signed_varint(value.get<int64_t>());
      return;
    case Json::value_t::number_unsigned:
      out.byte(static_cast<uint8_t>(JsonTag::Unsigned));
      out.varint(value.get<uint64_t>());
      return;
    case Json::value_t::number_float:
      out.byte(static_cast<uint8_t>(JsonTag::Double));
      out.float64(value.get<double>());
      return;
    case Json::value_t::string:
      out.byte(static_cast<uint8_t>(JsonTag::String));
      out.text(value.get_ref<const std::string&>());
      return;
    // Only the tag and the item count are written here; write_json's loop writes the items after
    // this head.
    case Json::value_t::array:
      out.byte(static_cast<uint8_t>(JsonTag::Array));
      out.varint(value.size());
      return;
    case Json::value_t::object:
      out.byte(static_cast<uint8_t>(JsonTag::Object));
      out.varint(value.size());
      return;
    default:  // null, and the kinds the core never builds
      out.byte(static_cast<uint8_t>(JsonTag::Null));
      return;
  }
}

}  // namespace

// Writes in pre-order with an explicit stack, so nesting depth costs heap, not call frames. For
// example, {"a":[true]} becomes the Object tag, count 1, the text "a", the Array tag, count 1,
// then the True tag.
void write_json(ByteWriter& out, const Json& value) {
  struct Frame {
    Json::const_iterator next;
    Json::const_iterator end;
    bool object;
  };
  std::vector<Frame> stack;
  // Each container gets a frame as soon as its head is written, so its items follow at once
  // (depth-first) before any later sibling of the container.
  auto emit = [&](const Json& item) {
    write_json_head(out, item);
    if (item.is_array() || item.is_object())
      stack.push_back(Frame{item.cbegin(), item.cend(), item.is_object()});
  };
  emit(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // When a frame's items run out it is dropped, and the next pass resumes the enclosing
    // container's items.
    if (top.next == top.end) {
      stack.pop_back();
      continue;
    }
    // The iterator is advanced through `top` before emit runs, because emit's push_back can
    // reallocate the stack. The copied iterator `item` points into the JSON value, not into the
    // stack, so it stays usable.
    const auto item = top.next++;
    if (top.object) out.text(item.key());
    emit(*item);  // may invalidate `top`
  }
}

// Mirrors write_json: `slot` is where the next decoded value goes. The first pass fills `root`,
// and each later pass takes the next entry of the innermost open container. Each frame keeps a
// pointer to its container and how many items it still expects.
Json read_json(ByteReader& in) {
  struct Frame {
    Json* container;
    size_t left;
  };
  std::vector<Frame> stack;
  Json root;
  bool placed = false;
  while (in.ok()) {
    Json* slot;
    if (!placed) {
      slot = &root;
      placed = true;
    } else {
      // Once the root is placed, an empty stack means the value is complete (a scalar root, or
      // every container closed). Bytes after it are left unread.
      if (stack.empty()) break;
      Frame& top = stack.back();
      // A container that has received all its items is closed here. One with count 0 closes on the
      // pass after it opens.
      if (top.left == 0) {
        stack.pop_back();
        continue;
      }
      --top.left;
      // Map entries keep their address, so `slot` stays valid. On a duplicate key the reader
      // fails, the loop ends at its next check, and the result is discarded at the return.
      if (top.container->is_object()) {
        std::string key = in.text();
        auto [position, inserted] = top.container->get_ref<Json::object_t&>().try_emplace(std::move(key));
        if (!inserted) in.fail("an object has a key twice");
        slot = &position->second;
      } else {
        slot = &top.container->get_ref<Json::array_t&>().emplace_back();
      }
    }
    // Any byte outside the tag range falls through to the default case.
    const auto tag = static_cast<JsonTag>(in.byte());
    switch (tag) {
      // Nothing to store: the root, a new array element and a new object entry all start as null.
      case JsonTag::Null:
        break;
      case JsonTag::False:
      case JsonTag::True:
        *slot = (tag == JsonTag::True);
        break;
      case JsonTag::Signed:
        *slot = in.signed_varint();
        break;
      case JsonTag::Unsigned:
        *slot = in.varint();
        break;
      case JsonTag::Double:
        *slot = in.float64();
        break;
      case JsonTag::String:
        *slot = in.text();
        break;
      case JsonTag::Array: {
        // The stack holds the open containers around this one. A root array opens at size 0, and
        // the 1024th nested container opens at size 1023, so exactly 1024 levels are accepted and
        // the 1025th fails.
        if (stack.size() >= kMaxJsonDepth) {
          in.fail("a JSON value nests deeper than 1024 containers");
          break;
        }
        const size_t count = in.count(1);
        *slot = Json::array();
        slot->get_ref<Json::array_t&>().reserve(count);
        stack.push_back(Frame{slot, count});
        break;
      }
      case JsonTag::Object:
        if (stack.size() >= kMaxJsonDepth) {
          in.fail("a JSON value nests deeper than 1024 containers");
          break;
        }
        *slot = Json::object();
        stack.push_back(Frame{slot, in.count(2)});
        break;
      default:
        in.fail("a JSON value has an unknown tag");
    }
  }
  // Returns null on any failure rather than the partly built tree.
  return in.ok() ? std::move(root) : Json();
}

Json::object_t read_json_object(ByteReader& in) {
  Json value = read_json(in);
  if (!value.is_object()) {
    in.fail("an attribute map is not an object");
    return {};
  }
  // Moves the map out of the parsed value instead of copying it.
  return std::move(value.get_ref<Json::object_t&>());
}

// The sign byte, the scale byte, then the mantissa's low and high 64 bits as two varints. Because
// the mantissa is below 2^96, the high part is below 2^32. For example, -1.50 (mantissa 150, scale
// 2) becomes 1, 2, varint 150, varint 0.
void write_decimal(ByteWriter& out, const util::Decimal& value) {
  out.byte(value.is_negative() ? 1 : 0);
  out.byte(static_cast<uint8_t>(value.scale()));
  const unsigned __int128 mantissa = value.mantissa();
  out.varint(static_cast<uint64_t>(mantissa));
  out.varint(static_cast<uint64_t>(mantissa >> 64));
}

util::Decimal read_decimal(ByteReader& in) {
  const uint8_t sign = in.byte();
  const uint8_t scale = in.byte();
  const uint64_t low = in.varint();
  const uint64_t high = in.varint();
  // All four fields are read before the one check on the reader.
  if (!in.ok()) return {};
  if (sign > 1) {
    in.fail("a decimal's sign is invalid");
    return {};
  }
  // from_parts rejects a mantissa of 2^96 or more and a scale above 28. It also clears the sign of
  // a zero mantissa, so sign 1 with mantissa 0 reads as zero. A high part up to 2^64-1 still fits
  // the shift, because the result is 128 bits wide.
  auto value =
      util::Decimal::from_parts(sign == 1, (static_cast<unsigned __int128>(high) << 64) | low, scale);
  if (!value) {
    in.fail("a decimal is out of range");
    return {};
  }
  return *value;
}

void write_id(ByteWriter& out, const graph::ConceptId& id) {
  const auto& bytes = id.bytes();
  // The id's bytes are written raw with no length prefix, and read_id takes exactly 16.
  out.raw(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

graph::ConceptId read_id(ByteReader& in) {
  const std::string_view raw = in.raw(16);
  // A short read returns a default id.
  if (raw.size() != 16) return {};
  std::array<uint8_t, 16> bytes;
  for (size_t i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(raw[i]);
  return graph::ConceptId(bytes);
}

void write_duration(ByteWriter& out, const util::Duration& value) {
  out.signed_varint(value.seconds);
  out.signed_varint(value.nanos);
}

util::Duration read_duration(ByteReader& in) {
  util::Duration value;
  value.seconds = in.signed_varint();
  const int64_t nanos = in.signed_varint();
  // Valid nanoseconds lie strictly between minus and plus one billion. That range also fits the
  // int32_t field. For example, 999,999,999 is accepted and 1,000,000,000 fails.
  if (nanos <= -1'000'000'000 || nanos >= 1'000'000'000) {
    in.fail("a duration's nanoseconds are out of range");
    return {};
  }
  value.nanos = static_cast<int32_t>(nanos);
  return value;
}

void write_version(ByteWriter& out, const graph::SemanticVersion& version) {
  out.varint(version.major);
  out.varint(version.minor);
  out.varint(version.patch);
}

graph::SemanticVersion read_version(ByteReader& in) {
  graph::SemanticVersion version;
  // The parts are read in the order write_version writes them. A value above UINT32_MAX fails the
  // reader, but reading continues and the truncated part is still stored.
  for (uint32_t* part : {&version.major, &version.minor, &version.patch}) {
    const uint64_t value = in.varint();
    if (value > UINT32_MAX) in.fail("a version number is out of range");
    *part = static_cast<uint32_t>(value);
  }
  return version;
}

void write_dimension(ByteWriter& out, const graph::Dimension& dimension) {
  out.byte(static_cast<uint8_t>(dimension.kind()));
  // Only a custom dimension carries its text.
  if (dimension.kind() == graph::Dimension::Kind::Custom) out.text(dimension.text());
}

graph::Dimension read_dimension(ByteReader& in) {
  // The 8 is the member count that read_enum checks the byte against, so it has to follow
  // graph::Dimension::Kind.
  const auto kind = read_enum<graph::Dimension::Kind>(in, 8);
  if (kind == graph::Dimension::Kind::Custom) return graph::Dimension::custom(in.text());
  return graph::Dimension(kind);
}

void write_unit(ByteWriter& out, const graph::Unit& unit) {
  // The field order here is the format, so read_unit reads the fields in the same order.
  out.text(unit.symbol);
  out.text(unit.name);
  write_dimension(out, unit.dimension);
  write_decimal(out, unit.base_factor);
  out.text(unit.base_unit);
}

graph::Unit read_unit(ByteReader& in) {
  graph::Unit unit;
  unit.symbol = in.text();
  unit.name = in.text();
  // The reader is not checked between fields: a failure in any field shows on the reader, and the
  // caller discards the unit.
  unit.dimension = read_dimension(in);
  unit.base_factor = read_decimal(in);
  unit.base_unit = in.text();
  return unit;
}

// ---- expressions ----

namespace {

using policy::Expression;

// These counts are read_enum's bounds for the operator, function and quantifier bytes, and they
// must equal the enums' member counts. If a count is too small, valid ordinals fail; if it is too
// large, invalid ordinals are accepted.
constexpr size_t kBinaryOps = 20;
constexpr size_t kUnaryOps = 2;
constexpr size_t kAggregateFunctions = 5;
constexpr size_t kQuantifiers = 3;

void write_window(ByteWriter& out, const policy::WindowSpec& window) {
  out.varint(window.duration);
  out.text(window.unit);
}

policy::WindowSpec read_window(ByteReader& in) {
  policy::WindowSpec window;
  window.duration = in.varint();
  window.unit = in.text();
  return window;
}

// A node's own fields; its children were written before it.
void write_node(ByteWriter& out, const Expression& node) {
  out.byte(static_cast<uint8_t>(node.kind()));
  // A payload type absent from this chain writes nothing beyond the kind byte, and its reader case
  // must then read nothing more.
  node.visit([&](const auto& payload) {
    using Payload = std::decay_t<decltype(payload)>;
    if constexpr (std::is_same_v<Payload, Expression::Literal>) {
      write_json(out, payload.value);
    } else if constexpr (std::is_same_v<Payload, Expression::QuantityLiteral>) {
      write_decimal(out, payload.value);
      out.text(payload.unit);
    } else if constexpr (std::is_same_v<Payload, Expression::TimeLiteral>) {
      out.text(payload.timestamp);
    } else if constexpr (std::is_same_v<Payload, Expression::IntervalLiteral>) {
      out.text(payload.start);
      out.text(payload.end);
    } else if constexpr (std::is_same_v<Payload, Expression::Variable>) {
      out.text(payload.name);
    } else if constexpr (std::is_same_v<Payload, Expression::GroupBy>) {
      out.text(payload.variable);
      // This flag tells read_node whether to take four or three finished children.
      out.boolean(payload.filter.has_value());
    } else if constexpr (std::is_same_v<Payload, Expression::Binary>) {
      write_enum(out, payload.op);
    } else if constexpr (std::is_same_v<Payload, Expression::Unary>) {
      write_enum(out, payload.op);
    } else if constexpr (std::is_same_v<Payload, Expression::Cast>) {
      out.text(payload.target_type);
    } else if constexpr (std::is_same_v<Payload, Expression::Quantifier>) {
      write_enum(out, payload.quantifier);
      out.text(payload.variable);
    } else if constexpr (std::is_same_v<Payload, Expression::MemberAccess>) {
      out.text(payload.object);
      out.text(payload.member);
    } else if constexpr (std::is_same_v<Payload, Expression::Aggregation>) {
      write_enum(out, payload.function);
      write_optional(out, payload.field, write_text);
      out.boolean(payload.filter.has_value());
    } else if constexpr (std::is_same_v<Payload, Expression::AggregationComprehension>) {
      write_enum(out, payload.function);
      out.text(payload.variable);
      write_optional(out, payload.window, write_window);
      write_optional(out, payload.target_unit, write_text);
    }
  });
}

// Takes the last `count` finished subtrees, in order; fails when there are fewer.
bool take_children(ByteReader& in, std::vector<Expression>& finished, size_t count, Expression* out[]) {
  if (finished.size() < count) {
    in.fail("an expression node lacks its children");
    return false;
  }
  const size_t first = finished.size() - count;
  for (size_t i = 0; i < count; ++i) *out[i] = std::move(finished[first + i]);
  finished.erase(finished.begin() + static_cast<std::ptrdiff_t>(first), finished.end());
  return true;
}

// Reads one node, taking its children from `finished`, and pushes it there.
void read_node(ByteReader& in, std::vector<Expression>& finished) {
  const auto kind = read_enum<policy::ExpressionKind>(in, policy::kExpressionKindCount);
  if (!in.ok()) return;
  // Child variables start as null literals and are overwritten by take_children.
  auto placeholder = [] { return Expression::literal(util::Json()); };
  switch (kind) {
    case policy::ExpressionKind::Literal:
      finished.push_back(Expression::literal(read_json(in)));
      return;
    case policy::ExpressionKind::QuantityLiteral: {
      // Read into a local first: the order in which function arguments are evaluated is
      // unspecified, so reading both fields inside one call could swap them. The same applies to
      // the other locals read before a call.
      util::Decimal value = read_decimal(in);
      finished.push_back(Expression::quantity_literal(value, in.text()));
      return;
    }
    case policy::ExpressionKind::TimeLiteral:
      finished.push_back(Expression::time_literal(in.text()));
      return;
    case policy::ExpressionKind::IntervalLiteral: {
      std::string start = in.text();
      finished.push_back(Expression::interval_literal(std::move(start), in.text()));
      return;
    }
    case policy::ExpressionKind::Variable:
      finished.push_back(Expression::variable(in.text()));
      return;
    case policy::ExpressionKind::GroupBy: {
      std::string variable = in.text();
      const bool has_filter = in.boolean();
      Expression collection = placeholder(), filter = placeholder(), key = placeholder(),
                 condition = placeholder();
      // The slot orders must match the order in which policy::walk finishes a node's children.
      Expression* with_filter[] = {&collection, &filter, &key, &condition};
      Expression* without_filter[] = {&collection, &key, &condition};
      // On failure nothing is pushed, and read_expression then discards the whole tree.
      if (!in.ok() ||
          !take_children(in, finished, has_filter ? 4 : 3, has_filter ? with_filter : without_filter))
        return;
      finished.push_back(Expression::group_by(std::move(variable), std::move(collection),
                                              has_filter ? std::optional(std::move(filter)) : std::nullopt,
                                              std::move(key), std::move(condition)));
      return;
    }
    case policy::ExpressionKind::Binary: {
      // The operator byte precedes the children in the stream, but the children were read earlier
      // as separate nodes.
      const auto op = read_enum<policy::BinaryOp>(in, kBinaryOps);
      Expression left = placeholder(), right = placeholder();
      Expression* children[] = {&left, &right};
      if (!in.ok() || !take_children(in, finished, 2, children)) return;
      finished.push_back(Expression::binary(op, std::move(left), std::move(right)));
      return;
    }
    case policy::ExpressionKind::Unary: {
      const auto op = read_enum<policy::UnaryOp>(in, kUnaryOps);
      Expression operand = placeholder();
      Expression* children[] = {&operand};
      if (!in.ok() || !take_children(in, finished, 1, children)) return;
      finished.push_back(Expression::unary(op, std::move(operand)));
      return;
    }
    case policy::ExpressionKind::Cast: {
      std::string target = in.text();
      Expression operand = placeholder();
      Expression* children[] = {&operand};
      if (!in.ok() || !take_children(in, finished, 1, children)) return;
      finished.push_back(Expression::cast(std::move(operand), std::move(target)));
      return;
    }
    case policy::ExpressionKind::Quantifier: {
      const auto quantifier = read_enum<policy::Quantifier>(in, kQuantifiers);
      std::string variable = in.text();
      Expression collection = placeholder(), condition = placeholder();
      Expression* children[] = {&collection, &condition};
      if (!in.ok() || !take_children(in, finished, 2, children)) return;
      finished.push_back(Expression::quantifier(quantifier, std::move(variable), std::move(collection),
                                                std::move(condition)));
      return;
    }
    case policy::ExpressionKind::MemberAccess: {
      std::string object = in.text();
      finished.push_back(Expression::member_access(std::move(object), in.text()));
      return;
    }
    case policy::ExpressionKind::Aggregation: {
      const auto function = read_enum<policy::AggregateFunction>(in, kAggregateFunctions);
      std::optional<std::string> field = read_optional(in, read_text);
      const bool has_filter = in.boolean();
      Expression collection = placeholder(), filter = placeholder();
      Expression* children[] = {&collection, &filter};
      // Without a filter only `collection` is filled, and `filter` stays a placeholder that is
      // never used.
      if (!in.ok() || !take_children(in, finished, has_filter ? 2 : 1, children)) return;
      finished.push_back(
          Expression::aggregation(function, std::move(collection), std::move(field),
                                  has_filter ? std::optional(std::move(filter)) : std::nullopt));
      return;
    }
    case policy::ExpressionKind::AggregationComprehension: {
      const auto function = read_enum<policy::AggregateFunction>(in, kAggregateFunctions);
      std::string variable = in.text();
      std::optional<policy::WindowSpec> window = read_optional(in, read_window);
      std::optional<std::string> target_unit = read_optional(in, read_text);
      Expression collection = placeholder(), predicate = placeholder(), projection = placeholder();
      Expression* children[] = {&collection, &predicate, &projection};
      if (!in.ok() || !take_children(in, finished, 3, children)) return;
      finished.push_back(Expression::aggregation_comprehension(
          function, std::move(variable), std::move(collection), std::move(window), std::move(predicate),
          std::move(projection), std::move(target_unit)));
      return;
    }
  }
}

}  // namespace

// Two walks are needed because the node count precedes the nodes. The first walk counts nodes on
// entry. The second writes each node on leaving it, so children precede parents.
void write_expression(ByteWriter& out, const Expression& expression) {
  struct Counter {
    size_t nodes = 0;
    void enter(const Expression&) { ++nodes; }
  } counter;
  policy::walk(expression, counter);
  out.varint(counter.nodes);
  struct Writer {
    ByteWriter& out;
    void leave(const Expression& node) { write_node(out, node); }
  };
  policy::walk(expression, Writer{out});
}

Expression read_expression(ByteReader& in) {
  const size_t nodes = in.count(2);
  std::vector<Expression> finished;
  // Stops early on failure, so a bad count cannot drive further reads.
  for (size_t i = 0; i < nodes && in.ok(); ++i) read_node(in, finished);
  // Exactly one tree must remain. For example, the nodes x, y, + leave [x+y], but x and y alone
  // leave two subtrees, and a lone + finds no children and fails.
  if (in.ok() && finished.size() != 1) in.fail("an expression is not one tree");
  // A failed read returns a null literal that the caller discards.
  if (!in.ok()) return Expression::literal(util::Json());
  return std::move(finished.back());
}

}  // namespace kiv::serialization
