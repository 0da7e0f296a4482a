"""Writes the JSON Schemas of every JSON format kiv_dsl reads or writes into
src/kiv_dsl/schemas/, one file per format.

The formats are described here as ordered field tables because the readers accept most
records in two forms: an object with the fields as keys (unknown keys ignored), and an
array of the field values in field order. Writing both forms by hand would double every
table; here each record is written once and both forms are derived from it.

Run it after changing a format:  python docs/_scripts/build_schemas.py
tests/test_schemas.py checks that the committed files are what this script writes.
"""

from __future__ import annotations

import json
import sys
from dataclasses import dataclass
from pathlib import Path
from typing import Any

ROOT = Path(__file__).resolve().parents[2]
OUTPUT = ROOT / "src" / "kiv_dsl" / "schemas"
# Identifiers, not addresses: the schemas ship inside the package and refer to each other
# by these URIs; nothing is fetched from them.
BASE = "https://kiv-dsl.dev/schemas/0.11/"
DRAFT = "https://json-schema.org/draft/2020-12/schema"

Schema = dict[str, Any]

# ---- building blocks -------------------------------------------------------------------

TEXT: Schema = {"type": "string"}
BOOL: Schema = {"type": "boolean"}
ANY: Schema = {}
OBJECT: Schema = {"type": "object"}
TEXTS: Schema = {"type": "array", "items": TEXT}
U32: Schema = {"type": "integer", "minimum": 0, "maximum": 4294967295}
U64: Schema = {"type": "integer", "minimum": 0, "maximum": 18446744073709551615}
I32: Schema = {"type": "integer", "minimum": -2147483648, "maximum": 2147483647}
UUID: Schema = {
    "type": "string",
    "pattern": "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$",
    "description": "A UUID in its 36-character hyphenated form (written in lower case).",
}
DECIMAL_TEXT: Schema = {
    "type": "string",
    "pattern": "^[+-]?[0-9]+(\\.[0-9]{1,28})?$",
    "description": "An exact decimal as text: optional sign, digits, and up to 28 digits after a "
    "point; its value must fit in 96 bits of mantissa. The text keeps its scale (\"10.50\").",
}
HASH: Schema = {
    "type": "string",
    "description": "A hash text; the system writes \"sha256:\" and 64 lower-case hexadecimal digits.",
}
TIMESTAMP: Schema = {"type": "string", "description": "An RFC 3339 timestamp."}
# The timestamps the authority readers parse: date, T, time to the second, an optional
# fraction of up to nine digits, and Z or a numeric offset (T and Z in either case).
TIMESTAMP_PARSED: Schema = {
    "type": "string",
    "pattern": "^[0-9]{4}-(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])[Tt]([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]"
    "(\\.[0-9]{1,9})?([Zz]|[+-]([01][0-9]|2[0-3]):[0-5][0-9])$",
    "description": "An RFC 3339 timestamp such as \"2025-06-01T10:00:00Z\" or \"2025-06-01T12:00:00.5+02:00\" "
    "(no leap second; the date must exist).",
}


def ref(target: str) -> Schema:
    return {"$ref": target}


def enum(values: list[str], description: str = "") -> Schema:
    schema: Schema = {"enum": list(values)}
    if description:
        schema["description"] = description
    return schema


def array(items: Schema, description: str = "", **extra: Any) -> Schema:
    schema: Schema = {"type": "array", "items": items, **extra}
    if description:
        schema["description"] = description
    return schema


def described(schema: Schema, description: str) -> Schema:
    if "$ref" in schema:
        return {"$ref": schema["$ref"], "description": description}
    return {**schema, "description": description}


def nullable(schema: Schema) -> Schema:
    return {"anyOf": [schema, {"type": "null"}]}


@dataclass
class Field:
    name: str
    schema: Schema
    presence: str = "required"  # required | optional (may be absent or null) | default (may be absent)
    description: str = ""
    default: Any = None


def field(name, schema, description="", presence="required", default=None) -> Field:
    return Field(name, schema, presence, description, default)


def optional(name, schema, description="") -> Field:
    return Field(name, schema, "optional", description)


def defaulted(name, schema, default, description="") -> Field:
    return Field(name, schema, "default", description, default)


def property_schema(item: Field, *, null_for_optional: bool) -> Schema:
    schema = item.schema
    if item.presence == "optional" and null_for_optional:
        schema = nullable(schema)
    if item.description:
        schema = described(schema, item.description) if "anyOf" not in schema else {**schema, "description": item.description}
    if item.presence == "default":
        schema = {**schema, "default": item.default}
    return schema


def object_form(fields: list[Field], *, closed: bool = False, null_for_optional: bool = True) -> Schema:
    schema: Schema = {
        "type": "object",
        "properties": {f.name: property_schema(f, null_for_optional=null_for_optional) for f in fields},
    }
    required = [f.name for f in fields if f.presence == "required"]
    if required:
        schema["required"] = required
    if closed:
        schema["additionalProperties"] = False
    return schema


def array_form(fields: list[Field]) -> Schema:
    items = []
    for f in fields:
        items.append(nullable(f.schema) if f.presence == "optional" else f.schema)
    return {
        "type": "array",
        "description": "The same record as an array of its field values in field order; every "
        "field must be given (null for an absent optional one).",
        "prefixItems": items,
        "minItems": len(items),
        "maxItems": len(items),
    }


def record(title: str, description: str, fields: list[Field], *, arrays: bool = True) -> Schema:
    """A record that the readers take as an object (unknown keys ignored) or, when `arrays`,
    as an array of its field values."""
    obj = object_form(fields)
    if not arrays:
        return {"title": title, "description": description, **obj}
    return {
        "title": title,
        "description": description,
        "anyOf": [obj, array_form(fields)],
    }


def output_record(title: str, description: str, fields: list[Field]) -> Schema:
    """A record only the system writes: exactly these keys, in this order."""
    return {"title": title, "description": description, **object_form(fields, closed=True, null_for_optional=False)}


def document(name: str, title: str, description: str, body: Schema, defs: dict[str, Schema] | None = None) -> Schema:
    schema: Schema = {
        "$schema": DRAFT,
        "$id": BASE + name,
        "$comment": "Written by docs/_scripts/build_schemas.py; change that script and run it.",
        "title": title,
        "description": description,
    }
    schema.update(body)
    if defs:
        schema["$defs"] = defs
    return schema


# ---- expressions and policies ----------------------------------------------------------

BINARY_OPS = ["And", "Or", "Equal", "NotEqual", "GreaterThan", "LessThan", "GreaterThanOrEqual",
              "LessThanOrEqual", "Plus", "Minus", "Multiply", "Divide", "Contains", "StartsWith",
              "EndsWith", "Matches", "HasRole", "Before", "After", "During"]
UNARY_OPS = ["Not", "Negate"]
AGGREGATES = ["Count", "Sum", "Min", "Max", "Avg"]
QUANTIFIERS = ["ForAll", "Exists", "ExistsUnique"]
MODALITIES = ["Obligation", "Prohibition", "Permission"]
POLICY_KINDS = ["Constraint", "Derivation", "Obligation"]

EXPR = ref("#")  # inside expression.schema.json
DECIMAL_INPUT: Schema = {
    "anyOf": [DECIMAL_TEXT, {"type": "number"}],
    "description": "A decimal, as text (\"100.50\", which keeps its scale) or as a JSON number.",
}
WINDOW = record("WindowSpec", "The time window of an aggregation: the last `duration` `unit`s.", [
    field("duration", U64, "How many units."),
    field("unit", TEXT, "The unit of time, for example \"hours\" or \"days\"."),
])


def variant(name: str, payload: Schema, description: str) -> Schema:
    return {
        "title": name,
        "description": description,
        "type": "object",
        "properties": {name: payload},
        "required": [name],
        "additionalProperties": False,
    }


def struct_variant(name: str, description: str, fields: list[Field]) -> Schema:
    return variant(name, {"anyOf": [object_form(fields), array_form(fields)]}, description)


def expression_schema() -> Schema:
    variants = [
        variant("Literal", ANY, "A constant: any JSON value."),
        struct_variant("QuantityLiteral", "A number with a unit, such as 100.50 \"USD\".", [
            field("value", DECIMAL_INPUT), field("unit", TEXT, "The unit symbol.")]),
        variant("TimeLiteral", TEXT, "An RFC 3339 timestamp, as written (checked when evaluated)."),
        struct_variant("IntervalLiteral", "A time interval between two timestamps.", [
            field("start", TEXT), field("end", TEXT)]),
        variant("Variable", TEXT, "A name: a collection (flows, entities, resources, instances, "
                "relations), a bound variable, or a dotted path such as f.quantity."),
        struct_variant("GroupBy", "Groups the items of a collection by a key; the condition must hold "
                       "in every group.", [
            field("variable", TEXT), field("collection", EXPR), optional("filter", EXPR),
            field("key", EXPR), field("condition", EXPR)]),
        struct_variant("Binary", "Two operands joined by an operator.", [
            field("op", enum(BINARY_OPS)), field("left", EXPR), field("right", EXPR)]),
        struct_variant("Unary", "Logical not, or arithmetic negation.", [
            field("op", enum(UNARY_OPS)), field("operand", EXPR)]),
        struct_variant("Cast", "Converts a quantity to another unit.", [
            field("operand", EXPR), field("target_type", TEXT, "The unit symbol to convert to.")]),
        struct_variant("Quantifier", "A condition over every (ForAll), some (Exists) or exactly one "
                       "(ExistsUnique) item of a collection.", [
            field("quantifier", enum(QUANTIFIERS)), field("variable", TEXT),
            field("collection", EXPR), field("condition", EXPR)]),
        struct_variant("MemberAccess", "A field of a bound variable: object.member.", [
            field("object", TEXT), field("member", TEXT)]),
        struct_variant("Aggregation", "count, sum, min, max or avg over a collection, of one field.", [
            field("function", enum(AGGREGATES)), field("collection", EXPR), optional("field", TEXT),
            optional("filter", EXPR)]),
        struct_variant("AggregationComprehension", "An aggregation of a projection over the items of a "
                       "collection that satisfy a predicate, optionally within a time window and "
                       "converted to a unit.", [
            field("function", enum(AGGREGATES)), field("variable", TEXT), field("collection", EXPR),
            optional("window", ref("#/$defs/WindowSpec")), field("predicate", EXPR),
            field("projection", EXPR), optional("target_unit", TEXT)]),
    ]
    return document(
        "expression.schema.json",
        "KIV expression",
        "An expression tree as Graph.add_policy and Graph.evaluate_policy read it inside a policy: "
        "an object with exactly one key, the variant name, whose value holds the variant's fields "
        "(keys in any order, unknown keys ignored; optional fields may be absent or null) or the "
        "array of the field values in field order. Nesting is limited to 128 JSON containers.",
        {"oneOf": variants},
        {"WindowSpec": WINDOW},
    )


def policy_schema() -> Schema:
    version = record("SemanticVersion", "major.minor.patch.", [
        field("major", U32), field("minor", U32), field("patch", U32)])
    fields = [
        field("id", UUID, "The policy's identifier."),
        field("name", TEXT, "The policy's name, used in violation messages."),
        field("namespace", TEXT, "The namespace; a `matches` operator looks patterns up in it."),
        field("version", ref("#/$defs/SemanticVersion")),
        field("expression", ref("expression.schema.json"), "The rule."),
        field("modality", enum(MODALITIES), "Decides the severity of violations: Obligation and "
              "Prohibition give errors, Permission gives information."),
        field("kind", enum(POLICY_KINDS), "Carried; does not change evaluation."),
        field("priority", I32, "Carried; does not change evaluation."),
        optional("rationale", TEXT, "Free text."),
        field("tags", TEXTS, "Free labels (required; may be empty)."),
    ]
    return document(
        "policy.schema.json",
        "KIV policy",
        "A policy as Graph.add_policy and Graph.evaluate_policy take it, and as Graph.policies() "
        "gives it under policy_json. Keys in any order, unknown keys ignored; the array of the "
        "ten values in field order is read too.",
        {"anyOf": [object_form(fields), array_form(fields)]},
        {"SemanticVersion": version},
    )


# ---- the syntax tree -------------------------------------------------------------------

def ast_schema() -> Schema:
    tagged = "#/$defs/Expression"

    def node(kind: str, description: str, fields: list[Field]) -> Schema:
        return {
            "title": kind,
            "description": description,
            **object_form([field("type", {"const": kind})] + fields, closed=True, null_for_optional=False),
        }

    def expr(kind: str, fields: list[Field]) -> Schema:
        return node(kind, f"The {kind} expression node.", fields)

    e = ref(tagged)
    expression = {
        "title": "Expression (tagged form)",
        "description": "Each node names its variant under \"type\"; absent optional fields are left out.",
        "oneOf": [
            expr("Literal", [field("value", ANY)]),
            expr("QuantityLiteral", [field("value", DECIMAL_TEXT), field("unit", TEXT)]),
            expr("TimeLiteral", [field("timestamp", TEXT)]),
            expr("IntervalLiteral", [field("start", TEXT), field("end", TEXT)]),
            expr("Variable", [field("name", TEXT)]),
            expr("GroupBy", [field("variable", TEXT), field("collection", e), optional("filter", e),
                             field("key", e), field("condition", e)]),
            expr("Binary", [field("op", enum(BINARY_OPS)), field("left", e), field("right", e)]),
            expr("Unary", [field("op", enum(UNARY_OPS)), field("operand", e)]),
            expr("Cast", [field("operand", e), field("target_type", TEXT)]),
            expr("Quantifier", [field("quantifier", enum(QUANTIFIERS)), field("variable", TEXT),
                                field("collection", e), field("condition", e)]),
            expr("MemberAccess", [field("object", TEXT), field("member", TEXT)]),
            expr("Aggregation", [field("function", enum(AGGREGATES)), field("collection", e),
                                 optional("field", TEXT), optional("filter", e)]),
            expr("AggregationComprehension", [
                field("function", enum(AGGREGATES)), field("variable", TEXT), field("collection", e),
                optional("window", {"type": "object", "properties": {"duration": U64, "unit": TEXT},
                                    "required": ["duration", "unit"], "additionalProperties": False}),
                field("predicate", e), field("projection", e), optional("target_unit", TEXT)]),
        ],
    }
    annotations = described(OBJECT, "Annotations by word: \"replaces\" (the replaced name, with \" v\" "
                            "and its version when given), \"changes\" (texts), and on flows any "
                            "other word with its value as JSON. Left out when empty.")
    version_text = described(TEXT, "The version as written, without the v: \"1.2.0\".")
    decimal = described(DECIMAL_TEXT, "The decimal as written.")
    duration = {"type": "string", "pattern": "^PT-?[0-9]+S$",
                "description": "Whole seconds as an ISO 8601 duration: \"PT300S\"."}
    formats = enum(["Calm", "Kg", "Sbvr", "Protobuf"])
    declarations = [
        node("Entity", "Entity \"Name\" v1.0.0 @replaces ... in domain", [
            field("name", TEXT), optional("version", version_text), optional("annotations", annotations),
            optional("domain", TEXT)]),
        node("Resource", "Resource \"Name\" unit in domain", [
            field("name", TEXT), optional("annotations", annotations), optional("unit_name", TEXT),
            optional("domain", TEXT)]),
        node("Flow", "Flow \"Resource\" from \"A\" to \"B\" quantity n", [
            field("resource_name", TEXT), optional("annotations", annotations), field("from_entity", TEXT),
            field("to_entity", TEXT), optional("quantity", decimal)]),
        node("Pattern", "Pattern \"name\" matches \"regex\"", [field("name", TEXT), field("regex", TEXT)]),
        node("Role", "Role \"Name\" in domain", [field("name", TEXT), optional("domain", TEXT)]),
        node("Relation", "Relation \"name\" subject: ... predicate: ... object: ... via: flow ...", [
            field("name", TEXT), field("subject_role", TEXT), field("predicate", TEXT),
            field("object_role", TEXT), optional("via_flow", TEXT)]),
        node("Dimension", "Dimension \"Name\"", [field("name", TEXT)]),
        node("UnitDeclaration", "Unit \"sym\" of \"Dimension\" factor n base \"base\"", [
            field("symbol", TEXT), field("dimension", TEXT), field("factor", decimal),
            field("base_unit", TEXT)]),
        node("Policy", "Policy name per Kind Modality priority n as: expression", [
            field("name", TEXT), optional("version", version_text),
            field("metadata", object_form([
                optional("kind", enum(POLICY_KINDS)), optional("modality", enum(MODALITIES)),
                optional("priority", I32), optional("rationale", TEXT),
                optional("tags", array(TEXT, minItems=1))], closed=True, null_for_optional=False)),
            field("expression", e)]),
        node("Instance", "Instance name of \"Entity\" { field: expression, ... }", [
            field("name", TEXT), field("entity_type", TEXT),
            field("fields", {"type": "object", "additionalProperties": e})]),
        node("ConceptChange", "ConceptChange \"Name\" @from_version ... @to_version ... @migration_policy ...", [
            field("name", TEXT), field("from_version", TEXT), field("to_version", TEXT),
            field("migration_policy", TEXT), field("breaking_change", BOOL)]),
        node("Metric", "Metric \"name\" as: expression @annotations", [
            field("name", TEXT), field("expression", e),
            field("metadata", object_form([
                optional("refresh_interval", duration), optional("unit", TEXT), optional("threshold", decimal),
                optional("severity", enum(["Info", "Warning", "Error"],
                                          "A critical severity is written \"Error\".")),
                optional("target", decimal), optional("window", duration)], closed=True,
                null_for_optional=False))]),
        node("MappingDecl", "Mapping \"name\" for format { Kind \"Name\" -> Target { ... } }", [
            field("name", TEXT), field("target", formats),
            field("rules", array(object_form([
                field("primitive_type", TEXT), field("primitive_name", TEXT), field("target_type", TEXT),
                field("fields", OBJECT)], closed=True, null_for_optional=False)))]),
        node("ProjectionDecl", "Projection \"name\" for format { Kind \"Name\" { ... } }", [
            field("name", TEXT), field("target", formats),
            field("overrides", array(object_form([
                field("primitive_type", TEXT), field("primitive_name", TEXT), field("fields", OBJECT)],
                closed=True, null_for_optional=False)))]),
    ]
    spanned_fields = lambda inner: [field("node", inner), field("line", {"type": "integer", "minimum": 1}),  # noqa: E731
                                    field("column", {"type": "integer", "minimum": 1})]
    declaration = {"oneOf": declarations}
    export = node("Export", "export followed by a declaration", [
        field("declaration", object_form(spanned_fields(ref("#/$defs/Declaration")), closed=True))])
    import_item = object_form([field("name", TEXT), optional("alias", TEXT)], closed=True, null_for_optional=False)
    specifier = {"oneOf": [
        object_form([field("type", {"const": "Named"}), field("items", array(import_item, minItems=1))], closed=True),
        object_form([field("type", {"const": "Wildcard"}), field("alias", TEXT)], closed=True),
    ]}
    metadata = object_form([
        optional("namespace", TEXT), optional("version", TEXT), optional("owner", TEXT), optional("profile", TEXT),
        optional("imports", array(object_form([field("specifier", specifier), field("from_module", TEXT)],
                                              closed=True), minItems=1))], closed=True, null_for_optional=False)
    body = object_form([
        field("metadata", metadata, "The file's annotations and imports."),
        field("declarations", array(object_form(spanned_fields({"oneOf": [export, ref("#/$defs/Declaration")]}),
                                                closed=True)),
              "The declarations in source order, each with the line and column (counted from 1, "
              "columns in characters) where it begins."),
    ], closed=True)
    return document(
        "ast.schema.json",
        "KIV syntax tree",
        "The syntax tree of one source file as Graph.parse_to_ast_json writes it (and `kiv export "
        "ast`). Names are decoded, nothing is resolved. Optional fields are left out, never null.",
        body,
        {"Declaration": declaration, "Expression": expression},
    )


# ---- CALM ------------------------------------------------------------------------------

NODE_TYPES = ["actor", "location", "resource", "instance", "constraint"]


def calm_schema() -> Schema:
    metadata = object_form([
        field("kiv:exported", BOOL, "Always true."),
        field("kiv:version", TEXT, "The version of kiv_dsl that wrote the document."),
        optional("kiv:timestamp", TIMESTAMP, "When it was written (SOURCE_DATE_EPOCH pins it)."),
    ], null_for_optional=False)
    node_metadata = {
        "type": "object",
        "description": "Free metadata. kiv writes the primitive's details under kiv: keys.",
        "properties": {
            "kiv:primitive": described(TEXT, "Entity, Resource, Instance, Pattern, Metric or Policy."),
            "kiv:attributes": described(OBJECT, "The primitive's attributes (entities, resources, instances)."),
            "kiv:unit": described(ANY, "A resource's unit symbol; a resource without a text here gets \"units\"."),
            "kiv:entity_id": described(ANY, "An instance's entity: the unique-id of an actor or location node."),
            "kiv:resource_id": described(ANY, "An instance's resource: the unique-id of a resource node."),
            "kiv:regex": described(ANY, "A pattern's regular expression."),
            "kiv:expression": described(ANY, "A policy's or metric's expression in the source language."),
            "kiv:expression_type": described(ANY, "\"KIV\"."),
            "kiv:priority": described(ANY, "A policy's priority; read when a signed 32-bit integer."),
            "kiv:modality": described(ANY, "Obligation, Prohibition or Permission; read when one of them."),
            "kiv:kind": described(ANY, "Constraint, Derivation or Obligation; read when one of them."),
            "kiv:metric_type": described(ANY, "\"Metric\"."),
            "kiv:refresh_interval": described(ANY, "A metric's refresh interval in whole seconds."),
            "kiv:threshold": described(ANY, "A metric's threshold, a decimal text."),
            "kiv:severity": described(ANY, "A metric's severity: Info, Warning, Error or Critical."),
            "kiv:target": described(ANY, "A metric's target, a decimal text."),
            "kiv:window": described(ANY, "A metric's window in whole seconds."),
        },
    }
    node = {
        **object_form([
            field("unique-id", TEXT, "The primitive's id."),
            field("node-type", enum(NODE_TYPES)),
            field("name", TEXT, "The primitive's name; \"Instance of {id}\" for a resource instance."),
            optional("namespace", TEXT, "The namespace; \"default\" when absent."),
            optional("metadata", node_metadata),
        ], null_for_optional=False),
        "allOf": [
            {"if": {"properties": {"node-type": {"const": "constraint"},
                                   "metadata": {"properties": {"kiv:primitive": {"const": "Pattern"}},
                                                "required": ["kiv:primitive"]}},
                    "required": ["metadata"]},
             "then": {"properties": {"metadata": {"properties": {"kiv:regex": TEXT},
                                                  "required": ["kiv:regex"]}}}},
            {"if": {"properties": {"node-type": {"const": "constraint"},
                                   "metadata": {"not": {"properties": {"kiv:primitive": {"type": "string",
                                                                                         "not": {"const": "Policy"}}},
                                                        "required": ["kiv:primitive"]}}}},
             "then": {"properties": {"metadata": {"properties": {"kiv:expression": TEXT},
                                                  "required": ["kiv:expression"]}},
                      "required": ["metadata"]}},
            {"if": {"properties": {"node-type": {"const": "instance"}}},
             "then": {"properties": {"metadata": {"properties": {"kiv:entity_id": TEXT, "kiv:resource_id": TEXT},
                                                  "required": ["kiv:entity_id", "kiv:resource_id"]}},
                      "required": ["metadata"]}},
        ],
    }
    flow_type = object_form([field("flow", object_form([
        field("resource", TEXT, "The unique-id of the resource node."),
        field("quantity", DECIMAL_TEXT)], closed=True))], closed=True)
    relationship = object_form([
        field("unique-id", TEXT, "flow-{sha256} for a flow, assoc-{owner}-{target} for an association."),
        field("relationship-type", {"anyOf": [flow_type, described(TEXT, "\"association\" is read as an "
                                                                  "association; other texts are skipped "
                                                                  "(\"ownership\" is refused).")]}),
        field("parties", {"anyOf": [
            object_form([field("source", TEXT), field("destination", TEXT)]),
            object_form([field("owner", TEXT), field("owned", TEXT)])]}),
    ], null_for_optional=False)
    return document(
        "calm.schema.json",
        "KIV CALM document",
        "The CALM document Graph.export_calm writes and Graph.import_calm reads (kiv's own form; "
        "for one that the official CALM schemas accept see calm-standard.schema.json). Keys of "
        "every object are written in ascending order; unknown keys are ignored.",
        object_form([
            optional("version", TEXT, "\"2.0\"; not checked."),
            field("metadata", metadata),
            field("nodes", array(node, "Entities (actor, or as steered by a CALM mapping), resources, "
                                 "resource instances, patterns, metrics and policies.")),
            field("relationships", array(relationship, "Flows and entity associations.")),
        ], null_for_optional=False),
    )


def calm_standard_schema() -> Schema:
    e = ref("expression.schema.json")
    dimension = {"description": "A built-in dimension by name, or {\"Custom\": name}.",
                 "anyOf": [TEXT, object_form([field("Custom", TEXT)], closed=True)]}
    unit = object_form([
        field("symbol", TEXT), field("name", TEXT), field("dimension", ref("#/$defs/Dimension")),
        field("base_factor", DECIMAL_TEXT, "How many base units one of this unit is."),
        field("base_unit", TEXT)], null_for_optional=False)
    duration = object_form([field("seconds", {"type": "integer"}),
                            field("nanos", {"type": "integer", "minimum": -999999999, "maximum": 999999999})])
    expression = {"description": "The expression: its JSON input form, {\"input_json\": that form as text} "
                  "for a tree too deep to nest here, or its source text.",
                  "anyOf": [TEXT, object_form([field("input_json", TEXT)], closed=True), e]}
    named = [field("id", UUID), field("name", TEXT), field("namespace", TEXT)]
    members = described(OBJECT, "Attributes: an object of JSON values (absent: none).")

    def kiv_record(title, fields):
        return {"title": title, **object_form(fields, null_for_optional=False)}

    records = {
        "Dimension": dimension,
        "Unit": {"title": "Unit", **unit},
        "Resource": kiv_record("Resource", named + [field("unit", ref("#/$defs/Unit")),
                                                    optional("attributes", members)]),
        "ResourceInstance": kiv_record("ResourceInstance", [
            field("id", UUID), field("resource_id", UUID), field("entity_id", UUID), field("namespace", TEXT),
            optional("attributes", members)]),
        "Role": kiv_record("Role", named + [optional("attributes", members)]),
        "Relation": kiv_record("Relation", named + [
            field("subject_role_id", UUID), field("predicate", TEXT), field("object_role_id", UUID),
            optional("via_flow_id", UUID)]),
        "EntityInstance": kiv_record("EntityInstance", named + [
            field("entity_type", TEXT),
            optional("fields", described(OBJECT, "Field values: JSON values, a quantity as "
                                         "{\"value\": decimal text, \"unit\"}."))]),
        "Pattern": kiv_record("Pattern", named + [field("regex", TEXT)]),
        "Policy": kiv_record("Policy", named + [
            field("version", described(TEXT, "major.minor.patch")), field("expression", expression),
            field("modality", enum(MODALITIES)), field("kind", enum(POLICY_KINDS)), field("priority", I32),
            optional("rationale", TEXT), optional("tags", TEXTS)]),
        "Metric": kiv_record("Metric", named + [
            field("expression", expression), optional("refresh_interval", duration), optional("unit", TEXT),
            optional("threshold", DECIMAL_TEXT), optional("severity", enum(["Info", "Warning", "Error", "Critical"])),
            optional("target", DECIMAL_TEXT), optional("window", duration)]),
        "Mapping": kiv_record("Mapping", named + [
            field("target_format", enum(["Calm", "Kg", "Sbvr", "Protobuf"])),
            field("rules", array(object_form([field("primitive_type", TEXT), field("primitive_name", TEXT),
                                              field("target_type", TEXT), optional("fields", members)],
                                             null_for_optional=False)))]),
        "Projection": kiv_record("Projection", named + [
            field("target_format", enum(["Calm", "Kg", "Sbvr", "Protobuf"])),
            field("overrides", array(object_form([field("primitive_type", TEXT), field("primitive_name", TEXT),
                                                  optional("fields", members)], null_for_optional=False)))]),
        "ConceptChange": kiv_record("ConceptChange", [
            field("id", UUID), field("name", TEXT), field("from_version", TEXT), field("to_version", TEXT),
            field("migration_policy", TEXT), field("breaking_change", BOOL)]),
    }
    collections = [
        ("kiv:dimensions", "Dimension", "The dimensions the model declared."),
        ("kiv:units", "Unit", "The units the model declared."),
        ("kiv:resources", "Resource", "Resources with their units."),
        ("kiv:resource_instances", "ResourceInstance", "Resource instances."),
        ("kiv:roles", "Role", "Roles."),
        ("kiv:relations", "Relation", "Relations between roles."),
        ("kiv:entity_instances", "EntityInstance", "Entity instances with their fields."),
        ("kiv:patterns", "Pattern", "Patterns."),
        ("kiv:policies", "Policy", "Policies."),
        ("kiv:metrics", "Metric", "Metrics with their annotations."),
        ("kiv:mappings", "Mapping", "Mappings with their rules."),
        ("kiv:projections", "Projection", "Projections with their overrides."),
        ("kiv:concept_changes", "ConceptChange", "Concept changes."),
    ]
    document_metadata = {
        "description": "The document's metadata. Besides its own members, kiv writes these keys (a "
                       "collection is left out when the model has none); on reading, only the "
                       "collections are read.",
        "properties": {
            "kiv:exported": described(ANY, "true in a document kiv wrote."),
            "kiv:standard": described(ANY, "The CALM release the document was written for: 1.0, 1.1 or 1.2."),
            "kiv:version": described(ANY, "The version of kiv_dsl that wrote it."),
            "kiv:timestamp": described(ANY, "When it was written, RFC 3339 (SOURCE_DATE_EPOCH pins it)."),
            **{key: array(ref(f"#/$defs/{kind}"), text) for key, kind, text in collections},
        },
    }
    entity_metadata = object_form([
        field("kiv:primitive", {"const": "Entity"}),
        optional("kiv:namespace", TEXT, "The entity's namespace (absent: \"default\")."),
        optional("kiv:id", UUID, "The entity's id, when the node's unique-id is another text."),
        optional("kiv:attributes", members),
        optional("kiv:entity_version", described(TEXT, "major.minor.patch")),
        optional("kiv:replaces", TEXT), optional("kiv:changes", TEXTS)], null_for_optional=False)
    flow_metadata = object_form([
        field("kiv:primitive", {"const": "Flow"}),
        field("kiv:resource", UUID, "The id of the flow's resource."),
        field("kiv:quantity", DECIMAL_TEXT),
        optional("kiv:unit", TEXT, "The resource's unit symbol (written for readers; not read)."),
        optional("kiv:namespace", TEXT), optional("kiv:id", UUID), optional("kiv:attributes", members)],
        null_for_optional=False)
    association_metadata = object_form([field("kiv:primitive", {"const": "Association"}),
                                        optional("kiv:type", TEXT, "The association's own type.")],
                                       null_for_optional=False)

    def when_primitive(value: str, then: Schema) -> Schema:
        return {"if": {"properties": {"metadata": {"properties": {"kiv:primitive": {"const": value}},
                                                   "required": ["kiv:primitive"]}},
                       "required": ["metadata"]},
                "then": {"properties": {"metadata": then}}}

    return document(
        "calm-standard.schema.json",
        "kiv: keys of a standard CALM architecture",
        "What kiv adds to a CALM architecture (Graph.export_calm_standard, `kiv export calm "
        "--standard`) and reads back (Graph.import_calm_architecture): the records CALM has no "
        "place for, under kiv: keys of the document's metadata, and the kiv: members of node and "
        "relationship metadata. Validate a document with the official CALM schema of its release "
        "as well; this schema only constrains the kiv: keys and accepts any architecture without them.",
        {
            "type": "object",
            "properties": {
                "metadata": document_metadata,
                "nodes": array({"type": "object", "properties": {"unique-id": TEXT}, "required": ["unique-id"],
                                "allOf": [when_primitive("Entity", {**entity_metadata,
                                                                    "required": ["kiv:primitive"]}),
                                          {"if": {"properties": {"metadata": {
                                              "properties": {"kiv:primitive": {"const": "Entity"}},
                                              "required": ["kiv:primitive"]}}, "required": ["metadata"]},
                                           "then": {"required": ["name"], "properties": {"name": TEXT}}}]}),
                "relationships": array({"type": "object", "allOf": [
                    when_primitive("Flow", flow_metadata), when_primitive("Association", association_metadata)]}),
            },
        },
        records,
    )


# ---- semantic packs --------------------------------------------------------------------

CONCEPT_KINDS = ["entity", "resource", "role", "flow", "policy", "metric", "dimension", "unit", "external"]
CONCEPT_STATUS = ["active", "proposed", "deprecated", "rejected", "external_only"]
ALIAS_STATUS = ["approved", "deprecated", "ambiguous", "blocked"]
APPROVAL = ["candidate", "approved", "rejected"]
SIGNATURE = ["unsigned", "signed", "invalid_signature"]
REVIEW_DECISIONS = ["approve", "reject", "deprecate", "merge_into", "split_required", "needs_definition",
                    "needs_owner", "minor_amendment_no_semantic_change"]
TRUTH = ["valid", "invalid", "unknown"]
DIAG_SEVERITY = ["error", "warning", "info", "hint"]
MODES = ["off", "warn", "strict"]
DIAGNOSTIC_CODES = [
    "unknown_concept", "deprecated_concept", "ambiguous_concept", "ambiguous_alias", "alias_conflict",
    "rejected_concept", "proposed_concept", "invalid_relation", "invalid_predicate", "unknown_metric",
    "unknown_dimension", "unknown_unit", "unit_mismatch", "dimension_mismatch", "missing_definition",
    "missing_owner", "duplicate_canonical_name", "duplicate_concept_id", "unreviewed_concept",
    "pack_unavailable", "pack_schema_mismatch", "pack_version_mismatch", "pack_hash_mismatch",
    "pack_unsigned", "pack_signature_invalid", "pack_set_conflict", "mapping_required",
    "meaning_version_not_bumped", "meaning_version_baseline_missing", "ambiguous_alias_group"]

PACK = "semantic-pack.schema.json"


def pack_ref(name: str) -> Schema:
    return ref(f"{PACK}#/$defs/{name}")


def refs(name: str) -> Schema:
    return array(pack_ref("SourceRef"))


def pack_records() -> dict[str, Schema]:
    source_refs = lambda: defaulted("source_refs", array(ref("#/$defs/SourceRef")), [])  # noqa: E731
    return {
        "SourceRef": record("SourceRef", "A place in a source: a URI and byte, line and column positions. "
                            "A reference to a whole pack has uri glimmerwold://semantic-pack/{pack_id} "
                            "and zeros.", [
            field("uri", TEXT), field("start_byte", U64), field("end_byte", U64), field("start_line", U32),
            field("start_col", U32), field("end_line", U32), field("end_col", U32)]),
        "GeneratorInfo": record("GeneratorInfo", "What produced the pack (\"kiv-core\", \"0.3\" for built packs).",
                                [field("name", TEXT), field("version", TEXT)]),
        "PackTrust": record("PackTrust", "Approval and signature state. signature_state is what the pack says "
                            "of itself: only verify_pack_signature checks a signature.", [
            field("approval_state", enum(APPROVAL)), field("signature_state", enum(SIGNATURE)),
            optional("signed_by", TEXT), optional("signature_alg", TEXT, "\"ed25519\" once signed."),
            optional("signature", TEXT, "Base64 of the 64-byte Ed25519 signature (88 characters).")]),
        "ConceptDefinition": record("ConceptDefinition", "A concept's definition and the review decision "
                                    "behind it.", [
            field("text", TEXT, "Empty means no definition."),
            field("definition_hash", HASH, "The hash of the definition; a build fills an empty one."),
            field("decision_ref", TEXT)]),
        "ConceptDef": record("ConceptDef", "A governed concept.", [
            field("id", TEXT), field("canonical_name", TEXT), field("kind", enum(CONCEPT_KINDS)),
            field("status", enum(CONCEPT_STATUS)), field("definition", ref("#/$defs/ConceptDefinition")),
            field("owner", TEXT, "Empty means no owner."), source_refs(),
            defaulted("examples", TEXTS, []), defaulted("counterexamples", TEXTS, []),
            defaulted("allowed_predicates", TEXTS, []), defaulted("valid_contexts", TEXTS, [])]),
        "RelationDef": record("RelationDef", "A relation between two concepts.", [
            field("id", TEXT), field("predicate", TEXT), field("subject_id", TEXT), field("object_id", TEXT),
            optional("cardinality", TEXT), source_refs()]),
        "MetricDef": record("MetricDef", "A metric, with its dimension and unit.", [
            field("id", TEXT), field("name", TEXT), optional("dimension_id", TEXT), optional("unit_id", TEXT),
            source_refs()]),
        "DimensionDef": record("DimensionDef", "A dimension.", [field("id", TEXT), field("name", TEXT),
                                                                source_refs()]),
        "UnitDef": record("UnitDef", "A unit of a dimension.", [
            field("id", TEXT), field("symbol", TEXT), field("dimension_id", TEXT), source_refs()]),
        "AliasDef": record("AliasDef", "Another name that leads to a concept.", [
            field("alias", TEXT, "The alias as written."),
            field("normalized_alias", TEXT, "Its lookup key (normalize_lookup_key); a build recomputes it."),
            field("target_concept_id", TEXT), field("status", enum(ALIAS_STATUS)), optional("confidence", TEXT),
            field("decision_ref", TEXT), field("source_ref", ref("#/$defs/SourceRef"))]),
        "MappingRuleDef": record("MappingRuleDef", "An outside term mapped to a concept.", [
            field("id", TEXT), field("source_term", TEXT), field("target_concept_id", TEXT),
            optional("confidence", TEXT), field("decision_ref", TEXT)]),
        "CompatibilityInfo": record("CompatibilityInfo", "The versions the pack works with.", [
            defaulted("glimmerwold_min_version", TEXT, ""), optional("glimmerwold_max_version", TEXT),
            optional("lsp_min_version", TEXT), optional("deprecated_after", TEXT),
            optional("retired_after", TEXT), defaulted("replaces_pack_ids", TEXTS, [])]),
        "ReviewRecord": record("ReviewRecord", "A review decision about a concept.", [
            field("decision_id", TEXT, "Orders the reviews of one concept: the greatest (byte-wise) is the latest."),
            field("subject_type", TEXT, "\"concept\"."), field("subject_id", TEXT, "The concept id."),
            field("decision", enum(REVIEW_DECISIONS)), field("rationale", TEXT), field("reviewer", TEXT),
            field("reviewed_at", TEXT), field("definition_hash", HASH, "The definition hash that was reviewed."),
            optional("previous_definition_hash", HASH), optional("new_definition_hash", HASH)]),
        "PackRef": record("PackRef", "A pack a diagnostic or result refers to.", [
            field("pack_id", TEXT), field("pack_content_hash", HASH), field("path_or_uri", TEXT),
            field("priority", I32)]),
        "Suggestion": record("Suggestion", "A candidate the reader may have meant.", [
            field("label", TEXT), field("rank", U32)]),
        "SemanticDiagnostic": record("SemanticDiagnostic", "A coded finding about a pack.", [
            field("code", enum(DIAGNOSTIC_CODES)), field("severity", enum(DIAG_SEVERITY)),
            field("semantic_truth", enum(TRUTH)), field("message", TEXT),
            field("source_ref", ref("#/$defs/SourceRef")), field("pack_ref", ref("#/$defs/PackRef")),
            defaulted("suggestions", array(ref("#/$defs/Suggestion")), []),
            field("recoverability_hint", TEXT)]),
    }


PACK_FIELDS = [
    field("schema_version", TEXT, "\"0.3\"."),
    field("pack_id", TEXT, "\"{org_id}/{domain_id}/{pack_version}\" for a built pack."),
    field("org_id", TEXT), field("domain_id", TEXT), field("pack_version", TEXT),
    field("meaning_version", TEXT, "Dot-separated numbers; must increase when the meaning fingerprint changes."),
    field("meaning_fingerprint", HASH, "The hash of the meaning-bearing content of the concepts."),
    field("source_graph_hash", HASH, "The hash of the model graph, as given to the build."),
    field("build_config_hash", HASH), field("review_manifest_hash", HASH),
    field("created_at", TIMESTAMP),
    field("generator", ref("#/$defs/GeneratorInfo")), field("trust", ref("#/$defs/PackTrust")),
    field("concepts", array(ref("#/$defs/ConceptDef"))), field("relations", array(ref("#/$defs/RelationDef"))),
    field("metrics", array(ref("#/$defs/MetricDef"))), field("dimensions", array(ref("#/$defs/DimensionDef"))),
    field("units", array(ref("#/$defs/UnitDef"))), field("aliases", array(ref("#/$defs/AliasDef"))),
    field("mapping_rules", array(ref("#/$defs/MappingRuleDef"))),
    field("compatibility", ref("#/$defs/CompatibilityInfo")),
]


def pack_schema() -> Schema:
    return document(
        PACK, "Semantic pack",
        "A governed vocabulary as build_semantic_pack writes it and every pack function reads it. "
        "Written compactly with keys in field order; read with keys in any order (unknown keys "
        "ignored, a key given twice refused) or as an array of the field values.",
        {"anyOf": [object_form(PACK_FIELDS), array_form(PACK_FIELDS)]},
        pack_records(),
    )


def build_input_schema() -> Schema:
    fields = [
        field("org_id", TEXT), field("domain_id", TEXT), field("pack_version", TEXT),
        field("meaning_version", TEXT),
        field("approval", enum(APPROVAL), "\"approved\" runs the review gate: the build is rejected when a "
              "finding is an error."),
        field("concepts", array(pack_ref("ConceptDef"))), field("relations", array(pack_ref("RelationDef"))),
        field("metrics", array(pack_ref("MetricDef"))), field("dimensions", array(pack_ref("DimensionDef"))),
        field("units", array(pack_ref("UnitDef"))), field("aliases", array(pack_ref("AliasDef"))),
        field("mapping_rules", array(pack_ref("MappingRuleDef"))),
        field("review_records", array(pack_ref("ReviewRecord"))),
        optional("previous_pack", ref(PACK), "The pack this one follows: its meaning version must be exceeded "
                 "when the meaning changed."),
        field("allow_first_approved_version", BOOL, "Lets an approved build without a previous pack through."),
        field("source_graph_hash", HASH),
    ]
    return document(
        "pack-build-input.schema.json", "Pack build input",
        "What build_semantic_pack (and `kiv pack build`) reads. The build derives the pack id, "
        "hashes, timestamp, generator, trust and compatibility.",
        {"anyOf": [object_form(fields), array_form(fields)]},
    )


def diagnostic_schema() -> Schema:
    return document(
        "pack-diagnostic.schema.json", "Pack diagnostic",
        "One finding of build_semantic_pack or validate_semantic_pack (each is returned as its own "
        "JSON text), and an element of a validation result's diagnostics. Always written with all "
        "eight keys.",
        {"$ref": f"{PACK}#/$defs/SemanticDiagnostic"},
    )


OPTIONS_FIELDS = [
    defaulted("mode", enum(MODES), "warn", "off passes whatever is found; strict fails on unknowns too."),
    defaulted("unknown_concept_policy", enum(["ignore", "warning", "error"]), "warning"),
    defaulted("deprecated_policy", enum(["allow", "warn", "error_in_strict", "error_always"]), "warn"),
    defaulted("require_signed_pack", BOOL, False, "Block a pack whose trust says it is not signed (the "
              "signature itself is not checked: use verify_pack_signature)."),
    defaulted("allow_unsigned_test_fixtures", BOOL, False, "Lift that requirement, for test fixtures."),
]


def options_schema() -> Schema:
    return document(
        "validation-options.schema.json", "Validation options",
        "The options of validate_graph_with_pack, resolve_concept and Workspace.check_vocabulary "
        "(`kiv check --pack-options`). Every key may be left out; \"{}\" gives the defaults. "
        "Unknown keys are ignored.",
        {"anyOf": [object_form(OPTIONS_FIELDS), array_form(OPTIONS_FIELDS)]},
    )


def result_schema() -> Schema:
    expected = record("ExpectedHashCheck", "A hash the caller expected, and what was found.", [
        field("path", TEXT), field("expected_hash", HASH), optional("actual_hash", HASH), field("matched", BOOL)])
    pack_set = record("PackSetRef", "The packs a result was computed against.", [
        field("merged_pack_hash", HASH), field("pack_refs", array(pack_ref("PackRef")))])
    fields = [
        field("status", enum(["passed", "failed", "unknown", "blocked"]),
              "blocked: a signed pack was required; failed: an error (or, in strict mode, an unknown); "
              "unknown: unknowns in warn mode."),
        field("diagnostics", array(pack_ref("SemanticDiagnostic")), "Sorted by place, code and message."),
        field("pack_set_ref", ref("#/$defs/PackSetRef")),
        field("input_hash", HASH, "The hash of the pack id and the source text given; empty when blocked."),
        field("validation_mode", enum(MODES)),
        field("expected_hashes", array(ref("#/$defs/ExpectedHashCheck"))),
        field("unsigned_fixture_bypass_used", BOOL), field("first_approved_version_bypass_used", BOOL),
        optional("evidence_ref", TEXT),
    ]
    return document(
        "validation-result.schema.json", "Validation result",
        "What validate_graph_with_pack returns (and `kiv pack validate --format json` prints), and "
        "what SemanticValidationResult.from_json reads.",
        {"anyOf": [object_form(fields), array_form(fields)]},
        {"PackSetRef": pack_set, "ExpectedHashCheck": expected},
    )


def diff_schema() -> Schema:
    classification = enum(["additive", "definitional_change", "deprecating", "breaking", "governance_critical",
                           "signature_only"])
    entry = output_record("DiffEntry", "One change.", [
        field("classification", classification),
        field("subject_type", enum(["concept", "pack"])),
        field("subject_id", TEXT, "A concept id, or \"meaning_fingerprint\" for the pack-level entry."),
        field("detail", TEXT)])
    count = {"type": "integer", "minimum": 0}
    summary = output_record("DiffSummary", "How many entries of each classification.", [
        field(f"{name}_count", count) for name in
        ["additive", "definitional_change", "deprecating", "breaking", "governance_critical", "signature_only"]])
    return document(
        "pack-diff.schema.json", "Pack diff",
        "What diff_packs returns (and `kiv pack diff --format json` prints): every change of "
        "concepts between two packs, classified, breaking first.",
        object_form([field("old_pack_id", TEXT), field("new_pack_id", TEXT),
                     field("entries", array(ref("#/$defs/DiffEntry"))),
                     field("summary", ref("#/$defs/DiffSummary"))], closed=True),
        {"DiffEntry": entry, "DiffSummary": summary},
    )


def resolution_schema() -> Schema:
    suggestion = object_form([field("label", TEXT, "A candidate concept id."), field("rank", U32)], closed=True)
    return document(
        "resolution-result.schema.json", "Resolution result",
        "What resolve_concept returns: the concept a term names, or why there is none. Keys in "
        "ascending order.",
        object_form([
            field("diagnostic_code", nullable(enum(DIAGNOSTIC_CODES)), "Why the result is not a plain success."),
            field("message", TEXT, "Empty for a plain success."),
            field("resolved_concept_id", nullable(TEXT)),
            field("semantic_truth", enum(["Valid", "Invalid", "Unknown"])),
            field("suggestions", array(suggestion), "The candidates of an ambiguous term."),
        ], closed=True),
    )


# ---- authority -------------------------------------------------------------------------

SOURCE_CLASSES = ["caller_supplied", "runtime_observed", "system_of_record", "attested", "manual_approval",
                  "derived", "unknown_source"]
AUTH_MODALITIES = ["Permission", "Prohibition", "Obligation", "Override"]
DECISIONS = ["allow", "deny", "escalate", "not_applicable", "reject"]
SOURCE_CLASS = enum(SOURCE_CLASSES)


def authority_config_schema() -> Schema:
    expected = described(ANY, "A JSON value the actual value must equal.")
    condition = {"description": "The fact's expected value, or {\"__neq\": value}: it must differ.",
                 "anyOf": [ANY]}
    defs = {
        "SpecificityProfile": record("SpecificityProfile", "How specific a policy is, for resolving ties.", [
            field("id", TEXT), field("dimensions", TEXTS, "Predicate paths that count towards specificity "
                                                           "(and \"condition\" for when entries)."),
            field("scoring_rules", {"type": "object", "additionalProperties": U64}, "Carried; not used."),
            field("hash", TEXT)]),
        "UnknownHandlingDefault": record("UnknownHandlingDefault", "", [
            field("default", enum(DECISIONS), "What a policy contributes when its facts cannot be established.")]),
        "UnknownHandlingConfig": record("UnknownHandlingConfig", "The unknown default of each modality. "
                                        "Permission and prohibition must not default to allow.", [
            field("permission", {"allOf": [ref("#/$defs/UnknownHandlingDefault"), ref("#/$defs/NotAllow")]}),
            field("prohibition", {"allOf": [ref("#/$defs/UnknownHandlingDefault"), ref("#/$defs/NotAllow")]}),
            field("obligation", ref("#/$defs/UnknownHandlingDefault")),
            field("override_", ref("#/$defs/UnknownHandlingDefault"), "Note the trailing underscore.")]),
        "NotAllow": {"not": {"anyOf": [
            {"type": "object", "properties": {"default": {"const": "allow"}}, "required": ["default"]},
            {"type": "array", "prefixItems": [{"const": "allow"}]}]}},
        "FactSource": record("FactSource", "A registered source of facts.", [
            field("id", {"type": "string", "minLength": 1}), field("source_class", SOURCE_CLASS),
            field("allowed_paths", array(TEXT, minItems=1),
                  "Fact paths the source may speak for: a path allows itself and the paths below it; "
                  "one ending in \".\" only the paths below it."),
            defaulted("evidence_required", BOOL, False), defaulted("signature_required", BOOL, False),
            field("max_response_latency_ms", U64), optional("health_endpoint", TEXT),
            optional("credential_ref", TEXT), optional("schema_ref", TEXT), optional("owner", TEXT),
            optional("recovery_hint", TEXT)]),
        "TransformInput": record("TransformInput", "", [field("fact_path", TEXT),
                                                        field("source_classes", array(SOURCE_CLASS))]),
        "TransformOutput": record("TransformOutput", "", [field("fact_path", TEXT)]),
        "PurityFlags": record("PurityFlags", "A transform must be pure: every flag false.", [
            defaulted("network_access", {"const": False}, False),
            defaulted("filesystem_access", {"const": False}, False),
            defaulted("clock_access", {"const": False}, False),
            defaulted("random_access", {"const": False}, False),
            field("side_effects", {"const": False}), field("global_state_access", {"const": False})]),
        "FactTransform": record("FactTransform", "Derives a fact from others.", [
            field("id", TEXT), field("version", TEXT), field("hash", TEXT),
            field("inputs", array(ref("#/$defs/TransformInput"))), field("output", ref("#/$defs/TransformOutput")),
            defaulted("purity", ref("#/$defs/PurityFlags"), {"side_effects": False, "global_state_access": False}),
            field("determinism_tests", TEXTS)]),
        "AuthorityPack": record("AuthorityPack", "A pack of modal policies.", [
            field("id", {"type": "string", "minLength": 1}), field("version", {"type": "string", "minLength": 1}),
            field("semantics_version", TEXT, "Must equal the configuration's resolver_semantics_version."),
            field("required_specificity_profile", TEXT, "In strict mode, must be the configured profile's id."),
            field("policies", array(ref("#/$defs/AuthorityPolicy"))), field("hash", TEXT),
            optional("signature", TEXT), optional("owner", TEXT), optional("created_at", TEXT),
            optional("approved_by", TEXT), optional("evidence_ref", TEXT)]),
        "AuthorityPolicy": {
            **record("AuthorityPolicy", "A modal policy. An Override needs an override_spec.", [
                field("policy_id", {"type": "string", "minLength": 1}), field("modality", enum(AUTH_MODALITIES)),
                field("priority", I32, "Higher wins among policies of the same modality."),
                field("applies_to", {"type": "object", "additionalProperties": expected},
                      "Structural predicates: \"action\" (the operation), \"actor.id\", \"actor.role\", "
                      "\"resource.id\", \"resource.type\" or an extra attribute of the resource, each "
                      "with the value it must equal."),
                optional("when", {"type": "object", "additionalProperties": condition},
                         "Conditions on facts by path."),
                defaulted("requires_fact", array(ref("#/$defs/FactRequirement")), []),
                field("semantics_version", TEXT), optional("override_spec", ref("#/$defs/OverrideSpec")),
                optional("obligation_spec", ref("#/$defs/ObligationSpec")), optional("description", TEXT),
                optional("evidence_ref", TEXT)]),
            "if": {"type": "object", "properties": {"modality": {"const": "Override"}}, "required": ["modality"]},
            "then": {"properties": {"override_spec": ref("#/$defs/OverrideSpec")}, "required": ["override_spec"]},
        },
        "FactRequirement": record("FactRequirement", "A fact a policy needs, and whom it trusts for it.", [
            field("fact_path", TEXT), field("allowed_source_classes", array(SOURCE_CLASS)),
            defaulted("allowed_source_ids", TEXTS, [], "Empty: any registered source."),
            optional("max_age", {"type": "array", "prefixItems": [U64, {"type": "integer", "minimum": 0,
                                                                         "maximum": 999999999}],
                                 "minItems": 2, "maxItems": 2,
                                 "description": "[seconds, nanoseconds]: how old the fact may be."}),
            defaulted("evidence_ref_required", BOOL, False), defaulted("signature_required", BOOL, False),
            optional("minimum_confidence", {"type": "number"}),
            optional("required_transform", TEXT, "id@version; carried."),
            optional("derived_from_source", array(SOURCE_CLASS),
                     "For a derived fact: the classes its inputs must all have.")]),
        "OverrideSpec": record("OverrideSpec", "", [field("permits", TEXTS, "The policy ids it may set aside.")]),
        "ObligationSpec": record("ObligationSpec", "", [field("action", TEXT), optional("deadline", TEXT)]),
    }
    fields = [
        field("resolver_semantics_version", TEXT, "Every pack's semantics_version must equal it."),
        field("specificity_profile", ref("#/$defs/SpecificityProfile")),
        field("unknown_handling", ref("#/$defs/UnknownHandlingConfig")),
        field("fact_sources", array(ref("#/$defs/FactSource"))),
        field("fact_transforms", array(ref("#/$defs/FactTransform"))),
        field("authority_packs", array(ref("#/$defs/AuthorityPack"))),
        defaulted("strict_mode", BOOL, False, "Incomparable policies fail instead of escalating, and packs "
                  "must use the configured specificity profile."),
        field("compatibility_lowering_version", {"type": "string", "pattern": "\\S"}),
        field("resolver_version", TEXT),
    ]
    return document(
        "authority-config.schema.json", "Authority configuration",
        "The environment an authority decision is taken in: AuthorityEnvironment(config_json), "
        "evaluate_authority and `kiv authority` read it. Keys are exact, unknown keys are ignored, "
        "optional fields may be null, and every record may also be an array of its field values. "
        "Rules that join two fields (a pack's semantics version, strict-mode profiles) are checked "
        "when the environment is built and validated.",
        {"anyOf": [object_form(fields), array_form(fields)]},
        defs,
    )


def request_schema() -> Schema:
    actor = record("ActorContext", "Who asks.", [
        field("id", {"type": "string", "minLength": 1}), optional("role", TEXT), defaulted("groups", TEXTS, []),
        optional("service_account", TEXT), optional("agent_identity", TEXT)])
    resource = {
        "title": "ResourceRef",
        "description": "What is acted on: an id, a type or both; every other key is an extra attribute "
                       "that applies_to predicates can name.",
        "type": "object",
        "properties": {"id": nullable(TEXT), "type": nullable(TEXT)},
        "anyOf": [{"properties": {"id": TEXT}, "required": ["id"]},
                  {"properties": {"type": TEXT}, "required": ["type"]}],
    }
    fields = [
        field("request_id", {"type": "string", "minLength": 1}),
        field("actor", ref("#/$defs/ActorContext")),
        field("operation", {"type": "string", "minLength": 1}, "Matched by the \"action\" predicate."),
        field("resource", ref("#/$defs/ResourceRef")),
        optional("context", described(ANY, "An object here becomes facts from the caller, one per leaf "
                                      "(path \"a.b\" for {\"a\": {\"b\": ...}}).")),
        field("requested_at", ref("#/$defs/Timestamp")),
        optional("correlation_id", TEXT), optional("risk_class", TEXT), optional("metadata", OBJECT),
    ]
    return document(
        "authority-request.schema.json", "Authority request",
        "One question for AuthorityEnvironment.evaluate and evaluate_authority: may this actor do "
        "this operation on this resource?",
        {"anyOf": [object_form(fields), array_form(fields)]},
        {"ActorContext": actor, "ResourceRef": resource, "Timestamp": TIMESTAMP_PARSED},
    )


LINEAGE_FIELDS = [
    field("transform_id", TEXT), field("transform_version", TEXT), field("transform_hash", TEXT),
    field("input_fact_paths", TEXTS), field("input_source_classes", array(SOURCE_CLASS)),
    field("effective_trust", SOURCE_CLASS, "The weakest class among the inputs."),
    field("trust_upgrade_applied", BOOL),
]


def facts_schema() -> Schema:
    lineage = record("DerivedFactLineage", "How a derived fact was made.", LINEAGE_FIELDS)
    fields = [
        field("path", TEXT, "A dotted fact path such as \"actor.role\"."),
        field("value", ANY),
        field("source_class", SOURCE_CLASS, "Must match the registered source's class."),
        field("source_id", TEXT, "The id of a registered fact source."),
        field("observed_at", ref("#/$defs/Timestamp")),
        optional("expires_at", ref("#/$defs/Timestamp"), "A fact is stale from this time on."),
        optional("evidence_ref", TEXT), optional("signature", TEXT, "Its presence is checked, not verified."),
        optional("confidence", {"type": "number"}), optional("lineage", ref("#/$defs/DerivedFactLineage")),
    ]
    return document(
        "authority-facts.schema.json", "Authority facts",
        "The facts the caller supplies with a request: an array of fact envelopes. Each is "
        "checked against its source's registration before it is used.",
        array({"anyOf": [object_form(fields), array_form(fields)]}),
        {"DerivedFactLineage": lineage, "Timestamp": TIMESTAMP_PARSED},
    )


def decision_schema() -> Schema:
    return document(
        "authority-decision.schema.json", "Authority decision",
        "The decision AuthorityEnvironment.evaluate and evaluate_authority return (the second text "
        "of their pair; `kiv authority decide` prints it).",
        object_form([
            field("decision_id", UUID, "A new random UUID for each decision."),
            field("request_id", TEXT),
            field("final_decision", enum(DECISIONS)),
            field("reason_code", TEXT, "no_applicable_policy, no_applicable_policy_after_evaluation, or "
                                       "{allowed|denied|escalated|not_applicable|rejected}_by_{policy ids}."),
            field("trace_ref", UUID, "The decision_id of its trace."),
            field("operator_action_hint", nullable(TEXT)),
        ], closed=True),
    )


def trace_schema() -> Schema:
    hex16 = {"type": "string", "pattern": "^[0-9a-f]{16}$", "description": "XXH64 as 16 hexadecimal digits."}
    ids = TEXTS
    lineage = {"title": "DerivedFactLineage", **object_form(LINEAGE_FIELDS, closed=True)}
    fields = [
        field("decision_id", UUID), field("request_id", TEXT),
        field("ir_hash", hex16, "Of the candidate policy ids."),
        field("pack_hashes", TEXTS, "Each pack's hash field, in pack order."),
        field("resolver_version", TEXT), field("resolver_semantics_version", TEXT),
        field("resolver_semantics_hash", hex16), field("specificity_profile_id", TEXT),
        field("specificity_profile_hash", TEXT), field("specificity_profile_source", TEXT),
        field("specificity_profile_conflicts", TEXTS), field("unknown_handling_config_hash", hex16),
        field("compatibility_lowering_version", TEXT), field("action_request_hash", hex16),
        field("fact_envelopes", array(object_form([
            field("path", TEXT), field("source_class", SOURCE_CLASS), field("source_id", TEXT),
            field("trusted", BOOL)], closed=True)), "Every fact used, in order."),
        field("fact_trust_decisions", array(object_form([
            field("fact_path", TEXT), field("required_sources", array(SOURCE_CLASS)),
            field("observed_source", SOURCE_CLASS), field("trusted", BOOL),
            field("reason", enum(["trusted", "unregistered_source", "source_class_mismatch", "path_not_allowed",
                                  "missing_evidence_ref", "missing_signature", "stale_fact"])),
            optional("evidence_ref", TEXT)], closed=True, null_for_optional=False)),
            "One per fact the caller supplied, kept or not."),
        field("derived_fact_lineage", array(lineage)),
        field("candidate_policies", ids, "Policies whose applies_to matched."),
        field("applicable_policies", ids), field("incomparable_policies", ids),
        field("unknown_decisions", array(object_form([
            field("policy_id", TEXT), field("unknown_handling_applied", BOOL),
            field("unknown_modality", enum(AUTH_MODALITIES)), field("unknown_default_result", enum(DECISIONS)),
            field("unknown_reason", enum(["missing", "unknown"])), field("affected_fact_paths", TEXTS),
            field("fact_source_ids", TEXTS),
            field("availability_classification", enum(["caller_omission", "availability_failure"])),
            optional("operator_action_hint", TEXT)], closed=True, null_for_optional=False))),
        field("compatibility_lowering_decisions", array(object_form([
            field("policy_id", TEXT), field("original_expression", TEXT), field("lowered", BOOL),
            optional("reason", TEXT)], closed=True, null_for_optional=False))),
        field("conflict_resolution_steps", array(object_form([
            field("step", enum(["single_applicable", "modality_precedence", "modality_resolved",
                                "priority_filter", "highest_priority", "specificity_resolved",
                                "specificity_incomparable"])),
            field("policy_id", TEXT, "One id, or several joined by \",\"."), field("result", TEXT)],
            closed=True)), "How the applicable policies were resolved, in order."),
        field("final_decision", enum(DECISIONS)),
        field("claim_level", enum(["AuditBacked", "Validated", "FormallyProven"])),
        field("validation_suite_ref", nullable(TEXT)),
        field("created_at", TIMESTAMP),
    ]
    return document(
        "authority-trace.schema.json", "Authority decision trace",
        "The trace of a decision (the first text of the pair AuthorityEnvironment.evaluate and "
        "evaluate_authority return): every input hash, fact, policy set and resolution step.",
        object_form(fields, closed=True),
    )


# ---- registry --------------------------------------------------------------------------

def registry_schema() -> Schema:
    namespace = object_form([
        field("namespace", TEXT, "The namespace name."),
        field("patterns", array(TEXT, minItems=1), "Globs over paths relative to the registry's folder: "
              "? one character, * any run (with /), ** any run of folders, [abc] one of, {a,b} "
              "alternatives, \\ escapes. The longest literal prefix wins when several claim a file."),
    ])
    return document(
        "registry.schema.json", "Namespace registry (.kiv-registry.toml)",
        "The namespace registry file, as the document its TOML reads to. It lives in a project's "
        "root folder; NamespaceRegistry, Workspace and `kiv registry` find it in the folder of a "
        "path or above. Other keys are ignored.",
        object_form([
            field("version", {"type": "integer", "const": 1}, "The format version: 1."),
            defaulted("default_namespace", TEXT, "default", "The namespace of files no pattern claims."),
            field("namespaces", array(namespace, minItems=1), "Written as [[namespaces]] tables, in order."),
        ]),
    )


SCHEMAS = {
    "expression.schema.json": expression_schema,
    "policy.schema.json": policy_schema,
    "ast.schema.json": ast_schema,
    "calm.schema.json": calm_schema,
    "calm-standard.schema.json": calm_standard_schema,
    PACK: pack_schema,
    "pack-build-input.schema.json": build_input_schema,
    "pack-diagnostic.schema.json": diagnostic_schema,
    "validation-options.schema.json": options_schema,
    "validation-result.schema.json": result_schema,
    "pack-diff.schema.json": diff_schema,
    "resolution-result.schema.json": resolution_schema,
    "authority-config.schema.json": authority_config_schema,
    "authority-request.schema.json": request_schema,
    "authority-facts.schema.json": facts_schema,
    "authority-decision.schema.json": decision_schema,
    "authority-trace.schema.json": trace_schema,
    "registry.schema.json": registry_schema,
}


def render(schema: Schema) -> str:
    return json.dumps(schema, indent=2, ensure_ascii=False) + "\n"


def written() -> dict[str, str]:
    """The text of every schema file, by file name."""
    return {name: render(make()) for name, make in SCHEMAS.items()}


def main() -> int:
    OUTPUT.mkdir(parents=True, exist_ok=True)
    texts = written()
    for name, text in texts.items():
        path = OUTPUT / name
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            temporary = path.with_suffix(".tmp")
            temporary.write_text(text, encoding="utf-8")
            temporary.replace(path)
            print(f"wrote {path.relative_to(ROOT)}")
    for stale in OUTPUT.glob("*.schema.json"):
        if stale.name not in texts:
            print(f"not written by this script: {stale.relative_to(ROOT)}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
