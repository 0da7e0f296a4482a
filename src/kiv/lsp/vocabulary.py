"""The words of the language the editor offers and highlights: declaration and expression
keywords, the annotations each declaration takes, and the units and dimensions every
model has without declaring them (the module's built-in unit registry, which it does not
list)."""

from __future__ import annotations

# Declaration keywords as the formatter writes them, by their lower-case form.
DECLARATIONS = {word.lower(): word for word in (
    "Entity", "Resource", "Flow", "Pattern", "Role", "Relation", "Instance", "Policy", "ConceptChange", "Metric",
    "Mapping", "Projection", "Dimension", "Unit")}
FILE_WORDS = {"import": "import", "export": "export"}

# The symbol kind each declaration keyword declares.
DECLARED_KIND = {"entity": "entity", "resource": "resource", "flow": "flow", "pattern": "pattern", "role": "role",
                 "relation": "relation", "instance": "instance", "policy": "policy",
                 "conceptchange": "concept_change", "metric": "metric", "mapping": "mapping",
                 "projection": "projection", "dimension": "dimension", "unit": "unit"}

HEADER_ANNOTATIONS = ("namespace", "version", "owner", "profile")
ANNOTATIONS = {
    None: HEADER_ANNOTATIONS,
    "entity": ("replaces", "changes"),
    "resource": ("replaces", "changes"),
    "flow": ("replaces", "changes"),
    "policy": ("rationale", "tags"),
    "metric": ("refresh_interval", "unit", "threshold", "severity", "target", "window"),
    "conceptchange": ("from_version", "to_version", "migration_policy", "breaking_change"),
}
PROFILES = ("default", "cloud", "data")

POLICY_KINDS = ("Constraint", "Derivation", "Obligation")
POLICY_MODALITIES = ("Obligation", "Prohibition", "Permission")
TARGET_FORMATS = ("calm", "kg", "sbvr", "protobuf", "proto")
PRIMITIVE_TYPES = {"entity": "entity", "resource": "resource", "flow": "resource", "policy": "policy",
                   "instance": "instance"}
BOOLEANS = ("true", "false")

# The words that join the parts of declarations ("v" comes before a version).
DECLARATION_CLAUSES = ("in", "v", "from", "to", "quantity", "matches", "subject", "predicate", "object", "via", "of",
                       "per", "priority", "as", "factor", "base", "for")
# Words of declarations other than the declaration keyword itself.
DECLARATION_PARTS = {*DECLARATION_CLAUSES, *(word.lower() for word in POLICY_KINDS + POLICY_MODALITIES),
                     *TARGET_FORMATS, *BOOLEANS}

# The words of expressions, by what they do.
OPERATOR_WORDS = ("and", "or", "not", "contains", "startswith", "endswith", "matches", "before", "after", "during",
                  "has_role")
QUANTIFIERS = ("forall", "exists", "exists_unique")
FUNCTIONS = ("count", "sum", "min", "max", "avg", "group_by", "interval")
CLAUSE_WORDS = ("in", "where", "as", "over", "last")
COLLECTIONS = ("flows", "entities", "resources", "instances", "relations")
EXPRESSION_KEYWORDS = {*OPERATOR_WORDS, *QUANTIFIERS, *FUNCTIONS, *CLAUSE_WORDS, *COLLECTIONS, *BOOLEANS}

# Words after which a name, not a new declaration, follows.
EXPECTS_OPERAND = {
    "instance", "policy", "in", "as", "per", "priority", "where", "and", "or", "not", "forall", "exists",
    "exists_unique", "over", "last", "contains", "startswith", "endswith", "matches", "before", "after", "during",
    "has_role", "of", "from", "to", "subject", "predicate", "object", "via", "base", "factor", "import", "export",
    "group_by", "quantity", "for",
}

# The units every model knows: (symbol, name, dimension, base unit).
BUILTIN_UNITS = (
    ("kg", "kilogram", "Mass", "kg"), ("g", "gram", "Mass", "kg"), ("lb", "pound", "Mass", "kg"),
    ("m", "meter", "Length", "m"), ("cm", "centimeter", "Length", "m"), ("in", "inch", "Length", "m"),
    ("L", "liter", "Volume", "L"), ("mL", "milliliter", "Volume", "L"),
    ("USD", "US Dollar", "Currency", "USD"), ("EUR", "Euro", "Currency", "EUR"),
    ("GBP", "British Pound", "Currency", "GBP"),
    ("s", "second", "Time", "s"), ("min", "minute", "Time", "s"), ("h", "hour", "Time", "s"),
    ("ms", "millisecond", "Time", "s"), ("us", "microsecond", "Time", "s"), ("ns", "nanosecond", "Time", "s"),
    ("units", "units", "Count", "units"), ("items", "items", "Count", "items"),
)
BUILTIN_DIMENSIONS = ("Mass", "Length", "Volume", "Currency", "Time", "Temperature", "Count")
