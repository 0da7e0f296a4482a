# Type stubs of the kiv_dsl extension module.
from collections.abc import Mapping as _Mapping
from os import PathLike
from typing import Any, ClassVar, Literal, TypedDict, final

_Path = str | PathLike[str]

__version__: str
__all__ = [
    "__version__",
    "Entity",
    "Resource",
    "Flow",
    "ResourceInstance",
    "Instance",
    "Mapping",
    "Projection",
    "Graph",
    "Role",
    "Relation",
    "NamespaceRegistry",
    "NamespaceBinding",
    "Severity",
    "Violation",
    "EvaluationResult",
    "UnaryOp",
    "Quantifier",
    "BinaryOp",
    "AggregateFunction",
    "WindowSpec",
    "Expression",
    "NormalizedExpression",
    "FinalDecision",
    "PolicyModality",
    "SourceClass",
    "ClaimLevel",
    "AuthorityEnvironment",
    "evaluate_authority",
    "Dimension",
    "Unit",
    "format_source",
    "check_format",
    "SemanticTruth",
    "DiagnosticSeverity",
    "ValidationMode",
    "ApprovalState",
    "SignatureState",
    "ConceptStatus",
    "ConceptKind",
    "AliasStatus",
    "SemanticValidationStatus",
    "SemanticPack",
    "SemanticValidationResult",
    "build_semantic_pack",
    "validate_semantic_pack",
    "validate_graph_with_pack",
    "sign_pack",
    "verify_pack_signature",
    "diff_packs",
    "compute_pack_hash",
    "normalize_lookup_key",
    "resolve_concept",
    "Workspace",
    "Diagnostic",
]

@final
class Entity:
    def __new__(cls, name: str, namespace: str | None = None) -> Entity: ...
    @property
    def id(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def namespace(self) -> str | None: ...
    def get_attribute(self, key: str) -> Any: ...
    def set_attribute(self, key: str, value: Any) -> None: ...

@final
class Resource:
    def __new__(cls, name: str, unit: str, namespace: str | None = None) -> Resource: ...
    @property
    def id(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def unit(self) -> str: ...
    @property
    def namespace(self) -> str | None: ...
    def get_attribute(self, key: str) -> Any: ...
    def set_attribute(self, key: str, value: Any) -> None: ...

@final
class Flow:
    def __new__(cls, resource_id: str, from_id: str, to_id: str, quantity: float) -> Flow: ...
    @property
    def id(self) -> str: ...
    @property
    def resource_id(self) -> str: ...
    @property
    def from_id(self) -> str: ...
    @property
    def to_id(self) -> str: ...
    @property
    def quantity(self) -> float: ...
    @property
    def namespace(self) -> str | None: ...
    def get_attribute(self, key: str) -> Any: ...
    def set_attribute(self, key: str, value: Any) -> None: ...

@final
class ResourceInstance:
    def __new__(cls, resource_id: str, entity_id: str, namespace: str | None = None) -> ResourceInstance: ...
    @property
    def id(self) -> str: ...
    @property
    def resource_id(self) -> str: ...
    @property
    def entity_id(self) -> str: ...
    @property
    def namespace(self) -> str | None: ...
    def get_attribute(self, key: str) -> Any: ...
    def set_attribute(self, key: str, value: Any) -> None: ...

@final
class Instance:
    def __new__(cls, name: str, entity_type: str, namespace: str | None = None) -> Instance: ...
    @property
    def id(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def entity_type(self) -> str: ...
    @property
    def namespace(self) -> str | None: ...
    def get_field(self, key: str) -> Any: ...
    def set_field(self, key: str, value: Any) -> None: ...

# The plain records the Graph's read-back and evaluation methods return (typing only:
# at run time they are dicts).
class _PolicyRecord(TypedDict):
    name: str
    namespace: str
    id: str
    kind: str
    modality: str
    priority: int
    version: str
    tags: list[str]
    rationale: str | None
    expression: str
    policy_json: str | None

class _MetricRecord(TypedDict):
    name: str
    namespace: str
    id: str
    expression: str
    refresh_interval: int | None
    window: int | None
    unit: str | None
    threshold: str | None
    target: str | None
    severity: str | None

class _PatternRecord(TypedDict):
    name: str
    namespace: str
    id: str
    regex: str

class _ConceptChangeRecord(TypedDict):
    name: str
    id: str
    from_version: str
    to_version: str
    migration_policy: str
    breaking_change: bool

class _MappingRule(TypedDict):
    primitive_type: str
    primitive_name: str
    target_type: str
    fields: dict[str, Any]

class _ProjectionOverride(TypedDict):
    primitive_type: str
    primitive_name: str
    fields: dict[str, Any]

class _PolicyOutcome(TypedDict):
    name: str
    namespace: str
    result: EvaluationResult | None
    error: str | None

class _MetricOutcome(TypedDict):
    name: str
    namespace: str
    value: float | None
    unit: str | None
    threshold: str | None
    target: str | None
    severity: str | None
    error: str | None

@final
class Mapping:
    @property
    def id(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def namespace(self) -> str | None: ...
    @property
    def target_format(self) -> str: ...
    @property
    def rules(self) -> list[_MappingRule]:
        """The rules in declaration order, as new dicts: primitive_type, primitive_name, target_type and fields (a dict)"""

@final
class Projection:
    @property
    def id(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def namespace(self) -> str | None: ...
    @property
    def target_format(self) -> str: ...
    @property
    def overrides(self) -> list[_ProjectionOverride]:
        """The overrides in declaration order, as new dicts: primitive_type, primitive_name and fields (a dict)"""

@final
class Graph:
    def __new__(cls) -> Graph: ...
    def add_entity(self, entity: Entity) -> None: ...
    def add_resource(self, resource: Resource) -> None: ...
    def add_flow(self, flow: Flow) -> None: ...
    def add_instance(self, instance: ResourceInstance) -> None: ...
    def add_role(self, role: Role) -> None: ...
    def add_relation(self, relation: Relation) -> None: ...
    def add_association(self, owner: str, owned: str, rel_type: str) -> None: ...
    def set_evaluation_mode(self, use_three_valued_logic: bool) -> None:
        """Set the evaluation mode for policy evaluation.
        When `use_three_valued_logic` is True, policies will use three-valued logic (True, False, NULL).
        When False, policies will use strict boolean logic (True, False)."""
    def use_three_valued_logic(self) -> bool:
        """Get the current evaluation mode.
        Returns True if three-valued logic is enabled, False otherwise."""
    def has_entity(self, id: str) -> bool: ...
    def has_resource(self, id: str) -> bool: ...
    def has_flow(self, id: str) -> bool: ...
    def has_instance(self, id: str) -> bool: ...
    def get_entity(self, id: str) -> Entity | None: ...
    def get_resource(self, id: str) -> Resource | None: ...
    def get_flow(self, id: str) -> Flow | None: ...
    def get_instance(self, id: str) -> ResourceInstance | None: ...
    def find_entity_by_name(self, name: str) -> str | None: ...
    def find_role_by_name(self, name: str) -> str | None: ...
    def find_resource_by_name(self, name: str) -> str | None: ...
    def flows_from(self, entity_id: str) -> list[Flow]: ...
    def flows_to(self, entity_id: str) -> list[Flow]: ...
    def all_entities(self) -> list[Entity]: ...
    def all_resources(self) -> list[Resource]: ...
    def all_flows(self) -> list[Flow]: ...
    def all_instances(self) -> list[ResourceInstance]: ...
    def all_roles(self) -> list[Role]: ...
    def all_relations(self) -> list[Relation]: ...
    def entity_count(self) -> int: ...
    def resource_count(self) -> int: ...
    def flow_count(self) -> int: ...
    def instance_count(self) -> int: ...
    def pattern_count(self) -> int: ...
    def role_count(self) -> int: ...
    def relation_count(self) -> int: ...
    @staticmethod
    def parse(source: str) -> Graph: ...
    @staticmethod
    def parse_to_ast_json(source: str) -> str: ...
    def add_policy(self, policy_json: str) -> None: ...
    def evaluate_policy(self, policy_json: str) -> EvaluationResult: ...
    @staticmethod
    def import_calm(calm_json: str) -> Graph: ...
    def export_calm(self) -> str: ...
    def export_protobuf(
        self,
        package: str,
        namespace: str = "",
        projection_name: str = "",
        include_governance: bool = False,
        include_services: bool = False,
    ) -> str: ...
    def export_calm_standard(self, version: str = "1.2") -> str:
        """A CALM architecture that the official schemas of the release accept; import_calm_architecture reads it back to the same graph"""
    @staticmethod
    def import_calm_architecture(calm_json: str) -> Graph:
        """A new graph from any CALM architecture: nodes become entities, relationships associations"""
    def export_protobuf_compilable(
        self,
        package: str,
        namespace: str = "",
        projection_name: str = "",
        include_governance: bool = False,
        include_services: bool = False,
    ) -> str:
        """The proto3 projection with valid, unique names: every text compiles with protoc"""
    def policies(self) -> list[_PolicyRecord]:
        """The graph's policies in insertion order, one dict each: name, namespace ("default"
        included), id, kind ("Constraint", "Derivation" or "Obligation"), modality, priority
        (int), version ("1.0.0"), tags (list of str), rationale (str or None), expression
        (the source text the grammar reads back to the same expression) and policy_json (the
        text `add_policy` and `evaluate_policy` take, which reads back to this very policy;
        None for an expression nested too deeply for that reader, about 63 levels)."""
    def metrics(self) -> list[_MetricRecord]:
        """The graph's metrics in insertion order, one dict each: name, namespace, id, expression
        (source text), refresh_interval and window (whole seconds as int, or None), unit (str
        or None), threshold and target (the decimal's text as written, or None) and severity
        ("Info", "Warning", "Error", "Critical" or None)."""
    def entity_instances(self) -> list[Instance]:
        """The graph's entity instances (Instance objects holding copies) in insertion order."""
    def patterns(self) -> list[_PatternRecord]:
        """The graph's patterns in insertion order, one dict each: name, namespace, id, regex."""
    def concept_changes(self) -> list[_ConceptChangeRecord]:
        """The graph's concept changes in insertion order, one dict each: name, id, from_version
        and to_version (text), migration_policy and breaking_change (bool)."""
    def mappings(self) -> list[Mapping]:
        """The graph's mappings (Mapping objects holding copies) in insertion order."""
    def projections(self) -> list[Projection]:
        """The graph's projections (Projection objects holding copies) in insertion order."""
    def units(self) -> list[Unit]: ...
    def dimensions(self) -> list[Dimension]: ...
    def evaluate_policies(self, name: str | None = None) -> list[_PolicyOutcome]:
        """Evaluate the graph's own policies against the graph, under its evaluation mode, as
        `evaluate_policy` evaluates one policy: all of them in insertion order, or only those
        named `name` (in any namespace; ValueError "No policy named '{name}'" when there is
        none).

        Returns one dict per policy: name, namespace, result and error. A policy that
        evaluates has its EvaluationResult under result and None under error; one whose
        evaluation fails has None under result and the error text under error (what
        `evaluate_policy` raises after "Policy evaluation error: "), and the others are
        still evaluated. So each policy is one of: satisfied (result.is_satisfied_tristate is
        True), violated (False), unknown (None) or failed (error is not None)."""
    def evaluate_metrics(self) -> list[_MetricOutcome]:
        """Measure every metric of the graph against the graph, in insertion order.

        Returns one dict per metric: name, namespace, value (the number the metric's
        expression yields, as float; a quantity gives its number; None when it yields null,
        that is unknown, or when it fails), the declared unit, threshold and target (decimal
        text or None) and severity, and error (None, or the text of the evaluation error; a
        metric that fails does not stop the others)."""

@final
class Role:
    def __new__(cls, name: str, namespace: str | None = None) -> Role: ...
    @property
    def id(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def namespace(self) -> str | None: ...
    def get_attribute(self, key: str) -> Any: ...
    def set_attribute(self, key: str, value: Any) -> None: ...

@final
class Relation:
    def __new__(
        cls,
        name: str,
        subject_role_id: str,
        predicate: str,
        object_role_id: str,
        namespace: str | None = None,
        via_flow_id: str | None = None,
    ) -> Relation: ...
    @property
    def id(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def namespace(self) -> str: ...
    @property
    def subject_role_id(self) -> str: ...
    @property
    def predicate(self) -> str: ...
    @property
    def object_role_id(self) -> str: ...
    @property
    def via_flow_id(self) -> str | None: ...

@final
class NamespaceRegistry:
    @staticmethod
    def from_file(path: str) -> NamespaceRegistry: ...
    @staticmethod
    def discover(path: str) -> NamespaceRegistry | None: ...
    def namespace_for(self, path: str, fail_on_ambiguity: bool) -> str: ...
    def resolve_files(self, fail_on_ambiguity: bool) -> list[NamespaceBinding]: ...
    @property
    def root(self) -> str: ...
    @property
    def default_namespace(self) -> str: ...

@final
class NamespaceBinding:
    @property
    def path(self) -> str: ...
    @property
    def namespace(self) -> str: ...

@final
class Severity:
    """Severity level for policy violations"""
    Error: ClassVar[Severity]
    Warning: ClassVar[Severity]
    Info: ClassVar[Severity]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class Violation:
    """A policy violation"""
    @property
    def name(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def severity(self) -> Severity: ...

@final
class EvaluationResult:
    """Result of evaluating a policy against a graph"""
    @property
    def is_satisfied(self) -> bool:
        """Backwards compatible boolean: false if evaluation is unknown (NULL)"""
    @property
    def is_satisfied_tristate(self) -> bool | None:
        """Tri-state evaluation result: True, False, or None (NULL)"""
    @property
    def violations(self) -> list[Violation]:
        """List of violations"""

@final
class UnaryOp:
    Not: ClassVar[UnaryOp]
    Negate: ClassVar[UnaryOp]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class Quantifier:
    ForAll: ClassVar[Quantifier]
    Exists: ClassVar[Quantifier]
    ExistsUnique: ClassVar[Quantifier]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class BinaryOp:
    And: ClassVar[BinaryOp]
    Or: ClassVar[BinaryOp]
    Equal: ClassVar[BinaryOp]
    NotEqual: ClassVar[BinaryOp]
    GreaterThan: ClassVar[BinaryOp]
    LessThan: ClassVar[BinaryOp]
    GreaterThanOrEqual: ClassVar[BinaryOp]
    LessThanOrEqual: ClassVar[BinaryOp]
    Plus: ClassVar[BinaryOp]
    Minus: ClassVar[BinaryOp]
    Multiply: ClassVar[BinaryOp]
    Divide: ClassVar[BinaryOp]
    Contains: ClassVar[BinaryOp]
    StartsWith: ClassVar[BinaryOp]
    EndsWith: ClassVar[BinaryOp]
    Matches: ClassVar[BinaryOp]
    HasRole: ClassVar[BinaryOp]
    Before: ClassVar[BinaryOp]
    After: ClassVar[BinaryOp]
    During: ClassVar[BinaryOp]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class AggregateFunction:
    Count: ClassVar[AggregateFunction]
    Sum: ClassVar[AggregateFunction]
    Min: ClassVar[AggregateFunction]
    Max: ClassVar[AggregateFunction]
    Avg: ClassVar[AggregateFunction]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class WindowSpec:
    def __new__(cls, duration: int, unit: str) -> WindowSpec: ...
    @property
    def duration(self) -> int: ...
    @property
    def unit(self) -> str: ...

@final
class Expression:
    """A policy expression that can be normalized and compared for equivalence."""
    @staticmethod
    def literal(value: Any) -> Expression:
        """Create a literal expression from a JSON-compatible value."""
    @staticmethod
    def variable(name: str) -> Expression:
        """Create a variable expression."""
    @staticmethod
    def quantity(value: str, unit: str) -> Expression:
        """Create a quantity literal expression (e.g., "100 USD")."""
    @staticmethod
    def time(timestamp: str) -> Expression:
        """Create a time literal expression (ISO 8601 timestamp)."""
    @staticmethod
    def interval(start: str, end: str) -> Expression:
        """Create an interval literal expression."""
    @staticmethod
    def binary(op: BinaryOp, left: Expression, right: Expression) -> Expression:
        """Create a binary expression (e.g., left AND right)."""
    @staticmethod
    def unary(op: UnaryOp, operand: Expression) -> Expression:
        """Create a unary expression (e.g., NOT x)."""
    @staticmethod
    def cast(operand: Expression, target_type: str) -> Expression:
        """Create a cast expression (e.g., x as "Money")."""
    @staticmethod
    def quantifier(q: Quantifier, variable: str, collection: Expression, condition: Expression) -> Expression:
        """Create a quantifier expression (ForAll, Exists, ExistsUnique)."""
    @staticmethod
    def member_access(object: str, member: str) -> Expression:
        """Create a member access expression (e.g., user.name)."""
    @staticmethod
    def aggregation(
        function: AggregateFunction,
        collection: Expression,
        field: str | None = None,
        filter: Expression | None = None,
    ) -> Expression:
        """Create an aggregation expression (e.g., COUNT(items))."""
    @staticmethod
    def aggregation_comprehension(
        function: AggregateFunction,
        variable: str,
        collection: Expression,
        predicate: Expression,
        projection: Expression,
        window: WindowSpec | None = None,
        target_unit: str | None = None,
    ) -> Expression:
        """Create an aggregation comprehension expression."""
    @staticmethod
    def group_by(
        variable: str,
        collection: Expression,
        key: Expression,
        condition: Expression,
        filter: Expression | None = None,
    ) -> Expression:
        """Create a group-by expression."""
    def normalize(self) -> NormalizedExpression:
        """Normalize this expression to canonical form."""
    def is_equivalent(self, other: Expression) -> bool:
        """Check if this expression is semantically equivalent to another."""
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class NormalizedExpression:
    """A normalized expression with a stable hash for caching and equivalence checks."""
    def stable_hash(self) -> int:
        """Get the stable hash value for this normalized expression."""
    def inner_expression(self) -> Expression:
        """Get the inner expression."""
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    __hash__: ClassVar[None]  # type: ignore[assignment]

@final
class FinalDecision:
    Allow: ClassVar[FinalDecision]
    Deny: ClassVar[FinalDecision]
    Escalate: ClassVar[FinalDecision]
    NotApplicable: ClassVar[FinalDecision]
    Reject: ClassVar[FinalDecision]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class PolicyModality:
    Permission: ClassVar[PolicyModality]
    Prohibition: ClassVar[PolicyModality]
    Obligation: ClassVar[PolicyModality]
    Override: ClassVar[PolicyModality]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class SourceClass:
    CallerSupplied: ClassVar[SourceClass]
    RuntimeObserved: ClassVar[SourceClass]
    SystemOfRecord: ClassVar[SourceClass]
    Attested: ClassVar[SourceClass]
    ManualApproval: ClassVar[SourceClass]
    Derived: ClassVar[SourceClass]
    UnknownSource: ClassVar[SourceClass]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class ClaimLevel:
    AuditBacked: ClassVar[ClaimLevel]
    Validated: ClassVar[ClaimLevel]
    FormallyProven: ClassVar[ClaimLevel]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class AuthorityEnvironment:
    def __new__(cls, config_json: str) -> AuthorityEnvironment: ...
    def validate(self) -> None: ...
    def evaluate(self, request_json: str, facts_json: str = "[]") -> tuple[str, str]: ...

def evaluate_authority(config_json: str, request_json: str, facts_json: str = "[]") -> tuple[str, str]: ...

@final
class Dimension:
    @staticmethod
    def parse(name: str) -> Dimension: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class Unit:
    def __new__(cls, symbol: str, name: str, dimension: str, base_factor: float, base_unit: str) -> Unit: ...
    @property
    def symbol(self) -> str: ...
    @property
    def name(self) -> str: ...
    @property
    def base_unit(self) -> str: ...
    @property
    def base_factor(self) -> float: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class SemanticTruth:
    Valid: ClassVar[SemanticTruth]
    Invalid: ClassVar[SemanticTruth]
    Unknown: ClassVar[SemanticTruth]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class DiagnosticSeverity:
    Error: ClassVar[DiagnosticSeverity]
    Warning: ClassVar[DiagnosticSeverity]
    Info: ClassVar[DiagnosticSeverity]
    Hint: ClassVar[DiagnosticSeverity]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class ValidationMode:
    Off: ClassVar[ValidationMode]
    Warn: ClassVar[ValidationMode]
    Strict: ClassVar[ValidationMode]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class ApprovalState:
    Candidate: ClassVar[ApprovalState]
    Approved: ClassVar[ApprovalState]
    Rejected: ClassVar[ApprovalState]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class SignatureState:
    Unsigned: ClassVar[SignatureState]
    Signed: ClassVar[SignatureState]
    InvalidSignature: ClassVar[SignatureState]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class ConceptStatus:
    Active: ClassVar[ConceptStatus]
    Proposed: ClassVar[ConceptStatus]
    Deprecated: ClassVar[ConceptStatus]
    Rejected: ClassVar[ConceptStatus]
    ExternalOnly: ClassVar[ConceptStatus]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class ConceptKind:
    Entity: ClassVar[ConceptKind]
    Resource: ClassVar[ConceptKind]
    Role: ClassVar[ConceptKind]
    Flow: ClassVar[ConceptKind]
    Policy: ClassVar[ConceptKind]
    Metric: ClassVar[ConceptKind]
    Dimension: ClassVar[ConceptKind]
    Unit: ClassVar[ConceptKind]
    External: ClassVar[ConceptKind]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class AliasStatus:
    Approved: ClassVar[AliasStatus]
    Deprecated: ClassVar[AliasStatus]
    Ambiguous: ClassVar[AliasStatus]
    Blocked: ClassVar[AliasStatus]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class SemanticValidationStatus:
    Passed: ClassVar[SemanticValidationStatus]
    Failed: ClassVar[SemanticValidationStatus]
    Unknown: ClassVar[SemanticValidationStatus]
    Blocked: ClassVar[SemanticValidationStatus]
    def __int__(self) -> int: ...
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...

@final
class SemanticPack:
    @staticmethod
    def from_json(json: str) -> SemanticPack: ...
    def to_json(self) -> str: ...
    def pack_id(self) -> str: ...
    def schema_version(self) -> str: ...
    def approval_state(self) -> ApprovalState: ...
    def signature_state(self) -> SignatureState: ...
    def concept_count(self) -> int: ...
    def alias_count(self) -> int: ...
    def meaning_version(self) -> str: ...
    def meaning_fingerprint(self) -> str: ...
    def pack_content_hash(self) -> str: ...

@final
class SemanticValidationResult:
    @staticmethod
    def from_json(json: str) -> SemanticValidationResult: ...
    def status(self) -> SemanticValidationStatus: ...
    def diagnostics_json(self) -> str: ...
    def unsigned_fixture_bypass_used(self) -> bool: ...
    def first_approved_version_bypass_used(self) -> bool: ...

def build_semantic_pack(input_json: str) -> tuple[str, list[str]]: ...
def validate_semantic_pack(pack_json: str) -> list[str]: ...
def validate_graph_with_pack(pack_json: str, source: str, options_json: str) -> str: ...
def sign_pack(pack_json: str, private_key_pem: str) -> str: ...
def verify_pack_signature(pack_json: str, public_key_pem: str) -> bool: ...
def diff_packs(old_json: str, new_json: str) -> str: ...
def compute_pack_hash(pack_json: str) -> str: ...
def normalize_lookup_key(text: str) -> str: ...
def resolve_concept(raw_text: str, pack_json: str, options_json: str) -> str: ...

def format_source(
    source: str,
    indent_width: int = 4,
    use_tabs: bool = False,
    preserve_comments: bool = True,
    sort_imports: bool = True,
) -> str: ...
def check_format(source: str, indent_width: int = 4, use_tabs: bool = False) -> bool: ...

@final
class Diagnostic:
    def __new__(
        cls,
        path: _Path,
        line: int,
        column: int,
        end_line: int,
        end_column: int,
        severity: str,
        code: str,
        message: str,
    ) -> Diagnostic: ...
    @property
    def path(self) -> str:
        """The file the problem is in."""
    @property
    def line(self) -> int:
        """The line where the problem starts, counted from 1."""
    @property
    def column(self) -> int:
        """The column where it starts, counted from 1 in characters."""
    @property
    def end_line(self) -> int:
        """The line where the problem ends."""
    @property
    def end_column(self) -> int:
        """The column just after the problem's last character (equal to `column` for a point)."""
    @property
    def severity(self) -> Literal["error", "warning", "info"]:
        """"error", "warning" or "info"."""
    @property
    def code(self) -> str:
        """A stable snake_case word naming the kind of problem."""
    @property
    def message(self) -> str:
        """What is wrong, in the system's words."""
    def __eq__(self, other: object, /) -> bool: ...
    def __ne__(self, other: object, /) -> bool: ...
    def __hash__(self) -> int: ...
    def __reduce__(self) -> tuple[type[Diagnostic], tuple[str, int, int, int, int, str, str, str]]: ...

_Range = tuple[int, int, int, int]

class _Symbol(TypedDict):
    path: str
    kind: str
    name: str
    namespace: str
    id: str | None
    range: _Range
    name_range: _Range

class _Reference(TypedDict):
    path: str
    range: _Range
    kind: str
    name: str
    target_id: str

@final
class Workspace:
    @staticmethod
    def load(
        path_or_paths: _Path | list[_Path] | tuple[_Path, ...], registry: _Path | None = None, jobs: int | None = None
    ) -> Workspace: ...
    @staticmethod
    def from_sources(sources: _Mapping[str, str], root: _Path | None = None, jobs: int | None = None) -> Workspace: ...
    def with_sources(self, changes: _Mapping[str, str | None]) -> Workspace: ...
    def reload(self) -> Workspace: ...
    def check_vocabulary(self, pack_json: str, options_json: str | None = None) -> list[Diagnostic]: ...
    def symbols(self, path: _Path | None = None) -> list[_Symbol]: ...
    def references(self, path: _Path | None = None) -> list[_Reference]: ...
    @property
    def files(self) -> list[str]:
        """The paths of the source files, in load order (byte order)."""
    @property
    def diagnostics(self) -> list[Diagnostic]:
        """Every problem found, as Diagnostic objects sorted by path, line and column."""
    @property
    def ok(self) -> bool:
        """True when no diagnostic has severity "error"."""
    @property
    def graph(self) -> Graph:
        """The Graph of the whole model (the same object on every access). Raises ValueError
        naming the first errors when the workspace is not ok."""
